'use strict';
// A small HTTP server that serves the real page at "/" and answers the API
// routes with replies shaped exactly like the scanner's own, so the page can be
// driven in isolation. Every request is recorded with its raw body, and a test
// can hold a reply back or drop the connection to exercise the page's failure
// handling.

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const UI_HTML = path.join(__dirname, '..', '..', '..', 'src', 'web', 'ui.html');

// The scanner's JSON writer: "<", ">", "&" and the two line separators as \u
// escapes, one value per reply, ending with a line feed.
function jsonText(value) {
  return JSON.stringify(value).replace(/[<>&\u2028\u2029]/g,
      (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')) + '\n';
}

// Keys of a map in ascending order, as the scanner writes them.
function sortedMap(obj) {
  const out = {};
  for (const k of Object.keys(obj).sort()) out[k] = obj[k];
  return out;
}

function finding(source, location, type, detail, masked, critical) {
  return {source, location, type, detail, masked, critical};
}

const jobDefaults = {counts: {}, done: false, error: '', findings: 0, kind: 'fs', running: true,
  scanned: 0, skipped: 0, target: '/data', truncated: false};

function progressReply(fields = {}) {
  const j = {...jobDefaults, ...fields};
  return {counts: sortedMap(j.counts), done: j.done, error: j.error, findings: j.findings,
    kind: j.kind, running: j.running, scanned: j.scanned, skipped: j.skipped, target: j.target,
    truncated: j.truncated};
}

// findings: an array of finding objects, or null for a job that recorded none.
function resultsReply(fields = {}) {
  const j = {...jobDefaults, findings: null, ...fields};
  return {counts: sortedMap(j.counts), error: j.error, findings: j.findings, kind: j.kind,
    scanned: j.scanned, skipped: j.skipped, target: j.target, truncated: j.truncated};
}

const json = (value, status = 200) => ({status, type: 'application/json', body: jsonText(value)});
const plain = (value) => ({status: 200, type: 'text/plain; charset=utf-8', body: jsonText(value)});

// What a route answers when a test says nothing else.
const defaultRoutes = {
  '/api/scan/fs': () => plain({started: true}),
  '/api/scan/db': () => plain({started: true}),
  '/api/scan/ssh': () => plain({started: true}),
  '/api/progress': () => json({done: false, running: false}),
  '/api/results': () => json({findings: []}),
  '/api/stop': () => plain({ok: true}),
};

class StandIn {
  constructor() {
    this.requests = [];
    this.routes = {...defaultRoutes};
    this.held = [];
    this.page = fs.readFileSync(UI_HTML);
    this.server = http.createServer((req, res) => this.serve(req, res));
  }

  async start() {
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.url = `http://127.0.0.1:${this.server.address().port}`;
    return this;
  }

  async close() {
    for (const h of this.held) h.res.destroy();
    this.server.closeAllConnections?.();
    await new Promise((resolve) => this.server.close(resolve));
  }

  // answer: a function of the recorded request returning a reply, or "hold" to
  // keep the request open until release(), or "drop" to close the connection.
  route(urlPath, answer) {
    this.routes[urlPath] = typeof answer === 'function' ? answer : () => answer;
  }

  serve(req, res) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const url = new URL(req.url, 'http://x');
      const rec = {method: req.method, path: url.pathname, headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8')};
      this.requests.push(rec);
      if (url.pathname === '/') {
        res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
        res.end(this.page);
        return;
      }
      const answer = this.routes[url.pathname];
      if (!answer) {
        res.writeHead(404, {'Content-Type': 'text/plain; charset=utf-8'});
        res.end('404 page not found\n');
        return;
      }
      this.reply(rec, res, answer(rec));
    });
  }

  reply(rec, res, r) {
    if (r === 'hold') {
      this.held.push({rec, res});
    } else if (r === 'drop') {
      res.destroy();
    } else {
      const headers = r.type ? {'Content-Type': r.type} : {};
      res.writeHead(r.status, headers);
      res.end(r.body);
    }
  }

  // Answers the oldest held request to urlPath.
  release(urlPath, r) {
    const i = this.held.findIndex((h) => h.rec.path === urlPath);
    if (i < 0) throw new Error(`no held request to ${urlPath}`);
    const [h] = this.held.splice(i, 1);
    this.reply(h.rec, h.res, r);
  }

  to(urlPath) {
    return this.requests.filter((r) => r.path === urlPath);
  }

  apiRequests() {
    return this.requests.filter((r) => r.path.startsWith('/api/'));
  }
}

module.exports = {StandIn, finding, progressReply, resultsReply, json, plain, jsonText};
