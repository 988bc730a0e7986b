// The command host: extensions whose code serves commands run here, one JSON object per line
// on the standard streams. Each extension gets its own `vscode` module (through Node's module
// hooks, so CommonJS `require("vscode")` and ES imports both work), and every call into
// extension code runs under its identity, which attributes its output, its registrations and
// its messages.
const { AsyncLocalStorage } = process.getBuiltinModule("node:async_hooks");
const { readFileSync, realpathSync } = process.getBuiltinModule("node:fs");
const Module = process.getBuiltinModule("node:module");
const { registerHooks } = Module;
const { basename, dirname, join, sep } = process.getBuiltinModule("node:path");
const { pathToFileURL } = process.getBuiltinModule("node:url");
import * as values from "./values.mjs";
import { pack, unpack, missingCommand } from "./codec.mjs";
import { TextDocument } from "./text_document.mjs";
import { WindowMirror, collectEdits, legacyChanges } from "./window_mirror.mjs";
import { UriHandlers } from "./uri_handlers.mjs";
import { builtInCommand, BUILT_IN_IDS } from "./built_in_commands.mjs";
import { windowServices } from "./window_services.mjs";
import { FileSystemProviders } from "./file_system_providers.mjs";
import { WorkspaceFileSystem, localFileSystem, settleFileSystemReply } from "./workspace_fs.mjs";
import { QuickInputs, showInputBox, showQuickPick } from "./quick_input.mjs";
import { configurationFor, configurationChange } from "./configuration.mjs";
import { extensionStorageContext, openMementos } from "./mementos.mjs";
import { StatusItems } from "./status_items.mjs";
import { TreeViews } from "./tree_views.mjs";
import { FileDecorationProviders } from "./file_decorations.mjs";
import { Comments } from "./comments.mjs";
import { Timelines } from "./timelines.mjs";
import { SourceControls } from "./source_control.mjs";
import { Diagnostics } from "./vscode_api.mjs";
import { keepStartCodeOnce } from "./start_code.mjs";
import { buildVscodeApi, extensionApi, runProgress, compatibilityVersion, LogLevel, logLevelOf, translate } from "./api_module.mjs";
import { Transfers } from "./data_transfer.mjs";
import { WebviewPanels } from "./webviews.mjs";
import { CustomEditors } from "./custom_editors.mjs";
import { GitFallback, fallbackCommands } from "./git_fallback.mjs";
import { WorkspaceFolders } from "./workspace_folders.mjs";
import { LanguageModels } from "./language_models.mjs";
import { installRunMembers } from "./run_members.mjs";
import { extensionEntry, bundleInside } from "./extension_loader.mjs";
import { secretStorage } from "./secrets.mjs";
import { onStreamMade, pipeWriter, readPipe } from "./host_pipes.mjs";

export { compatibilityVersion, LogLevel, translate };

const { Uri, Disposable, EventEmitter, Position, Range, Selection } = values;

// The command whose answer gets the hovers of `registerHoverProvider` here.
const HOVER_COMMAND = "vscode.executeHoverProvider";
const noValues = Object.freeze({});

// The extension whose code runs, and the native request being served.
export const commandLog = new AsyncLocalStorage();
export const messageContext = new AsyncLocalStorage();

const truncateBytes = (text, limit) => {
  const bytes = Buffer.from(text, "utf8");
  return bytes.length <= limit ? text : bytes.subarray(0, limit).toString("utf8");
};

export function errorDetails(error) {
  const message = error?.message ?? error;
  const out = { message: String(message ?? error) };
  if (typeof error?.stack === "string") out.stack = error.stack.split("\n").slice(1).join("\n").slice(0, 8192);
  return out;
}

