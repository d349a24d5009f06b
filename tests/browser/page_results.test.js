'use strict';
// The results panel: tiles, rows, badges, escaping of scanned text, the
// truncation notice and the no-findings row.

const assert = require('node:assert/strict');
const {test, before, after} = require('node:test');
const {StandIn, json, progressReply, resultsReply, finding} = require('./support/standin');
const {launch, openPage, untilHidden, text, artifactPath} = require('./support/browser');

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

// Runs a folder scan against a stand-in that reports done at once with the
// given results reply, and returns the page.
async function showResults(results) {
  const server = await new StandIn().start();
  server.route('/api/progress', json(progressReply({done: true, running: false})));
  server.route('/api/results', json(results));
  const {context, page} = await openPage(browser, server.url);
  await page.fill('#fs-path', '/data');
  await page.click('#go');
  await untilHidden(page, '#results', false);
  return {page, close: async () => {
    await context.close();
    await server.close();
  }};
}

const rgb = (c) => c.match(/\d+/g).slice(0, 3).map(Number);

const tiles = (page) => page.locator('#stats > *').evaluateAll((ts) => ts.map((t) => {
  const [n, l] = t.children;
  return {n: n.textContent, label: l.textContent, bad: t.classList.contains('bad'),
    colour: getComputedStyle(n).color, upper: getComputedStyle(l).textTransform,
    numberAbove: n.getBoundingClientRect().bottom <= l.getBoundingClientRect().top,
    numberLarger: parseFloat(getComputedStyle(n).fontSize) > parseFloat(getComputedStyle(l).fontSize)};
}));

const rows = (page) => page.locator('#tbody tr').evaluateAll((trs) => trs.map((tr) =>
  [...tr.cells].map((td) => td.textContent)));

const ALL_KINDS = [
  // type, detail, masked, expected label, expected badge style
  ['PAN', 'Visa', '411111 •••••• 1111', 'Card number', 'card'],
  ['TRACK', 'Magnetic-stripe track data', '‹track data›', 'Track data', 'crit'],
  ['CVV', 'Possible CVV near card keyword', '•••', 'CVV', 'crit'],
  ['EMAIL', 'Email address', 'jo•@example.com', 'Email', 'pii'],
  ['PHONE', 'Indian mobile number', '••••••3210', 'Phone', 'pii'],
  ['AADHAAR', 'Aadhaar number (Verhoeff-valid)', '••••••••9012', 'Aadhaar', 'crit'],
  ['IN_TAX_PAN', 'Indian PAN (tax ID)', 'AB•••••34F', 'PAN card (tax)', 'pii'],
  ['PASSPORT', 'Passport number (near keyword)', 'J••••567', 'Passport', 'pii'],
  ['IBAN', 'Some new kind', 'DE••••', 'IBAN', 'pii'],
];

test('one row per finding with its label, badge and cells, in the order received', async () => {
  const findings = ALL_KINDS.map(([type, detail, masked], i) =>
    finding(`/data/f${i}.txt`, `line ${i + 1}`, type, detail, masked, false));
  const {page, close} = await showResults(resultsReply({findings, scanned: 40}));
  try {
    const got = await rows(page);
    const want = ALL_KINDS.map(([, detail, masked, label], i) =>
      [label, detail, masked, `/data/f${i}.txt`, `line ${i + 1}`]);
    assert.deepEqual(got, want);
    const badges = await page.locator('#tbody tr td:first-child > span').evaluateAll((ss) =>
      ss.map((s) => [s.className, getComputedStyle(s).color, getComputedStyle(s).backgroundColor]));
    assert.equal(badges.length, ALL_KINDS.length);
    const family = {card: ([r, g, b]) => b > r + 60 && b > g, crit: ([r, g, b]) => r > g + 60 && r > b + 60,
      pii: ([r, g, b]) => r > g + 40 && b > g + 60};
    badges.forEach(([cls, colour, bg], i) => {
      const style = ALL_KINDS[i][4];
      assert.deepEqual(cls.split(/\s+/).filter((c) => ['card', 'crit', 'pii'].includes(c)), [style],
          `badge of ${ALL_KINDS[i][0]}: ${cls}`);
      assert.ok(family[style](rgb(colour)), `text colour of ${style}: ${colour}`);
      assert.ok(rgb(bg).every((v) => v > 180), `pale background of ${style}: ${bg}`);
    });
    const fonts = await page.locator('#tbody tr:first-child td').evaluateAll((tds) =>
      tds.map((td) => getComputedStyle(td.firstElementChild || td).fontFamily));
    assert.match(fonts[2], /mono/i, 'masked value in a monospaced face');
    assert.doesNotMatch(fonts[1], /mono/i);
  } finally {
    await close();
  }
});

