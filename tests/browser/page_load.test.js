'use strict';
// The page as it first appears, and switching between the three tabs.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test, before, after} = require('node:test');
const {StandIn} = require('./support/standin');
const {launch, openPage, text, isHidden} = require('./support/browser');

let browser;
let server;
before(async () => {
  browser = await launch();
  server = await new StandIn().start();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const FIELDS = [
  // id, label, type, value, placeholder
  ['fs-path', 'Folder to scan (local disk or a mounted network share / UNC path)', 'text', '',
    '/Users/you/exports  ·  D:\\logs  ·  \\\\fileserver\\finance'],
  ['fs-max', 'Max file size (MB)', 'number', '10', ''],
  ['db-engine', 'Engine', 'select-one', 'postgres', null],
  ['db-host', 'Host (LAN IP or hostname)', 'text', '', '192.168.1.20'],
  ['db-port', 'Port (blank = default)', 'number', '', '5432'],
  ['db-name', 'Database', 'text', '', 'appdb'],
  ['db-user', 'User', 'text', '', 'readonly_user'],
  ['db-pass', 'Password', 'password', '', ''],
  ['db-rows', 'Sample rows per table', 'number', '200', ''],
  ['ssh-host', 'Host (LAN IP or hostname)', 'text', '', '192.168.1.30'],
  ['ssh-port', 'Port', 'number', '22', ''],
  ['ssh-user', 'User', 'text', '', 'admin'],
  ['ssh-pass', 'Password', 'password', '', ''],
  ['ssh-path', 'Remote path', 'text', '', '/var/log'],
  ['ssh-max', 'Max file size (MB)', 'number', '10', ''],
];

test('document head, header band and notes', async () => {
  const {context, page} = await openPage(browser, server.url);
  try {
    assert.equal(await page.title(), 'Kestrune Data Scanner');
    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name=viewport]')?.content,
    }));
    assert.deepEqual(head, {lang: 'en', charset: 'UTF-8',
      viewport: 'width=device-width, initial-scale=1'});
    const header = await page.locator('header').evaluate((h) =>
      [...h.querySelectorAll(':scope > h1, :scope > p, :scope > span')].map((e) => e.textContent));
    assert.deepEqual(header, ['Kestrune Data Scanner',
      'Find cardholder data & PII across files, databases and servers — before an auditor or attacker does.',
      '🔒 Everything runs on this machine. No telemetry, no uploads — the only connections are the ones you configure below.']);
    const notes = await page.locator('.note').allTextContents();
    assert.deepEqual(notes, [
      'Tip: use a read-only account. The scanner only ever reads — it samples up to N rows from every table/collection.',
      'Connects over SSH/SFTP and streams files back over the encrypted channel to be scanned here. Nothing is written to the remote host.']);
    // The note must be the second pane's, the tip the database pane's.
    assert.equal(await page.locator('#pane-db .note').count(), 1);
    assert.equal(await page.locator('#pane-ssh .note').count(), 1);
  } finally {
    await context.close();
  }
});

