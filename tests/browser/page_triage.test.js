'use strict';
// Working through many findings: search, the type filter (and the tiles that
// set it), sorting by any column or by risk, grouping by source, exporting all
// or what is shown, 20,000 rows, and the stacked rows at phone width.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test, before, after} = require('node:test');
const {StandIn, json, progressReply, resultsReply, finding} = require('./support/standin');
const {launch, openPage, untilHidden, until} = require('./support/browser');

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

// Runs a folder scan against a stand-in that reports done at once with these
// findings, and returns the page.
async function showFindings(findings, {viewport} = {}) {
  const server = await new StandIn().start();
  const counts = {};
  for (const f of findings) counts[f.type] = (counts[f.type] ?? 0) + 1;
  server.route('/api/progress', json(progressReply({done: true, running: false})));
  server.route('/api/results', json(resultsReply({findings, counts, scanned: 9})));
  const {context, page} = await openPage(browser, server.url);
  if (viewport) await page.setViewportSize(viewport);
  await page.fill('#fs-path', '/data');
  await page.click('#go');
  await untilHidden(page, '#results', false);
  return {page, close: async () => {
    await context.close();
    await server.close();
  }};
}

// The rows of the table: a finding's masked value (each one below is unique, so
// it names its finding), a group's "source (count)", or the text of a row
// spanning the table.
const shown = (page) => page.locator('#tbody tr').evaluateAll((trs) => trs.map((tr) =>
  tr.cells.length === 5 ? tr.cells[2].textContent
    : tr.classList.contains('grp')
      ? `${tr.querySelector('.gsrc').textContent} (${tr.querySelector('.count').textContent})`
      : tr.textContent));
const untilShown = (page, want, what) =>
  until(what, () => shown(page), (got) => JSON.stringify(got) === JSON.stringify(want));

// Twelve findings over four sources; the masked value is the finding's name.
const F = [
  finding('/data/b/orders.csv', 'line 9', 'PAN', 'Visa', 'pan-visa', false),
  finding('/data/a/mail.txt', 'line 2', 'EMAIL', 'Email address', 'mail-1', false),
  finding('/data/b/orders.csv', 'line 10', 'CVV', 'Possible CVV near card keyword', 'cvv-1', true),
  finding('/data/c/kyc.txt', 'line 4', 'AADHAAR', 'Aadhaar number (Verhoeff-valid)', 'aadhaar-1', true),
  finding('/data/b/orders.csv', 'line 2', 'PAN', 'Mastercard', 'pan-mc', false),
  finding('/data/c/kyc.txt', 'line 1', 'PHONE', 'Indian mobile number', 'phone-1', false),
  finding('/data/d/pos.log', 'line 100', 'TRACK', 'Magnetic-stripe track data', 'track-1', true),
  finding('/data/a/mail.txt', 'line 11', 'EMAIL', 'Email address', 'mail-2', false),
  finding('/data/c/kyc.txt', 'line 3', 'IN_TAX_PAN', 'Indian PAN (tax ID)', 'taxpan-1', false),
  finding('/data/c/kyc.txt', 'line 7', 'PASSPORT', 'Passport number (near keyword)', 'passport-1', false),
  finding('/data/d/pos.log', 'line 20', 'PAN', 'Amex', 'pan-amex', false),
  finding('/data/a/mail.txt', 'line 1', 'AADHAAR', 'Aadhaar number (Verhoeff-valid)', 'aadhaar-2', true),
];
const ALL = F.map((f) => f.masked);
const where = (pred) => F.filter(pred).map((f) => f.masked);

test('by default every row shows in the order received, with nothing filtered', async () => {
  const {page, close} = await showFindings(F);
  try {
    assert.deepEqual(await shown(page), ALL);
    assert.equal(await page.inputValue('#find'), '');
    assert.equal(await page.inputValue('#type-filter'), '');
    assert.equal(await page.inputValue('#sort'), 'found');
    assert.equal(await page.isChecked('#group'), false);
    assert.equal(await page.inputValue('#csv-scope'), 'all');
    assert.equal(await page.textContent('#shown'), '');
    assert.equal(await page.locator('th[aria-sort]').count(), 0);
  } finally {
    await close();
  }
});

