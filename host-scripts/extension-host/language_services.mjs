// What the shared interface object (api_module.mjs) calls in a language host: the session's
// documents, editors, commands, messages and providers, and the parts both hosts share
// (comments, timelines, decorations, webviews, custom editors, URI handlers, transfers, source
// controls, terminals, tasks, accounts), whose window events travel as "ostrel/window"
// notifications and whose window requests are answered by "documentResponse" events.
import { URI } from "vscode-uri";
import { EventEmitter } from "./values.mjs";
import { showInputBox, showQuickPick } from "./quick_input.mjs";
import { WorkspaceFolders } from "./workspace_folders.mjs";
import { Comments } from "./comments.mjs";
import { Timelines } from "./timelines.mjs";
import { FileDecorationProviders } from "./file_decorations.mjs";
import { WebviewPanels } from "./webviews.mjs";
import { CustomEditors } from "./custom_editors.mjs";
import { UriHandlers } from "./uri_handlers.mjs";
import { Transfers } from "./data_transfer.mjs";
import { SourceControls } from "./source_control.mjs";
import { ExtensionTerminals } from "./terminals.mjs";
import { Tasks, taskVariable } from "./tasks.mjs";
import { Accounts } from "./secrets.mjs";
import { CommandHost } from "./command_host.mjs";
import { buildVscodeApi, extensionApi, runProgress } from "./api_module.mjs";
import { bundleInside } from "./extension_loader.mjs";

const SEVERITIES = { info: 1, warning: 2, error: 3 };

