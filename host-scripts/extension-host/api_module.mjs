// The `vscode` module an extension imports, built in this one place for both host modes. A
// host hands `buildVscodeApi` its services under the names below; the mode only decides how a
// service reaches the window (JSON lines or framed JSON-RPC) and which requests go where. A new
// member is added here once and both hosts offer it.
//
// What a host gives (`host`):
// - identity, env, hostShell, hostLevel, shellChanged, logChanged, isTrusted(), trustGranted
// - currentExtension(), runAs(owner, fn), localization(owner): whose code runs, and its
//   manifest's localisation
// - windowEvent(event), windowRequest(event): the window's events and "document" requests
// - registerCommand(id, callback, thisArg), executeCommand(id, args), commandIds(filter),
//   diffInformation(activeEditor)
// - showMessage(severity, message, items), withProgress(options, task) (both hosts pass it to
//   `runProgress` with their sendProgress, progressContext, bindProgress and progressTasks),
//   quickInputs
// - editors: active, visible, tabGroups, show(target, options, preserveFocus), events (active,
//   visible, selection, ranges, options, column, diff), state, windowChanges, theme, themeChanges
// - documents: all(), open(value, options), opened, closed, changed, saved (emitters),
//   save(uri, as), saveAll(includeUntitled), registerContentProvider(scheme, provider),
//   getLanguages(), setLanguage(document, language)
// - registerProvider(kind, selector, provider, ...rest), setLanguageConfiguration(language,
//   configuration), createDecorationType(options)
// - getConfiguration(section, scope), configurationChanged, folders (WorkspaceFolders),
//   foldersChanged, workspaceFolders(), files (fs, findFiles, createFileSystemWatcher,
//   registerFileSystemProvider), applyWorkspaceEdit(edit), onWillSaveTextDocument, fileEvents
// - extensionList(), extensionMetadata(id), registryChanged
// - the components: statusItems, treeViews, comments, timelines, fileDecorations, webviews,
//   customEditors, uriHandlers, transfers, sourceControls, diagnostics, terminals, tasks,
//   accounts, models (language models and chat)
const { dirname } = process.getBuiltinModule("node:path");
import { randomUUID } from "./crypto.mjs";
const { format } = process.getBuiltinModule("node:util");
import * as values from "./values.mjs";
import { documentScore } from "./selector.mjs";
import { windowServices } from "./window_services.mjs";
import {
  QuickInputButtons, InputBoxValidationSeverity, QuickInputButtonLocation, ThemeIcon, showInputBox, showQuickPick,
} from "./quick_input.mjs";
import { StatusBarAlignment, LanguageStatusSeverity } from "./status_items.mjs";
import { TreeItem, TreeItemCollapsibleState, TreeItemCheckboxState } from "./tree_views.mjs";
import { FileDecoration } from "./file_decorations.mjs";
import { CommentMode, CommentThreadCollapsibleState, CommentThreadState } from "./comments.mjs";
import { TimelineItem, TimelineTriggerKind } from "./timelines.mjs";
import {
  DataTransfer, DataTransferItem, DocumentDropOrPasteEditKind, DocumentDropEdit, DocumentPasteEdit, DocumentPasteTriggerKind,
} from "./data_transfer.mjs";
import { EditSessionIdentityMatch } from "./uri_handlers.mjs";
import { FileSystemError } from "./workspace_fs.mjs";
import { modelClasses } from "./language_models.mjs";
import {
  TerminalProfile, TerminalLink, TerminalExitReason, TerminalShellExecutionCommandLineConfidence, TerminalLocation,
  EnvironmentVariableMutatorType,
} from "./terminals.mjs";
import {
  Task, TaskGroup, TaskScope, TaskRevealKind, TaskPanelKind, ShellQuoting, ProcessExecution, ShellExecution, CustomExecution,
} from "./tasks.mjs";

const { Uri, Disposable, EventEmitter } = values;

// The interface version of both hosts; the Extensions page advertises the same one.
export const compatibilityVersion = "1.105.0";

