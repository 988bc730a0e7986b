// The tree host as the desktop runs it: Node.js on the host script (the bundle the program
// carries when OSTREL_TREE_HOST_BUNDLE names it), the real TypeScript checker in a fixture
// extension's package, and this test as the desktop answering the file questions from a
// folder of its own.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { StrictFrameReader, frame } from '../framing.mjs';
import { offsetOf, relativeToRoot } from '../analysis.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const script = process.env.OSTREL_TREE_HOST_BUNDLE ?? path.join(here, '..', 'tree_host.mjs');
const platformPackage = path.resolve(here, '../../../node_modules/@typescript/typescript-linux-x64');
const root = '/.ostrel-archive-1-1';
const uri = (relative) => `file://${root}/${relative}`;

const libTs = '/** Adds two numbers. */\nexport function add(x: number, y: number): number {\n    return x + y;\n}\n';
const mainTs = 'import { add } from "./lib";\n\nexport const total = add(1, 2);\n';

function fixtureExtension(folder) {
  writeFileSync(path.join(folder, 'package.json'), JSON.stringify({ name: 'native-preview', publisher: 'typescriptteam' }));
  mkdirSync(path.join(folder, 'node_modules', 'typescript'), { recursive: true });
  writeFileSync(path.join(folder, 'node_modules', 'typescript', 'package.json'), JSON.stringify({ name: 'typescript', version: '7.1.2' }));
  mkdirSync(path.join(folder, 'node_modules', '@typescript'), { recursive: true });
  symlinkSync(platformPackage, path.join(folder, 'node_modules', '@typescript', 'typescript-linux-x64'));
}

function answerFrom(tree, operation, relative) {
  const file = relative === '' ? tree : path.join(tree, relative);
  const stat = (() => {
    try {
      return statSync(file);
    } catch {
      return null;
    }
  })();
  if (operation === 'fileExists') return Boolean(stat?.isFile());
  if (operation === 'directoryExists') return Boolean(stat?.isDirectory());
  if (operation === 'readFile') return stat?.isFile() ? readFileSync(file, 'utf8') : null;
  if (operation === 'getAccessibleEntries') {
    if (!stat?.isDirectory()) return null;
    const out = { files: [], directories: [] };
    for (const name of readdirSync(file).sort()) (statSync(path.join(file, name)).isDirectory() ? out.directories : out.files).push(name);
    return out;
  }
  return null;
}

class Desktop {
  constructor(tree, { answering = () => true } = {}) {
    this.tree = tree;
    this.answering = answering;
    this.child = spawn(process.execPath, [script], { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, NODE_DISABLE_COMPILE_CACHE: '1' } });
    this.stderr = '';
    this.child.stderr.on('data', (chunk) => (this.stderr += chunk));
    this.exited = new Promise((resolve) => this.child.on('close', (code) => resolve(code)));
    this.messages = [];
    this.waiters = [];
    this.asked = [];
    this.nextId = 1;
    const reader = new StrictFrameReader((message) => this.received(message));
    this.child.stdout.on('data', (chunk) => reader.push(chunk));
  }

  received(message) {
    if (message.method === 'ostrel/archiveFile') {
      const { operation, path: relative } = message.params;
      this.asked.push(`${operation} ${relative}`);
      if (this.answering(operation, relative)) this.write({ id: message.id, result: answerFrom(this.tree, operation, relative) });
      return;
    }
    this.messages.push(message);
    for (const waiter of [...this.waiters]) if (waiter.test(message)) {
      this.waiters.splice(this.waiters.indexOf(waiter), 1);
      waiter.resolve(message);
    }
  }

  write(message) {
    this.child.stdin.write(frame(message));
  }

  next(test) {
    const seen = this.messages.find(test);
    if (seen) {
      this.messages.splice(this.messages.indexOf(seen), 1);
      return Promise.resolve(seen);
    }
    return new Promise((resolve) => this.waiters.push({ test, resolve }));
  }

  async request(method, params) {
    const id = this.nextId++;
    this.write({ id, method, params });
    return this.next((message) => message.id === id && message.method === undefined);
  }

  notify(method, params) {
    this.write({ method, params });
  }

  async start(extension) {
    const init = await this.request('initialize', { processId: null, rootUri: `file://${root}`, initializationOptions: { extensionRoot: extension } });
    assert.ok(init.result, JSON.stringify(init));
    return init.result;
  }

  async open(relative, text) {
    this.notify('textDocument/didOpen', { textDocument: { uri: uri(relative), languageId: 'typescript', version: 1, text } });
    await this.next((message) => message.method === 'ostrel/documentReady' && message.params.uri === uri(relative));
  }
}