export class CommandHost {
  constructor({ send, exit = (code) => process.exit(code), identity = {}, env = process.env, keepCode } = {}) {
    this.send = send;
    // Once an extension is active or a command is done, the functions a start runs have been
    // compiled: their code is kept for the next start.
    this.keepStartCode = keepStartCodeOnce(keepCode);
    this.exit = exit;
    this.identity = identity;
    this.env = env;
    this.configuration = {};
    this.extensions = new Map();
    this.contributed = new Map();
    this.registered = new Map();
    this.remoteCommands = new Set();
    this.windowRequests = new Map();
    this.nextWindowRequest = 0;
    this.decorationTypes = new Map();
    this.nextDecorationType = 0;
    this.nextEdit = 0;
    this.messageReplies = new Map();
    this.nextMessage = 0;
    this.progressTasks = new Map();
    this.nextProgress = 0;
    this.configurationReplies = new Map();
    this.workspaceDirectory = undefined;
    this.workspaceValues = {};
    this.catalogQueued = false;
    this.current = undefined;
    this.outputHandles = 0;
    this.apiModules = new ApiModules();
    this.shellChanged = new EventEmitter();
    this.logChanged = new EventEmitter();
    this.configurationChanged = new EventEmitter();
    this.foldersChanged = new EventEmitter();
    this.trustGranted = new EventEmitter();
    this.defaultShell = env.SHELL || "/bin/sh";
    this.hostShell = this.defaultShell;
    this.hostLevel = LogLevel.Info;
    this.quickInputs = new QuickInputs({
      transmit: (request) => this.send({ type: "prompt", request: stripUndefined(request) }),
      context: () => ({ command: messageContext.getStore()?.command, activating: false }),
      bind: (fn) => AsyncLocalStorage.bind(fn),
    });
    this.fileSystems = new FileSystemProviders({
      send: (message) => this.send({ type: "filesystem", message }),
      activate: (event) => this.activateByEvent(event),
      changes: (changes) => this.workspaceFs?.deliver(changes),
    });
    this.workspaceFs = new WorkspaceFileSystem({
      local: localFileSystem(),
      providers: this.fileSystems,
      request: (params) => this.fileSystemRequest(stripUndefined(params)),
      send: (message) => this.send({ type: "filesystem", message }),
      folders: () => this.workspaceFolders(),
      excluded: () => this.getConfiguration("files").get("exclude"),
    });
    this.registryChanged = new EventEmitter();
    this.mirror = new WindowMirror({
      request: (event) => this.windowRequest(event),
      decorate: (type, document, entries) => this.setDecorations(type, document, entries),
    });
    this.uriHandlers = new UriHandlers({
      owner: () => this.currentExtension(),
      run: (owner, fn) => commandLog.run(owner, fn),
      activate: (id) => {
        const record = this.extensions.get(id);
        return record ? commandLog.run(record.id, () => this.activatePackage(record)) : undefined;
      },
      openDocument: (uri) => this.mirror.openTextDocument(uri),
      folders: () => this.workspaceFolders(),
      warn: (text) => process.stderr.write(`${text}\n`),
    });
    this.statusItems = new StatusItems({
      send: (event) => this.windowEvent(event),
      owner: () => this.currentExtension(),
      run: (owner, fn) => commandLog.run(owner, fn),
      execute: (id, args) => this.executeCommand(id, args),
      error: (text) => process.stderr.write(`${text}\n`),
    });
    this.treeViews = new TreeViews({
      quickInputs: this.quickInputs,
      owner: () => this.currentExtension(),
      run: (owner, fn) => commandLog.run(owner, fn),
      execute: (id, args) => this.executeCommand(id, args),
      showError: (owner, error) => commandLog.run(owner, () => this.showMessage("error", String(error?.message ?? error), []).catch(() => {})),
    });
    this.fileDecorations = new FileDecorationProviders({
      send: (event) => this.windowEvent(event),
      owner: () => this.currentExtension(),
      run: (owner, fn) => commandLog.run(owner, fn),
      roots: () => (this.workspaceDirectory ? [this.workspaceDirectory] : []),
      warn: (text) => process.stderr.write(`${text}\n`),
    });
    this.comments = new Comments({
      send: (event) => this.windowEvent(event),
      owner: () => this.currentExtension(),
      run: (owner, fn) => commandLog.run(owner, fn),
      execute: (id, args) => this.executeLocalCommand(id, args),
      showError: (owner, text) => commandLog.run(owner, () => this.showMessage("error", text, []).catch(() => {})),
    });
    this.timelines = new Timelines({
      send: (event) => this.windowEvent(event),
      owner: () => this.currentExtension(),
      run: (owner, fn) => commandLog.run(owner, fn),
      execute: (id, args) => this.executeCommand(id, args),
      showError: (owner, text) => commandLog.run(owner, () => this.showMessage("error", text, []).catch(() => {})),
    });
    this.diagnostics = new Diagnostics(undefined, (event) => this.windowEvent(event));
    this.transfers = new Transfers({
      send: (event) => this.windowEvent(event),
      owner: () => this.currentExtension(),
      run: (owner, fn) => commandLog.run(owner, fn),
      warn: (text) => process.stderr.write(`${text}\n`),
      visibleDocuments: () => (this.mirror.liveEditors?.visible ?? []).map((editor) => editor.document),
      documents: () => this.mirror.documents,
    });
    this.mirror.emitters.visible.event(() => this.transfers.publish());
    this.sourceControls = new SourceControls({
      statusItems: this.statusItems,
      treeViews: this.treeViews,
      registerCommand: (id, fn) => this.registerCommand(id, fn),
      execute: (id, args) => this.executeCommand(id, args),
      askMessage: (options) => showInputBox(this.quickInputs, options),
      owner: () => this.currentExtension(),
    });
    this.webviews = new WebviewPanels({
      windowEvent: (event) => this.windowEvent(event),
      currentExtension: () => this.currentExtension(),
      run: (owner, fn) => commandLog.run(owner, fn),
      extensionRoot: (id) => this.extensions.get(id)?.request.root,
      resourceFolders: () => (this.configuration.isTrusted === true ? (this.workspaceFolders() ?? []).map((folder) => folder.uri) : []),
      showError: (text) => { this.showMessage("error", text, []).catch(() => {}); },
      registerCommand: (id, fn) => this.registerCommand(id, fn),
      viewName: (owner, id) => {
        const views = this.extensions.get(owner)?.metadata?.packageJSON?.contributes?.views ?? {};
        for (const list of Object.values(views)) for (const view of Array.isArray(list) ? list : []) if (view?.id === id && typeof view.name === "string") return view.name;
        return undefined;
      },
      env: this.env,
    });
    this.customEditors = this.buildCustomEditors();
    this.folders = new WorkspaceFolders({
      root: () => this.workspaceDirectory,
      trusted: () => this.configuration.isTrusted === true,
      request: (message) => this.windowRequest(message),
      changed: (difference) => this.foldersChanged.fire(difference),
      warn: (text) => process.stderr.write(`${text}\n`),
    });
    this.fileSystemReplies = new Map();
    this.nextFileSystemId = 0;
    this.gitFallback = new GitFallback({
      request: (params) => this.fileSystemRequest(params),
      // Read through the key's section: only the members that concern it are merged.
      setting: (key, fallback) => {
        const dot = key.lastIndexOf(".");
        return dot < 0 ? this.getConfiguration().get(key, fallback) : this.getConfiguration(key.slice(0, dot)).get(key.slice(dot + 1), fallback);
      },
      metadata: (id) => this.extensionMetadata(id),
      pick: (items, options) => showQuickPick(this.quickInputs, items, options),
      ask: (options) => showInputBox(this.quickInputs, options),
      warn: (text) => process.stderr.write(`${text}\n`),
    });
    this.configurationChanged.event(() => this.gitFallback.configurationChanged());
    this.languageModels = new LanguageModels({
      trusted: () => this.configuration.isTrusted === true,
      owner: () => this.currentExtension(),
      run: (owner, fn) => commandLog.run(owner, fn),
      registerCommand: (id, fn) => this.registerCommand(id, fn),
      executeCommand: (id, args) => this.executeCommand(id, args),
      remoteCommands: () => this.remoteCommands,
      extensions: () => [...this.extensions.values()].map((record) => ({ id: record.id, packageJSON: record.metadata.packageJSON })),
      activate: (id) => {
        const record = this.extensions.get(id);
        return record ? commandLog.run(record.id, () => this.activatePackage(record)) : undefined;
      },
      pick: (items, options) => showQuickPick(this.quickInputs, items, options),
      message: (severity, text, items) => this.showMessage(severity, text, [...items]),
      openPanel: (viewType, title, column, options) => this.api.window.createWebviewPanel(viewType, title, column, options),
      showDocument: (uri, range) => this.mirror.showTextDocument(uri, range ? { selection: range } : undefined),
    });
    this.foldersChanged.event(() => this.gitFallback.foldersChanged(this.workspaceFolders()?.[0]));
    installRunMembers(this);
    this.api = this.buildApi();
    const host = this;
    this.builtIns = {
      owner: () => commandLog.getStore(),
      manifest: (owner) => this.extensions.get(owner)?.request.localization?.packageJson,
      pick: (items, options) => showQuickPick(this.quickInputs, items, options),
      execute: (id, args) => this.executeCommand(id, args),
      registered: (id) => this.registered.has(id),
      customEditors: this.customEditors,
      treeViews: this.treeViews,
      get tasks() { return host.tasks; },
      showText: (target, options) => this.mirror.showTextDocument(target, options),
      windowRequest: (event) => this.windowRequest(event),
      // The command host's context keys travel as their own line.
      setContext: (key, value) => this.send(value === undefined ? { type: "context", key } : { type: "context", key, value }),
    };
  }

  // A request to the window's file systems (the Git stand-ins use it too); the answer settles it.
  fileSystemRequest(params) {
    const id = ++this.nextFileSystemId;
    return new Promise((resolve, reject) => {
      this.fileSystemReplies.set(id, { resolve, reject });
      this.send({ type: "filesystem", message: { op: "request", id, params } });
    });
  }