// Enumerations map both ways, name to number and number to name.
export const enumValues = (entries) => {
  const out = {};
  for (const [name, number] of Object.entries(entries)) {
    out[name] = number;
    out[number] = name;
  }
  return Object.freeze(out);
};

export const LogLevel = enumValues({ Off: 0, Trace: 1, Debug: 2, Info: 3, Warning: 4, Error: 5 });
export const logLevelNames = ["off", "trace", "debug", "info", "warning", "error"];

// The level a settings value names: "off" to "error", Info for anything else.
export const logLevelOf = (name) => {
  const index = logLevelNames.indexOf(name);
  return index < 0 ? LogLevel.Info : index;
};

export class ThemeColor {
  constructor(id) { this.id = id; }
}

// The language feature providers an extension registers with `languages.register<kind>Provider`.
export const providerKinds = [
  "Hover", "CompletionItem", "CodeActions", "Rename", "Definition", "Reference", "Implementation", "Declaration", "TypeDefinition",
  "DocumentFormattingEdit", "DocumentRangeFormattingEdit", "OnTypeFormattingEdit", "SignatureHelp", "DocumentSymbol", "InlayHints",
  "InlineCompletionItem", "DocumentSemanticTokens", "DocumentRangeSemanticTokens", "SelectionRange", "Color", "DocumentHighlight",
  "DocumentLink", "FoldingRange", "CallHierarchy", "TypeHierarchy", "LinkedEditingRange", "CodeLens", "EvaluatableExpression",
  "InlineValues", "DocumentDropEdit", "DocumentPasteEdit",
];

// Every value class and enumeration, the same in both hosts.
const valueMembers = {
  ...values,
  DecorationRangeBehavior: enumValues({ OpenOpen: 0, ClosedClosed: 1, OpenClosed: 2, ClosedOpen: 3 }),
  OverviewRulerLane: enumValues({ Left: 1, Center: 2, Right: 4, Full: 7 }),
  TextEditorChangeKind: enumValues({ Addition: 1, Deletion: 2, Modification: 3 }),
  TextEditorSelectionChangeKind: enumValues({ Keyboard: 1, Mouse: 2, Command: 3 }),
  CommentMode, CommentThreadCollapsibleState, CommentThreadState, TimelineItem, TimelineTriggerKind,
  Task, CustomExecution, ProcessExecution, ShellExecution, TaskGroup, TaskScope, TaskRevealKind, TaskPanelKind, ShellQuoting,
  DataTransfer, DataTransferItem, DocumentDropOrPasteEditKind, DocumentDropEdit, DocumentPasteEdit, DocumentPasteTriggerKind,
  StatusBarAlignment, LanguageStatusSeverity, LogLevel,
  ProgressLocation: Object.freeze({ SourceControl: 1, Window: 10, Notification: 15 }),
  TreeItem, TreeItemCollapsibleState, TreeItemCheckboxState, EditSessionIdentityMatch, FileDecoration, ThemeIcon, ThemeColor,
  QuickInputButtons, InputBoxValidationSeverity, QuickInputButtonLocation,
  QuickPickItemKind: Object.freeze({ Separator: -1, Default: 0 }),
  FileSystemError,
  FileType: Object.freeze({ Unknown: 0, File: 1, Directory: 2, SymbolicLink: 64 }),
  FileChangeType: Object.freeze({ Changed: 1, Created: 2, Deleted: 3 }),
  FilePermission: Object.freeze({ Readonly: 1 }),
  ExtensionKind: Object.freeze({ UI: 1, Workspace: 2 }),
  ExtensionMode: Object.freeze({ Production: 1, Development: 2, Test: 3 }),
  UIKind: Object.freeze({ Desktop: 1, Web: 2 }),
  EndOfLine: Object.freeze({ LF: 1, CRLF: 2 }),
  ConfigurationTarget: Object.freeze({ Global: 1, Workspace: 2, WorkspaceFolder: 3 }),
  ViewColumn: Object.freeze({ Active: -1, Beside: -2, One: 1, Two: 2, Three: 3, Four: 4, Five: 5, Six: 6, Seven: 7, Eight: 8, Nine: 9 }),
  TextDocumentChangeReason: Object.freeze({ Undo: 1, Redo: 2 }),
  DocumentHighlightKind: Object.freeze({ Text: 0, Read: 1, Write: 2 }),
  FoldingRangeKind: Object.freeze({ Comment: 1, Imports: 2, Region: 3 }),
  IndentAction: Object.freeze({ None: 0, Indent: 1, IndentOutdent: 2, Outdent: 3 }),
  EnvironmentVariableMutatorType, TerminalShellExecutionCommandLineConfidence, TerminalProfile, TerminalLink, TerminalExitReason,
  TerminalLocation,
  TestRunProfileKind: enumValues({ Run: 1, Debug: 2, Coverage: 3 }),
  DebugConsoleMode: enumValues({ Separate: 0, MergeWithParent: 1 }),
  DebugConfigurationProviderTriggerKind: enumValues({ Initial: 1, Dynamic: 2 }),
  ...modelClasses,
};