function folders() {
  const base = mkdtempSync(path.join(tmpdir(), 'tree-host-'));
  const tree = path.join(base, 'tree');
  const extension = path.join(base, 'extension');
  mkdirSync(tree);
  mkdirSync(extension);
  fixtureExtension(extension);
  writeFileSync(path.join(tree, 'tsconfig.json'), '{"compilerOptions":{"strict":true}}');
  writeFileSync(path.join(tree, 'lib.ts'), libTs);
  writeFileSync(path.join(tree, 'main.ts'), mainTs);
  return { base, tree, extension, done: () => rmSync(base, { recursive: true, force: true }) };
}

test('serves hover, definition, completion and diagnostics from the desktop\'s files', async () => {
  const f = folders();
  const desktop = new Desktop(f.tree);
  try {
    const capabilities = await desktop.start(f.extension);
    assert.deepEqual(capabilities.capabilities.diagnosticProvider, { interFileDependencies: true, workspaceDiagnostics: false });
    await desktop.open('main.ts', mainTs);
    const at = { textDocument: { uri: uri('main.ts') }, position: { line: 2, character: 22 } };

    const hover = await desktop.request('textDocument/hover', at);
    assert.deepEqual(hover.result?.contents,
      { kind: 'markdown', value: '```typescript\nadd: (x: number, y: number) => number\n```\n\nAdds two numbers.' }, JSON.stringify(hover));

    const definition = await desktop.request('textDocument/definition', at);
    assert.deepEqual(definition.result, [{ uri: uri('lib.ts'), range: { start: { line: 1, character: 16 }, end: { line: 1, character: 19 } } }]);

    const completion = await desktop.request('textDocument/completion', { ...at, position: { line: 2, character: 21 } });
    assert.ok(completion.result.items.some((item) => item.label === 'add'), JSON.stringify(completion));

    const clean = await desktop.request('textDocument/diagnostic', { textDocument: { uri: uri('main.ts') } });
    assert.deepEqual(clean.result, { kind: 'full', items: [] });
    desktop.notify('textDocument/didChange', {
      textDocument: { uri: uri('main.ts'), version: 2 },
      contentChanges: [{ range: { start: { line: 2, character: 25 }, end: { line: 2, character: 26 } }, text: '"1"' }],
    });
    const broken = await desktop.request('textDocument/diagnostic', { textDocument: { uri: uri('main.ts') } });
    assert.equal(broken.result.items.length, 1, JSON.stringify(broken));
    assert.deepEqual(
      { severity: broken.result.items[0].severity, code: broken.result.items[0].code, source: broken.result.items[0].source, start: broken.result.items[0].range.start },
      { severity: 1, code: 2345, source: 'TypeScript', start: { line: 2, character: 25 } },
    );

    const references = await desktop.request('textDocument/references', at);
    assert.equal(references.error?.message, 'Unsupported archive language request textDocument/references');
    // Only workspace paths reach the desktop, relative to the root; the checker's own
    // declarations never do.
    assert.ok(desktop.asked.includes('readFile lib.ts'), desktop.asked.join(', '));
    assert.ok(desktop.asked.every((question) => !question.includes('lib.es') && !question.includes('/')), desktop.asked.join(', '));

    assert.equal((await desktop.request('shutdown', null)).result, null);
    desktop.notify('exit', null);
    assert.equal(await desktop.exited, 0);
  } finally {
    desktop.child.kill();
    f.done();
  }
});

