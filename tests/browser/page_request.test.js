'use strict';
// What the page sends when Start is clicked: its own checks, and the request
// body of each tab byte for byte.

const assert = require('node:assert/strict');
const {test, before, after} = require('node:test');
const {StandIn, json} = require('./support/standin');
const {launch, openPage, calls, untilSettled, until, untilText, text, isHidden} = require('./support/browser');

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

const TAB = {fs: 'File system', db: 'Database', ssh: 'Remote server (SSH)'};

async function fillForm(page, tab, fields) {
  await page.getByRole('tab', {name: TAB[tab], exact: true}).click();
  for (const [id, value] of Object.entries(fields)) {
    if (id === 'db-engine') await page.selectOption('#db-engine', value);
    else if (id.startsWith('opt-')) await page.setChecked('#' + id, value);
    else await page.fill('#' + id, value);
  }
}

// Clicks Start and returns the one scan request the server received.
async function startAndCapture(page) {
  const seen = server.apiRequests().length;
  await page.click('#go');
  const got = await until('one scan request', () => server.apiRequests().slice(seen),
      (rs) => rs.length >= 1);
  return got[0];
}

test('a missing required field shows a message and sends nothing', async () => {
  const cases = [
    {tab: 'fs', fields: {}, message: 'Enter a folder to scan.'},
    {tab: 'fs', fields: {'fs-path': '  \t '}, message: 'Enter a folder to scan.'},
    {tab: 'db', fields: {'db-name': 'appdb', 'db-user': 'u', 'db-pass': 'p'},
      message: 'Enter the database host.'},
    {tab: 'db', fields: {'db-host': '   ', 'db-name': 'appdb'}, message: 'Enter the database host.'},
    {tab: 'ssh', fields: {'ssh-host': '10.0.0.9'}, message: 'Enter the SSH host and user.'},
    {tab: 'ssh', fields: {'ssh-user': 'admin'}, message: 'Enter the SSH host and user.'},
    {tab: 'ssh', fields: {'ssh-host': ' ', 'ssh-user': ' '}, message: 'Enter the SSH host and user.'},
  ];
  for (const c of cases) {
    const {context, page} = await openPage(browser, server.url);
    try {
      // Another tab's filled fields must not satisfy the selected tab's check.
      await fillForm(page, 'fs', c.tab === 'fs' ? {} : {'fs-path': '/data'});
      await fillForm(page, c.tab, c.fields);
      const before = server.apiRequests().length;
      await page.click('#go');
      await untilText(page, '#err', c.message);
      assert.deepEqual(await calls(page), [], `case ${JSON.stringify(c)} fetched something`);
      assert.equal(server.apiRequests().length, before);
      assert.equal(await page.locator('#go').isEnabled(), true);
      assert.equal(await isHidden(page, '#stop'), true);
    } finally {
      await context.close();
    }
  }
});