export function languageServices(session) {
  const owner = () => session.request?.extension ?? "";
  const run = (_owner, fn) => fn();
  const warn = (text) => process.stderr.write(`${text}\n`);
  const trusted = () => session.request?.isTrusted === true;
  const folder = () => session.folders[0]?.uri.fsPath;
  const pending = new Map();
  let nextRequest = 0;
  const services = {
    get identity() { return session.identity; },
    env: session.env,
    get hostShell() { return session.windowState.shell; },
    get hostLevel() { return session.windowState.logLevel; },
    shellChanged: session.windowState.shellChanged,
    logChanged: session.windowState.logChanged,
    isTrusted: trusted,
    // Fired once the window trusts the host's folder, just before the host ends.
    trustGranted: new EventEmitter(),
    currentExtension: owner,
    localization: (id) => [session.request, ...(session.request?.dependencies ?? [])]
      .find((record) => record?.extension === id)?.localization,
    runAs: run,
    windowEvent: (event) => session.windowEvent(event),
    windowRequest: (event) => {
      const id = ++nextRequest;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        session.windowEvent({ ...event, id });
      });
    },
    // The window's "documentResponse" to a request above.
    settleRequest: (event) => {
      const entry = pending.get(event?.id);
      if (!entry) return;
      pending.delete(event.id);
      if (typeof event.error === "string" && event.error) entry.reject(new Error(event.error));
      else entry.resolve(event.value);
    },
    registerCommand: (id, callback, thisArg) => session.commands.register(id, callback, thisArg),
    // This host's commands, else one another host announced, through the window's routing.
    executeCommand: (id, args) => session.chat.execute(id, args),
    commandIds: (filter) => session.commandIds(filter),
    // The window gives a language host's documents no comparison with their Git base.
    diffInformation: async () => undefined,
    showMessage: (severity, message, items) => session.showMessage(SEVERITIES[severity] ?? 1, message, items),
    withProgress: (options, task) => runProgress(services, options, task),
    sendProgress: (request) => session.sendProgress(request),
    progressContext: () => session.progressContext(),
    bindProgress: (fn) => fn,
    progressTasks: session.progressTasks,
    get quickInputs() { return session.quickInputs; },
    editors: editorService(session),
    documents: documentService(session),
    registerProvider: (kind, selector, provider, ...rest) => session.register(kind, selector, provider, ...rest),
    setLanguageConfiguration: (language, configuration) => session.setLanguageConfiguration(language, configuration),
    getConfiguration: (section, scope) => session.getConfiguration(section, scope),
    configurationChanged: session.events.configuration,
    foldersChanged: session.events.folders,
    folders: new WorkspaceFolders({
      root: folder,
      base: () => session.folders,
      trusted,
      request: async () => { throw new Error("Workspace folders cannot be changed from a language host"); },
      changed: (difference) => session.events.folders.fire(difference),
    }),
    workspaceFolders: () => services.folders.list(),
    get files() { return session.files.members(); },
    fileEvents: session.fileEvents,
    onWillSaveTextDocument: session.events.willSave.event,
    applyWorkspaceEdit: async (edit) => {
      try {
        return await session.applyWorkspaceEdit(edit);
      } catch (error) {
        console.error(error);
        return false;
      }
    },
    extensionList: () => [...session.windowState.registry.values()],
    extensionMetadata: (id) => session.git.extension(id) ?? session.windowState.registry.get(String(id).toLowerCase()),
    registryChanged: session.windowState.registryChanged,
    get statusItems() { return session.statusItems; },
    get treeViews() { return session.treeViews; },
    diagnostics: session.diagnostics,
    models: session.chat.service(),
    decorationTypes: new Map(),
    nextDecorationType: 0,
  };
  // Text decorations are the same window events in both hosts.
  services.createDecorationType = (options) => CommandHost.prototype.createDecorationType.call(services, options);
  // Their ranges carry no text version: this host's document versions are the protocol's,
  // not the editor's.
  const unversioned = { get decorationTypes() { return services.decorationTypes; }, windowEvent: (event) => {
    if (event.data) delete event.data.version;
    services.windowEvent(event);
  } };
  services.setDecorations = (type, document, entries) => CommandHost.prototype.setDecorations.call(unversioned, type, document, entries);
  const execute = (id, args) => session.commands.execute(id, args);
  const showError = (_owner, text) => { session.showMessage(3, String(text?.message ?? text), []).catch?.(() => {}); };
  services.comments = new Comments({ send: services.windowEvent, owner, run, execute, showError });
  services.timelines = new Timelines({ send: services.windowEvent, owner, run, execute, showError });
  services.fileDecorations = new FileDecorationProviders({
    send: services.windowEvent, owner, run, roots: () => (folder() ? [folder()] : []), warn,
  });
  services.webviews = new WebviewPanels({
    windowEvent: services.windowEvent,
    currentExtension: owner,
    run,
    extensionRoot: (id) => (id === session.request?.extension ? session.request.root
      : session.request?.dependencies?.find((record) => record?.extension === id)?.root),
    resourceFolders: () => (trusted() ? (services.workspaceFolders() ?? []).map((entry) => entry.uri) : []),
    showError: (text) => showError(undefined, text),
    registerCommand: (id, fn) => session.commands.register(id, fn),
    viewName: () => undefined,
    env: session.env,
  });
  services.customEditors = new CustomEditors({
    windowEvent: services.windowEvent,
    run,
    currentExtension: owner,
    createPanel: (viewType, title, column, options) => services.webviews.createWebviewPanel(viewType, title, column, options),
    activateFor: () => session.activate(),
    storage: () => ({ state: session.extensionContext?.globalState, folder: session.extensionContext?.globalStoragePath }),
    stateDatabase: () => session.request?.stateDatabase,
    showError,
    ask: (_owner, text, items) => session.showMessage(2, text, items),
    saveTarget: async () => undefined,
    openText: (uri) => services.documents.open(uri),
    showText: (document, column) => services.editors.show(document, { viewColumn: column }),
    fromSnapshot: (_snapshot, document) => document,
    // A language host's documents change only through its own protocol's edits.
    editText: async () => false,
    commandsChanged: () => session.commandsChanged(),
  });
  services.uriHandlers = new UriHandlers({
    owner, run, activate: () => session.activate(), openDocument: (uri) => services.documents.open(uri),
    folders: () => services.workspaceFolders(), warn,
  });
  services.transfers = new Transfers({
    send: services.windowEvent, owner, run, warn,
    visibleDocuments: () => session.visibleEditors().map((editor) => editor.document),
    documents: () => [...session.documents.values()],
  });
  services.sourceControls = new SourceControls({
    statusItems: session.statusItems, treeViews: session.treeViews,
    registerCommand: (id, fn) => session.commands.register(id, fn), execute,
    askMessage: (options) => showInputBox(session.quickInputs, options), owner,
  });
  services.terminals = new ExtensionTerminals({
    send: services.windowEvent, trusted, folder, owner, run, warn, showError: (text) => showError(undefined, text),
  });
  const scopeFolder = (task) => (task.scope?.uri?.scheme === "file" ? task.scope.uri.fsPath : folder());
  services.tasks = new Tasks({
    terminals: services.terminals,
    trusted,
    scopePath: scopeFolder,
    variables: (task, name) => taskVariable(name, {
      folder: scopeFolder(task), folders: () => services.workspaceFolders(), editor: () => session.editor ?? undefined,
      config: (key) => session.getConfiguration(undefined, task.scope?.uri).get(key),
    }),
    pick: (items, options) => showQuickPick(session.quickInputs, items, options),
    onProvidersChanged: () => session.commandsChanged(),
  });
  services.accounts = new Accounts({
    ask: (_owner, text, buttons) => session.showMessage(1, text, buttons),
    pick: (items, options) => showQuickPick(session.quickInputs, items, options),
    registerCommand: (_owner, id, fn) => session.commands.register(id, fn),
    statusItem: () => session.statusItems.createStatusBarItem(2, 0),
    run,
  });
  return services;
}