// An output channel: "output" window events under a handle per host, the line on standard error
// in the owner's log context; a log channel follows the host's level and its changes.
export function createOutputChannel(host, name, options) {
  host.outputHandles = (host.outputHandles ?? 0) + 1;
  const handle = host.outputHandles;
  const owner = host.currentExtension() ?? "Extension";
  let disposed = false;
  const event = (action, fields = {}) => { if (!disposed) host.windowEvent({ kind: "output", handle, action, ...fields }); };
  event("create", { name, owner });
  const channel = {
    name,
    append: (text) => {
      if (disposed || !text) return;
      event("append", { text });
      host.runAs(owner, () => process.stderr.write(`[${name}] ${String(text).trimEnd()}\n`));
    },
    appendLine: (text) => channel.append(`${text}\n`),
    replace: (text) => event("replace", { text }),
    clear: () => event("replace", { text: "" }),
    show: (a, b) => event("show", { preserveFocus: typeof a === "boolean" ? a : b ?? false }),
    hide: () => event("hide"),
    dispose: () => { event("dispose"); disposed = true; },
  };
  if (options?.log === true || options === true) {
    Object.defineProperty(channel, "logLevel", { get: () => host.hostLevel, enumerable: true });
    channel.onDidChangeLogLevel = host.logChanged.event;
    const levels = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 };
    for (const [method, level] of Object.entries(levels)) {
      channel[method] = (...args) => {
        if (host.hostLevel === LogLevel.Off || level < host.hostLevel) return;
        channel.appendLine(`[${method}] ${format(...args.map((arg) => (arg instanceof Error ? arg.message : arg)))}`);
      };
    }
  }
  return channel;
}

// `window.withProgress` in both hosts: "begin", "report" (the increments summed into a percentage)
// and "end" through `host.sendProgress`; a cancellable notification's task is kept under its id
// in `host.progressTasks` for the window's cancel. Source-control progress shows on the
// extension's repository item, where it has one.
export async function runProgress(host, options, task) {
  host.nextProgress = (host.nextProgress ?? 0) + 1;
  const id = host.nextProgress;
  const repository = options?.location === 1 ? host.sourceControls.progressTarget(host.currentExtension() ?? "") : undefined;
  if (repository) {
    const cancelled = new values.CancellationTokenSource();
    repository.report(id, options?.title ?? "");
    try {
      return await task({ report: (step) => { if (typeof step?.message === "string") repository.report(id, step.message); } }, cancelled.token);
    } finally {
      repository.end(id);
      cancelled.dispose();
    }
  }
  const source = new values.CancellationTokenSource();
  host.progressTasks.set(id, host.bindProgress(() => source.cancel()));
  const notification = options?.location === 15;
  host.sendProgress({
    kind: "begin", id, title: options?.title ?? host.currentExtension() ?? "Extension task", notification,
    cancellable: notification && options?.cancellable === true, ...host.progressContext(),
  });
  let message = "";
  let percent;
  let ended = false;
  const progress = {
    report: (step) => {
      if (ended) return;
      if (typeof step?.message === "string") message = step.message;
      if (Number.isFinite(step?.increment)) percent = Math.min(100, Math.max(0, (percent ?? 0) + step.increment));
      host.sendProgress({ kind: "report", id, message, percent });
    },
  };
  try {
    return await task(progress, source.token);
  } finally {
    ended = true;
    host.progressTasks.delete(id);
    source.dispose();
    host.sendProgress({ kind: "end", id });
  }
}

