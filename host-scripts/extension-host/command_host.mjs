// The command host: extensions whose code serves commands run here, one JSON object per line
// on the standard streams. Each extension gets its own `vscode` module (through Node's module
// hooks, so CommonJS `require("vscode")` and ES imports both work), and every call into
// extension code runs under its identity, which attributes its output, its registrations and
// its messages.
import { AsyncLocalStorage } from "node:async_hooks";
import { realpathSync } from "node:fs";
import Module, { createRequire, registerHooks } from "node:module";
import { dirname, join, relative, isAbsolute, sep } from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";
import * as values from "./values.mjs";
import { pack, unpack, missingCommand } from "./codec.mjs";
import { TextDocument } from "./text_document.mjs";
import { WindowMirror, collectEdits, legacyChanges } from "./window_mirror.mjs";
import { UriHandlers, EditSessionIdentityMatch } from "./uri_handlers.mjs";
import { walkthroughPick } from "./walkthroughs.mjs";
import { windowServices } from "./window_services.mjs";
import { FileSystemProviders } from "./file_system_providers.mjs";
import { WorkspaceFileSystem, FileSystemError, localFileSystem, settleFileSystemReply } from "./workspace_fs.mjs";
import {
  QuickInputs, QuickInputButtons, InputBoxValidationSeverity, QuickInputButtonLocation, ThemeIcon, showInputBox, showQuickPick,
} from "./quick_input.mjs";
import { configurationFor, configurationChange } from "./configuration.mjs";
import { extensionStorageContext, openMementos } from "./mementos.mjs";
import { StatusItems, StatusBarAlignment, LanguageStatusSeverity } from "./status_items.mjs";
import { TreeViews, TreeItem, TreeItemCollapsibleState, TreeItemCheckboxState } from "./tree_views.mjs";
import { FileDecorationProviders, FileDecoration } from "./file_decorations.mjs";
import { Comments, CommentMode, CommentThreadCollapsibleState, CommentThreadState } from "./comments.mjs";
import { Timelines, TimelineItem, TimelineTriggerKind } from "./timelines.mjs";
import { SourceControls } from "./source_control.mjs";
import { Diagnostics } from "./vscode_api.mjs";
import {
  Transfers, DataTransfer, DataTransferItem, DocumentDropOrPasteEditKind, DocumentDropEdit, DocumentPasteEdit, DocumentPasteTriggerKind,
} from "./data_transfer.mjs";
import { WebviewPanels } from "./webviews.mjs";
import { CustomEditors, customCommandPrefix } from "./custom_editors.mjs";
import { GitFallback, fallbackCommands } from "./git_fallback.mjs";
import { WorkspaceFolders } from "./workspace_folders.mjs";
import { LanguageModels, modelClasses } from "./language_models.mjs";
import { installRunMembers } from "./run_members.mjs";
import { secretStorage } from "./secrets.mjs";

export const compatibilityVersion = "1.105.0";

const { Uri, Disposable, EventEmitter, Position, Range, Selection, CancellationTokenSource } = values;

const enumValues = (entries) => {
  const out = {};
  for (const [name, number] of Object.entries(entries)) {
    out[name] = number;
    out[number] = name;
  }
  return Object.freeze(out);
};

const noValues = Object.freeze({});

export const LogLevel = enumValues({ Off: 0, Trace: 1, Debug: 2, Info: 3, Warning: 4, Error: 5 });
const levelNames = ["off", "trace", "debug", "info", "warning", "error"];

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
  const text = bundle && Object.hasOwn(bundle, key) ? bundle[key] : options.message;
  const args = options.args ?? {};
  return String(text).replace(/\{([^}]+)\}/g, (whole, name) => (Object.hasOwn(args, name) ? String(args[name]) : whole));
}