test('the search matches the type label, detail, source and location, in any case', async () => {
  const cases = [
    // search text, rows it lets through
    ['card number', where((f) => f.type === 'PAN')],
    ['MASTERCARD', ['pan-mc']],
    ['kyc.txt', where((f) => f.source.endsWith('kyc.txt'))],
    ['/data/a/', where((f) => f.source.startsWith('/data/a/'))],
    ['line 1', where((f) => f.location.startsWith('line 1'))],
    ['  verhoeff  ', ['aadhaar-1', 'aadhaar-2']],
    ['pan card (tax)', ['taxpan-1']],
    ['pan-visa', []],  // the masked value is not searched
    ['', ALL],
  ];
  const {page, close} = await showFindings(F);
  try {
    for (const [q, want] of cases) {
      await page.fill('#find', q);
      await untilShown(page, want.length ? want : ['No findings match the search or filter.'], `search ${q}`);
      assert.equal(await page.textContent('#shown'),
          want.length === F.length ? '' : `Showing ${want.length} of ${F.length} findings`, q);
    }
  } finally {
    await close();
  }
});

test('the type filter and the tiles narrow the table to one kind', async () => {
  const {page, close} = await showFindings(F);
  const pressed = () => page.locator('#stats .tile[aria-pressed=true] .l').allTextContents();
  try {
    const options = await page.locator('#type-filter option').evaluateAll((os) =>
      os.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options, [['', 'All types (12)'], ['AADHAAR', 'Aadhaar (2)'], ['CVV', 'CVV (1)'],
      ['EMAIL', 'Email (2)'], ['IN_TAX_PAN', 'PAN card (tax) (1)'], ['PAN', 'Card number (3)'],
      ['PASSPORT', 'Passport (1)'], ['PHONE', 'Phone (1)'], ['TRACK', 'Track data (1)']]);

    await page.selectOption('#type-filter', 'EMAIL');
    await untilShown(page, ['mail-1', 'mail-2'], 'the e-mail rows');

    // A tile filters to its type, shows itself pressed, and a second click clears it.
    await page.locator('#stats .tile', {hasText: 'Card number'}).click();
    await untilShown(page, ['pan-visa', 'pan-mc', 'pan-amex'], 'the card rows');
    assert.deepEqual(await pressed(), ['Card number']);
    assert.equal(await page.inputValue('#type-filter'), 'PAN');
    await page.fill('#find', 'amex');
    await untilShown(page, ['pan-amex'], 'cards matching amex');
    await page.fill('#find', '');
    await page.locator('#stats .tile', {hasText: 'Card number'}).click();
    await untilShown(page, ALL, 'every row again');
    assert.deepEqual(await pressed(), []);

    // From the keyboard too.
    await page.locator('#stats .tile', {hasText: 'Track data'}).focus();
    await page.keyboard.press('Enter');
    await untilShown(page, ['track-1'], 'the track row');
    // The two leading tiles are counters, not filters.
    assert.equal(await page.locator('#stats .tile', {hasText: 'Sources scanned'}).getAttribute('role'), null);
  } finally {
    await close();
  }
});

test('sorting by each column and by risk; a second click reverses, ties stay in order', async () => {
  const byCol = (col, desc) => {
    const idx = F.map((f, i) => i);
    const key = (i) => col === 'type' ? {PAN: 'Card number', EMAIL: 'Email', CVV: 'CVV',
      AADHAAR: 'Aadhaar', PHONE: 'Phone', TRACK: 'Track data', IN_TAX_PAN: 'PAN card (tax)',
      PASSPORT: 'Passport'}[F[i].type] : F[i][col];
    const cmp = new Intl.Collator(undefined, {numeric: true, sensitivity: 'base'}).compare;
    idx.sort((a, b) => (desc ? -1 : 1) * cmp(key(a), key(b)) || a - b);
    return idx.map((i) => F[i].masked);
  };
  const {page, close} = await showFindings(F);
  try {
    assert.deepEqual(byCol('location', false).slice(0, 5),
        ['phone-1', 'aadhaar-2', 'mail-1', 'pan-mc', 'taxpan-1'], 'numbers in locations sort as numbers');
    for (const [col, heading] of [['type', 'Type'], ['detail', 'Detail'], ['masked', 'Masked value'],
      ['source', 'Source'], ['location', 'Location']]) {
      const th = page.locator('th', {hasText: heading});
      await th.locator('button').click();
      await untilShown(page, byCol(col, false), `ascending ${col}`);
      assert.equal(await th.getAttribute('aria-sort'), 'ascending');
      await th.locator('button').click();
      await untilShown(page, byCol(col, true), `descending ${col}`);
      assert.equal(await th.getAttribute('aria-sort'), 'descending');
      assert.equal(await page.locator('th[aria-sort]').count(), 1);
    }
    await page.selectOption('#sort', 'risk');
    await untilShown(page, ['track-1', 'cvv-1', 'aadhaar-1', 'aadhaar-2', 'pan-visa', 'pan-mc', 'pan-amex',
      'mail-1', 'phone-1', 'mail-2', 'taxpan-1', 'passport-1'], 'the risk order');
    await page.selectOption('#sort', 'found');
    await untilShown(page, ALL, 'the order received');
  } finally {
    await close();
  }
});