test('stat tiles: scanned, total, then one per type in key order', async () => {
  const counts = {TRACK: 1, PAN: 3, ZZ_NEW: 1, CVV: 4, PHONE: 6, EMAIL: 5, PASSPORT: 7,
    IN_TAX_PAN: 8, AADHAAR: 2};
  // The stand-in writes the counts unsorted, to show the page orders them itself.
  const reply = {...resultsReply({scanned: 1234, findings: [
    finding('/a', 'line 1', 'PAN', 'Visa', '411111 •••••• 1111', false),
    finding('/a', 'line 2', 'CVV', 'Possible CVV near card keyword', '•••', true)]}), counts};
  const {page, close} = await showResults(reply);
  try {
    const got = await tiles(page);
    const want = [['1234', 'Sources scanned', false], ['2', 'Total findings', true],
      ['2', 'Aadhaar', true], ['4', 'CVV', true], ['5', 'Email', false],
      ['8', 'PAN card (tax)', false], ['3', 'Card number', false], ['7', 'Passport', false],
      ['6', 'Phone', false], ['1', 'Track data', true], ['1', 'ZZ_NEW', false]];
    assert.deepEqual(got.map((t) => [t.n, t.label, t.bad]), want);
    for (const t of got) {
      const [r, g, b] = rgb(t.colour);
      assert.equal(r > 150 && g < 100 && b < 100, t.bad, `${t.label} number colour ${t.colour}`);
      assert.ok(t.upper === 'uppercase' && t.numberAbove && t.numberLarger, JSON.stringify(t));
    }
  } finally {
    await close();
  }
});

test('texts from scanned data are shown literally, never as markup', async () => {
  const nasty = {
    source: 'C:\\share\\<b>bold</b> "quoted" & co.txt',
    location: 'line 7 <script>window.__ran = 1</script>',
    type: '<u>ODD</u>',
    detail: '<img src=x onerror="window.__ran = 2">',
    masked: '<i>••</i>&amp;',
  };
  const {page, close} = await showResults(resultsReply({findings: [
    finding(nasty.source, nasty.location, nasty.type, nasty.detail, nasty.masked, false)]}));
  try {
    assert.deepEqual(await rows(page),
        [[nasty.type, nasty.detail, nasty.masked, nasty.source, nasty.location]]);
    const injected = await page.locator('#tbody').evaluate((tb) =>
      [...tb.querySelectorAll('b, i, u, img, script')].map((e) => e.tagName));
    assert.deepEqual(injected, []);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
  } finally {
    await close();
  }
});

test('missing texts of a finding show as empty cells', async () => {
  const {page, close} = await showResults(resultsReply({findings: [{type: 'EMAIL'}]}));
  try {
    assert.deepEqual(await rows(page), [['Email', '', '', '', '']]);
  } finally {
    await close();
  }
});

test('the truncation notice follows "truncated"', async () => {
  const one = [finding('/a', 'line 1', 'EMAIL', 'Email address', 'ab@x.io', false)];
  for (const [truncated, want] of [[true,
    '⚠ Results capped (20k total / 300 per source) — remediate and re-scan.'], [false, '']]) {
    const {page, close} = await showResults(resultsReply({findings: one, truncated}));
    try {
      assert.equal(await text(page, '#trunc'), want, `truncated=${truncated}`);
    } finally {
      await close();
    }
  }
});

test('a scan without findings shows the no-findings row and no type tiles', async () => {
  const cases = [['findings null', resultsReply({scanned: 17})],
    ['findings missing, counts missing', {scanned: 17}]];
  for (const [what, reply] of cases) {
    const {page, close} = await showResults(reply);
    try {
      const cells = await page.locator('#tbody tr td').evaluateAll((tds) => tds.map((td) => ({
        text: td.textContent, span: td.colSpan, weight: getComputedStyle(td).fontWeight,
        colour: getComputedStyle(td).color})));
      assert.equal(cells.length, 1, what);
      const [c] = cells;
      assert.equal(c.text, '✅ No cardholder data or PII detected in what was scanned.', what);
      assert.equal(c.span, 5, what);
      assert.ok(Number(c.weight) >= 700, `${what}: bold, got ${c.weight}`);
      const [r, g, b] = rgb(c.colour);
      assert.ok(g > r + 40 && g > b + 40, `${what}: green, got ${c.colour}`);
      assert.deepEqual((await tiles(page)).map((t) => [t.n, t.label, t.bad]),
          [['17', 'Sources scanned', false], ['0', 'Total findings', false]], what);
      assert.equal(await text(page, '#trunc'), '', what);
    } finally {
      await close();
    }
  }
});