  receiveFileSystem(message) { settleFileSystemReply(this.fileSystemReplies, message); }

  buildCustomEditors() {
    const inOwner = (owner, fn) => (owner ? commandLog.run(owner, fn) : fn());
    return new CustomEditors({
      windowEvent: (event) => this.windowEvent(event),
      run: inOwner,
      currentExtension: () => this.currentExtension(),
      createPanel: (viewType, title, column, options) => this.webviews.createWebviewPanel(viewType, title, column, options),
      activateFor: async (viewType) => {
        for (const record of this.extensions.values()) {
          const editors = record.request.localization?.packageJson?.contributes?.customEditors;
          if (Array.isArray(editors) && editors.some((editor) => editor?.viewType === viewType))
            await commandLog.run(record.id, () => this.activatePackage(record));
        }
      },
      storage: (owner) => {
        const context = this.extensions.get(owner)?.context;
        return { state: context?.globalState, folder: context?.globalStoragePath };
      },
      stateDatabase: () => this.configuration?.stateDatabase,
      showError: (owner, text) => inOwner(owner, () => this.showMessage("error", text, []).catch(() => {})),
      ask: (owner, text, items) => inOwner(owner, () => this.showMessage("warning", text, items)),
      saveTarget: (owner, uri) => inOwner(owner, () => windowServices(this).showSaveDialog({ defaultUri: uri })),
      openText: (uri) => this.mirror.openTextDocument(uri),
      showText: (document, column) => this.mirror.showTextDocument(document, { viewColumn: column, preview: false, preserveFocus: true }),
      fromSnapshot: (snapshot, document) => this.mirror.documentFromSnapshot(snapshot, document),
      editText: async (document, edits) => {
        const answer = await this.mirror.request({
          kind: "document", action: "edit", uri: document.uri.toString(), revision: this.mirror.revisions.get(document), edits,
        });
        if (!answer) return false;
        this.mirror.documentFromSnapshot(answer, document);
        return true;
      },
      commandsChanged: () => this.publishCatalog(),
    });
  }

  // ---- identity and environment

  currentExtension() { return commandLog.getStore() ?? this.current?.extensionId; }

  updateEnvironment(values = {}) {
    const shell = typeof values["ostrel.shell"] === "string" && values["ostrel.shell"] ? values["ostrel.shell"] : this.defaultShell;
    const level = logLevelOf(values["ostrel.extensionLogLevel"]);
    const shellChanged = shell !== this.hostShell;
    const levelChanged = level !== this.hostLevel;
    this.hostShell = shell;
    this.hostLevel = level;
    if (shellChanged) this.shellChanged.fire();
    if (levelChanged) this.logChanged.fire(level);
  }

  // ---- the message loop

  receive(message) {
    switch (message?.type) {
      case "initialize":
        this.updateEnvironment(message.overrides ?? {});
        this.configuration = message;
        this.installPackages(message.packages ?? []);
        this.publishCatalog();
        break;
      case "user_configuration": {
        const before = this.layers();
        this.configuration = { ...this.configuration, overrides: message.overrides ?? {} };
        this.fireConfigurationChange(before);
        break;
      }
      case "workspace": this.setWorkspace(message.directory ?? undefined, message.values ?? {}); break;
      case "configuration_result": {
        const reply = this.configurationReplies.get(message.id);
        this.configurationReplies.delete(message.id);
        reply?.(message.result ?? {});
        break;
      }
      case "activate": {
        const record = this.extensions.get(message.extension);
        if (record) {
          commandLog.run(record.id, () => this.activatePackage(record).catch((error) => {
            process.stderr.write(`Extension activation failed: ${error?.stack ?? error}\n`);
          }));
        }
        break;
      }
      case "prompt_event": this.quickInputs.receive(message.event); break;
      case "will_save": this.willSave?.(message); break;
      case "filesystem":
        // Results answer this host's own requests; calls and watches are for its providers.
        this.receiveFileSystem(message.message);
        this.fileSystems.receive(message.message);
        this.workspaceFs.receive(message.message);
        break;
      case "uri_callback": this.uriHandlers.deliverCallback(String(message.extension ?? ""), String(message.uri ?? ""), true); break;
      case "restore_panel":
        // A custom editor of the last session names its file; other panels their serializer.
        if (typeof message.path === "string") {
          this.customEditors.restore(message);
          break;
        }
        this.webviews.restorePanel(message, (id) => {
          const record = this.extensions.get(id);
          return record ? commandLog.run(record.id, () => this.activatePackage(record)) : Promise.reject(new Error("No matching serializer"));
        });
        break;
      case "window":
        this.receiveWindow(message.event ?? {});
        if ((message.event?.kind === "grantTrust" && message.event.root === this.workspaceDirectory)
          || (message.event?.kind === "registry" && message.event.retiring === true))
          setImmediate(() => this.exit(0));
        break;
      case "cancel_progress": this.progressTasks.get(message.id)?.(); break;
      case "message_choice": {
        const reply = this.messageReplies.get(message.id);
        this.messageReplies.delete(message.id);
        reply?.(message.choice);
        break;
      }
      case "ack": {
        if (!this.current || this.current.id !== message.id) break;
        const settle = this.current.edits.get(message.serial);
        this.current.edits.delete(message.serial);
        settle?.(message.editor ?? null);
        break;
      }
      case "run":
        if (this.current) break;
        commandLog.run(message.extension, () => messageContext.run({ command: message.id }, () => this.run(message)));
        break;
      default:
        break;
    }
  }

  // Activates the extensions that wait for `event` ("onFileSystem:docs").
  async activateByEvent(event) {
    for (const record of this.extensions.values()) {
      const events = record.request.localization?.packageJson?.activationEvents;
      if (Array.isArray(events) && events.includes(event))
        await commandLog.run(record.id, () => this.activatePackage(record)).catch(() => {});
    }
  }

  async run(request) {
    const job = { id: request.id, started: Date.now(), extensionId: request.extension, edits: new Map(), transactions: [] };
    this.current = job;
    if (request.editor) job.editor = this.jobEditor(request.editor, job);
    let error = null;
    try {
      const record = this.extensions.get(request.extension);
      if (!record) throw new Error(`Extension is not enabled in this host: ${request.extension}`);
      await this.activatePackage(record);
      const args = Object.hasOwn(request, "args") ? desktopCommandArguments([request.args]) : [];
      await this.api.commands.executeCommand(request.command, ...args);
    } catch (thrown) {
      error = errorDetails(thrown);
    } finally {
      await Promise.allSettled(job.transactions);
      this.current = undefined;
      this.send({ type: "done", id: request.id, error });
      this.keepStartCode();
    }
  }

  // ---- window events and requests

  windowEvent(event) { this.send({ type: "window", event: stripUndefined(event) }); }