// The interface object of the session's extension. Its registrations are told to the session,
// which undoes those of an activation that fails.
export function languageApi(session, services) {
  const request = session.request ?? {};
  const api = extensionApi(services, buildVscodeApi(services), request.extension ?? "", bundleInside(request.root, request.localization?.bundle));
  for (const name of ["commands", "window", "workspace", "languages", "scm", "comments", "lm", "chat", "tasks", "authentication"]) {
    const namespace = api[name];
    for (const [key, descriptor] of Object.entries(Object.getOwnPropertyDescriptors(namespace))) {
      if (!/^(register|create(DiagnosticCollection|CommentController|SourceControl|ChatParticipant))/.test(key)) continue;
      if (typeof descriptor.value !== "function") continue;
      const fn = descriptor.value;
      namespace[key] = (...args) => session.registered(fn(...args));
    }
  }
  return api;
}

// The session's editors: the open documents, the one of the running command (or last opened)
// active; the window's focus and theme from its pushes.
function editorService(session) {
  const mirror = session.windowState.mirror;
  const quiet = () => new EventEmitter();
  return {
    get active() { return session.editor ?? undefined; },
    get visible() { return session.visibleEditors(); },
    tabGroups: {
      get all() { return [session.tabGroup()]; },
      get activeTabGroup() { return session.tabGroup(); },
      onDidChangeTabs: session.events.tabs.event,
      onDidChangeTabGroups: session.events.tabGroups.event,
      close: async () => false,
    },
    show: (value, options) => session.showTextDocument(value, options),
    // Selections, visible ranges, options and columns of a language host's editors are not
    // pushed by the window; these events exist and stay quiet.
    events: {
      active: session.events.activeEditor, visible: session.events.visibleEditors, selection: quiet(), ranges: quiet(),
      options: quiet(), column: quiet(), diff: quiet(),
    },
    get state() { return mirror.state; },
    windowChanges: mirror.windowChanges,
    get theme() { return mirror.theme; },
    themeChanges: mirror.themeChanges,
  };
}

function documentService(session) {
  return {
    all: () => [...session.documents.values()],
    open: async (value) => {
      const uri = typeof value === "string" ? URI.file(value) : value;
      const open = session.documents.get(uri?.toString());
      if (open) return open;
      if (uri && uri.scheme !== "file" && uri.scheme !== "untitled") return session.openVirtualDocument(uri);
      throw new Error(`Cannot open ${uri?.toString()}`);
    },
    opened: session.events.open,
    closed: session.events.close,
    changed: session.events.change,
    saved: session.events.save,
    // The window saves a language host's documents; saving from here is not asked of it.
    save: async () => undefined,
    saveAll: async () => false,
    registerContentProvider: (scheme, provider) => session.registerContentProvider(scheme, provider),
    getLanguages: async () => [...new Set([...session.documents.values()].map((document) => document.languageId))],
    setLanguage: async (document, languageId) => { document.languageId = languageId; return document; },
  };
}