// `l10n.t`: the bundle's text of a message (or message and comment), placeholders filled.
export function translate(bundle, message, ...rest) {
  let options;
  if (typeof message === "string") {
    const first = rest[0];
    options = { message, args: first !== null && typeof first === "object" ? first : rest };
  } else {
    options = { message: message?.message, comment: message?.comment, args: message?.args };
  }
  const comment = Array.isArray(options.comment) ? options.comment.join("") : options.comment;
  const key = comment ? `${options.message}/${comment}` : options.message;
  // An entry is its text, or {message, comment} as translators write entries with notes.
  const entry = bundle && Object.hasOwn(bundle, key) ? bundle[key] : options.message;
  const text = entry !== null && typeof entry === "object" ? entry.message : entry;
  const args = options.args ?? {};
  return String(text).replace(/\{([^}]+)\}/g, (whole, name) => (Object.hasOwn(args, name) ? String(args[name]) : whole));
}

// `env.asExternalUri`: a callback link of the program's own scheme gets this host's route;
// links the user's programs open as they are stay as they are; nothing else leaves the host.
async function asExternalUri(host, uri) {
  const scheme = uri?.scheme;
  if (scheme === "ostrel") {
    let url;
    try {
      url = new URL(uri.toString());
    } catch {
      url = undefined;
    }
    if (!url || !url.hostname || url.username || url.password || url.port) throw new Error("Invalid callback authority");
    if (new URLSearchParams(uri.query).has("_ostrelRoute")) return uri;
    const route = await host.windowRequest({ kind: "document", action: "callbackRoute", extension: url.hostname.toLowerCase() });
    return uri.with({ query: uri.query ? `${uri.query}&_ostrelRoute=${route}` : `_ostrelRoute=${route}` });
  }
  if (["http", "https", "mailto", "file"].includes(scheme)) return uri;
  throw new Error(`Cannot forward URI scheme ${scheme}`);
}

// Ostrel runs no debugger: registrations are kept by nobody, sessions never start, and the
// events never fire.
function inertDebug() {
  const never = new EventEmitter().event;
  const inert = () => new Disposable(() => {});
  return {
    activeDebugSession: undefined,
    activeDebugConsole: { append() {}, appendLine() {} },
    breakpoints: [],
    activeStackItem: undefined,
    onDidChangeActiveDebugSession: never, onDidStartDebugSession: never, onDidReceiveDebugSessionCustomEvent: never,
    onDidTerminateDebugSession: never, onDidChangeBreakpoints: never, onDidChangeActiveStackItem: never,
    registerDebugConfigurationProvider: inert, registerDebugAdapterDescriptorFactory: inert, registerDebugAdapterTrackerFactory: inert,
    startDebugging: async () => false,
    stopDebugging: async () => {},
    addBreakpoints() {},
    removeBreakpoints() {},
    asDebugSourceUri: (source) => Uri.parse(`debug:${encodeURIComponent(source?.path ?? source?.name ?? "")}`),
  };
}