test('grouping by source shows each source once with its count; a group opens and closes', async () => {
  const {page, close} = await showFindings(F);
  const groups = () => page.locator('#tbody tr.grp button').evaluateAll((bs) =>
    bs.map((b) => [b.querySelector('.gsrc').textContent, b.querySelector('.count').textContent,
      b.getAttribute('aria-expanded')]));
  try {
    await page.check('#group');
    await untilShown(page, ['/data/b/orders.csv (3 findings)', '/data/a/mail.txt (3 findings)',
      '/data/c/kyc.txt (4 findings)', '/data/d/pos.log (2 findings)'], 'one closed group per source');
    assert.deepEqual((await groups()).map((g) => g[2]), ['false', 'false', 'false', 'false']);

    await page.locator('#tbody tr.grp button', {hasText: 'kyc.txt'}).click();
    await untilShown(page, ['/data/b/orders.csv (3 findings)', '/data/a/mail.txt (3 findings)',
      '/data/c/kyc.txt (4 findings)', 'aadhaar-1', 'phone-1', 'taxpan-1', 'passport-1',
      '/data/d/pos.log (2 findings)'], 'the kyc group open');
    assert.deepEqual((await groups())[2], ['/data/c/kyc.txt', '4 findings', 'true']);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '▸/data/c/kyc.txt4 findings',
        'focus stays on the group');

    // Filters apply inside groups; the open group stays open.
    await page.selectOption('#type-filter', 'AADHAAR');
    await untilShown(page, ['/data/c/kyc.txt (1 finding)', 'aadhaar-1', '/data/a/mail.txt (1 finding)'],
        'aadhaar rows by source');
    await page.selectOption('#type-filter', '');
    await page.locator('#tbody tr.grp button', {hasText: 'kyc.txt'}).click();
    await until('every group closed', groups, (gs) => gs.length === 4 && gs.every((g) => g[2] === 'false'));

    await page.uncheck('#group');
    await untilShown(page, ALL, 'the flat table again');
  } finally {
    await close();
  }
});

test('the export holds all findings, or what is shown in the order shown', async () => {
  const {page, close} = await showFindings(F);
  const exportRows = async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
    return fs.readFileSync(await download.path(), 'utf8').split('\n').slice(1).map((l) => l.split(',')[2]);
  };
  try {
    await page.fill('#find', 'orders');
    await page.click('th:has-text("Location") button');
    await untilShown(page, ['pan-mc', 'pan-visa', 'cvv-1'], 'orders.csv by line');
    assert.deepEqual(await exportRows(), ALL.map((m) => `"${m}"`), 'all, as received');
    await page.selectOption('#csv-scope', 'shown');
    assert.deepEqual(await exportRows(), ['"pan-mc"', '"pan-visa"', '"cvv-1"']);
    // Rows inside closed groups are still part of what is shown.
    await page.check('#group');
    await untilShown(page, ['/data/b/orders.csv (3 findings)'], 'one closed group');
    assert.deepEqual(await exportRows(), ['"pan-mc"', '"pan-visa"', '"cvv-1"']);
  } finally {
    await close();
  }
});