export class CommandHost {
  constructor({ send, exit = (code) => process.exit(code), identity = {}, env = process.env } = {}) {
    this.send = send;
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
    this.apiModules = new Map();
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
      setting: (key, fallback) => this.getConfiguration().get(key, fallback),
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
    this.api = this.buildApi();
    installRunMembers(this);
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
    const index = levelNames.indexOf(values["ostrel.extensionLogLevel"]);
    const level = index < 0 ? LogLevel.Info : index;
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
    if (id === "workbench.action.openWalkthrough") return this.openWalkthrough(args[0]);
    if (id.startsWith("ostrel.chat.") && !this.registered.has(id)) return this.languageModels.openConversation(id.slice("ostrel.chat.".length));
    if (id.startsWith("ostrel.mcp.") && !this.registered.has(id)) return this.languageModels.inspectMcp(id.slice("ostrel.mcp.".length));
    if (id === "vscode.openWith" && args[1] === "default") return this.mirror.showTextDocument(args[0], args[2]);
    if (id === "vscode.openWith") {
      // "default" is the text editor, as in "workbench.editorAssociations".
      if (args[1] === "default") return this.mirror.showTextDocument(args[0], args[2]).then(() => undefined);
      return this.customEditors.open(String(args[1]), args[0], args[2]).then(() => undefined);
    }
    if (id.startsWith(customCommandPrefix) && !this.registered.has(id)) {
      const target = args[0] ?? {};
      return this.customEditors.open(id.slice(customCommandPrefix.length), Uri.file(String(target.path ?? "")), {
        viewColumn: target.column, preview: target.preview, oppositeSource: target.oppositeSource ?? undefined,
      });
    }
    if (id.startsWith("ostrel.view.")) {
      const focus = `${id.slice("ostrel.view.".length)}.focus`;
      if (this.registered.has(focus)) return this.executeLocalCommand(focus, []);
      const open = this.treeViews.opener(id.slice("ostrel.view.".length));
      if (open) return open();
      throw new Error("This view is unavailable in the current workspace.");
    }
    if (id === "vscode.diff") {
      const [original, modified, title, options] = args;
      await this.mirror.showTextDocument(original, { viewColumn: 1, preview: options?.preview !== false });
      await this.mirror.showTextDocument(modified, { viewColumn: 2, preview: options?.preview !== false });
      return this.windowRequest({ kind: "document", action: "compare", original: original.toString(), modified: modified.toString(), title: title ?? "Compare" });
    }
    if (id === "vscode.open") return this.mirror.showTextDocument(args[0], args[1]);
    if (id.startsWith("ostrel.task.")) return this.tasks.runPicker(id.slice("ostrel.task.".length));
    if (id === "setContext") {
      const [key, value] = args;
      if (typeof key !== "string" || !key) throw new TypeError("setContext expects a context key");
      this.send(value === undefined ? { type: "context", key } : { type: "context", key, value });
      return undefined;
    }
    if (this.remoteCommands.has(id) && !this.registered.has(id)) {
      const uri = args.find((arg) => arg instanceof Uri) ?? args.find((arg) => arg?.uri instanceof Uri)?.uri
        ?? this.current?.editor?.document.uri;
      const answer = await this.routeCommand(id, args, uri);
      if (answer !== missingCommand) return answer;
    }
    return this.executeLocalCommand(id, args);
  }

  async openWalkthrough(target) {
    const owner = commandLog.getStore();
    const pick = walkthroughPick(owner, this.extensions.get(owner)?.request.localization?.packageJson, target);
    const chosen = await showQuickPick(this.quickInputs, pick.items, { title: pick.title, placeHolder: pick.placeHolder, matchOnDetail: true });
    if (chosen?.command) await this.executeCommand(chosen.command, []);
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
      const record = {
        id: request.extension,
        request,
        active: false,
        exports: undefined,
        waiting: new Set(),
        apiUrl: pathToFileURL(join(root, ".ostrel-vscode-api.cjs")).href,
        rootUrl: pathToFileURL(root + sep).href,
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
      this.apiModules.set(record.apiUrl, this.extensionApi(record));
      const names = [
        ...(packageJSON.contributes?.commands ?? []).map((command) => command?.command),
        ...(packageJSON.activationEvents ?? []).filter((event) => typeof event === "string" && event.startsWith("onCommand:"))
          .map((event) => event.slice("onCommand:".length)),
      ];
      for (const name of names) if (typeof name === "string" && !this.contributed.has(name)) this.contributed.set(name, record);
    }
    installModuleHooks(this);
  }