test('request bodies of the three tabs, byte for byte', async () => {
  server.route('/api/scan/fs', json({error: 'path required'}, 400));
  server.route('/api/scan/db', json({error: 'engine and host required'}, 400));
  server.route('/api/scan/ssh', json({error: 'host and user required'}, 400));
  const cases = [
    {tab: 'fs', fields: {'fs-path': '  /srv/exports 2024 \t', 'fs-max': '2.5', 'opt-cards': false},
      url: '/api/scan/fs', body: '{"path":"/srv/exports 2024","maxMB":2,"cards":false,"pii":true}'},
    {tab: 'fs', fields: {'fs-path': '\\\\fileserver\\finance', 'fs-max': ''},
      url: '/api/scan/fs', body: '{"path":"\\\\\\\\fileserver\\\\finance","maxMB":0,"cards":true,"pii":true}'},
    {tab: 'db', fields: {'db-engine': 'mysql', 'db-host': ' 10.0.0.5 ', 'db-name': ' shop ',
      'db-user': ' reader ', 'db-pass': ' pa ss"word ', 'db-rows': '-5', 'opt-cards': false,
      'opt-pii': false},
    url: '/api/scan/db', body: '{"engine":"mysql","host":"10.0.0.5","port":0,"database":"shop",' +
        '"user":"reader","password":" pa ss\\"word ","rows":-5,"cards":false,"pii":false}'},
    {tab: 'db', fields: {'db-engine': 'mongodb', 'db-host': 'db.local', 'db-port': '27017',
      'db-rows': ''},
    url: '/api/scan/db', body: '{"engine":"mongodb","host":"db.local","port":27017,"database":"",' +
        '"user":"","password":"","rows":0,"cards":true,"pii":true}'},
    {tab: 'ssh', fields: {'ssh-host': ' files.lan ', 'ssh-port': '2222', 'ssh-user': ' ops ',
      'ssh-pass': '  secret with spaces ', 'ssh-path': ' /var/log/app ', 'ssh-max': '1e3',
      'opt-pii': false},
    url: '/api/scan/ssh', body: '{"host":"files.lan","port":2222,"user":"ops",' +
        '"password":"  secret with spaces ","path":"/var/log/app","maxMB":1,"cards":true,"pii":false}'},
    {tab: 'ssh', fields: {'ssh-host': 'h', 'ssh-port': '', 'ssh-user': 'u', 'ssh-max': '007'},
      url: '/api/scan/ssh', body: '{"host":"h","port":0,"user":"u","password":"","path":"",' +
        '"maxMB":7,"cards":true,"pii":true}'},
    // The test-card option adds its field only when ticked.
    {tab: 'fs', fields: {'fs-path': '/d', 'opt-testcards': true}, url: '/api/scan/fs',
      body: '{"path":"/d","maxMB":10,"cards":true,"pii":true,"skipTestCards":true}'},
    {tab: 'db', fields: {'db-host': 'h', 'db-name': 'n', 'opt-testcards': true}, url: '/api/scan/db',
      body: '{"engine":"postgres","host":"h","port":0,"database":"n","user":"","password":"",' +
        '"rows":200,"cards":true,"pii":true,"skipTestCards":true}'},
    {tab: 'ssh', fields: {'ssh-host': 'h', 'ssh-user': 'u', 'opt-testcards': true}, url: '/api/scan/ssh',
      body: '{"host":"h","port":22,"user":"u","password":"","path":"","maxMB":10,"cards":true,' +
        '"pii":true,"skipTestCards":true}'},
    // So does the look-inside option, on the two folder scans only.
    {tab: 'fs', fields: {'fs-path': '/d', 'opt-deep': true}, url: '/api/scan/fs',
      body: '{"path":"/d","maxMB":10,"cards":true,"pii":true,"deep":true}'},
    {tab: 'ssh', fields: {'ssh-host': 'h', 'ssh-user': 'u', 'opt-deep': true, 'opt-testcards': true},
      url: '/api/scan/ssh', body: '{"host":"h","port":22,"user":"u","password":"","path":"","maxMB":10,' +
        '"cards":true,"pii":true,"deep":true,"skipTestCards":true}'},
    {tab: 'db', fields: {'db-host': 'h', 'db-name': 'n', 'opt-deep': true}, url: '/api/scan/db',
      body: '{"engine":"postgres","host":"h","port":0,"database":"n","user":"","password":"",' +
        '"rows":200,"cards":true,"pii":true}'},
  ];
  for (const c of cases) {
    const {context, page} = await openPage(browser, server.url);
    try {
      await fillForm(page, c.tab, c.fields);
      const req = await startAndCapture(page);
      const what = JSON.stringify(c.fields);
      assert.equal(req.method + ' ' + req.path, 'POST ' + c.url, what);
      assert.equal(req.headers['content-type'], 'application/json', what);
      assert.equal(req.body, c.body, what);
    } finally {
      await context.close();
    }
  }
});

