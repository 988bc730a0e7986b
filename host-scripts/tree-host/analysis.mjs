// The analysis worker of the tree host: documents, snapshots and the four queries, over the
// TypeScript checker of the extension's package. Every file question of the checker about the
// workspace becomes a synchronous request to the desktop through the main thread.
import { readFileSync, readdirSync, realpathSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parentPort, receiveMessageOnPort } from 'node:worker_threads';

import { CHECKER_STOPPED, CheckerApi, findChecker } from './checker_api.mjs';

export const FILE_WAIT_MS = 12_000;
const SYMBOL_ALIAS = 0x200000;
const MAX_DEFINITIONS = 25;
const MAX_PROBES_PER_FILE = 64;

// The offset of a protocol position: lines end at "\n", a line past the end gives the text's
// length, and the character is added and capped at the length (UTF-16, as JavaScript counts).
export function offsetOf(text, position) {
  let start = 0;
  for (let line = 0; line < (position?.line ?? 0); ++line) {
    const end = text.indexOf('\n', start);
    if (end < 0) return text.length;
    start = end + 1;
  }
  return Math.min(start + (position?.character ?? 0), text.length);
}

export function positionOf(text, offset) {
  let line = 0;
  let start = 0;
  for (let i = 0; i < Math.min(offset, text.length); ++i)
    if (text.charCodeAt(i) === 10) {
      ++line;
      start = i + 1;
    }
  return { line, character: Math.min(offset, text.length) - start };
}

// The path the desktop is asked about: relative to the root with "/", "" for the root; null
// outside the root or through "..".
export function relativeToRoot(root, file) {
  const relative = path.posix.relative(root, path.posix.normalize(file));
  if (relative === '') return '';
  if (relative.startsWith('..') || path.posix.isAbsolute(relative)) return null;
  if (file.split('/').includes('..')) return null;
  return relative;
}

const isIdentifierChar = (c) => /[A-Za-z0-9_$]/.test(c) || c.charCodeAt(0) >= 0x80;