  // The `vscode` module of one extension: the shared interface with the members that act under
  // its identity.
  extensionApi(record) {
    const api = this.api;
    const as = (fn) => (...args) => commandLog.run(record.id, () => fn(...args));
    const bundle = record.request.localization?.bundle;
    return {
      ...api,
      commands: withMembers(api.commands, {
        registerCommand: as(api.commands.registerCommand),
        registerTextEditorCommand: as(api.commands.registerTextEditorCommand),
        executeCommand: as(api.commands.executeCommand),
      }),
      window: withMembers(api.window, {
        createOutputChannel: as(api.window.createOutputChannel),
        withProgress: as(api.window.withProgress),
        showInformationMessage: as(api.window.showInformationMessage),
        showWarningMessage: as(api.window.showWarningMessage),
        showErrorMessage: as(api.window.showErrorMessage),
        showQuickPick: as(api.window.showQuickPick),
        showInputBox: as(api.window.showInputBox),
        createQuickPick: as(api.window.createQuickPick),
        createInputBox: as(api.window.createInputBox),
      }),
      l10n: {
        t: (...args) => translate(bundle?.messages, ...args),
        bundle: bundle?.messages,
        uri: bundle?.path ? Uri.file(bundle.path) : undefined,
      },
    };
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
      this.publishCatalog();
      throw error;
    }
  }

  async loadExtension(record) {
    const root = realpathSync(record.request.root);
    const require = createRequire(join(root, "package.json"));
    const entry = realpathSync(require.resolve(isAbsolute(record.request.main) ? record.request.main : join(root, record.request.main)));
    const inside = relative(root, entry);
    if (!inside || inside.startsWith("..") || isAbsolute(inside)) throw new Error("Extension entry point is outside its package");
    const namespace = await import(pathToFileURL(entry).href);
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
            document.setText(answer.text);
            document.version = answer.version;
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
    const key = `decoration-${++this.nextDecorationType}`;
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

  async withProgress(options, task) {
    const id = ++this.nextProgress;
    // Source-control progress shows on the extension's repository item, where it has one.
    const repository = options?.location === 1 ? this.sourceControls.progressTarget(this.currentExtension() ?? "") : undefined;
    if (repository) {
      const cancelled = new CancellationTokenSource();
      repository.report(id, options?.title ?? "");
      try {
        return await task({ report: (step) => { if (typeof step?.message === "string") repository.report(id, step.message); } }, cancelled.token);
      } finally {
        repository.end(id);
        cancelled.dispose();
      }
    }
    const source = new CancellationTokenSource();
    this.progressTasks.set(id, AsyncLocalStorage.bind(() => source.cancel()));
    const notification = options?.location === 15;
    this.send({
      type: "progress",
      request: stripUndefined({
        kind: "begin", id, title: options?.title ?? this.currentExtension() ?? "Extension task", notification,
        cancellable: notification && options?.cancellable === true, command: messageContext.getStore()?.command, activating: false,
      }),
    });
    let message = "";
    let percent;
    let ended = false;
    const progress = {
      report: (step) => {
        if (ended) return;
        if (typeof step?.message === "string") message = step.message;
        if (Number.isFinite(step?.increment)) percent = Math.min(100, Math.max(0, (percent ?? 0) + step.increment));
        this.send({ type: "progress", request: stripUndefined({ kind: "report", id, message, percent }) });
      },
    };
    try {
      return await task(progress, source.token);
    } finally {
      ended = true;
      this.progressTasks.delete(id);
      source.dispose();
      this.send({ type: "progress", request: { kind: "end", id } });
    }
  }

  createOutputChannel(name, options) {
    const handle = ++this.outputHandles;
    const owner = this.currentExtension() ?? "Extension";
    let disposed = false;
    const event = (action, fields = {}) => { if (!disposed) this.windowEvent({ kind: "output", handle, action, ...fields }); };
    event("create", { name, owner });
    const channel = {
      name,
      append: (text) => {
        if (disposed || !text) return;
        event("append", { text });
        commandLog.run(owner, () => process.stderr.write(`[${name}] ${String(text).trimEnd()}\n`));
      },
      appendLine: (text) => channel.append(`${text}\n`),
      replace: (text) => event("replace", { text }),
      clear: () => event("replace", { text: "" }),
      show: (a, b) => event("show", { preserveFocus: typeof a === "boolean" ? a : b ?? false }),
      hide: () => event("hide"),
      dispose: () => { event("dispose"); disposed = true; },
    };
    if (options?.log === true || options === true) {
      Object.defineProperty(channel, "logLevel", { get: () => this.hostLevel });
      channel.onDidChangeLogLevel = this.logChanged.event;
      const levels = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 };
      for (const [method, level] of Object.entries(levels)) {
        channel[method] = (text, ...args) => {
          if (this.hostLevel === 0 || level < this.hostLevel) return;
          const rest = args.map((arg) => (arg instanceof Error ? arg.message : typeof arg === "string" ? arg : JSON.stringify(arg)));
          channel.appendLine([`[${method}]`, text instanceof Error ? text.message : String(text), ...rest].join(" "));
        };
      }
    }
    return channel;
  }

  // ---- the interface object

  buildApi() {
    const host = this;
    const api = {
      version: compatibilityVersion,
      ...values,
      EditSessionIdentityMatch,
      CancellationError: values.CancellationError,
      LogLevel,
      ProgressLocation: Object.freeze({ SourceControl: 1, Window: 10, Notification: 15 }),
      StatusBarAlignment,
      LanguageStatusSeverity,
      TreeItem, TreeItemCollapsibleState, TreeItemCheckboxState, FileDecoration,
      CommentMode, CommentThreadCollapsibleState, CommentThreadState, TimelineItem, TimelineTriggerKind,
      DataTransfer, DataTransferItem, DocumentDropOrPasteEditKind, DocumentDropEdit, DocumentPasteEdit, DocumentPasteTriggerKind,
      ViewColumn: Object.freeze({ Active: -1, Beside: -2, One: 1, Two: 2, Three: 3, Four: 4, Five: 5, Six: 6, Seven: 7, Eight: 8, Nine: 9 }),
      ConfigurationTarget: Object.freeze({ Global: 1, Workspace: 2, WorkspaceFolder: 3 }),
      FileType: Object.freeze({ Unknown: 0, File: 1, Directory: 2, SymbolicLink: 64 }),
      FileChangeType: Object.freeze({ Changed: 1, Created: 2, Deleted: 3 }),
      FilePermission: Object.freeze({ Readonly: 1 }),
      ExtensionKind: Object.freeze({ UI: 1, Workspace: 2 }),
      ExtensionMode: Object.freeze({ Production: 1, Development: 2, Test: 3 }),
      UIKind: Object.freeze({ Desktop: 1, Web: 2 }),
      EndOfLine: Object.freeze({ LF: 1, CRLF: 2 }),
      TextEditorSelectionChangeKind: Object.freeze({ Keyboard: 1, Mouse: 2, Command: 3 }),
      QuickPickItemKind: Object.freeze({ Separator: -1, Default: 0 }),
      QuickInputButtons, InputBoxValidationSeverity, QuickInputButtonLocation, ThemeIcon,
      ThemeColor: class ThemeColor { constructor(id) { this.id = id; } },
      FileSystemError,
      Uri, Disposable, EventEmitter, CancellationTokenSource,
      ...modelClasses,
      env: {
        appRoot: dirname(host.env.OSTREL_WEBVIEW_EXE ?? process.execPath),
        isAppPortable: false,
        remoteName: undefined,
        sessionId: typeof host.identity.sessionId === "string" ? host.identity.sessionId : crypto.randomUUID(),
        machineId: typeof host.identity.machineId === "string" ? host.identity.machineId : crypto.randomUUID(),
        isNewAppInstall: host.identity.isNewAppInstall === true,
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
        createTelemetryLogger: () => ({ isUsageEnabled: false, isErrorsEnabled: false, onDidChangeEnableStates: new EventEmitter().event, logUsage() {}, logError() {}, dispose() {} }),
        get language() { return host.extensions.get(host.currentExtension())?.request.localization?.locale ?? "en"; },
        clipboard: {
          readText: () => host.windowRequest({ kind: "document", action: "readClipboard" }),
          writeText: (value) => {
            if (typeof value !== "string") throw new TypeError("Expected clipboard text");
            return host.windowRequest({ kind: "document", action: "writeClipboard", value });
          },
        },
        openExternal: async (uri) => (["http", "https", "mailto"].includes(uri?.scheme)
          ? host.windowRequest({ kind: "document", action: "openExternal", value: uri.toString() }) : false),
        asExternalUri: (uri) => windowServices(host).asExternalUri(uri, host.currentExtension()),
      },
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
          const information = await host.currentDiffInformation(() => api.window.activeTextEditor);
          return information ? callback.call(thisArg, legacyChanges(information.changes), ...args) : undefined;
        }),
        executeCommand: (id, ...args) => host.executeCommand(id, args),
        getCommands: async (filter) => {
          const ids = [...new Set([...host.contributed.keys(), ...host.registered.keys(), ...host.remoteCommands,
            ...Object.keys(fallbackCommands).filter((id) => host.offersGitCommand(id)),
            "setContext", "vscode.diff", "vscode.open", "workbench.action.openWalkthrough"])];
          return filter ? ids.filter((id) => !id.startsWith("_")) : ids;
        },
      },
      window: {
        showInformationMessage: (message, ...items) => host.showMessage("info", message, items),
        showWarningMessage: (message, ...items) => host.showMessage("warning", message, items),
        showErrorMessage: (message, ...items) => host.showMessage("error", message, items),
        withProgress: (options, task) => host.withProgress(options, task),
        showInputBox: (options, token) => showInputBox(host.quickInputs, options, token),
        showQuickPick: (items, options, token) => showQuickPick(host.quickInputs, items, options, token),
        createInputBox: () => host.quickInputs.create("input"),
        createQuickPick: () => host.quickInputs.create("pick"),
        createOutputChannel: (name, options) => host.createOutputChannel(name, options),
        // The command run's editor while it shows another document than the window's active
        // editor (or none is known), else the mirrored active editor.
        get activeTextEditor() {
          const run = host.current?.editor;
          const active = host.mirror.liveEditors?.active;
          if (run && (!active || active.document.uri.toString() !== run.document.uri.toString())) return run;
          return active;
        },
        get visibleTextEditors() {
          const visible = host.mirror.liveEditors?.visible;
          if (visible?.length) return [...visible];
          return host.current?.editor ? [host.current.editor] : [];
        },
        get tabGroups() { return host.mirror.tabGroups; },
        registerUriHandler: (handler) => host.uriHandlers.registerUriHandler(handler),
        showTextDocument: (target, options, preserveFocus) => host.mirror.showTextDocument(target, options, preserveFocus),
        onDidChangeActiveTextEditor: host.mirror.emitters.active.event,
        onDidChangeVisibleTextEditors: host.mirror.emitters.visible.event,
        onDidChangeTextEditorSelection: host.mirror.emitters.selection.event,
        onDidChangeTextEditorVisibleRanges: host.mirror.emitters.ranges.event,
        onDidChangeTextEditorOptions: host.mirror.emitters.options.event,
        onDidChangeTextEditorViewColumn: host.mirror.emitters.column.event,
        onDidChangeTextEditorDiffInformation: host.mirror.emitters.diff.event,
        get state() { return host.mirror.state; },
        onDidChangeWindowState: host.mirror.windowChanges.event,
        get activeColorTheme() { return host.mirror.theme; },
        onDidChangeActiveColorTheme: host.mirror.themeChanges.event,
        showWorkspaceFolderPick: async () => {
          const folders = host.workspaceFolders();
          if (!folders?.length) return undefined;
          const chosen = await showQuickPick(host.quickInputs, folders.map((folder) => ({ label: folder.name, description: folder.uri.fsPath, folder })));
          return chosen?.folder;
        },
        showOpenDialog: (options) => windowServices(host).showOpenDialog(options),
        showSaveDialog: (options) => windowServices(host).showSaveDialog(options),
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
        get isTrusted() { return host.configuration.isTrusted === true; },
        onDidGrantWorkspaceTrust: host.trustGranted.event,
        onDidChangeWorkspaceFolders: host.foldersChanged.event,
        onDidChangeConfiguration: host.configurationChanged.event,
        getConfiguration: (section, scope) => host.getConfiguration(section, scope),
        getWorkspaceFolder: (uri) => host.folders.folderOf(uri),
        asRelativePath: (pathOrUri, includeWorkspaceFolder) => host.folders.relativePath(pathOrUri, includeWorkspaceFolder),
        updateWorkspaceFolders: (start, deleteCount, ...folders) => host.folders.update(start, deleteCount, ...folders),
        fs: host.workspaceFs.api,
        findFiles: (include, exclude, maxResults, token) => host.workspaceFs.findFiles(include, exclude, maxResults, token),
        createFileSystemWatcher: (pattern, ignoreCreate, ignoreChange, ignoreDelete) =>
          host.workspaceFs.createFileSystemWatcher(pattern, ignoreCreate, ignoreChange, ignoreDelete),
        get textDocuments() { return host.mirror.textDocuments(host.current?.editor?.document); },
        onDidOpenTextDocument: host.mirror.documentOpened.event,
        onDidCloseTextDocument: host.mirror.documentClosed.event,
        onDidChangeTextDocument: host.mirror.documentChanged.event,
        onDidSaveTextDocument: host.mirror.documentSaved.event,
        onWillSaveTextDocument: new EventEmitter().event,
        openTextDocument: (value, options) => host.mirror.openTextDocument(value, options),
        registerEditSessionIdentityProvider: (scheme, provider) => host.uriHandlers.registerIdentity(scheme, provider),
        onWillCreateEditSessionIdentity: (listener, receiver, subscriptions) => host.uriHandlers.beforeIdentity(listener, receiver, subscriptions),
        save: (uri) => host.mirror.save(uri, false),
        saveAs: (uri) => host.mirror.save(uri, true),
        saveAll: (includeUntitled) => host.mirror.saveAll(includeUntitled),
        registerTimelineProvider: (...args) => host.timelines.registerTimelineProvider(...args),
        registerWorkspaceTimelineProvider: (...args) => host.timelines.registerWorkspaceTimelineProvider(...args),
        registerTextDocumentContentProvider: (scheme, provider) => {
          if (host.mirror.contentProviders.has(scheme)) throw new Error(`Content provider already registered for ${scheme}`);
          const entry = { owner: host.currentExtension(), provider };
          host.mirror.contentProviders.set(scheme, entry);
          return new Disposable(() => { if (host.mirror.contentProviders.get(scheme) === entry) host.mirror.contentProviders.delete(scheme); });
        },
        applyEdit: async () => false,
        registerFileSystemProvider: (scheme, provider, options) => host.fileSystems.register(scheme, provider, options),
        decode: (content, options) => windowServices(host).decode(content, options),
        encode: (content, options) => windowServices(host).encode(content, options),
      },
      lm: {
        onDidChangeChatModels: host.languageModels.modelsChanged.event,
        selectChatModels: (selector) => host.languageModels.selectChatModels(selector),
        registerTool: (name, tool) => host.languageModels.registerTool(name, tool),
        get tools() { return host.languageModels.toolList(); },
        invokeTool: (name, options, token) => host.languageModels.invokeTool(name, options, token),
        registerMcpServerDefinitionProvider: (id, provider) => host.languageModels.registerMcpServerDefinitionProvider(id, provider),
        registerLanguageModelChatProvider: (vendor, provider) => host.languageModels.registerLanguageModelChatProvider(vendor, provider),
      },
      chat: {
        createChatParticipant: (id, handler) => host.languageModels.createChatParticipant(id, handler),
      },
      extensions: {
        get all() {
          const ids = host.registry ? [...host.registry.keys()] : [...host.extensions.keys()];
          return [...ids, "vscode.git", "vscode.git-base"].map((id) => host.extensionMetadata(id)).filter(Boolean);
        },
        getExtension: (id) => host.extensionMetadata(id),
        onDidChange: host.registryChanged.event,
      },
      languages: {
        getLanguages: () => host.mirror.getLanguages(),
        setTextDocumentLanguage: (document, language) => host.mirror.setTextDocumentLanguage(document, language),
        registerHoverProvider: (selector, provider) => host.uriHandlers.registerCommandHover(selector, provider),
        registerCompletionItemProvider: () => new Disposable(() => {}),
        registerCodeActionsProvider: () => new Disposable(() => {}),
        createLanguageStatusItem: (id, selector) => host.statusItems.createLanguageStatusItem(id, selector),
        setLanguageConfiguration: (language, configuration) => host.comments.setLanguageConfiguration(language, configuration),
        createDiagnosticCollection: (name) => host.diagnostics.create(name),
        registerDocumentPasteEditProvider: (selector, provider, metadata) => host.transfers.register("paste", selector, provider, metadata),
        registerDocumentDropEditProvider: (selector, provider, metadata) => host.transfers.register("drop", selector, provider, metadata),
        getDiagnostics: (uri) => host.diagnostics.get(uri),
        onDidChangeDiagnostics: host.diagnostics.onDidChange,
      },
      comments: {
        createCommentController: (id, label) => host.comments.createCommentController(id, label),
      },
      scm: {
        createSourceControl: (id, label, rootUri) => host.sourceControls.createSourceControl(id, label, rootUri),
        get inputBox() { return host.sourceControls.inputBox; },
      },
      l10n: { t: (...args) => translate(undefined, ...args), bundle: undefined, uri: undefined },
    };
    return api;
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