  windowRequest(event) {
    const id = ++this.nextWindowRequest;
    return new Promise((resolve, reject) => {
      this.windowRequests.set(id, { resolve, reject });
      try {
        this.windowEvent({ ...event, id });
      } catch (error) {
        this.windowRequests.delete(id);
        reject(error);
      }
    });
  }

  receiveWindow(event) {
    switch (event.kind) {
      case "environment": this.updateEnvironment(event.values ?? {}); break;
      case "folders": this.folders.receive(event); break;
      case "grantTrust":
        if (event.root !== this.workspaceDirectory) break;
        if (this.configuration.isTrusted !== true) {
          this.configuration = { ...this.configuration, isTrusted: true };
          this.trustGranted.fire();
        }
        break;
      case "remoteCommands":
        this.remoteCommands = new Set(event.names ?? []);
        this.languageModels.remoteCommandsChanged();
        break;
      case "windowState": this.mirror.updateWindowState(event); break;
      case "registry": this.updateRegistry(event.entries, event.retiring); break;
      case "uriCallback": this.uriHandlers.deliverCallback(String(event.extension ?? ""), String(event.uri ?? ""), true); break;
      case "webview": this.webviews.receive(event); break;
      case "custom": this.customEditors.receive(event); break;
      case "editors": this.mirror.updateEditors(event.panes, event.active); break;
      case "invokeCommand": this.invokeRemote(event); break;
      case "statusClick": this.statusItems.receiveClick(event); break;
      case "fileDecorationPaths": this.fileDecorations.receivePaths(event); break;
      case "review": this.comments.reviewAction(event); break;
      case "diagnostics": this.diagnostics.accept(event); break;
      case "transfer": this.transfers.receiveTransfer(event); break;
      case "timeline": this.timelines.receiveHistory(event); break;
      case "terminals": this.terminals.update(event); break;
      case "terminalProvider": this.terminalProviderEvent(event); break;
      case "documentResponse": {
        const pending = this.windowRequests.get(event.id);
        if (!pending) break;
        this.windowRequests.delete(event.id);
        if (typeof event.error === "string" && event.error) pending.reject(new Error(event.error));
        else pending.resolve(event.value);
        break;
      }
      case "commandResponse": {
        const pending = this.windowRequests.get(event.id);
        if (!pending) break;
        this.windowRequests.delete(event.id);
        if (event.error) pending.reject(new Error(event.error));
        else if (event.missing === true) pending.resolve(missingCommand);
        else {
          try {
            pending.resolve(unpack(event.value));
          } catch (error) {
            pending.reject(error);
          }
        }
        break;
      }
      default:
        break;
    }
  }

  async invokeRemote(event) {
    try {
      const result = await this.executeLocalCommand(event.command, unpack(event.args) ?? []);
      this.windowEvent({ kind: "result", id: event.id, value: pack(result) });
    } catch (error) {
      this.windowEvent({ kind: "result", id: event.id, error: error?.message ?? String(error) });
    }
  }

  // ---- commands

  publishCatalog() {
    if (this.catalogQueued) return;
    this.catalogQueued = true;
    queueMicrotask(() => {
      this.catalogQueued = false;
      const commands = [...new Set([...this.registered.keys(), ...this.contributed.keys(), ...this.customEditors.commandIds(),
        ...Object.keys(fallbackCommands).filter((id) => this.offersGitCommand(id))])];
      this.windowEvent({
        kind: "catalog",
        catalog: {
          extensions: [...this.extensions.keys()], commands, documents: [], root: this.workspaceDirectory,
          language: false, trusted: this.configuration.isTrusted === true,
        },
      });
    });
  }

  registerCommand(id, callback, thisArg) {
    const owner = this.currentExtension();
    if (!owner || this.registered.has(id) || typeof callback !== "function") throw new Error(`Cannot register command ${id}`);
    const entry = { owner, callback: callback.bind(thisArg) };
    this.registered.set(id, entry);
    this.publishCatalog();
    return new Disposable(() => {
      if (this.registered.get(id) !== entry) return;
      this.registered.delete(id);
      this.publishCatalog();
    });
  }

  routeCommand(id, args, uri) {
    const event = { kind: "route", command: id, args: pack(args), uri: uri?.toString() };
    if (uri?.scheme === "file") event.path = uri.fsPath;
    return this.windowRequest(event);
  }

  async executeCommand(id, args) {
    if (id === "ostrel.workspace.editSessionIdentity") return this.uriHandlers.requestIdentity(...args);
    if (this.offersGitCommand(id)) return this.runGitCommand(id, args);
    if (id.startsWith("ostrel.chat.") && !this.registered.has(id)) return this.languageModels.openConversation(id.slice("ostrel.chat.".length));
    if (id.startsWith("ostrel.mcp.") && !this.registered.has(id)) return this.languageModels.inspectMcp(id.slice("ostrel.mcp.".length));
    const builtIn = builtInCommand(id, this.builtIns);
    if (builtIn) return builtIn(args);
    if (id === HOVER_COMMAND && !this.registered.has(id)) return this.hoverResults(args);
    if (this.remoteCommands.has(id) && !this.registered.has(id)) {
      const uri = args.find((arg) => arg instanceof Uri) ?? args.find((arg) => arg?.uri instanceof Uri)?.uri
        ?? this.current?.editor?.document.uri;
      const answer = await this.routeCommand(id, args, uri);
      if (answer !== missingCommand) return answer;
    }
    return this.executeLocalCommand(id, args);
  }

  // The hover command: the language hosts' hovers of the document (routed when one offers
  // it), then the hovers registered here.
  async hoverResults(args) {
    const [first, position] = args;
    const uri = first instanceof Uri ? first : this.current?.editor?.document.uri;
    let result = [];
    if (this.remoteCommands.has(HOVER_COMMAND)) {
      const answer = await this.routeCommand(HOVER_COMMAND, args, uri);
      if (answer !== missingCommand && Array.isArray(answer)) result = answer;
    }
    if (!uri || !(position instanceof Position)) return result;
    return [...result, ...await this.uriHandlers.commandHoverResults(uri, position)];
  }

  // The Git stand-ins answer their commands only while no installed package, extension or
  // remote command does.
  offersGitCommand(id) {
    return this.gitFallback.offers(id, {
      installed: (owner) => this.extensions.has(owner) || this.registry?.has(owner) === true,
      registered: (command) => this.registered.has(command) || this.contributed.has(command),
      remote: (command) => this.remoteCommands.has(command),
    });
  }

  // The active editor's first comparison once it matches the editor's text: a stale one is
  // waited for until the window sends a current one, the editor goes, or 5 s pass.
  currentDiffInformation(activeEditor) {
    const editor = activeEditor();
    const current = () => {
      const information = editor?.diffInformation?.[0];
      return information && !information.isStale && information.documentVersion === editor.document.version ? information : undefined;
    };
    if (!editor || !editor.diffInformation?.length || current()) return Promise.resolve(current());
    return new Promise((resolve) => {
      const subscriptions = [];
      const finish = (value) => {
        clearTimeout(timer);
        for (const subscription of subscriptions) subscription.dispose();
        resolve(value);
      };
      const check = () => {
        if (activeEditor() !== editor) finish(undefined);
        else if (current()) finish(current());
      };
      const timer = setTimeout(() => finish(undefined), 5000);
      subscriptions.push(this.mirror.emitters.diff.event(check), this.mirror.emitters.active.event(check));
    });
  }

