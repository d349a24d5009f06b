'use strict';
// Watching a scan: the 700 ms polls, the progress line, Stop, and the switch
// back to idle when the scan is done.

const assert = require('node:assert/strict');
const {test, before, after, beforeEach} = require('node:test');
const {StandIn, json, plain, progressReply, resultsReply, finding} = require('./support/standin');
const {launch, openPage, calls, until, untilText, untilHidden, text, isHidden} =
    require('./support/browser');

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

const progressCalls = async (page) => (await calls(page, '/api/progress')).length;

async function startFolderScan(page) {
  await page.fill('#fs-path', '/data');
  await page.click('#go');
  await until('Start button disabled', () => page.locator('#go').isEnabled(), (e) => e === false);
}

test('an accepted start polls progress every 700 ms', async () => {
  const {context, page} = await openPage(browser, server.url, {fakeClock: true});
  try {
    await startFolderScan(page);
    assert.equal(await isHidden(page, '#stop'), false);
    assert.equal(await isHidden(page, '#prog'), false);
    assert.equal(await isHidden(page, '#prog .ring'), false);
    assert.equal(await progressCalls(page), 0);
    const steps = [[699, 0], [1, 1], [699, 1], [1, 2], [2100, 5]];
    for (const [ms, want] of steps) {
      await page.clock.runFor(ms);
      assert.equal(await progressCalls(page), want, `after another ${ms} ms`);
    }
    const methods = (await calls(page, '/api/progress')).map((c) => c.method);
    assert.deepEqual([...new Set(methods)], ['GET']);
    await until('five progress requests at the server', () => server.to('/api/progress').length,
        (n) => n === 5);
  } finally {
    await context.close();
  }
});

test('polls are not held back by an unanswered one', async () => {
  server.route('/api/progress', 'hold');
  const {context, page} = await openPage(browser, server.url, {fakeClock: true});
  try {
    await startFolderScan(page);
    await page.clock.runFor(700);
    await until('first poll at the server', () => server.to('/api/progress').length, (n) => n === 1);
    await page.clock.runFor(700);
    await until('second poll while the first is open',
        () => server.to('/api/progress').length, (n) => n === 2);
  } finally {
    await context.close();
  }
});

test('the progress line, and 0 for what a reply leaves out', async () => {
  const cases = [
    [progressReply({scanned: 1234, skipped: 5, findings: 67}), '1234 scanned · 5 skipped · 67 findings'],
    [{done: false, running: false}, '0 scanned · 0 skipped · 0 findings'],
    [progressReply({scanned: 3}), '3 scanned · 0 skipped · 0 findings'],
    // Only a scan asked to set test cards aside reports how many it did.
    [{...progressReply({scanned: 3, findings: 2}), suppressed: 4},
      '3 scanned · 0 skipped · 2 findings · 4 test cards ignored'],
  ];
  const {context, page} = await openPage(browser, server.url);
  try {
    await startFolderScan(page);
    for (const [reply, want] of cases) {
      server.route('/api/progress', json(reply));
      await untilText(page, '#prog-txt', want);
    }
  } finally {
    await context.close();
  }
});

test('done: back to idle, the scan error shown, results fetched once and rendered', async () => {
  const results = resultsReply({counts: {EMAIL: 1}, error: 'walk failed: permission denied',
    findings: [finding('/data/a.txt', 'line 3', 'EMAIL', 'Email address', 'jo••@example.com', false)],
    scanned: 9});
  const {context, page} = await openPage(browser, server.url, {fakeClock: true});
  try {
    server.route('/api/results', json(results));
    await startFolderScan(page);
    server.route('/api/progress', json(progressReply({scanned: 9, findings: 1})));
    await page.clock.runFor(700);
    await untilText(page, '#prog-txt', '9 scanned · 0 skipped · 1 findings');
    assert.equal(server.to('/api/results').length, 0, 'no results before done');
    server.route('/api/progress', json(progressReply({done: true, running: false, scanned: 9,
      findings: 1, error: 'walk failed: permission denied', counts: {EMAIL: 1}})));
    await page.clock.runFor(700);
    await untilHidden(page, '#results', false);
    assert.equal(await text(page, '#err'), 'walk failed: permission denied');
    assert.equal(await page.locator('#go').isEnabled(), true);
    assert.equal(await isHidden(page, '#stop'), true);
    assert.equal(await isHidden(page, '#prog'), true);
    assert.equal(await text(page, '#tbody td:nth-child(3)'), 'jo••@example.com');
    // No polling once done, and exactly one results request.
    await page.clock.runFor(3500);
    assert.equal((await calls(page, '/api/progress')).length, 2, 'polling stopped');
    assert.deepEqual(server.to('/api/results').map((r) => r.method), ['GET']);
  } finally {
    await context.close();
  }
});

test('overlapping polls that both see done finish the scan once', async () => {
  server.route('/api/progress', 'hold');
  server.route('/api/results', json(resultsReply()));
  const {context, page} = await openPage(browser, server.url, {fakeClock: true});
  try {
    await startFolderScan(page);
    await page.clock.runFor(1400);
    await until('two open polls', () => server.to('/api/progress').length, (n) => n === 2);
    const done = json(progressReply({done: true, running: false}));
    server.release('/api/progress', done);
    server.release('/api/progress', done);
    await untilHidden(page, '#results', false);
    await until('both polls taken in', () => calls(page, '/api/progress'),
        (cs) => cs.every((c) => c.settled));
    await page.clock.runFor(2100);
    assert.equal(server.to('/api/results').length, 1, 'results fetched once');
    assert.equal((await calls(page, '/api/results')).length, 1);
  } finally {
    await context.close();
  }
});