test('a file without a configuration above it is analysed through the inferred one, named as the tree leaves free', async () => {
  const f = folders();
  const desktop = new Desktop(f.tree);
  try {
    // No tsconfig.json above js/b.js; the tree's own file of the inferred name would check the
    // JavaScript, which the inferred configuration does not.
    rmSync(path.join(f.tree, 'tsconfig.json'));
    writeFileSync(path.join(f.tree, '.ostrel-inferred.json'), '{"compilerOptions":{"allowJs":true,"checkJs":true,"strict":true}}');
    mkdirSync(path.join(f.tree, 'js'));
    const bJs = 'const b = 2;\nb.foo;\n';
    writeFileSync(path.join(f.tree, 'js', 'b.js'), bJs);
    await desktop.start(f.extension);
    await desktop.open('js/b.js', bJs);
    assert.ok(desktop.asked.includes('fileExists js/tsconfig.json') && desktop.asked.includes('fileExists jsconfig.json'), desktop.asked.join(', '));
    assert.ok(desktop.asked.includes('fileExists .ostrel-inferred.json') && desktop.asked.includes('fileExists .ostrel-inferred-.json'),
      desktop.asked.join(', '));
    const hover = await desktop.request('textDocument/hover', { textDocument: { uri: uri('js/b.js') }, position: { line: 1, character: 0 } });
    assert.equal(hover.result?.contents?.value, '```javascript\nb: 2\n```', JSON.stringify(hover));
    const diagnostics = await desktop.request('textDocument/diagnostic', { textDocument: { uri: uri('js/b.js') } });
    assert.deepEqual(diagnostics.result, { kind: 'full', items: [] }, 'the tree\'s own file of that name was taken');
    // The inferred file is the host's own: the desktop is never asked for it.
    assert.ok(desktop.asked.every((question) => !question.endsWith('.ostrel-inferred-.json') || question.startsWith('fileExists')),
      desktop.asked.join(', '));

    // A tsconfig.json in the file's folder takes it over once it is opened again.
    writeFileSync(path.join(f.tree, 'js', 'tsconfig.json'), '{"compilerOptions":{"allowJs":true,"checkJs":true}}');
    desktop.notify('textDocument/didClose', { textDocument: { uri: uri('js/b.js') } });
    await desktop.open('js/b.js', bJs);
    const checked = await desktop.request('textDocument/diagnostic', { textDocument: { uri: uri('js/b.js') } });
    assert.deepEqual(checked.result.items.map((item) => item.code), [2339], JSON.stringify(checked));
  } finally {
    desktop.child.kill();
    f.done();
  }
});

// The processes `pid` started, as the kernel lists them for each of its threads.
function childrenOf(pid) {
  return readdirSync(`/proc/${pid}/task`).flatMap((task) => {
    try {
      return readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
    } catch {
      return [];
    }
  });
}