  async runGitCommand(id, args) {
    const answer = await this.gitFallback.runCommand(id, args);
    return answer.forward ? this.executeCommand(answer.forward, args) : answer.value;
  }

  async executeLocalCommand(id, args) {
    if (this.offersGitCommand(id)) return this.runGitCommand(id, args);
    let entry = this.registered.get(id);
    if (!entry && this.contributed.has(id)) {
      await this.activatePackage(this.contributed.get(id));
      entry = this.registered.get(id);
    }
    if (!entry) throw new Error(`Unsupported command ${id}`);
    return commandLog.run(entry.owner, () => entry.callback(...args));
  }

  // ---- extensions

  // The extensions of every host of the window ({id, root, packageJSON}): a local package at
  // the same root and version is reported as itself, any other as an extension of another host.
  updateRegistry(entries, retiring) {
    const list = Array.isArray(entries) ? entries : [];
    const key = JSON.stringify(list);
    if (key === this.registryKey) return;
    const notify = this.registry !== undefined || retiring === true;
    this.registryKey = key;
    const registry = new Map();
    for (const entry of list) {
      const id = String(entry?.id ?? "").toLowerCase();
      if (!id) continue;
      const local = this.extensions.get(id);
      if (local && local.request.root === entry.root && local.metadata.packageJSON?.version === entry.packageJSON?.version) {
        registry.set(id, local.metadata);
        continue;
      }
      const packageJSON = entry.packageJSON ?? {};
      registry.set(id, {
        id,
        packageJSON,
        extensionPath: entry.root,
        extensionUri: Uri.file(String(entry.root ?? "")),
        extensionKind: 2,
        isActive: false,
        exports: undefined,
        activate: async () => {
          if (packageJSON.main) throw new Error(`${id} is outside this extension host`);
        },
      });
    }
    this.registry = registry;
    if (notify) this.registryChanged.fire();
  }

  extensionMetadata(id) {
    const key = String(id).toLowerCase();
    const found = this.registry ? this.registry.get(key) : this.extensions.get(key)?.metadata;
    return found ?? this.gitFallback.extension(key);
  }

  installPackages(packages) {
    for (const request of packages) {
      const root = request.root;
      // The interface module's name follows from the folder's: one URL encoding per package.
      const rootUrl = pathToFileURL(root + sep).href;
      const record = {
        id: request.extension,
        request,
        active: false,
        exports: undefined,
        waiting: new Set(),
        apiUrl: `${rootUrl}.ostrel-vscode-api.cjs`,
        rootUrl,
      };
      const packageJSON = request.localization?.packageJson ?? {};
      record.metadata = {
        id: record.id,
        packageJSON,
        extensionPath: root,
        extensionUri: Uri.file(root),
        extensionKind: 2,
        get isActive() { return record.active; },
        get exports() { return record.exports; },
        activate: () => this.activatePackage(record, this.extensions.get(this.currentExtension())),
      };
      this.extensions.set(record.id, record);
      this.apiModules.define(record.apiUrl, () => this.extensionApi(record));
      const names = [
        ...(packageJSON.contributes?.commands ?? []).map((command) => command?.command),
        ...(packageJSON.activationEvents ?? []).filter((event) => typeof event === "string" && event.startsWith("onCommand:"))
          .map((event) => event.slice("onCommand:".length)),
      ];
      for (const name of names) if (typeof name === "string" && !this.contributed.has(name)) this.contributed.set(name, record);
    }
    installModuleHooks(this);
  }

  // The `vscode` module of one extension.
  extensionApi(record) {
    return extensionApi(this, this.api, record.id, bundleInside(record.request.root, record.request.localization?.bundle));
  }

  activatePackage(record, caller) {
    if (record.active) return Promise.resolve(record.exports);
    if (caller?.activating) {
      const waitsFor = (from, target, seen = new Set()) => {
        if (from === target) return true;
        if (seen.has(from)) return false;
        seen.add(from);
        return [...from.waiting].some((next) => waitsFor(next, target, seen));
      };
      if (waitsFor(record, caller)) return Promise.reject(new Error(`Circular extension activation: ${caller.id} → ${record.id}`));
    }
    if (caller?.activating) caller.waiting.add(record);
    if (!record.activating) {
      record.activating = new Promise((resolve) => setImmediate(resolve))
        .then(() => commandLog.run(record.id, () => this.activateRecord(record)))
        .finally(() => { record.activating = undefined; });
    }
    return record.activating.finally(() => caller?.waiting.delete(record));
  }

  async activateRecord(record) {
    const packageJSON = record.request.localization?.packageJson ?? {};
    // Extensions read the theme and focus as they start: a window that says nothing within
    // 500 ms leaves them with the defaults.
    if (this.mirror.themeName === undefined) {
      let timer;
      await Promise.race([this.mirror.initialWindow, new Promise((resolve) => { timer = setTimeout(resolve, 500); })]);
      clearTimeout(timer);
    }
    for (const written of packageJSON.extensionDependencies ?? []) {
      const key = String(written).toLowerCase();
      const dependency = this.extensions.get(key);
      if (dependency) {
        await this.activatePackage(dependency, record);
        continue;
      }
      const fallback = this.gitFallback.extension(key);
      if (!fallback) throw new Error(`${record.id} requires an enabled extension in this host: ${written}`);
      await fallback.activate();
    }
    try {
      const { exports, deactivate, context } = await this.loadExtension(record);
      record.exports = exports;
      record.deactivate = deactivate;
      record.customContext = context;
      record.active = true;
      return exports;
    } catch (error) {
      for (const [id, entry] of [...this.registered]) if (entry.owner === record.id) this.registered.delete(id);
      this.uriHandlers.forget(record.id);
      this.fileDecorations.disposeOwner(record.id);
      this.webviews.forgetSerializers(record.id);
      for (const [scheme, entry] of [...this.mirror.contentProviders]) if (entry.owner === record.id) this.mirror.contentProviders.delete(scheme);
      this.publishCatalog();
      throw error;
    }
  }

