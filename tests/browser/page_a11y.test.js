'use strict';
// Accessibility: axe-core finds no serious or critical fault in any state of
// the page, and the accessibility tree, the live regions, the tab list's keys
// and Enter in a field work as a keyboard or screen-reader user needs.

const assert = require('node:assert/strict');
const {test, before, after, beforeEach} = require('node:test');
const axe = require('axe-core');
const {StandIn, json, progressReply, resultsReply, finding} = require('./support/standin');
const {launch, openPage, calls, until, untilText, untilHidden} = require('./support/browser');

let browser;
let server;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.close();
});
beforeEach(async () => {
  await server?.close();
  server = await new StandIn().start();
});

const FINDINGS = [
  finding('/data/b/orders.csv', 'line 9', 'PAN', 'Visa', '411111 •••••• 1111', false),
  finding('/data/a/mail.txt', 'line 2', 'EMAIL', 'Email address', 'jo•@example.com', false),
  finding('/data/d/pos.log', 'line 100', 'TRACK', 'Magnetic-stripe track data', '‹track data›', true),
];
const COUNTS = {EMAIL: 1, PAN: 1, TRACK: 1};

// The serious and critical faults axe-core finds in the page as it stands.
async function axeFaults(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    await page.addScriptTag({content: axe.source});
  }
  const result = await page.evaluate(() => window.axe.run(document, {resultTypes: ['violations']}));
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
}

async function showResults(page, results) {
  server.route('/api/progress', json(progressReply({done: true, running: false})));
  server.route('/api/results', json(results));
  await page.fill('#fs-path', '/data');
  await page.click('#go');
  await untilHidden(page, '#results', false);
}

test('axe-core: no serious or critical fault, state by state', async () => {
  const states = [
    ['at load', async () => {}],
    ['the database tab', async (page) => page.click('#tab-db')],
    ['the remote tab', async (page) => page.click('#tab-ssh')],
    ['a refused start', async (page) => {
      await page.click('#go');
      await untilText(page, '#err', 'Enter a folder to scan.');
    }],
    ['watching a scan', async (page) => {
      server.route('/api/progress', json(progressReply({scanned: 3})));
      await page.fill('#fs-path', '/data');
      await page.click('#go');
      await until('progress shown', () => page.textContent('#prog-txt'), (t) => t.includes('scanned'));
    }],
    ['findings, capped, after Stop', async (page) => {
      server.route('/api/progress', json(progressReply({scanned: 3})));
      await page.fill('#fs-path', '/data');
      await page.click('#go');
      await page.click('#stop');
      await showResults(page, resultsReply({findings: FINDINGS, counts: COUNTS, scanned: 3, truncated: true}));
    }],
    ['findings grouped, one group open, filtered by a tile', async (page) => {
      await showResults(page, resultsReply({findings: FINDINGS, counts: COUNTS, scanned: 3}));
      await page.check('#group');
      await page.locator('.grp button').first().click();
      await page.locator('#stats .tile[data-type=PAN]').click();
    }],
    ['no findings', async (page) => showResults(page, resultsReply({scanned: 3}))],
    ['phone width with findings', async (page) => {
      await page.setViewportSize({width: 390, height: 844});
      await showResults(page, resultsReply({findings: FINDINGS, counts: COUNTS, scanned: 3}));
    }],
  ];
  for (const [name, reach] of states) {
    await server.close();
    server = await new StandIn().start();
    const {context, page} = await openPage(browser, server.url);
    try {
      await reach(page);
      assert.deepEqual(await axeFaults(page), [], name);
    } finally {
      await context.close();
    }
  }
});