test('a failed poll is dropped and the next one still counts', async () => {
  const {context, page} = await openPage(browser, server.url, {fakeClock: true});
  try {
    await startFolderScan(page);
    server.route('/api/progress', 'drop');
    await page.clock.runFor(700);
    await until('dropped poll taken in', () => calls(page, '/api/progress'),
        (cs) => cs.length === 1 && cs[0].settled);
    server.route('/api/progress', {status: 200, type: 'text/html', body: '<html>busy</html>'});
    await page.clock.runFor(700);
    await until('non-JSON poll taken in', () => calls(page, '/api/progress'),
        (cs) => cs.length === 2 && cs[1].settled);
    assert.equal(await page.locator('#go').isEnabled(), false, 'still watching');
    assert.equal(await text(page, '#err'), '');
    server.route('/api/progress', json(progressReply({done: true, running: false, scanned: 2})));
    await page.clock.runFor(700);
    await untilHidden(page, '#results', false);
    assert.equal(await text(page, '#prog-txt'), '2 scanned · 0 skipped · 0 findings');
  } finally {
    await context.close();
  }
});

test('Stop posts to /api/stop and leaves the rest to the polls', async () => {
  const {context, page} = await openPage(browser, server.url);
  try {
    await startFolderScan(page);
    await page.click('#stop');
    await until('stop request', () => server.to('/api/stop'), (rs) => rs.length === 1);
    const [stop] = server.to('/api/stop');
    assert.equal(stop.method, 'POST');
    assert.equal(stop.body, '');
    assert.equal(await page.locator('#go').isEnabled(), false, 'still watching after Stop');
    assert.equal(await isHidden(page, '#stop'), false);
    server.route('/api/progress', json(progressReply({done: true, running: false})));
    await untilHidden(page, '#stop', true);
    assert.equal(await page.locator('#go').isEnabled(), true);
  } finally {
    await context.close();
  }
});

test('after Stop the results say they are partial, and the next scan does not', async () => {
  server.route('/api/results', json(resultsReply({scanned: 2})));
  const {context, page} = await openPage(browser, server.url);
  try {
    await startFolderScan(page);
    await page.click('#stop');
    await until('stop request', () => server.to('/api/stop'), (rs) => rs.length === 1);
    server.route('/api/progress', json(progressReply({done: true, running: false})));
    await untilHidden(page, '#results', false);
    assert.equal(await text(page, '#stopped'), 'Stopped — partial results');
    const top = await page.locator('#results').evaluate((r) => r.firstElementChild.contains(
        document.getElementById('stopped')));
    assert.equal(top, true, 'the notice stands at the top of the results');

    await startFolderScan(page);
    await untilHidden(page, '#results', false);
    assert.equal(await text(page, '#stopped'), '');
  } finally {
    await context.close();
  }
});

test('the results say how many test card numbers were set aside, only when asked', async () => {
  const cases = [
    // progress fields at the end, notice expected
    [{}, ''],
    [{suppressed: 0}, '0 well-known test card numbers ignored.'],
    [{suppressed: 1}, '1 well-known test card number ignored.'],
    [{suppressed: 12}, '12 well-known test card numbers ignored.'],
  ];
  server.route('/api/results', json(resultsReply({scanned: 2})));
  const {context, page} = await openPage(browser, server.url);
  try {
    for (const [extra, want] of cases) {
      server.route('/api/progress', json({...progressReply({done: true, running: false}), ...extra}));
      await page.fill('#fs-path', '/data');
      await page.click('#go');  // hides the last results at once
      await untilHidden(page, '#results', false);
      assert.equal(await text(page, '#ignored'), want, JSON.stringify(extra));
      await untilHidden(page, '#stop', true);
    }
  } finally {
    await context.close();
  }
});

test('switching tabs while watching changes nothing of the scan', async () => {
  server.route('/api/results', json(resultsReply({scanned: 4})));
  const {context, page} = await openPage(browser, server.url);
  try {
    await startFolderScan(page);
    await page.getByRole('tab', {name: 'Remote server (SSH)', exact: true}).click();
    await page.getByRole('tab', {name: 'Database', exact: true}).click();
    assert.equal(await page.locator('#go').isEnabled(), false);
    assert.equal(await isHidden(page, '#prog'), false);
    server.route('/api/progress', json(progressReply({done: true, running: false, scanned: 4})));
    await untilHidden(page, '#results', false);
    assert.equal(await isHidden(page, '#pane-db'), false, 'the selected tab stays');
    assert.deepEqual(server.apiRequests().filter((r) => r.path.startsWith('/api/scan/'))
        .map((r) => r.path), ['/api/scan/fs']);
  } finally {
    await context.close();
  }
});

test('Start again clears the error and hides the last results before sending', async () => {
  server.route('/api/results', json(resultsReply({error: 'old failure'})));
  server.route('/api/progress', json(progressReply({done: true, running: false, error: 'old failure'})));
  const {context, page} = await openPage(browser, server.url);
  try {
    await startFolderScan(page);
    await untilHidden(page, '#results', false);
    await untilText(page, '#err', 'old failure');
    server.route('/api/scan/fs', 'hold');
    await page.click('#go');
    await until('second start at the server', () => server.to('/api/scan/fs').length,
        (n) => n === 2);
    assert.equal(await isHidden(page, '#results'), true, 'results hidden while the start is open');
    assert.equal(await text(page, '#err'), '');
    server.release('/api/scan/fs', plain({started: true}));
    await until('watching again', () => page.locator('#go').isEnabled(), (e) => e === false);
  } finally {
    await context.close();
  }
});