test('the row for no findings says what happened', async () => {
  const clear = '✅ No cardholder data or PII detected in what was scanned.';
  const cases = [
    ['scanned, no error', {scanned: 3, error: ''}, clear],
    ['nothing scanned', {scanned: 0, error: ''}, 'Nothing was scanned.'],
    ['failed before anything was scanned', {scanned: 0, error: 'connection failed: refused'},
      'Nothing was scanned.'],
    ['failed after some was scanned', {scanned: 4, error: 'cannot read folder "/x": denied'},
      'No findings were made before the error.'],
  ];
  for (const [what, fields, want] of cases) {
    const {page, close} = await showResults(resultsReply(fields));
    try {
      assert.equal(await text(page, '#tbody'), want, what);
    } finally {
      await close();
    }
  }
});

test('a long source wraps within 340 px', async () => {
  const long = '/srv/' + 'x'.repeat(400) + '/' + 'name_without_any_break_'.repeat(10) + '.csv';
  const {page, close} = await showResults(resultsReply({findings: [
    finding(long, 'line 1', 'EMAIL', 'Email address', 'ab@x.io', false),
    finding('/short', 'line 2', 'EMAIL', 'Email address', 'cd@x.io', false)]}));
  try {
    await page.setViewportSize({width: 1600, height: 900});
    const box = await page.locator('#tbody tr:first-child td:nth-child(4)').evaluate((td) => {
      const r = td.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(td);
      const lines = new Set([...range.getClientRects()].map((x) => Math.round(x.top))).size;
      return {width: r.width, text: range.getBoundingClientRect().width, lines,
        colour: getComputedStyle(td.firstElementChild || td).color};
    });
    assert.ok(box.text <= 340, `source text ${box.text} px wide`);
    assert.ok(box.width <= 340, `source cell ${box.width} px wide`);
    assert.ok(box.lines > 3, `source on ${box.lines} lines`);
    const [r, g, b] = rgb(box.colour);
    assert.ok(Math.max(r, g, b) - Math.min(r, g, b) < 40 && r > 80, `greyed, got ${box.colour}`);
    await page.screenshot({path: artifactPath('results-long-source.png'), fullPage: true});
  } finally {
    await close();
  }
});

test('the table takes the full 20,000 findings in one go', async () => {
  const findings = Array.from({length: 20000}, (_, i) =>
    finding(`/data/part-${i}.log`, `line ${i + 1}`, i % 2 ? 'PAN' : 'EMAIL',
        i % 2 ? 'Visa' : 'Email address', i % 2 ? '411111 •••••• 1111' : 'ab@x.io', false));
  const {page, close} = await showResults(resultsReply({findings, truncated: true}));
  try {
    assert.equal(await page.locator('#tbody tr').count(), 20000);
    assert.deepEqual(await page.locator('#tbody tr').last().evaluate((tr) =>
      [...tr.cells].map((c) => c.textContent)),
    ['Card number', 'Visa', '411111 •••••• 1111', '/data/part-19999.log', 'line 20000']);
    assert.equal((await tiles(page))[1].n, '20000');
  } finally {
    await close();
  }
});

test('screenshot of a results panel', async () => {
  const findings = ALL_KINDS.slice(0, 8).map(([type, detail, masked], i) =>
    finding(`/srv/exports/customers-${i}.csv`, `line ${10 * i + 3}`, type, detail, masked,
        ['TRACK', 'CVV', 'AADHAAR'].includes(type)));
  const counts = Object.fromEntries(ALL_KINDS.slice(0, 8).map(([type]) => [type, 1]));
  const {page, close} = await showResults(resultsReply({findings, counts, scanned: 128,
    truncated: true}));
  try {
    const file = artifactPath('results.png');
    await page.screenshot({path: file, fullPage: true});
    assert.ok(require('node:fs').statSync(file).size > 10000, file);
  } finally {
    await close();
  }
});