  async loadExtension(record) {
    const root = realpathSync(record.request.root);
    const entry = extensionEntry(root, record.request.main);
    const namespace = await loadEntry(entry);
    const extension = typeof namespace.default?.activate === "function" ? namespace.default : namespace;
    await openMementos(this.configuration.stateDatabase);
    const base = join(dirname(this.configuration.stateDatabase), "vscode-storage");
    const context = extensionStorageContext(this.configuration.stateDatabase, base, record.id, () => this.workspaceDirectory);
    Object.assign(context, {
      secrets: secretStorage(record.id, (event) => this.windowRequest(event)),
      environmentVariableCollection: this.terminals.environment(record.id),
      extension: record.metadata,
      subscriptions: [],
      extensionPath: root,
      extensionUri: Uri.file(root),
      asAbsolutePath: (path) => join(root, path),
    });
    record.context = context;
    if (typeof extension.activate === "function") {
      try {
        record.exports = await extension.activate(context);
      } catch (error) {
        await disposeSubscriptions(context.subscriptions);
        throw error;
      }
    }
    Module.flushCompileCache?.();
    this.keepStartCode();
    return {
      exports: record.exports,
      context,
      deactivate: async () => {
        try {
          await extension.deactivate?.();
        } finally {
          await disposeSubscriptions(context.subscriptions);
        }
      },
    };
  }

  // ---- configuration and workspace

  layers() {
    // The same empty object each time: change detection compares layers by identity.
    return { defaults: this.configuration.configuration ?? noValues, user: this.configuration.overrides ?? noValues, workspace: this.workspaceValues };
  }

  fireConfigurationChange(before) {
    const event = configurationChange(before, this.layers(), this.configuration.restrictedConfigurations ?? []);
    if (event) this.configurationChanged.fire(event);
  }

  setWorkspace(directory, values) {
    const before = this.layers();
    const moved = directory !== this.workspaceDirectory;
    this.folders.diff(() => {
      if (moved) this.folders.reset();
      this.workspaceDirectory = directory;
    });
    if (moved) this.fileDecorations.passAll();
    this.publishCatalog();
    this.workspaceValues = values;
    this.fireConfigurationChange(before);
  }

  workspaceFolders() { return this.folders.list(); }

  getConfiguration(section, scope) {
    const uri = scope?.uri ?? (scope instanceof Uri ? scope : undefined);
    const document = this.current?.editor?.document;
    const language = scope?.languageId ?? (uri && document && uri.toString() === document.uri.toString() ? document.languageId : undefined);
    const directory = this.workspaceDirectory;
    return configurationFor(this.layers(), {
      section, language, restricted: this.configuration.restrictedConfigurations ?? [],
      update: (key, value, target, lang) => this.updateConfiguration(directory, key, value, target, lang),
    });
  }

  updateConfiguration(directory, key, value, target, language) {
    const user = target === true || target === 1;
    if (!user && ![undefined, null, false, 2, 3].includes(target))
      return Promise.reject(new Error("Ostrel supports workspace-scoped configuration updates"));
    if (!user && !directory) return Promise.reject(new Error("No local workspace folder"));
    const restricted = this.configuration.restrictedConfigurations ?? [];
    if (user && this.configuration.isTrusted !== true
      && restricted.some((r) => r === key || key.startsWith(`${r}.`) || r.startsWith(`${key}.`)))
      return Promise.reject(new Error("This setting requires a trusted workspace"));
    const update = value === undefined ? { key, remove: true } : { key, value, remove: false };
    if (language) update.language = language;
    const id = ++this.nextEdit;
    return new Promise((resolve, reject) => {
      this.configurationReplies.set(id, (result) => {
        if (result?.error) return reject(new Error(result.error));
        if (!user && directory === this.workspaceDirectory && result?.values) this.setWorkspace(directory, result.values);
        resolve();
      });
      this.send(user ? { type: "update_user_configuration", id, update, directory: directory ?? null }
        : { type: "update_configuration", id, directory, update });
    });
  }

  // ---- the running command's editor

  // The window's answer to an edit of the run's editor. The mirrored document of the same file
  // takes it too: it is the one the extension holds when that editor is the window's active one,
  // and the window's own update of it may come only after the extension read it.
  takeEditAnswer(document, answer) {
    document.setText(answer.text);
    document.version = answer.version;
    const mirrored = this.mirror.documents.get(document.uri.toString());
    if (mirrored && mirrored !== document) this.mirror.documentFromSnapshot(answer, mirrored);
  }

  jobEditor(snapshot, job) {
    const host = this;
    const document = new TextDocument({ uri: Uri.file(snapshot.fileName), languageId: snapshot.languageId, version: snapshot.version, text: snapshot.text });
    const editor = {
      document,
      selection: new Selection(new Position(snapshot.anchor.line, snapshot.anchor.character), new Position(snapshot.active.line, snapshot.active.character)),
      get selections() { return [this.selection]; },
      options: { tabSize: 4, insertSpaces: true },
      viewColumn: 1,
      async edit(callback) {
        const edits = collectEdits(document, callback);
        if (!edits.length) return true;
        const serial = ++host.nextEdit;
        const settled = new Promise((resolve) => {
          job.edits.set(serial, (answer) => {
            if (!answer) return resolve(false);
            host.takeEditAnswer(document, answer);
            editor.selection = new Selection(new Position(answer.anchor.line, answer.anchor.character), new Position(answer.active.line, answer.active.character));
            resolve(true);
          });
        });
        job.transactions.push(settled);
        host.send({ type: "edit", id: job.id, serial, version: document.version, edits });
        return settled;
      },
      revealRange() {},
      setDecorations(type, entries) { host.setDecorations(type, document, entries); },
      show() {},
      hide() {},
    };
    return editor;
  }

  // ---- text decorations

  createDecorationType(options) {
    const host = this;
    const key = `ostrel-decoration-${++this.nextDecorationType}`;
    const type = {
      key,
      dispose() {
        if (!host.decorationTypes.delete(key)) return;
        host.windowEvent({ kind: "decorations", key });
      },
    };
    this.decorationTypes.set(key, { type, style: options && typeof options === "object" ? JSON.parse(JSON.stringify(options)) : {} });
    return type;
  }

  // Ranges (or decoration options with a range and a hover message) of one type in one
  // document; a disposed or unknown type sends nothing.
  setDecorations(type, document, entries) {
    const live = this.decorationTypes.get(type?.key);
    if (!live || live.type !== type) return;
    const point = (p) => ({ line: p.line, character: p.character });
    const hover = (message) => {
      const list = Array.isArray(message) ? message : message === undefined ? [] : [message];
      const texts = list.map((m) => (typeof m === "string" ? m : typeof m?.value === "string" ? m.value : "")).filter((t) => t);
      return texts.length ? texts.join("\n\n") : undefined;
    };
    const ranges = [];
    for (const entry of Array.isArray(entries) ? entries : []) {
      const range = entry instanceof Range ? entry : entry?.range;
      if (!(range instanceof Range)) continue;
      ranges.push(stripUndefined({ start: point(range.start), end: point(range.end), hover: entry instanceof Range ? undefined : hover(entry.hoverMessage) }));
    }
    this.windowEvent({ kind: "decorations", key: type.key, uri: document.uri.toString(), data: { style: live.style, ranges, version: document.version } });
  }

  // ---- messages and progress

