// The VS Code API object that extensions import as "vscode": the value classes, commands,
// configuration, messages, environment and diagnostics shared by both host modes. The language
// session installs its own members (languages, documents, editors) over it.
import { randomUUID } from "node:crypto";
import * as values from "./values.mjs";

const { EventEmitter, Disposable, Uri } = values;

// The host identity comes from the program once and leaves the environment at once, so that
// child processes of extensions do not inherit it.
export function takeHostIdentity(env = process.env) {
  let identity = {};
  try {
    const parsed = JSON.parse(env.OSTREL_HOST_IDENTITY ?? "{}");
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) identity = parsed;
  } catch {
    identity = {};
  }
  delete env.OSTREL_HOST_IDENTITY;
  return {
    sessionId: typeof identity.sessionId === "string" ? identity.sessionId : randomUUID(),
    machineId: typeof identity.machineId === "string" ? identity.machineId : randomUUID(),
    isNewAppInstall: identity.isNewAppInstall === true,
  };
}

export function createApi({ identity, commands, messages, diagnostics }) {
  const api = {
    version: "1.99.0",
    ...values,
    env: {
      appName: "Ostrel",
      appRoot: process.cwd(),
      uriScheme: "ostrel",
      language: "en",
      ...identity,
      uiKind: 1,
      remoteName: undefined,
      shell: process.env.SHELL ?? "/bin/sh",
      clipboard: { readText: async () => "", writeText: async () => {} },
      openExternal: async () => false,
      asExternalUri: async (uri) => uri,
      logLevel: 2,
      onDidChangeLogLevel: new EventEmitter().event,
      onDidChangeTelemetryEnabled: new EventEmitter().event,
      isTelemetryEnabled: false,
    },
    UIKind: { Desktop: 1, Web: 2 },
    ExtensionMode: { Production: 1, Development: 2, Test: 3 },
    LogLevel: { Off: 0, Trace: 1, Debug: 2, Info: 3, Warning: 4, Error: 5 },
    StatusBarAlignment: { Left: 1, Right: 2 },
    ConfigurationTarget: { Global: 1, Workspace: 2, WorkspaceFolder: 3 },
    FileType: { Unknown: 0, File: 1, Directory: 2, SymbolicLink: 64 },
    FileChangeType: { Changed: 1, Created: 2, Deleted: 3 },
    TextDocumentChangeReason: { Undo: 1, Redo: 2 },
    DocumentHighlightKind: { Text: 0, Read: 1, Write: 2 },
    FoldingRangeKind: { Comment: 1, Imports: 2, Region: 3 },
    QuickPickItemKind: { Separator: -1, Default: 0 },
    LanguageStatusSeverity: { Information: 0, Warning: 1, Error: 2 },
    IndentAction: { None: 0, Indent: 1, IndentOutdent: 2, Outdent: 3 },
    commands: {
      registerCommand: (id, callback, thisArg) => commands.register(id, callback, thisArg),
      registerTextEditorCommand: (id, callback, thisArg) => commands.register(id, callback, thisArg),
      executeCommand: (id, ...args) => commands.execute(id, args),
      getCommands: async () => commands.ids(),
    },
    window: {
      showInformationMessage: (message, ...items) => messages.show(1, message, items),
      showWarningMessage: (message, ...items) => messages.show(2, message, items),
      showErrorMessage: (message, ...items) => messages.show(3, message, items),
      createOutputChannel: (name) => {
        const write = (text) => process.stderr.write(`[${name}] ${text}`);
        const channel = {
          name,
          logLevel: 3,
          onDidChangeLogLevel: new EventEmitter().event,
          append: write,
          appendLine: (text) => write(`${text}\n`),
          replace: write,
          clear() {}, show() {}, hide() {}, dispose() {},
        };
        for (const level of ["trace", "debug", "info", "warn", "error"]) channel[level] = (text) => channel.appendLine(`${level}: ${text}`);
        return channel;
      },
      createStatusBarItem: () => ({ show() {}, hide() {}, dispose() {} }),
    },
    extensions: { all: [], getExtension: () => undefined, onDidChange: new EventEmitter().event },
  };
  api.languages = {
    createDiagnosticCollection: (name) => diagnostics.create(name),
    getDiagnostics: (uri) => diagnostics.get(uri),
    onDidChangeDiagnostics: diagnostics.onDidChange,
  };
  api.Uri = Uri;
  api.Disposable = Disposable;
  return api;
}

// The extensions' commands: ids to callbacks, and a change signal for the command list.
export class CommandRegistry {
  #commands = new Map();
  constructor(onChange) { this.onChange = onChange; }
  register(id, callback, thisArg) {
    if (this.#commands.has(id)) throw new Error(`command '${id}' already exists`);
    this.#commands.set(id, { callback, thisArg });
    this.onChange?.();
    return new Disposable(() => {
      if (this.#commands.delete(id)) this.onChange?.();
    });
  }
  has(id) { return this.#commands.has(id); }
  ids() { return [...this.#commands.keys()]; }
  builtIn = new Map();
  async execute(id, args) {
    const entry = this.#commands.get(id);
    if (entry) return entry.callback.apply(entry.thisArg, args);
    const builtIn = this.builtIn.get(id);
    if (builtIn) return builtIn(...args);
    throw new Error(`command '${id}' not found`);
  }
}

// The extension's diagnostic collections; `onChange(uri)` tells the session which document's
// diagnostics to publish again.
export class Diagnostics {
  #collections = new Set();
  #emitter = new EventEmitter();
  constructor(onChange) {
    this.onChange = onChange;
    this.onDidChange = this.#emitter.event;
  }
  create(name) {
    const entries = new Map();
    const owner = this;
    const changed = (uris) => {
      for (const uri of uris) owner.onChange?.(uri.toString());
      owner.#emitter.fire({ uris });
    };
    const collection = {
      name,
      set(uriOrEntries, list) {
        if (Array.isArray(uriOrEntries)) {
          const touched = [];
          for (const [uri, items] of uriOrEntries) {
            entries.set(uri.toString(), { uri, items: [...(items ?? [])] });
            touched.push(uri);
          }
          changed(touched);
          return;
        }
        if (list === undefined || list === null) entries.delete(uriOrEntries.toString());
        else entries.set(uriOrEntries.toString(), { uri: uriOrEntries, items: [...list] });
        changed([uriOrEntries]);
      },
      delete(uri) {
        entries.delete(uri.toString());
        changed([uri]);
      },
      clear() {
        const uris = [...entries.values()].map((entry) => entry.uri);
        entries.clear();
        changed(uris);
      },
      forEach(callback) { for (const { uri, items } of entries.values()) callback(uri, items, collection); },
      get(uri) { return entries.get(uri.toString())?.items; },
      has(uri) { return entries.has(uri.toString()); },
      dispose() {
        collection.clear();
        owner.#collections.delete(entries);
      },
    };
    this.#collections.add(entries);
    return collection;
  }
  // Every diagnostic of every collection for the URI text.
  of(uri) {
    const out = [];
    for (const entries of this.#collections) out.push(...(entries.get(uri)?.items ?? []));
    return out;
  }
  has(uri) { return [...this.#collections].some((entries) => entries.has(uri)); }
  get(uri) {
    if (uri) return this.of(uri.toString());
    const all = new Map();
    for (const entries of this.#collections) for (const [key, { uri: value, items }] of entries) {
      if (!all.has(key)) all.set(key, [value, []]);
      all.get(key)[1].push(...items);
    }
    return [...all.values()];
  }
}