test('numbers are read as the leading base-10 integer', async () => {
  server.route('/api/scan/fs', json({error: 'path required'}, 400));
  const cases = [['10', 10], ['2.5', 2], ['-3', -3], ['', 0], ['007', 7], ['1e3', 1],
    ['0.9', 0], ['-0.5', 0], ['12345678901', 12345678901]];
  const {context, page} = await openPage(browser, server.url);
  try {
    await page.fill('#fs-path', '/d');
    for (const [typed, sent] of cases) {
      await page.fill('#fs-max', typed);
      const req = await startAndCapture(page);
      assert.equal(JSON.parse(req.body).maxMB, sent, `typed ${JSON.stringify(typed)}: ${req.body}`);
      // -0 would be written as 0 by JSON, but check the text too.
      assert.match(req.body, new RegExp(`"maxMB":${sent},`), `typed ${JSON.stringify(typed)}`);
      await untilText(page, '#err', 'path required');
    }
  } finally {
    await context.close();
  }
});

test('the tab selected at Start decides the request', async () => {
  server.route('/api/scan/ssh', json({error: 'host and user required'}, 400));
  const {context, page} = await openPage(browser, server.url);
  try {
    await fillForm(page, 'fs', {'fs-path': '/a'});
    await fillForm(page, 'db', {'db-host': 'dbhost'});
    await fillForm(page, 'ssh', {'ssh-host': 'sshhost', 'ssh-user': 'me'});
    const req = await startAndCapture(page);
    assert.equal(req.path, '/api/scan/ssh');
    assert.equal(JSON.parse(req.body).host, 'sshhost');
  } finally {
    await context.close();
  }
});

test('a refused start shows the server\'s message and stays idle', async () => {
  const cases = [
    {status: 409, error: 'a scan is already running'},
    {status: 400, error: 'path required'},
    {status: 400, error: 'a <b>tag</b> & more'},
  ];
  for (const c of cases) {
    server.route('/api/scan/fs', json({error: c.error}, c.status));
    const {context, page} = await openPage(browser, server.url, {fakeClock: true});
    try {
      await page.fill('#fs-path', '/data');
      await page.click('#go');
      await untilText(page, '#err', c.error);
      await page.clock.runFor(3000);
      assert.deepEqual((await calls(page)).map((x) => x.url), ['/api/scan/fs'],
          `no polling after a ${c.status}`);
      assert.equal(await page.locator('#err b').count(), 0);
      assert.equal(await page.locator('#go').isEnabled(), true);
      for (const sel of ['#stop', '#prog', '#results']) {
        assert.equal(await isHidden(page, sel), true, `${sel} after ${c.status}`);
      }
    } finally {
      await context.close();
    }
  }
});

test('a start that gets no answer or no JSON shows nothing and stays idle', async () => {
  const cases = [
    {what: 'connection dropped', reply: 'drop'},
    {what: 'not JSON', reply: {status: 404, type: 'text/plain; charset=utf-8',
      body: '404 page not found\n'}},
    {what: 'empty body', reply: {status: 200, body: ''}},
  ];
  for (const c of cases) {
    server.route('/api/scan/fs', c.reply);
    const {context, page} = await openPage(browser, server.url, {fakeClock: true});
    try {
      await page.fill('#fs-path', '/data');
      await page.evaluate(() => {
        document.getElementById('err').textContent = 'left from before';
      });
      await page.click('#go');
      await untilSettled(page, '/api/scan/fs');
      await page.clock.runFor(3000);
      assert.deepEqual((await calls(page)).map((x) => x.url), ['/api/scan/fs'],
          `${c.what}: no polling`);
      assert.equal(await text(page, '#err'), '', c.what);
      assert.equal(await page.locator('#go').isEnabled(), true, c.what);
      assert.equal(await isHidden(page, '#stop'), true, c.what);
      assert.equal(await isHidden(page, '#prog'), true, c.what);
    } finally {
      await context.close();
    }
  }
});