test('the accessibility tree: names without emoji, a tab list, live regions, a table', async () => {
  const {context, page} = await openPage(browser, server.url);
  try {
    const tabs = page.getByRole('tablist', {name: 'What to scan'}).getByRole('tab');
    assert.deepEqual(await tabs.allInnerTexts(), ['📁 File system', '🗄 Database', '🌐 Remote server (SSH)']);
    for (const [name, selected] of [['File system', 'true'], ['Database', 'false'],
      ['Remote server (SSH)', 'false']]) {
      assert.equal(await page.getByRole('tab', {name, exact: true}).getAttribute('aria-selected'), selected);
    }
    assert.equal(await page.getByRole('tabpanel', {name: 'File system'}).getAttribute('id'), 'pane-fs');
    for (const name of ['Cardholder data (PAN · track · CVV)',
      'PII (email · phone · Aadhaar · PAN card · passport)', 'Ignore well-known test card numbers']) {
      assert.equal(await page.getByRole('checkbox', {name, exact: true}).count(), 1, name);
    }
    const banner = await page.locator('header').ariaSnapshot();
    assert.ok(!banner.includes('🔒') && banner.includes('Everything runs on this machine'), banner);

    // Progress is a polite status; errors are an alert.
    assert.equal(await page.getByRole('status', {includeHidden: true}).filter({has: page.locator('#prog-txt')}).getAttribute('aria-live'),
        'polite');
    await page.click('#go');
    await until('the alert', () => page.getByRole('alert').textContent(), (t) => t === 'Enter a folder to scan.');

    // The findings stay a table with its headers, rows and cells.
    await showResults(page, resultsReply({findings: FINDINGS, counts: COUNTS, scanned: 3}));
    const table = page.getByRole('table');
    assert.deepEqual(await table.getByRole('columnheader').allInnerTexts(),
        ['TYPE', 'DETAIL', 'MASKED VALUE', 'SOURCE', 'LOCATION']);
    assert.equal(await table.getByRole('row').count(), FINDINGS.length + 1);
    assert.deepEqual(await table.getByRole('row').nth(1).getByRole('cell').allTextContents(),
        ['Card number', 'Visa', '411111 •••••• 1111', '/data/b/orders.csv', 'line 9']);
    assert.equal(await page.getByRole('button', {name: 'Export CSV (masked)', exact: true}).count(), 1);
    assert.equal(await page.getByRole('button', {name: 'Card number', exact: false}).getAttribute('aria-pressed'),
        'false');

    await showResults(page, resultsReply({scanned: 3}));
    const clean = await page.locator('#tbody').ariaSnapshot();
    assert.ok(clean.includes('No cardholder data or PII detected') && !clean.includes('✅'), clean);
  } finally {
    await context.close();
  }
});

test('arrow keys, Home and End move along the tabs and select them', async () => {
  const {context, page} = await openPage(browser, server.url);
  const state = () => page.evaluate(() => ({
    focused: document.activeElement.id,
    selected: [...document.querySelectorAll('[role=tab][aria-selected=true]')].map((t) => t.id),
    tabbable: [...document.querySelectorAll('[role=tab]')].filter((t) => t.tabIndex === 0).map((t) => t.id),
    shown: ['fs', 'db', 'ssh'].filter((t) => !document.getElementById('pane-' + t).hidden),
  }));
  const at = (id) => ({focused: `tab-${id}`, selected: [`tab-${id}`], tabbable: [`tab-${id}`], shown: [id]});
  try {
    await page.focus('#tab-fs');
    const steps = [['ArrowRight', 'db'], ['ArrowRight', 'ssh'], ['ArrowRight', 'fs'], ['ArrowLeft', 'ssh'],
      ['ArrowLeft', 'db'], ['Home', 'fs'], ['End', 'ssh'], ['ArrowDown', 'fs'], ['ArrowUp', 'ssh']];
    for (const [key, id] of steps) {
      await page.keyboard.press(key);
      assert.deepEqual(await state(), at(id), `after ${key}`);
    }
    // Tab leaves the tab list for the selected pane's first field.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'ssh-host');
  } finally {
    await context.close();
  }
});

test('Enter in a field starts the scan as the button does', async () => {
  server.route('/api/progress', 'hold');
  const cases = [
    // tab, fields to fill, field to press Enter in, endpoint expected (none: refused)
    ['fs', {'fs-path': '/data'}, 'fs-max', '/api/scan/fs'],
    ['fs', {}, 'fs-path', null],
    ['db', {'db-host': 'h', 'db-name': 'n'}, 'db-pass', '/api/scan/db'],
    ['db', {'db-host': 'h', 'db-name': 'n'}, 'db-rows', '/api/scan/db'],
    ['ssh', {'ssh-host': 'h', 'ssh-user': 'u'}, 'ssh-path', '/api/scan/ssh'],
    ['ssh', {'ssh-host': 'h'}, 'ssh-user', null],
  ];
  for (const [tab, fields, where, endpoint] of cases) {
    const {context, page} = await openPage(browser, server.url);
    try {
      await page.click(`#tab-${tab}`);
      for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
      const before = server.apiRequests().length;
      await page.press(`#${where}`, 'Enter');
      if (endpoint) {
        await until('the scan started', () => page.locator('#go').isEnabled(), (e) => e === false);
        assert.deepEqual(server.apiRequests().slice(before).map((r) => r.path), [endpoint]);
        // While the scan is watched, Enter starts nothing more (a start would
        // have called fetch before the key press returned).
        await page.press(`#${where}`, 'Enter');
        assert.equal((await calls(page, endpoint)).length, 1);
      } else {
        await until('the message', () => page.textContent('#err'), (t) => t.startsWith('Enter the') ||
            t === 'Enter a folder to scan.');
        assert.equal(server.apiRequests().length, before);
      }
    } finally {
      await context.close();
    }
  }
});
