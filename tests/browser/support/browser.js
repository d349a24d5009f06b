'use strict';
// Starts the system's Chromium headless (never a downloaded browser) and gives
// the tests small waiting helpers that report what they last saw.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {chromium} = require('playwright-core');

const CHROMIUM = process.env.KESTRUNE_CHROMIUM || '/usr/bin/chromium';
// The machines have no route out: every background service of the browser is off.
const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Each launch gets a new, empty profile in a temporary folder, removed on close.
function launch() {
  return chromium.launch({executablePath: CHROMIUM, headless: true, args: ARGS});
}

// Records, inside the page, every fetch the script makes and the type of every
// Blob handed to a download link. The real fetch still runs; this only watches.
function watchPage() {
  window.__calls = [];
  window.__blobTypes = [];
  const realFetch = window.fetch;
  // settled: the request failed, or the script has finished reading the reply's JSON.
  window.fetch = function(input, init) {
    const call = {url: String(input), method: (init && init.method) || 'GET', settled: false};
    window.__calls.push(call);
    const reply = realFetch.apply(this, arguments);
    reply.then((resp) => {
      const readJson = resp.json.bind(resp);
      resp.json = () => {
        const parsed = readJson();
        parsed.then(() => (call.settled = true), () => (call.settled = true));
        return parsed;
      };
    }, () => (call.settled = true));
    return reply;
  };
  const realCreate = URL.createObjectURL;
  URL.createObjectURL = function(obj) {
    window.__blobTypes.push(obj.type);
    return realCreate.call(URL, obj);
  };
}

// A fresh context and page on the stand-in (or real) server. With fakeClock the
// page's timers only move when the test moves them.
async function openPage(browser, url, {fakeClock = false} = {}) {
  const context = await browser.newContext({acceptDownloads: true});
  const page = await context.newPage();
  await page.addInitScript(watchPage);
  const t0 = Date.parse('2030-01-01T08:00:00Z');
  if (fakeClock) await page.clock.install({time: t0});
  await page.goto(url);
  // From here the clock stands still: no time passes in the page but what the
  // test hands it. (The page sets no timer before Start.)
  if (fakeClock) await page.clock.pauseAt(t0 + 3600 * 1000);
  return {context, page};
}

const calls = (page, urlPath) =>
  page.evaluate((p) => window.__calls.filter((c) => !p || c.url === p), urlPath);

// Waits until every call the page made to urlPath has been taken in by its script.
const untilSettled = (page, urlPath) => until(`replies to ${urlPath} taken in`,
    () => calls(page, urlPath), (cs) => cs.length > 0 && cs.every((c) => c.settled));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls probe() until check(value) holds; fails with the last value seen. The
// time allowed is generous: the test command runs these beside sanitizer builds.
async function until(what, probe, check, timeout = 20000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    last = await probe();
    if (check(last)) return last;
    if (Date.now() > end) assert.fail(`${what}: still ${JSON.stringify(last)} after ${timeout} ms`);
    await sleep(20);
  }
}

const text = (page, sel) => page.locator(sel).evaluate((e) => e.textContent);
const untilText = (page, sel, want) =>
  until(`text of ${sel} to be ${JSON.stringify(want)}`, () => text(page, sel), (t) => t === want);
const isHidden = async (page, sel) => !(await page.locator(sel).isVisible());
const untilHidden = (page, sel, want) =>
  until(`${sel} hidden=${want}`, () => isHidden(page, sel), (h) => h === want);

// Where screenshots go: the build tree, never the sources.
function artifactPath(name) {
  const dir = process.env.KESTRUNE_ARTIFACTS ||
      path.join(__dirname, '..', '..', '..', 'build', 'browser-artifacts');
  fs.mkdirSync(dir, {recursive: true});
  return path.join(dir, name);
}

module.exports = {launch, openPage, calls, untilSettled, until, text, untilText, isHidden, untilHidden, sleep,
  artifactPath};