  showMessage(severity, message, items) {
    let detail;
    if (items.length && typeof items[0] !== "string" && !(items[0] && typeof items[0].title === "string")) {
      const options = items.shift();
      if (typeof options?.detail === "string") detail = options.detail;
    }
    if (typeof message !== "string") return Promise.reject(new TypeError("Expected a notification message"));
    const actions = [];
    for (const item of items) {
      if (typeof item === "string") actions.push(item);
      else if (item && typeof item.title === "string") actions.push(item.title);
      else return Promise.reject(new TypeError("Expected a notification action title"));
    }
    const id = ++this.nextMessage;
    const request = {
      id, command: messageContext.getStore()?.command, activating: false, severity,
      extension: this.currentExtension() ?? "VS Code extension", message, detail, actions,
    };
    return new Promise((resolve) => {
      this.messageReplies.set(id, (choice) => resolve(Number.isInteger(choice) ? items[choice] : undefined));
      this.send({ type: "show_message", request: stripUndefined(request) });
    });
  }

  withProgress(options, task) { return runProgress(this, options, task); }

  // Progress requests go out as "progress" lines; the window's "cancel_progress" finds the task.
  sendProgress(request) { this.send({ type: "progress", request: stripUndefined(request) }); }

  progressContext() { return { command: messageContext.getStore()?.command, activating: false }; }

  bindProgress(fn) { return AsyncLocalStorage.bind(fn); }

  // ---- what the shared interface object calls (api_module.mjs)

  runAs(owner, fn) { return owner ? commandLog.run(owner, fn) : fn(); }

  localization(owner) { return this.extensions.get(owner)?.request.localization; }

  isTrusted() { return this.configuration.isTrusted === true; }

  commandIds(filter) {
    const ids = [...new Set([...this.contributed.keys(), ...this.registered.keys(), ...this.remoteCommands,
      ...Object.keys(fallbackCommands).filter((id) => this.offersGitCommand(id)),
      ...BUILT_IN_IDS])];
    return filter ? ids.filter((id) => !id.startsWith("_")) : ids;
  }

  async diffInformation(activeEditor) {
    const information = await this.currentDiffInformation(activeEditor);
    return information ? legacyChanges(information.changes) : undefined;
  }

  // A command host serves hovers of commands and the paste and drop providers; the other
  // language features are answered by language hosts only, so a client that registers them at
  // activation here (activated without a language event) keeps registrations that nothing asks.
  registerProvider(kind, selector, provider, metadata) {
    if (kind === "Hover") return this.uriHandlers.registerCommandHover(selector, provider);
    if (kind === "DocumentPasteEdit") return this.transfers.register("paste", selector, provider, metadata);
    if (kind === "DocumentDropEdit") return this.transfers.register("drop", selector, provider, metadata);
    return new Disposable(() => {});
  }

  setLanguageConfiguration(language, configuration) { return this.comments.setLanguageConfiguration(language, configuration); }

  extensionList() {
    const ids = this.registry ? [...this.registry.keys()] : [...this.extensions.keys()];
    return [...ids, "vscode.git", "vscode.git-base"].map((id) => this.extensionMetadata(id)).filter(Boolean);
  }

  onWillSaveTextDocument(listener, receiver, subscriptions) { return this.saveParticipants.onWillSave(listener, receiver, subscriptions); }

  // The window's editors as this host mirrors them, and the running command's editor.
  editorService() {
    const host = this;
    const mirror = this.mirror;
    return {
      // The command run's editor while it shows another document than the window's active
      // editor (or none is known), else the mirrored active editor.
      get active() {
        const run = host.current?.editor;
        const active = mirror.liveEditors?.active;
        if (run && (!active || active.document.uri.toString() !== run.document.uri.toString())) return run;
        return active;
      },
      get visible() {
        const visible = mirror.liveEditors?.visible;
        if (visible?.length) return [...visible];
        return host.current?.editor ? [host.current.editor] : [];
      },
      get tabGroups() { return mirror.tabGroups; },
      show: (target, options, preserveFocus) => mirror.showTextDocument(target, options, preserveFocus),
      events: mirror.emitters,
      get state() { return mirror.state; },
      windowChanges: mirror.windowChanges,
      get theme() { return mirror.theme; },
      themeChanges: mirror.themeChanges,
    };
  }

  documentService() {
    const host = this;
    const mirror = this.mirror;
    return {
      all: () => mirror.textDocuments(host.current?.editor?.document),
      open: (value, options) => mirror.openTextDocument(value, options),
      opened: mirror.documentOpened,
      closed: mirror.documentClosed,
      changed: mirror.documentChanged,
      saved: mirror.documentSaved,
      save: (uri, as) => mirror.save(uri, as),
      saveAll: (includeUntitled) => mirror.saveAll(includeUntitled),
      registerContentProvider: (scheme, provider) => {
        if (mirror.contentProviders.has(scheme)) throw new Error(`Content provider already registered for ${scheme}`);
        const entry = { owner: host.currentExtension(), provider };
        mirror.contentProviders.set(scheme, entry);
        return new Disposable(() => { if (mirror.contentProviders.get(scheme) === entry) mirror.contentProviders.delete(scheme); });
      },
      getLanguages: () => mirror.getLanguages(),
      setLanguage: (document, language) => mirror.setTextDocumentLanguage(document, language),
    };
  }

  buildApi() {
    this.editors = this.editorService();
    this.documents = this.documentService();
    this.files = {
      fs: this.workspaceFs.api,
      findFiles: (include, exclude, maxResults, token) => this.workspaceFs.findFiles(include, exclude, maxResults, token),
      createFileSystemWatcher: (pattern, ignoreCreate, ignoreChange, ignoreDelete) =>
        this.workspaceFs.createFileSystemWatcher(pattern, ignoreCreate, ignoreChange, ignoreDelete),
      registerFileSystemProvider: (scheme, provider, options) => this.fileSystems.register(scheme, provider, options),
    };
    // The window tells file operations to language hosts only ("ostrel/prepareRename" and the
    // rest): here the events exist for the extensions that subscribe and never fire.
    this.fileEvents = {
      willCreate: new EventEmitter(), willDelete: new EventEmitter(), willRename: new EventEmitter(),
      didCreate: new EventEmitter(), didDelete: new EventEmitter(), didRename: new EventEmitter(),
    };
    this.models = this.languageModels;
    return buildVscodeApi(this);
  }
}

async function disposeSubscriptions(list) {
  for (const item of [...list].reverse()) {
    try {
      await item?.dispose?.();
    } catch (error) {
      console.error(error);
    }
  }
}

// Values left undefined are left out of the JSON.
function stripUndefined(object) {
  const out = {};
  for (const [key, value] of Object.entries(object)) if (value !== undefined) out[key] = value;
  return out;
}

export function desktopCommandArguments(args) {
  if (args.length === 1 && args[0] && typeof args[0] === "object" && typeof args[0].$ostrelMenuUri === "string") {
    const uri = Uri.parse(args[0].$ostrelMenuUri);
    if (Array.isArray(args[0].selection)) return [uri, args[0].selection.map((text) => Uri.parse(text))];
    return [uri];
  }
  return args;
}

