'use strict';
// The CSV export: built in the browser from the last results, downloaded as
// kestrune-scan-report.csv; its bytes are checked exactly.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test, before, after} = require('node:test');
const {StandIn, json, progressReply, resultsReply, finding} = require('./support/standin');
const {launch, openPage, untilHidden, calls} = require('./support/browser');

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

// Shows the given results, clicks the export button and returns the download.
async function exportCsv(results) {
  server.route('/api/progress', json(progressReply({done: true, running: false})));
  server.route('/api/results', json(results));
  const {context, page} = await openPage(browser, server.url);
  try {
    await page.fill('#fs-path', '/data');
    await page.click('#go');
    await untilHidden(page, '#results', false);
    const before = server.requests.length;
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
    const bytes = fs.readFileSync(await download.path());
    return {bytes, name: download.suggestedFilename(),
      blobTypes: await page.evaluate(() => window.__blobTypes),
      requests: server.requests.slice(before), fetches: await calls(page)};
  } finally {
    await context.close();
  }
}

const HEADER = '"type","detail","masked","source","location"';

test('the export holds the header and every finding, quoted, in order', async () => {
  const findings = [
    finding('/srv/a "quoted" name.txt', 'line 12', 'PAN', 'Visa', '411111 •••••• 1111', false),
    finding('db.public.users', 'row 3 · email', 'EMAIL', 'Email address', 'jo•@ex.com', false),
    finding('C:\\x\\<b>tag</b>, & more.csv', 'line 1', 'TRACK', 'Magnetic-stripe track data',
        '‹track data›', true),
    finding('multi\nline', 'doc 2 · a.b', 'IN_TAX_PAN', 'Indian PAN (tax ID)', 'AB•••••34F', false),
  ];
  const got = await exportCsv(resultsReply({findings}));
  assert.equal(got.name, 'kestrune-scan-report.csv');
  assert.deepEqual(got.blobTypes, ['text/csv']);
  assert.deepEqual(got.requests, [], 'built without asking the server');
  assert.equal(got.fetches.filter((f) => f.url === '/api/results').length, 1);
  const want = [HEADER,
    '"PAN","Visa","411111 •••••• 1111","/srv/a ""quoted"" name.txt","line 12"',
    '"EMAIL","Email address","jo•@ex.com","db.public.users","row 3 · email"',
    '"TRACK","Magnetic-stripe track data","‹track data›","C:\\x\\<b>tag</b>, & more.csv","line 1"',
    '"IN_TAX_PAN","Indian PAN (tax ID)","AB•••••34F","multi\nline","doc 2 · a.b"',
  ].join('\n');
  assert.equal(got.bytes.toString('utf8'), want);
  assert.ok(got.bytes.equals(Buffer.from(want, 'utf8')), 'UTF-8, no byte-order mark, no final LF');
  assert.notEqual(got.bytes[0], 0xef);
});

test('a scan without findings exports the header row alone', async () => {
  for (const reply of [resultsReply(), {findings: []}]) {
    const got = await exportCsv(reply);
    assert.equal(got.bytes.toString('utf8'), HEADER, JSON.stringify(reply));
  }
});

test('missing fields export as empty fields', async () => {
  const got = await exportCsv(resultsReply({findings: [{type: 'CVV', masked: '•••'}]}));
  assert.equal(got.bytes.toString('utf8'), HEADER + '\n"CVV","","•••","",""');
});

test('a field a spreadsheet would take for a formula starts with an apostrophe', async () => {
  const cases = [
    ['=HYPERLINK("http://x","y").txt', '"\'=HYPERLINK(""http://x"",""y"").txt"'],
    ['+cmd|calc.csv', '"\'+cmd|calc.csv"'],
    ['-2+3.log', '"\'-2+3.log"'],
    ['@SUM(A1).txt', '"\'@SUM(A1).txt"'],
    ['\tleading tab', '"\'\tleading tab"'],
    ['\rleading return', '"\'\rleading return"'],
    ['a=b+c-d@e', '"a=b+c-d@e"'],
    [' =spaced', '"\x20=spaced"'],
    ['\'already', '"\'already"'],
  ];
  const findings = cases.map(([source], i) =>
    finding(source, i === 0 ? '=1+1' : 'line 1', 'EMAIL', 'Email address', 'ab@x.io', false));
  const got = await exportCsv(resultsReply({findings}));
  const lines = got.bytes.toString('utf8').split('\n');
  assert.equal(lines[0], HEADER);
  cases.forEach(([source, field], i) => {
    const location = i === 0 ? '"\'=1+1"' : '"line 1"';
    assert.equal(lines[i + 1], `"EMAIL","Email address","ab@x.io",${field},${location}`,
        `source ${JSON.stringify(source)}`);
  });
});