export function startAnalysis({ params, port }) {
  const root = fileURLToPath(params.rootUri);
  const extensionRoot = params.initializationOptions?.extensionRoot;
  const program = findChecker(extensionRoot);
  // The checker names its declarations by the folder of its executable with every link
  // resolved: an extension reached through a link (a linked configuration folder, a linked
  // package) has them under both names.
  const libraryFolders = [...new Set([path.dirname(program), realpathSync(path.dirname(program))])];
  const documents = new Map(); // file → { text, config }
  let snapshot = null;
  let projects = []; // the projects of the snapshot
  let dirty = true;
  // The configuration of the documents no tsconfig.json or jsconfig.json covers: a file of the
  // host's own in the root, under a name the tree does not use, present while one uses it.
  let inferredPath = null;
  let inferredText = null;
  const signal = new Int32Array(new SharedArrayBuffer(4));

  const post = (message) => parentPort.postMessage({ type: 'send', message });

  const askDesktop = (operation, relative) => {
    Atomics.store(signal, 0, 0);
    parentPort.postMessage({ type: 'file', operation, path: relative, signal });
    if (Atomics.wait(signal, 0, 0, FILE_WAIT_MS) === 'timed-out') throw new Error('Archive filesystem request timed out');
    const reply = receiveMessageOnPort(port);
    if (!reply) throw new Error('Archive filesystem response is missing');
    if (reply.message.error) throw new Error(reply.message.error.message ?? String(reply.message.error));
    return reply.message.result;
  };

  // The checker's own standard library declarations are read from its folder; any other path
  // outside the workspace does not exist: nothing of the local disk stands in for the tree.
  const libraryAnswer = (operation, file) => {
    const libraryFolder = libraryFolders.find((folder) => {
      const relative = path.relative(folder, file);
      return !relative.startsWith('..') && !path.isAbsolute(relative);
    });
    if (libraryFolder === undefined) return undefined;
    const inside = path.relative(libraryFolder, file);
    try {
      if (operation === 'readFile') return readFileSync(file, 'utf8');
      if (operation === 'fileExists') return statSync(file).isFile();
      if (operation === 'directoryExists') return statSync(file).isDirectory();
      if (operation === 'getAccessibleEntries') {
        const files = readdirSync(libraryFolder).filter((name) => name.startsWith('lib.') && name.endsWith('.d.ts')).sort();
        return inside === '' ? { files, directories: [] } : { files: [], directories: [] };
      }
      if (operation === 'realpath') return file;
    } catch {
      return operation === 'readFile' ? null : false;
    }
    return null;
  };

  const inferredAnswer = (operation, file) => {
    if (operation === 'readFile') return inferredText;
    if (operation === 'fileExists') return inferredText !== null;
    if (operation === 'getAccessibleEntries') return { files: [], directories: [] };
    if (operation === 'realpath') return file;
    return false;
  };

  const fileAnswer = (operation, file) => {
    if (typeof file !== 'string') return null;
    if (file === inferredPath) return inferredAnswer(operation, file);
    if (operation === 'realpath') return file;
    if (operation === 'readFile' && documents.has(file)) return documents.get(file).text;
    if (operation === 'fileExists' && documents.has(file)) return true;
    const library = libraryAnswer(operation, file);
    if (library !== undefined) return library;
    const relative = relativeToRoot(root, file);
    if (relative === null) return operation === 'getAccessibleEntries' ? { files: [], directories: [] } : operation === 'readFile' ? null : false;
    const result = askDesktop(operation, relative);
    if (operation === 'fileExists' || operation === 'directoryExists') return result === true;
    if (operation === 'readFile') return typeof result === 'string' ? result : null;
    if (operation === 'getAccessibleEntries') {
      const list = (value) => (Array.isArray(value) && value.every((item) => typeof item === 'string') ? value : []);
      return result && typeof result === 'object' ? { files: list(result.files), directories: list(result.directories) } : { files: [], directories: [] };
    }
    return result ?? null;
  };

  // The checker; one that ended fails the request it was serving, and the next request
  // starts another, whose snapshot is built afresh. After two that ended with no change of
  // the documents or the tree in between, none starts until something changes: files that
  // end every checker make no loop of starts.
  let api = null;
  let ready = null;
  let stopsSinceChange = 0;
  const startChecker = () => {
    api = new CheckerApi(program, root, fileAnswer);
    ready = api.call('initialize', {});
    snapshot = null;
    projects = [];
    dirty = true;
  };
  startChecker();
  const call = async (method, params) => {
    if (api.stopped) {
      if (stopsSinceChange >= 2) throw new Error(`${CHECKER_STOPPED} again on these files; it starts again after the next change`);
      startChecker();
      await ready;
    }
    try {
      return await api.call(method, params);
    } catch (error) {
      if (api.stopped) {
        ++stopsSinceChange;
        snapshot = null;
        projects = [];
        dirty = true;
      }
      throw error;
    }
  };

  const chooseInferredPath = () => {
    if (inferredPath !== null) return inferredPath;
    let base = '.ostrel-inferred';
    while (askDesktop('fileExists', `${base}.json`) === true) base += '-';
    inferredPath = path.posix.join(root, `${base}.json`);
    return inferredPath;
  };

  // Walking up from the file's folder, still inside the root: the first folder with a
  // tsconfig.json, then a jsconfig.json, gives the file's configuration; else the inferred one.
  const configurationOf = (file) => {
    for (let folder = path.posix.dirname(file); relativeToRoot(root, folder) !== null; folder = path.posix.dirname(folder)) {
      for (const name of ['tsconfig.json', 'jsconfig.json']) {
        const candidate = path.posix.join(folder, name);
        if (fileAnswer('fileExists', candidate)) return candidate;
      }
      if (folder === root || folder === '/') break;
    }
    return chooseInferredPath();
  };

  const refresh = async () => {
    if (!dirty && snapshot !== null) return;
    const users = [...documents].filter(([, document]) => document.config === inferredPath).map(([file]) => file);
    inferredText = users.length === 0 ? null : JSON.stringify({ compilerOptions: { allowJs: true, noEmit: true }, files: users });
    // A snapshot of this checker holds exactly the files and configuration projects it is
    // given, each read afresh: those of the open documents are named every time.
    const configs = [...new Set([...documents.values()].map((document) => document.config))];
    const created = await call('createSnapshot', { openFiles: [...documents.keys()], openProjects: configs });
    const previous = snapshot;
    snapshot = created?.snapshot ?? null;
    projects = Array.isArray(created?.projects) ? created.projects : [];
    if (previous !== null) await call('release', { snapshot: previous }).catch(() => {});
    dirty = false;
  };

  // The project of the document's configuration when it holds the file, else the checker's
  // default project for it.
  const projectFor = async (file) => {
    await refresh();
    const config = documents.get(file)?.config;
    const configured = projects.find((p) => p?.configFileName === config && p.parsedCommandLine?.fileNames?.includes(file));
    if (configured && configured.handle !== undefined) return configured.handle;
    const project = await call('getDefaultProjectForFile', { snapshot, file });
    return project && typeof project === 'object' && project.handle !== undefined ? project.handle : null;
  };

  const symbolAt = async (file, position) => {
    const project = await projectFor(file);
    if (project === null) return { project };
    const symbol = await call('getSymbolAtPosition', { snapshot, project, file, position });
    if (!symbol || typeof symbol !== 'object' || !symbol.reference) return { project, symbol: null };
    let target = symbol;
    if ((symbol.flags ?? 0) & SYMBOL_ALIAS) {
      const aliased = await call('getAliasedSymbol', { snapshot, project, symbol: symbol.reference });
      if (aliased && aliased.reference) target = aliased;
    }
    return { project, symbol, target };
  };

  const textOf = (file) => (documents.has(file) ? documents.get(file).text : fileAnswer('readFile', file));

  const hover = async (file, offset) => {
    const { project, symbol, target } = await symbolAt(file, offset);
    if (!symbol) return null;
    let signature = symbol.name ?? '';
    const type = await call('getTypeOfSymbol', { snapshot, project, symbol: symbol.reference });
    if (type && type.id !== undefined) {
      const shown = await call('typeToString', { snapshot, project, type: type.id });
      if (typeof shown === 'string' && shown !== '') signature += `: ${shown}`;
    }
    // The signature as a code block of the file's language, as the editor shows every
    // TypeScript hover (with the language's label), then the documentation as written.
    const language = /\.[cm]?jsx?$/.test(file) ? 'javascript' : 'typescript';
    let value = '```' + language + '\n' + signature + '\n```';
    const docs = await call('getDocumentationComment', { snapshot, project, symbol: target.reference });
    if (typeof docs === 'string' && docs !== '') value += `\n\n${docs}`;
    return { contents: { kind: 'markdown', value } };
  };

  const definition = async (file, offset) => {
    const { project, symbol, target } = await symbolAt(file, offset);
    if (!symbol) return null;
    const wanted = target.reference?.id;
    const name = target.name ?? '';
    const files = [];
    for (const handle of target.declarations ?? []) {
      const hash = typeof handle === 'string' ? handle.indexOf('.#') : -1;
      const dot = hash < 0 ? -1 : handle.indexOf('.', hash + 2);
      if (dot >= 0 && !files.includes(handle.slice(dot + 1))) files.push(handle.slice(dot + 1));
    }
    const locations = [];
    for (const declaring of files) {
      if (locations.length >= MAX_DEFINITIONS || name === '') break;
      const text = textOf(declaring);
      if (typeof text !== 'string') continue;
      let probes = 0;
      for (let at = text.indexOf(name); at >= 0 && probes < MAX_PROBES_PER_FILE; at = text.indexOf(name, at + 1)) {
        const whole = (at === 0 || !isIdentifierChar(text[at - 1])) && (at + name.length >= text.length || !isIdentifierChar(text[at + name.length]));
        if (!whole) continue;
        ++probes;
        const probe = await call('getSymbolAtPosition', { snapshot, project, file: declaring, position: at });
        if (probe?.reference?.id === wanted) {
          locations.push({ uri: pathToFileURL(declaring).href, range: { start: positionOf(text, at), end: positionOf(text, at + name.length) } });
          break;
        }
      }
    }
    return locations;
  };

  const completion = async (file, offset, context) => {
    const project = await projectFor(file);
    if (project === null) return null;
    const request = { snapshot, project, file, position: offset };
    if (context?.triggerCharacter === '.') request.triggerCharacter = '.';
    const result = await call('getCompletionsAtPosition', request);
    if (!result || typeof result !== 'object') return [];
    const items = [];
    for (const entry of result.entries ?? []) {
      if (!entry || typeof entry.name !== 'string') continue;
      items.push({ label: entry.name, detail: entry.kind, sortText: entry.sortText, insertText: entry.insertText ?? entry.name, filterText: entry.name });
    }
    return { isIncomplete: Boolean(result.isIncomplete), items };
  };

  const diagnostics = async (file) => {
    const items = [];
    const project = await projectFor(file);
    if (project === null) return { kind: 'full', items };
    const text = textOf(file) ?? '';
    for (const method of ['getSyntacticDiagnostics', 'getSemanticDiagnostics']) {
      const list = await call(method, { snapshot, project, file });
      for (const d of Array.isArray(list) ? list : []) {
        // Checker categories: warning 0, error 1, suggestion 2, message 3.
        const category = d.category ?? 1;
        const severity = category === 0 ? 2 : category === 2 ? 4 : category === 3 ? 3 : 1;
        const start = d.startPosition ?? positionOf(text, d.pos ?? 0);
        const end = d.endPosition ?? positionOf(text, d.end ?? 0);
        items.push({ range: { start, end }, severity, code: d.code ?? 0, source: 'TypeScript', message: d.text ?? '' });
      }
    }
    return { kind: 'full', items };
  };

  const filePath = (params) => {
    const uri = params?.textDocument?.uri;
    return typeof uri === 'string' && uri.startsWith('file:') ? fileURLToPath(uri) : null;
  };

  const request = async (method, params) => {
    await ready;
    if (method === 'initialize')
      return {
        capabilities: {
          textDocumentSync: 2,
          completionProvider: { triggerCharacters: ['.'] },
          hoverProvider: true,
          definitionProvider: true,
          diagnosticProvider: { interFileDependencies: true, workspaceDiagnostics: false },
        },
      };
    if (method === 'shutdown') {
      await api.close();
      return null;
    }
    const file = filePath(params);
    if (file !== null && method === 'textDocument/diagnostic') return documents.has(file) ? diagnostics(file) : { kind: 'full', items: [] };
    if (file === null || !params.position) throw new Error(`Unsupported archive language request ${method}`);
    if (!['textDocument/hover', 'textDocument/definition', 'textDocument/completion'].includes(method))
      throw new Error(`Unsupported archive language request ${method}`);
    if (!documents.has(file)) return null;
    const offset = offsetOf(documents.get(file).text, params.position);
    if (method === 'textDocument/hover') return hover(file, offset);
    if (method === 'textDocument/definition') return definition(file, offset);
    return completion(file, offset, params.context);
  };

  const notification = async (method, params) => {
    await ready;
    if (method === 'ostrel/archiveChanged') {
      stopsSinceChange = 0;
      dirty = true;
      post({ method: 'workspace/diagnostic/refresh' });
      return;
    }
    const file = filePath(params);
    if (file === null) return;
    if (['textDocument/didOpen', 'textDocument/didClose', 'textDocument/didChange'].includes(method)) stopsSinceChange = 0;
    if (method === 'textDocument/didOpen') {
      documents.set(file, { text: String(params.textDocument.text ?? ''), config: configurationOf(file) });
      dirty = true;
      await refresh();
      post({ method: 'ostrel/documentReady', params: { uri: params.textDocument.uri } });
    } else if (method === 'textDocument/didClose') {
      documents.delete(file);
      dirty = true;
    } else if (method === 'textDocument/didChange') {
      const document = documents.get(file);
      if (!document) return;
      for (const change of params.contentChanges ?? []) {
        if (typeof change?.text !== 'string') continue;
        if (change.range) {
          let from = offsetOf(document.text, change.range.start);
          let to = offsetOf(document.text, change.range.end);
          if (to < from) [from, to] = [to, from];
          document.text = document.text.slice(0, from) + change.text + document.text.slice(to);
        } else {
          document.text = change.text;
        }
      }
      dirty = true;
    }
  };

  // One message at a time, in the order they came.
  let queue = Promise.resolve();
  parentPort.on('message', (message) => {
    queue = queue.then(async () => {
      if (message.id !== undefined) {
        try {
          post({ id: message.id, result: (await request(message.method, message.params)) ?? null });
        } catch (error) {
          post({ id: message.id, error: { code: -32000, message: String(error?.message ?? error) } });
        }
        return;
      }
      try {
        await notification(message.method, message.params);
      } catch (error) {
        post({ method: 'ostrel/activationFailed', params: { message: String(error?.message ?? error), stack: error?.stack } });
      }
    });
  });
}