test('the page is one self-contained document', async () => {
  const source = fs.readFileSync(require.resolve('../../src/web/ui.html'), 'utf8');
  assert.ok(source.includes('Find cardholder data &amp; PII across'), 'ampersand written as an entity');
  const style = source.match(/<style>([\s\S]*?)<\/style>/)[1];
  for (const [what, re, where] of [['another element that loads', /<(link|img|iframe|object|embed)\b/i, source],
    ['an external script', /<script[^>]*\bsrc=/i, source],
    ['an imported style or image', /@import|url\(/i, style]]) {
    const m = where.match(re);
    assert.equal(m, null, `the page refers to ${what}: ${m && m[0]}`);
  }

  const before = server.requests.length;
  const {context, page} = await openPage(browser, server.url);
  const fetched = [];
  page.on('request', (r) => fetched.push(r.url()));
  try {
    await page.reload({waitUntil: 'networkidle'});
    assert.deepEqual(fetched, [server.url + '/'], 'the page loads nothing but itself');
    assert.deepEqual(server.requests.slice(before).map((r) => r.method + ' ' + r.path),
        ['GET /', 'GET /']);
    const links = await page.locator('a').evaluateAll((as) =>
      as.map((a) => ({target: a.target, rel: a.rel, href: a.getAttribute('href')})));
    assert.ok(links.length >= 3, `links: ${JSON.stringify(links)}`);
    for (const l of links) {
      assert.equal(l.target, '_blank', JSON.stringify(l));
      assert.match(l.rel, /\bnoopener\b/, JSON.stringify(l));
    }
    assert.equal(await page.locator('#results a').count(), 1, 'help offer in the results note');
    assert.equal(await page.locator('footer a').count(), 2, 'two links in the credit line');
    assert.match(await text(page, 'footer'), /^Kestrune Data Scanner v1\.0\.0 · \S/);
  } finally {
    await context.close();
  }
});

test('fields, labels, values and placeholders at load', async () => {
  const {context, page} = await openPage(browser, server.url);
  try {
    for (const [id, label, type, value, placeholder] of FIELDS) {
      const got = await page.locator('#' + id).evaluate((e) => ({
        label: document.querySelector(`label[for="${e.id}"]`)?.textContent,
        type: e.type, value: e.value,
        placeholder: e.tagName === 'SELECT' ? null : e.placeholder,
      }));
      assert.deepEqual(got, {label, type, value, placeholder}, `field ${id}`);
    }
    const options = await page.locator('#db-engine option').evaluateAll((os) =>
      os.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options, [['postgres', 'PostgreSQL'], ['mysql', 'MySQL / MariaDB'],
      ['sqlserver', 'SQL Server'], ['mongodb', 'MongoDB']]);
    // The folder field spans the whole row of its pane.
    const widths = await page.evaluate(() => [document.getElementById('fs-path'),
      document.getElementById('fs-max')].map((e) => e.getBoundingClientRect().width));
    assert.ok(widths[0] > 2 * widths[1], `folder ${widths[0]} px, size ${widths[1]} px`);
  } finally {
    await context.close();
  }
});

test('controls, results panel and table at load', async () => {
  const {context, page} = await openPage(browser, server.url);
  try {
    const boxes = await page.evaluate(() => ['opt-cards', 'opt-pii', 'opt-deep', 'opt-testcards'].map((id) => {
      const e = document.getElementById(id);
      return [e.type, e.checked, e.closest('label').textContent.trim()];
    }));
    assert.deepEqual(boxes, [['checkbox', true, '💳 Cardholder data (PAN · track · CVV)'],
      ['checkbox', true, '🪪 PII (email · phone · Aadhaar · PAN card · passport)'],
      ['checkbox', false, '📦 Look inside documents and archives'],
      ['checkbox', false, 'Ignore well-known test card numbers']]);
    // The two detector boxes and the Start button stand in one row; the opt-in boxes below it.
    const middles = await page.evaluate(() => ['opt-cards', 'opt-pii', 'go', 'opt-deep'].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return (r.top + r.bottom) / 2;
    }));
    assert.ok(Math.abs(middles[0] - middles[2]) < 8 && Math.abs(middles[1] - middles[2]) < 8,
        `one row: ${middles}`);
    assert.ok(middles[3] > middles[2] + 8, `opt-in boxes below: ${middles}`);
    assert.equal(await text(page, '#go'), 'Start scan');
    assert.equal(await page.locator('#go').isEnabled(), true);
    assert.equal(await text(page, '#stop'), 'Stop');
    assert.equal(await text(page, '#csv'), '⤓ Export CSV (masked)');
    assert.equal(await text(page, '#err'), '');
    for (const [sel, hidden] of [['#go', false], ['#stop', true], ['#prog', true],
      ['#results', true], ['#pane-fs', false], ['#pane-db', true], ['#pane-ssh', true]]) {
      assert.equal(await isHidden(page, sel), hidden, `${sel} hidden`);
    }
    assert.equal(await page.locator('#prog #prog-txt').count(), 1);
    const heads = await page.locator('#results th').evaluateAll((ths) =>
      ths.map((t) => [t.textContent, getComputedStyle(t).textTransform]));
    assert.deepEqual(heads, [['Type', 'uppercase'], ['Detail', 'uppercase'],
      ['Masked value', 'uppercase'], ['Source', 'uppercase'], ['Location', 'uppercase']]);
    assert.equal(await page.locator('#results table tbody#tbody').count(), 1);
    assert.equal(await page.locator('#results #stats').count(), 1);
    assert.equal(await page.locator('#results #trunc').count(), 1);
    const colours = await page.evaluate(() => ['stop', 'err'].map((id) =>
      getComputedStyle(document.getElementById(id))[id === 'err' ? 'color' : 'backgroundColor']));
    for (const c of colours) {
      const [r, g, b] = c.match(/\d+/g).map(Number);
      assert.ok(r > 150 && g < 100 && b < 100, `expected red, got ${c}`);
    }
    const note = await page.locator('#results .foot-note').evaluate((e) => e.textContent);
    assert.ok(note.startsWith('Values are shown masked (first-6/last-4 for cards, tail-only for IDs). ' +
        'Detection is pattern + checksum based (Luhn, Verhoeff) — it can miss obfuscated data, so it ' +
        'complements a full discovery exercise, not replaces it. '), note);
  } finally {
    await context.close();
  }
});