test('20,000 rows: each filter step, timed and printed', async () => {
  const types = ['PAN', 'EMAIL', 'PHONE', 'AADHAAR', 'TRACK', 'CVV', 'IN_TAX_PAN', 'PASSPORT'];
  const many = [];
  for (let i = 0; i < 20000; i++) {
    const type = types[i % types.length];
    many.push(finding(`/data/exports/part-${i % 300}/customers.csv`, `line ${i + 1}`, type,
        type === 'PAN' ? ['Visa', 'Mastercard', 'Amex'][i % 3] : `${type} detail`, `m${i}`, false));
  }
  const {page, close} = await showFindings(many);
  // From the user's action to the first frame showing the new table, and to the
  // frame after its last row is in.
  const step = (act, want) => page.evaluate(async ([a, rowsWanted]) => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const t0 = performance.now();
    const el = document.querySelector(a.sel);
    if (a.kind === 'fill') {
      el.value = a.value;
      el.dispatchEvent(new Event('input', {bubbles: true}));
    } else if (a.kind === 'select') {
      el.value = a.value;
      el.dispatchEvent(new Event('change', {bubbles: true}));
    } else {
      el.click();
    }
    await frame();
    await frame();
    const first = performance.now() - t0;
    const count = () => document.querySelectorAll('#tbody tr').length;
    for (let waited = 0; count() !== rowsWanted && waited < 60000; waited = performance.now() - t0) {
      await frame();
    }
    await frame();
    return {first, all: performance.now() - t0, rows: count()};
  }, [act, want]);
  const steps = [
    // what, action, rows expected after it
    ['search "part-7/"', {kind: 'fill', sel: '#find', value: 'part-7/'}, 67],
    ['search "mastercard"', {kind: 'fill', sel: '#find', value: 'mastercard'}, 833],
    ['search cleared', {kind: 'fill', sel: '#find', value: ''}, 20000],
    ['type Email', {kind: 'select', sel: '#type-filter', value: 'EMAIL'}, 2500],
    ['type all', {kind: 'select', sel: '#type-filter', value: ''}, 20000],
    ['sort by source', {kind: 'click', sel: 'th[data-col=source] button'}, 20000],
    ['sort by risk', {kind: 'select', sel: '#sort', value: 'risk'}, 20000],
    ['group by source', {kind: 'click', sel: '#group'}, 300],
    ['flat again', {kind: 'click', sel: '#group'}, 20000],
  ];
  try {
    assert.equal(await page.locator('#tbody tr').count(), 20000);
    const times = [];
    for (const [what, act, want] of steps) {
      const got = await step(act, want);
      assert.equal(got.rows, want, what);
      times.push(`${what} ${got.first.toFixed(0)} / ${got.all.toFixed(0)}`);
    }
    console.log('# 20,000 rows, ms to the first screen / to the last row, per step ' +
        `(goal: under 300 to the first screen): ${times.join('; ')}`);
  } finally {
    await close();
  }
});

test('at phone width the rows stack as cards and nothing scrolls sideways', async () => {
  const long = '/data/' + 'very-long-folder-name/'.repeat(12) + 'customers_export_2024_final.csv';
  const {page, close} = await showFindings([
    finding(long, 'line 12', 'PAN', 'Visa', '411111 •••••• 1111', false),
    finding('/data/a.txt', 'line 1', 'EMAIL', 'Email address', 'jo•@example.com', false),
  ], {viewport: {width: 390, height: 844}});
  try {
    const layout = await page.evaluate(() => {
      const tr = document.querySelector('#tbody tr');
      const cells = [...tr.cells].map((td) => td.getBoundingClientRect());
      return {
        pageWidth: document.documentElement.scrollWidth,
        wrapWidth: document.querySelector('.tablewrap').scrollWidth,
        viewport: window.innerWidth,
        rowDisplay: getComputedStyle(tr).display,
        stacked: cells.every((r, i) => i === 0 || r.top >= cells[i - 1].bottom - 1),
        inside: cells.every((r) => r.left >= 0 && r.right <= window.innerWidth),
        labels: [...tr.cells].slice(1).map((td) => getComputedStyle(td, '::before').content),
        sourceLines: Math.round(cells[3].height / parseFloat(getComputedStyle(tr.cells[3]).lineHeight)),
      };
    });
    assert.ok(layout.pageWidth <= layout.viewport, `page ${layout.pageWidth} px in ${layout.viewport}`);
    assert.ok(layout.wrapWidth <= layout.viewport, `table ${layout.wrapWidth} px`);
    assert.equal(layout.rowDisplay, 'block');
    assert.ok(layout.stacked, 'cells one under another');
    assert.ok(layout.inside, 'cells inside the screen');
    assert.deepEqual(layout.labels, ['"Detail"', '"Masked value"', '"Source"', '"Location"']);
    // The long source wraps over a few full-width lines, not a character or two a line.
    assert.ok(layout.sourceLines <= 8, `source over ${layout.sourceLines} lines`);
  } finally {
    await close();
  }
});

test('at desktop width the table keeps its columns under their headings', async () => {
  const {page, close} = await showFindings(F.slice(0, 2));
  try {
    const got = await page.evaluate(() => {
      const lefts = (tr) => [...tr.cells].map((c) => Math.round(c.getBoundingClientRect().left));
      const tops = (tr) => new Set([...tr.cells].map((c) => Math.round(c.getBoundingClientRect().top))).size;
      const [head, row] = document.querySelectorAll('tr');
      return {sameLine: tops(head) === 1 && tops(row) === 1,
        aligned: JSON.stringify(lefts(head)) === JSON.stringify(lefts(row)),
        ascending: lefts(row).every((l, i, a) => i === 0 || l > a[i - 1])};
    });
    assert.deepEqual(got, {sameLine: true, aligned: true, ascending: true});
  } finally {
    await close();
  }
});