// A copy of `base` that keeps its getters live, with `overrides` put over it.
function withMembers(base, overrides) {
  const out = Object.defineProperties({}, Object.getOwnPropertyDescriptors(base));
  return Object.assign(out, overrides);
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
      const lines = [`const api = globalThis[Symbol.for("ostrel.vscode.api")].get(${JSON.stringify(url)});`];
      for (const key of Object.keys(table.get(url))) lines.push(`exports[${JSON.stringify(key)}] = api[${JSON.stringify(key)}];`);
      return { format: "commonjs", source: lines.join("\n"), shortCircuit: true };
    },
  });
}

// Process entry of the command host.
export function runCommandHost(identity) {
  const protocol = process.stdout.write.bind(process.stdout);
  const realError = process.stderr.write.bind(process.stderr);
  let host;
  const send = (message) => protocol(`${JSON.stringify(message)}\n`);
  const errorWriter = (chunk, encoding, callback) => {
    const extension = commandLog.getStore();
    if (!extension) return realError(chunk, encoding, callback);
    const text = typeof chunk === "string" ? chunk : Buffer.from(chunk).toString(typeof encoding === "string" ? encoding : "utf8");
    const done = typeof encoding === "function" ? encoding : callback;
    if (typeof done === "function") queueMicrotask(done);
    return send({ type: "log", extension, message: truncateBytes(text, 8192) });
  };
  process.stderr.write = errorWriter;
  process.stdout.write = errorWriter;
  // node:sqlite announces itself as experimental on first use; the mementos are ours to use.
  const emitWarning = process.emitWarning.bind(process);
  process.emitWarning = (warning, ...rest) => {
    const type = typeof rest[0] === "string" ? rest[0] : rest[0]?.type;
    if (type === "ExperimentalWarning" && String(warning).includes("SQLite")) return;
    emitWarning(warning, ...rest);
  };
  process.on("unhandledRejection", (reason) => process.stderr.write(`Unhandled extension rejection: ${reason?.stack ?? reason}\n`));
  host = new CommandHost({ send, identity });
  const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
  lines.on("line", (line) => host.receive(JSON.parse(line)));
  return host;
}
