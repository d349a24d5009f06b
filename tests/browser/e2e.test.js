'use strict';
// End to end: the built scanner serves its embedded page, and a person runs a
// real folder scan through it and exports the findings.
// KESTRUNE_EXE names the executable (ctest sets it).

const assert = require('node:assert/strict');
const {spawn} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {test, before, after} = require('node:test');
const {launch, openPage, untilHidden, text, artifactPath} = require('./support/browser');

const MARKUP_NAME = '<b>bold<\\b> & "quoted" \'x\'.txt';

let browser;
let scanner;
let pageUrl;
let work;

// A home, a PATH whose xdg-open does nothing, and a small tree to scan.
function makeWorkDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-e2e-'));
  for (const sub of ['home', 'bin', 'tree/sub', 'tree/node_modules']) {
    fs.mkdirSync(path.join(dir, sub), {recursive: true});
  }
  fs.writeFileSync(path.join(dir, 'bin', 'xdg-open'), '#!/bin/sh\nexit 0\n', {mode: 0o755});
  const tree = path.join(dir, 'tree');
  fs.writeFileSync(path.join(tree, 'cards.txt'), 'order 17\ncard 4111 1111 1111 1111 paid\n');
  fs.writeFileSync(path.join(tree, 'sub', MARKUP_NAME), 'contact: john.doe@example.com\n');
  fs.writeFileSync(path.join(tree, 'sub', 'notes.md'), 'mail ab@example.org\n');
  fs.writeFileSync(path.join(tree, 'clean.txt'), 'nothing to see here\n');
  // A left-out folder: what is in it must not be reported.
  fs.writeFileSync(path.join(tree, 'node_modules', 'x.txt'), 'skip@example.com\n');
  return dir;
}

function startScanner(exe, dir) {
  return new Promise((resolve, reject) => {
    const child = spawn(exe, [], {
      env: {HOME: path.join(dir, 'home'), PATH: `${path.join(dir, 'bin')}:/usr/bin:/bin`,
        LANG: 'C.UTF-8'},
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no UI line; stdout: ${out}`)), 15000);
    child.on('exit', (code) => reject(new Error(`scanner exited (${code}); stdout: ${out}`)));
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^UI: (http:\/\/127\.0\.0\.1:\d+) {2}\(/m);
      if (m) {
        clearTimeout(timer);
        resolve({child, url: m[1]});
      }
    });
  });
}

function get(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({status: res.statusCode, headers: res.headers,
        body: Buffer.concat(chunks)}));
    }).on('error', reject);
  });
}

before(async () => {
  const exe = process.env.KESTRUNE_EXE;
  assert.ok(exe, 'KESTRUNE_EXE must name the scanner executable');
  work = makeWorkDir();
  const started = await startScanner(exe, work);
  scanner = started.child;
  pageUrl = started.url;
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (scanner) {
    scanner.removeAllListeners('exit');
    scanner.kill('SIGTERM');
  }
  if (work) fs.rmSync(work, {recursive: true, force: true});
});

test('the scanner serves the page byte for byte at "/"', async () => {
  const page = fs.readFileSync(path.join(__dirname, '..', '..', 'src', 'web', 'ui.html'));
  const got = await get(pageUrl + '/');
  assert.equal(got.status, 200);
  assert.equal(got.headers['content-type'], 'text/html; charset=utf-8');
  assert.ok(got.body.equals(page), 'served page differs from src/web/ui.html');
});

test('a folder scan through the page shows and exports the masked findings', async () => {
  const {context, page} = await openPage(browser, pageUrl);
  try {
    const tree = path.join(work, 'tree');
    await page.fill('#fs-path', `  ${tree}  `);
    await page.click('#go');
    await untilHidden(page, '#results', false);
    assert.equal(await text(page, '#err'), '');
    assert.equal(await page.locator('#go').isEnabled(), true);
    assert.match(await text(page, '#prog-txt'), /^\d+ scanned · \d+ skipped · 3 findings$/);

    const results = JSON.parse((await get(pageUrl + '/api/results')).body.toString('utf8'));
    assert.equal(results.findings.length, 3, JSON.stringify(results));
    const shown = await page.locator('#tbody tr').evaluateAll((trs) =>
      trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
    const LABEL = {PAN: 'Card number', EMAIL: 'Email'};
    assert.deepEqual(shown, results.findings.map((f) =>
      [LABEL[f.type], f.detail, f.masked, f.source, f.location]));

    const byFile = Object.fromEntries(shown.map((r) => [path.basename(r[3]), r]));
    assert.deepEqual(byFile['cards.txt'], ['Card number', 'Visa', '411111 •••••• 1111',
      path.join(tree, 'cards.txt'), 'line 2']);
    assert.deepEqual(byFile[MARKUP_NAME], ['Email', 'Email address', 'jo••••••@example.com',
      path.join(tree, 'sub', MARKUP_NAME), 'line 1']);
    assert.equal(await page.locator('#tbody b').count(), 0, 'file name shown as text');

    const tiles = await page.locator('#stats > *').evaluateAll((ts) =>
      ts.map((t) => [t.children[0].textContent, t.children[1].textContent]));
    assert.deepEqual(tiles.slice(1), [['3', 'Total findings'], ['2', 'Email'], ['1', 'Card number']]);
    assert.equal(tiles[0][1], 'Sources scanned');
    assert.equal(tiles[0][0], String(results.scanned));
    await page.screenshot({path: artifactPath('e2e-results.png'), fullPage: true});

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
    assert.equal(download.suggestedFilename(), 'kestrune-scan-report.csv');
    const csv = fs.readFileSync(await download.path(), 'utf8');
    const quote = (s) => '"' + (/^[=+\-@\t\r]/.test(s) ? '\'' + s : s).replace(/"/g, '""') + '"';
    const want = [['type', 'detail', 'masked', 'source', 'location'],
      ...results.findings.map((f) => [f.type, f.detail, f.masked, f.source, f.location])]
        .map((row) => row.map(quote).join(',')).join('\n');
    assert.equal(csv, want);
    assert.ok(csv.includes(`"${path.join(tree, 'sub', MARKUP_NAME).replace(/"/g, '""')}"`));
  } finally {
    await context.close();
  }
});