// The tests of an extension's test controller, by id, in insertion order.
class TestItemCollection {
  #items = new Map();
  get size() { return this.#items.size; }
  replace(items) { this.#items = new Map([...items].map((item) => [item.id, item])); }
  forEach(callback, thisArg) { for (const item of this.#items.values()) callback.call(thisArg, item, this); }
  add(item) { this.#items.set(item.id, item); }
  delete(id) { this.#items.delete(id); }
  get(id) { return this.#items.get(id); }
  [Symbol.iterator]() { return [...this.#items.entries()][Symbol.iterator](); }
}

// Ostrel shows no test explorer: a controller keeps its tests and profiles for the extension's
// own use, and runs only what the extension starts itself.
function createTestController(id, label) {
  const controller = {
    id, label, items: new TestItemCollection(), refreshHandler: undefined, resolveHandler: undefined,
    createRunProfile: (profileLabel, kind, runHandler, isDefault = false, tag, supportsContinuousRun = false) => ({
      label: profileLabel, kind, runHandler, isDefault, tag, supportsContinuousRun, configureHandler: undefined,
      onDidChangeDefault: new EventEmitter().event, dispose() {},
    }),
    createTestItem: (itemId, itemLabel, uri) => ({
      id: itemId, label: itemLabel, uri, children: new TestItemCollection(), parent: undefined, tags: [], canResolveChildren: false,
      busy: false, range: undefined, error: undefined, description: undefined, sortText: undefined,
    }),
    createTestRun: (request, name, persist = true) => {
      const token = new values.CancellationTokenSource().token;
      return {
        name, token, isPersisted: persist, onDidDispose: new EventEmitter().event,
        enqueued() {}, started() {}, skipped() {}, failed() {}, errored() {}, passed() {}, appendOutput() {}, addCoverage() {}, end() {},
      };
    },
    invalidateTestResults() {},
    dispose() {},
  };
  return controller;
}

const inertTelemetry = () => ({
  isUsageEnabled: false, isErrorsEnabled: false, onDidChangeEnableStates: new EventEmitter().event, logUsage() {}, logError() {}, dispose() {},
});

export function buildVscodeApi(host) {
  const services = windowServices(host);
  const never = new EventEmitter().event;
  const editors = host.editors;
  const documents = host.documents;
  let sessionId;
  let machineId;
  const env = {
    appRoot: dirname(host.env?.OSTREL_WEBVIEW_EXE ?? process.execPath),
    isAppPortable: false,
    remoteName: undefined,
    get sessionId() { return (sessionId ??= typeof host.identity?.sessionId === "string" ? host.identity.sessionId : randomUUID()); },
    get machineId() { return (machineId ??= typeof host.identity?.machineId === "string" ? host.identity.machineId : randomUUID()); },
    isNewAppInstall: host.identity?.isNewAppInstall === true,
    get shell() { return host.hostShell; },
    onDidChangeShell: host.shellChanged.event,
    get logLevel() { return host.hostLevel; },
    onDidChangeLogLevel: host.logChanged.event,
    appName: "Ostrel",
    appHost: "desktop",
    uriScheme: "ostrel",
    uiKind: 1,
    isTelemetryEnabled: false,
    onDidChangeTelemetryEnabled: new EventEmitter().event,
    createTelemetryLogger: inertTelemetry,
    get language() { return host.localization(host.currentExtension())?.locale ?? "en"; },
    clipboard: {
      readText: () => host.windowRequest({ kind: "document", action: "readClipboard" }),
      writeText: (value) => {
        if (typeof value !== "string") throw new TypeError("Expected clipboard text");
        return host.windowRequest({ kind: "document", action: "writeClipboard", value });
      },
    },
    openExternal: async (uri) => (["http", "https", "mailto"].includes(uri?.scheme)
      ? host.windowRequest({ kind: "document", action: "openExternal", value: uri.toString() }) : false),
    asExternalUri: (uri) => asExternalUri(host, uri),
  };

  const api = {
    version: compatibilityVersion,
    ...valueMembers,
    env,
    commands: {
      registerCommand: (id, callback, thisArg) => host.registerCommand(id, callback, thisArg),
      registerTextEditorCommand: (id, callback, thisArg) => host.registerCommand(id, async (...args) => {
        const editor = api.window.activeTextEditor;
        if (!editor) return undefined;
        let result;
        const applied = await editor.edit((builder) => { result = callback.call(thisArg, editor, builder, ...args); });
        const value = await result;
        if (!applied) throw new Error(`Editor changed before applying ${id}`);
        return value;
      }),
      registerDiffInformationCommand: (id, callback, thisArg) => host.registerCommand(id, async (...args) => {
        const information = await host.diffInformation(() => api.window.activeTextEditor);
        return information ? callback.call(thisArg, information, ...args) : undefined;
      }),
      executeCommand: (id, ...args) => host.executeCommand(id, args),
      getCommands: async (filter) => host.commandIds(filter),
    },
    window: {
      showInformationMessage: (message, ...items) => host.showMessage("info", message, items),
      showWarningMessage: (message, ...items) => host.showMessage("warning", message, items),
      showErrorMessage: (message, ...items) => host.showMessage("error", message, items),
      withProgress: (options, task) => host.withProgress(options, task),
      withScmProgress: (task) => host.withProgress({ location: 1 }, (progress) => task(progress)),
      showInputBox: (options, token) => showInputBox(host.quickInputs, options, token),
      showQuickPick: (items, options, token) => showQuickPick(host.quickInputs, items, options, token),
      createInputBox: () => host.quickInputs.create("input"),
      createQuickPick: () => host.quickInputs.create("pick"),
      createOutputChannel: (name, options) => createOutputChannel(host, name, options),
      get activeTextEditor() { return editors.active; },
      get visibleTextEditors() { return editors.visible; },
      get tabGroups() { return editors.tabGroups; },
      registerUriHandler: (handler) => host.uriHandlers.registerUriHandler(handler),
      showTextDocument: (target, options, preserveFocus) => editors.show(target, options, preserveFocus),
      onDidChangeActiveTextEditor: editors.events.active.event,
      onDidChangeVisibleTextEditors: editors.events.visible.event,
      onDidChangeTextEditorSelection: editors.events.selection.event,
      onDidChangeTextEditorVisibleRanges: editors.events.ranges.event,
      onDidChangeTextEditorOptions: editors.events.options.event,
      onDidChangeTextEditorViewColumn: editors.events.column.event,
      onDidChangeTextEditorDiffInformation: editors.events.diff.event,
      get state() { return editors.state; },
      onDidChangeWindowState: editors.windowChanges.event,
      get activeColorTheme() { return editors.theme; },
      onDidChangeActiveColorTheme: editors.themeChanges.event,
      showWorkspaceFolderPick: async (_options, token) => {
        const folders = host.workspaceFolders();
        if (!folders?.length || token?.isCancellationRequested) return undefined;
        const chosen = await showQuickPick(host.quickInputs, folders.map((folder) => ({ label: folder.name, description: folder.uri.fsPath, folder })));
        return chosen?.folder;
      },
      showOpenDialog: (options) => services.showOpenDialog(options),
      showSaveDialog: (options) => services.showSaveDialog(options),
      createTextEditorDecorationType: (options) => host.createDecorationType(options),
      createStatusBarItem: (...args) => host.statusItems.createStatusBarItem(...args),
      setStatusBarMessage: (text, timeout) => host.statusItems.setStatusBarMessage(text, timeout),
      createTreeView: (id, options) => host.treeViews.createTreeView(id, options),
      registerFileDecorationProvider: (provider) => host.fileDecorations.register(provider),
      registerTreeDataProvider: (id, provider) => host.treeViews.registerTreeDataProvider(id, provider),
      createWebviewPanel: (viewType, title, column, options) => host.webviews.createWebviewPanel(viewType, title, column, options),
      registerWebviewPanelSerializer: (viewType, serializer) => host.webviews.registerWebviewPanelSerializer(viewType, serializer),
      registerWebviewViewProvider: (id, provider) => host.webviews.registerWebviewViewProvider(id, provider),
      registerCustomEditorProvider: (viewType, provider, options) => host.customEditors.register(viewType, provider, options),
    },
    workspace: {
      get workspaceFolders() { return host.workspaceFolders(); },
      get rootPath() { return host.folders.rootPath(); },
      get name() { return host.folders.name(); },
      workspaceFile: undefined,
      get isTrusted() { return host.isTrusted(); },
      onDidGrantWorkspaceTrust: host.trustGranted.event,
      onDidChangeWorkspaceFolders: host.foldersChanged.event,
      onDidChangeConfiguration: host.configurationChanged.event,
      getConfiguration: (section, scope) => host.getConfiguration(section, scope),
      getWorkspaceFolder: (uri) => host.folders.folderOf(uri),
      asRelativePath: (pathOrUri, includeWorkspaceFolder) => host.folders.relativePath(pathOrUri, includeWorkspaceFolder),
      updateWorkspaceFolders: (start, deleteCount, ...folders) => host.folders.update(start, deleteCount, ...folders),
      get fs() { return host.files.fs; },
      findFiles: (include, exclude, maxResults, token) => host.files.findFiles(include, exclude, maxResults, token),
      createFileSystemWatcher: (pattern, ignoreCreate, ignoreChange, ignoreDelete) =>
        host.files.createFileSystemWatcher(pattern, ignoreCreate, ignoreChange, ignoreDelete),
      registerFileSystemProvider: (scheme, provider, options) => host.files.registerFileSystemProvider(scheme, provider, options),
      get textDocuments() { return documents.all(); },
      // Ostrel opens no notebooks: an empty list and events that never fire.
      notebookDocuments: [],
      openNotebookDocument: async () => { throw new Error("Ostrel does not open notebooks"); },
      registerNotebookSerializer: () => new Disposable(() => {}),
      onDidOpenNotebookDocument: never, onDidCloseNotebookDocument: never, onDidChangeNotebookDocument: never,
      onWillSaveNotebookDocument: never, onDidSaveNotebookDocument: never,
      registerTaskProvider: (type, provider) => host.tasks.registerTaskProvider(type, provider),
      onDidOpenTextDocument: documents.opened.event,
      onDidCloseTextDocument: documents.closed.event,
      onDidChangeTextDocument: documents.changed.event,
      onDidSaveTextDocument: documents.saved.event,
      onWillSaveTextDocument: (listener, receiver, subscriptions) => host.onWillSaveTextDocument(listener, receiver, subscriptions),
      onWillCreateFiles: host.fileEvents.willCreate.event,
      onWillDeleteFiles: host.fileEvents.willDelete.event,
      onWillRenameFiles: host.fileEvents.willRename.event,
      onDidCreateFiles: host.fileEvents.didCreate.event,
      onDidDeleteFiles: host.fileEvents.didDelete.event,
      onDidRenameFiles: host.fileEvents.didRename.event,
      openTextDocument: (value, options) => documents.open(value, options),
      registerTextDocumentContentProvider: (scheme, provider) => documents.registerContentProvider(scheme, provider),
      save: (uri) => documents.save(uri, false),
      saveAs: (uri) => documents.save(uri, true),
      saveAll: (includeUntitled) => documents.saveAll(includeUntitled),
      applyEdit: (edit) => host.applyWorkspaceEdit(edit),
      registerEditSessionIdentityProvider: (scheme, provider) => host.uriHandlers.registerIdentity(scheme, provider),
      onWillCreateEditSessionIdentity: (listener, receiver, subscriptions) => host.uriHandlers.beforeIdentity(listener, receiver, subscriptions),
      registerTimelineProvider: (...args) => host.timelines.registerTimelineProvider(...args),
      registerWorkspaceTimelineProvider: (...args) => host.timelines.registerWorkspaceTimelineProvider(...args),
      decode: (content, options) => services.decode(content, options),
      encode: (content, options) => services.encode(content, options),
    },
    languages: {
      ...Object.fromEntries(providerKinds.map((kind) => [`register${kind}Provider`,
        (selector, provider, ...rest) => host.registerProvider(kind, selector, provider, ...rest)])),
      registerWorkspaceSymbolProvider: (provider) => host.registerProvider("WorkspaceSymbol", undefined, provider),
      match: (selector, document) => documentScore(selector, document),
      getLanguages: () => documents.getLanguages(),
      setTextDocumentLanguage: (document, language) => documents.setLanguage(document, language),
      setLanguageConfiguration: (language, configuration) => host.setLanguageConfiguration(language, configuration),
      createLanguageStatusItem: (id, selector) => host.statusItems.createLanguageStatusItem(id, selector),
      createDiagnosticCollection: (name) => host.diagnostics.create(name),
      getDiagnostics: (uri) => host.diagnostics.get(uri),
      onDidChangeDiagnostics: host.diagnostics.onDidChange,
    },
    extensions: {
      get all() { return host.extensionList(); },
      getExtension: (id) => host.extensionMetadata(id),
      onDidChange: host.registryChanged.event,
    },
    comments: {
      createCommentController: (id, label) => host.comments.createCommentController(id, label),
    },
    scm: {
      createSourceControl: (id, label, rootUri) => host.sourceControls.createSourceControl(id, label, rootUri),
      get inputBox() { return host.sourceControls.inputBox; },
    },
    lm: {
      onDidChangeChatModels: host.models.modelsChanged.event,
      selectChatModels: (selector) => host.models.selectChatModels(selector),
      registerTool: (name, tool) => host.models.registerTool(name, tool),
      get tools() { return host.models.toolList(); },
      invokeTool: (name, options, token) => host.models.invokeTool(name, options, token),
      registerMcpServerDefinitionProvider: (id, provider) => host.models.registerMcpServerDefinitionProvider(id, provider),
      registerLanguageModelChatProvider: (vendor, provider) => host.models.registerLanguageModelChatProvider(vendor, provider),
    },
    chat: {
      createChatParticipant: (id, handler) => host.models.createChatParticipant(id, handler),
    },
    tasks: host.tasks.namespace(),
    debug: inertDebug(),
    tests: { createTestController },
    l10n: { t: (...args) => translate(undefined, ...args), bundle: undefined, uri: undefined },
  };
  Object.defineProperties(api.window, Object.getOwnPropertyDescriptors(host.terminals.windowMembers()));
  return api;
}

// A copy of `base` that keeps its getters live, with `overrides` put over it.
export function withMembers(base, overrides) {
  const out = Object.defineProperties({}, Object.getOwnPropertyDescriptors(base));
  return Object.assign(out, overrides);
}

// The `vscode` module of one extension: the shared interface with the members that act under
// its identity (`as(fn)` runs fn in the extension's context), its localisation bundle and its
// `authentication`.
export function extensionApi(host, api, id, bundle) {
  const as = (fn) => (...args) => host.runAs(id, () => fn(...args));
  return {
    ...api,
    commands: withMembers(api.commands, {
      registerCommand: as(api.commands.registerCommand),
      registerTextEditorCommand: as(api.commands.registerTextEditorCommand),
      executeCommand: as(api.commands.executeCommand),
    }),
    window: withMembers(api.window, Object.fromEntries([
      "createOutputChannel", "withProgress", "showInformationMessage", "showWarningMessage", "showErrorMessage", "showQuickPick",
      "showInputBox", "createQuickPick", "createInputBox", "createStatusBarItem", "setStatusBarMessage", "registerFileDecorationProvider",
      "registerCustomEditorProvider", "createWebviewPanel", "registerWebviewViewProvider",
    ].map((name) => [name, as(api.window[name])]))),
    languages: withMembers(api.languages, { createLanguageStatusItem: as(api.languages.createLanguageStatusItem) }),
    scm: withMembers(api.scm, { createSourceControl: as(api.scm.createSourceControl) }),
    lm: withMembers(api.lm, Object.fromEntries(["registerLanguageModelChatProvider", "registerTool", "registerMcpServerDefinitionProvider"]
      .map((name) => [name, as(api.lm[name])]))),
    chat: { createChatParticipant: as(api.chat.createChatParticipant) },
    l10n: {
      t: (...args) => translate(bundle?.messages, ...args),
      bundle: bundle?.messages,
      uri: bundle?.path ? Uri.file(bundle.path) : undefined,
    },
    authentication: host.accounts.namespace(id),
  };
}

export { Disposable, EventEmitter };