test('tab buttons switch the pane and nothing else', async () => {
  const {context, page} = await openPage(browser, server.url);
  const state = () => page.evaluate(() => ({
    active: [...document.querySelectorAll('.tabs button')].filter((b) =>
      b.classList.contains('active')).map((b) => b.textContent),
    shown: ['fs', 'db', 'ssh'].filter((t) => !document.getElementById('pane-' + t).hidden),
  }));
  try {
    const tabs = await page.locator('.tabs button').allTextContents();
    assert.deepEqual(tabs, ['📁 File system', '🗄 Database', '🌐 Remote server (SSH)']);
    assert.deepEqual(await state(), {active: ['📁 File system'], shown: ['fs']});
    await page.fill('#fs-path', '/srv/share');
    await page.uncheck('#opt-pii');
    for (const [name, pane] of [['🌐 Remote server (SSH)', 'ssh'], ['🗄 Database', 'db'],
      ['🗄 Database', 'db'], ['📁 File system', 'fs']]) {
      await page.getByRole('tab', {name: name.replace(/^\S+ /, ''), exact: true}).click();
      assert.deepEqual(await state(), {active: [name], shown: [pane]}, `after clicking ${name}`);
      assert.equal(await isHidden(page, '#pane-' + pane), false);
    }
    assert.equal(await page.inputValue('#fs-path'), '/srv/share');
    assert.equal(await page.isChecked('#opt-pii'), false);
    assert.equal(await page.isChecked('#opt-cards'), true);
    assert.equal(await isHidden(page, '#results'), true);
  } finally {
    await context.close();
  }
});

test('colours of the header, page, panels, tabs and buttons', async () => {
  const {context, page} = await openPage(browser, server.url);
  const rgb = (c) => c.match(/\d+/g).slice(0, 3).map(Number);
  const dark = ([r, g, b]) => r + g + b < 200 && b >= r;
  const blue = ([r, g, b]) => b > 180 && r < 100;
  const white = ([r, g, b]) => r > 245 && g > 245 && b > 245;
  const lightGrey = ([r, g, b]) => Math.min(r, g, b) > 200 && !white([r, g, b]);
  const cases = [
    ['header', 'backgroundColor', dark], ['header h1', 'color', white], ['body', 'backgroundColor', lightGrey],
    ['#pane-fs', 'backgroundColor', white], ['#tab-fs', 'backgroundColor', blue],
    ['#tab-db', 'backgroundColor', white], ['#go', 'backgroundColor', blue],
    ['#csv', 'backgroundColor', white], ['#csv', 'color', blue],
  ];
  try {
    for (const [sel, prop, ok] of cases) {
      const c = await page.locator(sel).evaluate((e, p) => getComputedStyle(e)[p], prop);
      assert.ok(ok(rgb(c)), `${sel} ${prop}: ${c}`);
    }
    const shape = await page.evaluate(() => {
      const s = (id) => getComputedStyle(document.getElementById(id));
      const ring = getComputedStyle(document.querySelector('#prog .ring'));
      return {panel: parseFloat(s('pane-fs').borderTopLeftRadius),
        tab: parseFloat(s('tab-db').borderTopLeftRadius), tabHeight: parseFloat(s('tab-db').height),
        spin: [ring.animationDuration, ring.animationIterationCount, ring.animationTimingFunction]};
    });
    assert.ok(shape.panel >= 6, `rounded panels: ${JSON.stringify(shape)}`);
    assert.ok(shape.tab >= shape.tabHeight / 2, `pill tabs: ${JSON.stringify(shape)}`);
    assert.deepEqual(shape.spin, ['0.8s', 'infinite', 'linear']);
  } finally {
    await context.close();
  }
});