test('a file outside the configuration\'s include is served with the standard library, and a checker that ended is started again', async () => {
  const f = folders();
  const desktop = new Desktop(f.tree);
  try {
    writeFileSync(path.join(f.tree, 'tsconfig.json'), '{"compilerOptions":{"strict":true},"include":["src"]}');
    mkdirSync(path.join(f.tree, 'src'));
    mkdirSync(path.join(f.tree, 'scripts'));
    writeFileSync(path.join(f.tree, 'src', 'lib.ts'), libTs);
    const x = 'import { add } from "../src/lib";\n\nexport const total = add(1, 2).toFixed();\n';
    writeFileSync(path.join(f.tree, 'scripts', 'x.ts'), x);
    await desktop.start(f.extension);
    await desktop.open('scripts/x.ts', x);
    const at = (character) => ({ textDocument: { uri: uri('scripts/x.ts') }, position: { line: 2, character } });
    const shown = '```typescript\nadd: (x: number, y: number) => number\n```\n\nAdds two numbers.';
    assert.equal((await desktop.request('textDocument/hover', at(22))).result?.contents?.value, shown);
    // The checker's own declarations are found though its package is reached through a link.
    const method = await desktop.request('textDocument/hover', at(34));
    assert.match(method.result?.contents?.value ?? '', /^```typescript\ntoFixed: /, JSON.stringify(method));
    const clean = await desktop.request('textDocument/diagnostic', { textDocument: { uri: uri('scripts/x.ts') } });
    assert.deepEqual(clean.result, { kind: 'full', items: [] });

    const [checker] = childrenOf(desktop.child.pid);
    assert.ok(checker, 'no checker process');
    process.kill(checker, 'SIGKILL');
    // The request the checker was to serve fails; the next one starts another checker.
    let failed = null;
    for (let i = 0; i < 100 && failed === null; ++i) {
      const reply = await desktop.request('textDocument/hover', at(22));
      if (reply.error) failed = reply.error.message;
    }
    assert.equal(failed, 'The TypeScript checker stopped');
    assert.equal((await desktop.request('textDocument/hover', at(22))).result?.contents?.value, shown);
    const [next] = childrenOf(desktop.child.pid);
    assert.ok(next && next !== checker, 'no other checker started');
    desktop.notify('textDocument/didChange', {
      textDocument: { uri: uri('scripts/x.ts'), version: 2 },
      contentChanges: [{ range: { start: { line: 2, character: 25 }, end: { line: 2, character: 26 } }, text: '"1"' }],
    });
    const broken = await desktop.request('textDocument/diagnostic', { textDocument: { uri: uri('scripts/x.ts') } });
    assert.deepEqual(broken.result.items.map((item) => item.code), [2345], JSON.stringify(broken));
  } finally {
    desktop.child.kill();
    f.done();
  }
});

test('a burst of tree changes asks the desktop to pull diagnostics once', async () => {
  const f = folders();
  const desktop = new Desktop(f.tree);
  try {
    await desktop.start(f.extension);
    await desktop.open('main.ts', mainTs);
    const refreshes = () => desktop.messages.filter((m) => m.method === 'workspace/diagnostic/refresh').length;
    const refreshed = () => desktop.next((m) => m.method === 'workspace/diagnostic/refresh');
    for (let i = 0; i < 3; ++i) desktop.notify('ostrel/archiveChanged', { uri: uri('lib.ts') });
    await refreshed();
    // Another change later comes after anything the burst could still send.
    desktop.notify('ostrel/archiveChanged', { uri: uri('lib.ts') });
    await refreshed();
    assert.equal(refreshes(), 0, 'the burst was sent more than once');
    desktop.child.stdin.end();
    assert.equal(await desktop.exited, 0, 'the end of the input ends the host with success');
  } finally {
    desktop.child.kill();
    f.done();
  }
});

test('a file question the desktop leaves unanswered fails the request after twelve seconds', async () => {
  const f = folders();
  const desktop = new Desktop(f.tree, { answering: (operation, relative) => !(operation === 'readFile' && relative === 'lib.ts') });
  try {
    await desktop.start(f.extension);
    // Opening reads lib.ts already: the open reports the failure, and so does the hover
    // after it, which asks again.
    desktop.notify('textDocument/didOpen', { textDocument: { uri: uri('main.ts'), languageId: 'typescript', version: 1, text: mainTs } });
    const failed = await desktop.next((m) => m.method === 'ostrel/activationFailed' || m.method === 'ostrel/documentReady');
    assert.match(JSON.stringify(failed), /Archive filesystem request timed out/);
    const hover = await desktop.request('textDocument/hover', { textDocument: { uri: uri('main.ts') }, position: { line: 2, character: 22 } });
    assert.equal(hover.error?.message, 'Archive filesystem request timed out', JSON.stringify(hover));
  } finally {
    desktop.child.kill();
    f.done();
  }
});

test('input that never ends its header ends the host', async () => {
  const f = folders();
  const desktop = new Desktop(f.tree);
  try {
    desktop.child.stdin.write(Buffer.alloc(2048, 'a'));
    assert.notEqual(await desktop.exited, 0);
    assert.match(desktop.stderr, /Invalid TypeScript archive message length/);
  } finally {
    f.done();
  }
});

test('framing limits, positions and workspace paths', () => {
  const cases = [
    ['Content-Length: 2\r\n\r\n{}', null],
    ['content-length:  2 \r\nX: y\r\n\r\n{}', null],
    [`Content-Length: ${128 * 1024 * 1024 + 1}\r\n\r\n`, 'Invalid TypeScript archive message length'],
    ['Content-Length: 99999999999999999999\r\n\r\n', 'Invalid TypeScript archive message length'],
    ['X-Other: 1\r\n\r\n', 'Invalid TypeScript archive message length'],
  ];
  for (const [input, error] of cases) {
    const got = [];
    const reader = new StrictFrameReader((message) => got.push(message));
    if (error) assert.throws(() => reader.push(Buffer.from(input)), { message: error }, input);
    else {
      reader.push(Buffer.from(input));
      assert.deepEqual(got, [{}], input);
    }
  }
  const text = 'ab\n\u00e9\u{1D4B3}x\n';
  assert.equal(offsetOf(text, { line: 0, character: 1 }), 1);
  assert.equal(offsetOf(text, { line: 1, character: 3 }), 6);
  assert.equal(offsetOf(text, { line: 1, character: 99 }), text.length);
  assert.equal(offsetOf(text, { line: 9, character: 0 }), text.length);
  assert.equal(relativeToRoot('/w', '/w'), '');
  assert.equal(relativeToRoot('/w', '/w/src/a.ts'), 'src/a.ts');
  assert.equal(relativeToRoot('/w', '/wx/a.ts'), null);
  assert.equal(relativeToRoot('/w', '/w/../etc/passwd'), null);
  assert.equal(relativeToRoot('/w', '/w/src/../a.ts'), null);
});