// The interface objects of the extensions' `vscode` modules by module URL, each built when its
// module first loads: a start with many installed extensions builds only those it activates.
class ApiModules extends Map {
  #pending = new Map();

  define(url, build) {
    this.delete(url);
    this.#pending.set(url, build);
  }

  has(url) { return super.has(url) || this.#pending.has(url); }

  get(url) {
    const build = this.#pending.get(url);
    if (build) {
      this.#pending.delete(url);
      this.set(url, build());
    }
    return super.get(url);
  }
}

// An import or export declaration where a statement may start: Node runs a .js file that has
// one as an ES module even in a CommonJS package. Words in comments or strings may match too.
const moduleSyntax = /(?:^|[\s;})/])(?:import\b\s*[\w${*"']|export\b\s*[\w${*])/;

// Whether Node runs `entry` as CommonJS: a .cjs file, or a .js file outside packages of type
// "module" that has nothing that may be an import or export declaration. Anything in doubt is
// imported, which runs either kind.
function isCommonJs(entry) {
  if (entry.endsWith(".cjs")) return true;
  if (!entry.endsWith(".js")) return false;
  try {
    return packageTypeOf(entry) !== "module" && !moduleSyntax.test(readFileSync(entry, "utf8"));
  } catch {
    return false;
  }
}

// The "type" of the package.json nearest to `file`, found as Node finds it: up from the file's
// folder, not past a node_modules folder. Walked here rather than by Module.findPackageJSON,
// which would load Node's ES module resolver at the start of every CommonJS extension.
function packageTypeOf(file) {
  for (let folder = dirname(file); basename(folder) !== "node_modules";) {
    let text;
    try {
      text = readFileSync(join(folder, "package.json"), "utf8");
    } catch (error) {
      if (error?.code !== "ENOENT" && error?.code !== "ENOTDIR") throw error;
    }
    if (text !== undefined) return JSON.parse(text)?.type;
    const up = dirname(folder);
    if (up === folder) return undefined;
    folder = up;
  }
  return undefined;
}

// An extension's entry module. A CommonJS entry is required, as an import would load it, but
// without Node first scanning its source for the names it exports; the namespace is what the
// import gives, the module's exports as its default. Anything else is imported.
async function loadEntry(entry) {
  if (isCommonJs(entry)) return { default: Module.createRequire(entry)(entry) };
  return import(pathToFileURL(entry).href);
}

// The `vscode` module hook: every extension's own module, generated from its interface object.
let hookedHost = null;
const apiTableKey = Symbol.for("ostrel.vscode.api");

function installModuleHooks(host) {
  globalThis[apiTableKey] = host.apiModules;
  if (hookedHost) {
    hookedHost = host;
    return;
  }
  hookedHost = host;
  registerHooks({
    resolve(specifier, context, nextResolve) {
      if (specifier !== "vscode") return nextResolve(specifier, context);
      const current = hookedHost;
      const parent = context.parentURL ?? "";
      let owner = [...current.extensions.values()].find((record) => parent.startsWith(record.rootUrl));
      owner ??= current.extensions.get(current.currentExtension());
      if (!owner) return nextResolve(specifier, context);
      return { url: owner.apiUrl, format: "commonjs", shortCircuit: true };
    },
    load(url, context, nextLoad) {
      const table = globalThis[apiTableKey];
      if (!table?.has(url)) return nextLoad(url, context);
      const lookup = `globalThis[Symbol.for("ostrel.vscode.api")].get(${JSON.stringify(url)})`;
      // A require takes the interface object as it is, with one line to compile; an import
      // finds the names it may import in the source, one line each.
      const required = context.conditions?.includes("require") && !context.conditions.includes("import");
      if (required) return { format: "commonjs", source: `module.exports = ${lookup};`, shortCircuit: true };
      const lines = [`const api = ${lookup};`];
      for (const key of Object.keys(table.get(url))) lines.push(`exports[${JSON.stringify(key)}] = api[${JSON.stringify(key)}];`);
      return { format: "commonjs", source: lines.join("\n"), shortCircuit: true };
    },
  });
}

// Process entry of the command host.
export function runCommandHost(identity, keepCode) {
  let realError;
  const protocol = pipeWriter(1, () => process.stdout);
  let host;
  const send = (message) => protocol.write(`${JSON.stringify(message)}\n`);
  const errorWriter = (chunk, encoding, callback) => {
    const extension = commandLog.getStore();
    if (!extension) {
      if (!realError) void process.stderr; // made now, which sets realError
      return realError(chunk, encoding, callback);
    }
    const text = typeof chunk === "string" ? chunk : Buffer.from(chunk).toString(typeof encoding === "string" ? encoding : "utf8");
    const done = typeof encoding === "function" ? encoding : callback;
    if (typeof done === "function") queueMicrotask(done);
    return send({ type: "log", extension, message: truncateBytes(text, 8192) });
  };
  onStreamMade("stderr", (stream) => {
    realError = stream.write.bind(stream);
    stream.write = errorWriter;
  });
  onStreamMade("stdout", (stream) => {
    protocol.handOver(stream.write.bind(stream));
    stream.write = errorWriter;
  });
  // node:sqlite announces itself as experimental on first use; the mementos are ours to use.
  const emitWarning = process.emitWarning.bind(process);
  process.emitWarning = (warning, ...rest) => {
    const type = typeof rest[0] === "string" ? rest[0] : rest[0]?.type;
    if (type === "ExperimentalWarning" && String(warning).includes("SQLite")) return;
    emitWarning(warning, ...rest);
  };
  process.on("unhandledRejection", (reason) => process.stderr.write(`Unhandled extension rejection: ${reason?.stack ?? reason}\n`));
  host = new CommandHost({ send, identity, keepCode });
  readLines((line) => host.receive(JSON.parse(line)));
  return host;
}

// Each line of standard input (UTF-8, ended by a line feed, a carriage return before it
// dropped; a last line without one when the input ends) to `receive`. Split here rather than by
// the readline module, which would cost its loading at every start.
function readLines(receive) {
  let pending = [];
  const deliver = (parts) => {
    let line = parts.length === 1 ? parts[0] : Buffer.concat(parts);
    if (line.at(-1) === 13) line = line.subarray(0, -1);
    receive(line.toString("utf8"));
  };
  readPipe(0, {
    chunk: (chunk) => {
      let start = 0;
      for (let feed = chunk.indexOf(10); feed >= 0; feed = chunk.indexOf(10, start)) {
        const parts = [...pending, chunk.subarray(start, feed)];
        pending = [];
        start = feed + 1;
        deliver(parts);
      }
      if (start < chunk.length) pending.push(chunk.subarray(start));
    },
    end: () => {
      if (pending.length) deliver(pending);
      pending = [];
    },
    stream: () => process.stdin,
  });
}
