// The service script run by Node.js as the window runs it, against a loopback HTTPS server
// with a certificate made for the test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:https';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { FrameReader, frame } from '../framing.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const script = process.env.OSTREL_JSON_SERVICE_BUNDLE ?? path.join(here, '..', 'json_service.mjs');
let dir, server, port, hits;

before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'json-service-'));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', path.join(dir, 'key.pem'), '-out',
    path.join(dir, 'cert.pem'), '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  hits = [];
  server = createServer({ key: readFileSync(path.join(dir, 'key.pem')), cert: readFileSync(path.join(dir, 'cert.pem')) }, (req, res) => {
    hits.push(req.url);
    const hop = req.url === '/hop6' ? null : /^\/hop(\d+)$/.exec(req.url);
    if (hop) {
      res.writeHead(302, { location: `/hop${Number(hop[1]) + 1}` });
      return res.end('moved');
    }
    if (req.url === '/to-http') {
      res.writeHead(301, { location: `http://127.0.0.1:${port}/number.json` });
      return res.end();
    }
    if (req.url === '/number.json' || req.url === '/hop6') {
      res.writeHead(200, { 'content-type': 'application/json' });
      return res.end('{"type":"object","properties":{"size":{"type":"number"}}}');
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
});

const children = [];
after(() => {
  for (const child of children) child.kill();
  server.close();
  rmSync(dir, { recursive: true, force: true });
});

class Session {
  constructor() {
    this.child = spawn(process.execPath, [script], {
      env: { ...process.env, NODE_EXTRA_CA_CERTS: path.join(dir, 'cert.pem') },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    children.push(this.child);
    this.waiting = new Map();
    this.requests = [];
    this.nextId = 1;
    const reader = new FrameReader((message) => {
      if (message.method) return this.requests.push(message);
      this.waiting.get(message.id)?.(message);
    });
    this.child.stdout.on('data', (chunk) => reader.push(chunk));
  }
  request(method, params) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.child.stdin.write(frame({ id, method, params }));
    });
  }
  notify(method, params) {
    this.child.stdin.write(frame({ method, params }));
  }
  async close() {
    this.notify('exit', {});
    await new Promise((resolve) => this.child.on('exit', resolve));
  }
}

async function started(options) {
  const session = new Session();
  const reply = await session.request('initialize', {
    processId: null,
    rootUri: pathToFileURL(dir).toString(),
    capabilities: {},
    initializationOptions: { schemas: [], extensionRoots: [], trusted: false, ...options },
  });
  assert.equal(reply.result.capabilities.textDocumentSync, 2);
  return session;
}

async function messages(session, uri, text, languageId = 'json') {
  session.notify('textDocument/didOpen', { textDocument: { uri, languageId, version: 1, text } });
  const reply = await session.request('textDocument/diagnostic', { textDocument: { uri } });
  return reply.result.items.map((d) => d.message);
}

test('a settings schema given at start validates, completes and explains', async () => {
  const schema = {
    type: 'object',
    properties: { 'editor.tabSize': { type: 'number', description: 'Spaces per tab.' }, 'files.mode': { enum: ['fast', 'safe'] } },
    additionalProperties: false,
  };
  const session = await started({ schemas: [{ uri: 'ostrel://schemas/settings', fileMatch: ['*'], schema }] });
  const uri = pathToFileURL(path.join(dir, 'settings.json')).toString();
  const found = await messages(session, uri, '{\n  // mine\n  "files.mode": "slow",\n}', 'jsonc');
  assert.equal(found.length, 1, JSON.stringify(found));
  assert.match(found[0], /fast/);
  session.notify('textDocument/didChange', { textDocument: { uri, version: 2 },
    contentChanges: [{ range: { start: { line: 2, character: 0 }, end: { line: 2, character: 22 } }, text: '  "editor.tabSize": 2' }] });
  const explained = await session.request('textDocument/hover', { textDocument: { uri }, position: { line: 2, character: 6 } });
  assert.match(JSON.stringify(explained.result), /Spaces per tab/);
  const completion = await session.request('textDocument/completion', { textDocument: { uri }, position: { line: 3, character: 0 } });
  for (const item of completion.result.items ?? []) assert.notEqual(item.insertTextFormat, 2);
  const strict = await messages(session, pathToFileURL(path.join(dir, 'strict.json')).toString(), '{ "editor.tabSize": 2, }');
  assert.ok(strict.some((m) => /Trailing comma/i.test(m)), JSON.stringify(strict));
  const unknown = await session.request('textDocument/diagnostic', { textDocument: { uri: 'file:///nowhere.json' } });
  assert.deepEqual(unknown.result, { kind: 'full', items: [] });
  await session.close();
});

test('remote schemas load only in a trusted workspace, over HTTPS, through at most five redirects', async () => {
  const uri = pathToFileURL(path.join(dir, 'data.json')).toString();
  const doc = (schema) => JSON.stringify({ $schema: `https://127.0.0.1:${port}${schema}`, size: 'big' });

  const untrusted = await started({ trusted: false });
  const refused = await messages(untrusted, uri, doc('/number.json'));
  assert.ok(refused.some((m) => m.includes('Remote schemas require a trusted workspace')), JSON.stringify(refused));
  await untrusted.close();

  const trusted = await started({ trusted: true });
  const cases = [
    ['/number.json', /Incorrect type/],
    ['/hop2', /Incorrect type/], // hop2 … hop5: four redirects, then the schema
    ['/hop0', /Too many schema redirects/],
    ['/to-http', /Schema redirect requires HTTPS/],
    ['/missing', /Schema request failed \(HTTP 404\)/],
  ];
  for (const [schema, expected] of cases) {
    const found = await messages(trusted, uri.replace('data', `data-${cases.indexOf(cases.find((c) => c[0] === schema))}`), doc(schema));
    assert.ok(found.some((m) => expected.test(m)), `${schema}: ${JSON.stringify(found)}`);
  }
  await trusted.close();
});
