// The language host: one session per process that reads framed JSON-RPC from the program,
// keeps a mirror of the open documents, loads one extension and answers the editor's
// requests with that extension's providers.
const { readFileSync } = process.getBuiltinModule("node:fs");
const { dirname, join } = process.getBuiltinModule("node:path");
import { URI } from "vscode-uri";
import { FrameReader, encodeFrame } from "./framing.mjs";
import { TextDocument } from "./text_document.mjs";
import { documentScore } from "./selector.mjs";
import { snippetExpander, takeBaseline, workspaceFiles } from "./workspace_edit.mjs";
import { CommandRegistry, Diagnostics } from "./vscode_api.mjs";
import { languageServices, languageApi } from "./language_services.mjs";
import { StatusItems } from "./status_items.mjs";
import { TreeViews } from "./tree_views.mjs";
import { keepStartCodeOnce } from "./start_code.mjs";
import { configurationFor, configurationChange } from "./configuration.mjs";
import { LanguageWindowState } from "./language_window_state.mjs";
import { LanguageGit } from "./language_git.mjs";
import { LanguageFiles } from "./language_files.mjs";
import { LanguageChat } from "./language_chat.mjs";
import { loadExtensionModule, activateModule, deactivateModule } from "./extension_loader.mjs";
import { FileEvents, uris, renames } from "./file_events.mjs";
import { semanticProvider, semanticGeneration, watchSemanticProvider } from "./semantic_tokens.mjs";
import { Interactions } from "./interactions.mjs";
import { pack, unpack } from "./codec.mjs";
import { builtInCommand, BUILT_IN_IDS, providedCommandIds } from "./built_in_commands.mjs";
import { openMementos, extensionStorageContext } from "./mementos.mjs";
import { secretStorage } from "./secrets.mjs";
import { providerCommands } from "./provider_commands.mjs";
import { languageCommands } from "./language_commands.mjs";
import { QuickInputs, QuickInputButtons, InputBoxValidationSeverity, QuickInputButtonLocation, showInputBox, showQuickPick }
  from "./quick_input.mjs";
import {
  CancellationTokenSource, EventEmitter, Disposable, MarkdownString, SnippetString, Position, Range, Selection, Location,
  WorkspaceEdit, CodeActionKind, CompletionList, TabInputText,
} from "./values.mjs";

const INLINE = new Set(["ostrel/promptEvent", "ostrel/window", "ostrel/cancelProgress", "ostrel/messageChoice", "ostrel/filesystem",
  "$/cancelRequest", "exit"]);
const BESIDE_QUEUE = new Set(["textDocument/onTypeFormatting", "textDocument/linkedEditingRange"]);
const COMMANDS = new Set(["ostrel/executeCommand", "ostrel/performCodeAction"]);
const SAVE_BUDGET_MS = 1500;
const STOP_BOUND_MS = 700;
const ACTIVATION_BOUND_MS = 30000;

// The manifest of a package folder, or nothing when it does not read.
const readManifest = (root) => {
  try {
    return JSON.parse(readFileSync(join(root, "package.json"), "utf8"));
  } catch {
    return undefined;
  }
};

const wirePosition = (p) => ({ line: p.line, character: p.character });
const wireRange = (r) => ({ start: wirePosition(r.start), end: wirePosition(r.end) });
const toPosition = (p) => new Position(p.line, p.character);
const toRange = (r) => new Range(toPosition(r.start), toPosition(r.end));
const wireEdit = (edit) => ({ range: wireRange(edit.range), newText: edit.newText });
// An edit of the open editor as the program reads it: {start, end, text}.
const wireEditorEdit = (edit) => ({ start: wirePosition(edit.range.start), end: wirePosition(edit.range.end), text: edit.newText });
const markdownOf = (value) => (value instanceof MarkdownString || (value && typeof value.value === "string" && !value.language)
  ? value.value : typeof value === "string" ? value : `\n\`\`\`${value.language}\n${value.value}\n\`\`\`\n`);

const stackOf = (error) => String(error?.stack ?? error).split("\n").slice(1).join("\n").slice(0, 8192);

export class LanguageSession {
  request = {};
  configuration = {};
  configurationOverrides = {};
  folders = [];
  documents = new Map();
  tabs = new Map();
  editor = null;
  commandRequest = null;
  requests = new Map();
  editReplies = new Map();
  messageChoices = new Map();
  progressTasks = new Map();
  activating = null;
  activated = false;
  activationError = null;
  activationContexts = [];
  activationHolds = new Set();
  activationDeadline = null;
  registrations = null;
  disconnected = false;
  stopping = null;
  providers = new Map();
  completionLists = new Map();
  codeActions = new Map();
  willSaveFailures = new Map();
  languageRules = [];
  inlayGeneration = 0;
  editingGeneration = 0;
  #queue = Promise.resolve();
  #commands = Promise.resolve();
  #reader = new FrameReader();
  #nextEdit = 1;
  #nextList = 1;
  #nextAction = 1;
  #commandsPending = false;
  #catalogQueued = false;
  #providersQueued = false;
  #keepStartCode;
  remoteCommands = new Set();
  contentProviders = new Map();
  virtualViews = new Map();
  virtualShows = Promise.resolve();
  #nextView = 1;
  #modules = [];

  // `clock` gives the timers of the activation deadline; `keepCode`, the loader's offer to keep
  // the compiled code of this start (language_main.mjs).
  constructor({ write, exit, env = process.env, clock = { setTimeout, clearTimeout }, keepCode }) {
    this.write = write;
    // Once the extension is active and a request is answered, the functions a start runs have
    // been compiled: their code is kept for the next start.
    this.#keepStartCode = keepStartCodeOnce(keepCode);
    this.clock = clock;
    this.exit = exit;
    this.identity = null;
    this.env = env;
    this.events = {
      open: new EventEmitter(), change: new EventEmitter(), close: new EventEmitter(), save: new EventEmitter(),
      willSave: new EventEmitter(() => this.publishEditorProviders()),
      configuration: new EventEmitter(), activeEditor: new EventEmitter(), visibleEditors: new EventEmitter(),
      tabs: new EventEmitter(), tabGroups: new EventEmitter(), folders: new EventEmitter(),
    };
    this.commands = new CommandRegistry(() => this.commandsChanged());
    this.fileEvents = new FileEvents(this);
    this.expandSnippet = snippetExpander((event) => this.api() && this.services.windowRequest(event));
    this.interactions = new Interactions(this);
    this.windowState = new LanguageWindowState();
    this.diagnostics = new Diagnostics((uri) => this.publishDiagnostics(uri), (event) => this.windowEvent(event));
    // Quick inputs go out as "ostrel/prompt"; the program's answers come back as "ostrel/promptEvent".
    this.quickInputs = new QuickInputs({
      transmit: (request) => {
        if (request.op === "show" && request.activating) this.hold(`prompt:${request.id}`);
        if (request.op === "hide") this.release(`prompt:${request.id}`);
        this.send({ method: "ostrel/prompt", params: definedMembers(request) });
      },
      context: () => ({ command: typeof this.commandRequest?.id === "number" ? this.commandRequest.id : undefined,
        activating: this.#activatingNow() }),
    });
    this.files = new LanguageFiles({
      send: (message) => this.send({ method: "ostrel/filesystem", params: message }),
      activate: (event) => (this.#packages().some((record) => record.packageJSON.activationEvents?.includes?.(event)) ? this.activate() : undefined),
      folders: () => this.apiObject?.workspace.workspaceFolders,
      excluded: () => this.api().workspace.getConfiguration("files").get("exclude"),
    });
    this.chat = new LanguageChat(this, { manifests: () => this.#packages() });
    this.git = new LanguageGit({
      send: (message) => this.send({ method: "ostrel/filesystem", params: message }),
      request: (params) => this.files.request(params),
      setting: (key, fallback) => this.api().workspace.getConfiguration().get(key, fallback),
      pick: (items, options) => showQuickPick(this.quickInputs, items, options),
      ask: (options) => showInputBox(this.quickInputs, options),
      ownIds: () => [this.request?.extension, ...(this.request?.dependencies ?? []).map((record) => record?.extension)]
        .filter((id) => typeof id === "string").map((id) => id.toLowerCase()),
      registered: (id) => this.commands.has(id),
      remote: (id) => this.remoteCommands.has(id),
      warn: (text) => process.stderr.write(`${text}\n`),
    });
    for (const id of this.git.commandIds()) {
      this.commands.builtIn.set(id, (...args) => {
        if (!this.git.offers(id)) throw new Error(`command '${id}' not found`);
        return this.git.run(id, args, (forward, rest) => this.commands.execute(forward, rest));
      });
    }
    for (const [id, run] of providerCommands(this)) this.commands.builtIn.set(id, run);
    this.commands.builtIn.set("editor.action.goToLocations", (...args) => this.goToLocations(...args));
    this.commands.builtIn.set("editor.action.sourceAction", (options) => this.sourceAction(options));
    for (const [id, run] of languageCommands(this)) this.commands.builtIn.set(id, run);
    this.commands.shared = (id) => builtInCommand(id, this.builtIns);
    this.events.configuration.event(() => this.git.configurationChanged());
    this.events.folders.event(() => this.git.foldersChanged(this.apiObject?.workspace.workspaceFolders?.[0]));
  }

  // Status items and tree views, built once the API object they call through exists.
  get statusItems() {
    this.ownStatusItems ??= new StatusItems({
      send: (event) => this.windowEvent(event),
      owner: () => this.request?.extension ?? "",
      run: (_owner, fn) => fn(),
      execute: (id, args) => this.apiObject.commands.executeCommand(id, ...args),
      error: (text) => process.stderr.write(`${text}\n`),
    });
    return this.ownStatusItems;
  }

  get treeViews() {
    this.ownTreeViews ??= new TreeViews({
      quickInputs: this.quickInputs,
      owner: () => this.request?.extension ?? "",
      run: (_owner, fn) => fn(),
      execute: (id, args) => this.apiObject.commands.executeCommand(id, ...args),
      showError: (_owner, error) => process.stderr.write(`${error?.message ?? error}\n`),
      changed: () => this.commandsChanged(),
    });
    return this.ownTreeViews;
  }

  // What the shared built-in commands use of this host (built_in_commands.mjs).
  get builtIns() {
    const session = this;
    this.ownBuiltIns ??= {
      owner: () => this.request?.extension ?? "",
      manifest: (owner) => this.#packages().find((record) => record.id === owner)?.packageJSON,
      pick: (items, options) => showQuickPick(this.quickInputs, items, options),
      execute: (id, args) => this.api().commands.executeCommand(id, ...args),
      registered: (id) => this.commands.has(id),
      get customEditors() { return session.api() && session.services.customEditors; },
      get treeViews() { return session.treeViews; },
      get tasks() { return session.api() && session.services.tasks; },
      showText: (target, options) => this.showTextDocument(target, options),
      windowRequest: (event) => this.api() && this.services.windowRequest(event),
      // A language host's context keys travel as its own notification.
      setContext: (key, value) => this.send({ method: "ostrel/setContext", params: value === undefined ? { key } : { key, value } }),
    };
    return this.ownBuiltIns;
  }

  // The commands this host publishes: its extension's registrations, then one per custom
  // editor provider, task type and tree view.
  publishedCommands() {
    const provided = this.services ? providedCommandIds(this.builtIns) : [];
    return [...new Set([...this.commands.ids(), ...provided])];
  }

  // The host's packages, its extension first: {id, packageJSON}.
  #packages() {
    const records = [{ extension: this.request?.extension, root: this.request?.root, localization: this.request?.localization },
      ...(this.request?.dependencies ?? [])];
    return records.filter((record) => typeof record?.extension === "string").map((record) => ({ id: record.extension,
      packageJSON: record.localization?.packageJson ?? (record.root ? readManifest(record.root) : undefined) ?? {} }));
  }

  // What `getCommands` lists: this host's commands, those other hosts announced, the Git
  // stand-ins' commands while they offer them, and the other built-in ones.
  commandIds(filter) {
    const gitIds = new Set(this.git.commandIds());
    const ids = [...new Set([...this.publishedCommands(), ...this.remoteCommands, ...[...gitIds].filter((id) => this.git.offers(id)),
      ...BUILT_IN_IDS, ...[...this.commands.builtIn.keys()].filter((id) => !gitIds.has(id))])];
    return filter ? ids.filter((id) => !id.startsWith("_")) : ids;
  }

  #activatingNow() { return Boolean(this.activating && !this.activated && !this.activationError); }

  // --- transport ---------------------------------------------------------------------------

  send(message) {
    if (this.disconnected) return;
    this.write(encodeFrame(message));
  }

  // Takes raw input; a framing error ends the host, since nothing after it can be trusted.
  receive(chunk) {
    let messages;
    try {
      messages = this.#reader.feed(chunk);
    } catch (error) {
      process.stderr.write(`${error.message}\n`);
      this.exit(1);
      return;
    }
    for (const message of messages) this.#arrive(message);
  }

  // End of input or a failed write: no more sends, deactivate, and go within 700 ms.
  disconnect() {
    if (this.disconnected) return;
    this.disconnected = true;
    this.#settleMessages();
    const timer = setTimeout(() => this.exit(0), STOP_BOUND_MS);
    timer.unref?.();
    this.stop().finally(() => this.exit(0));
  }

  #arrive(message) {
    if (message.method === undefined) {
      const reply = this.editReplies.get(message.id);
      if (reply) {
        this.editReplies.delete(message.id);
        reply(message);
      }
      return;
    }
    if (INLINE.has(message.method)) {
      this.#inline(message);
      return;
    }
    if (COMMANDS.has(message.method)) {
      const after = Promise.all([this.#queue, this.#commands]);
      this.#commands = after.then(() => this.#dispatch(message));
      return;
    }
    if (BESIDE_QUEUE.has(message.method)) {
      this.#queue.then(() => this.#dispatch(message));
      return;
    }
    this.#queue = this.#queue.then(() => this.#dispatch(message));
  }

  #inline(message) {
    switch (message.method) {
      case "$/cancelRequest":
        this.requests.get(message.params?.id)?.cancel();
        break;
      case "exit":
        this.exit(0);
        break;
      case "ostrel/window":
        if (message.params && typeof message.params === "object") this.receiveWindow(message.params);
        break;
      case "ostrel/promptEvent":
        if (message.params && typeof message.params === "object") this.quickInputs.receive(message.params);
        break;
      case "ostrel/filesystem":
        this.files.receive(message.params);
        break;
      case "ostrel/cancelProgress":
        this.progressTasks.get(message.params?.id)?.();
        break;
      case "ostrel/messageChoice": {
        const settle = this.messageChoices.get(message.params?.id);
        if (settle) {
          this.messageChoices.delete(message.params.id);
          settle(message.params.choice);
        }
        break;
      }
      default:
        break;
    }
  }

  async #dispatch(message) {
    const isRequest = message.id !== undefined && message.id !== null;
    const source = new CancellationTokenSource();
    if (isRequest) this.requests.set(message.id, source);
    if (COMMANDS.has(message.method))
      this.commandRequest = { id: message.id, token: source.token, baseline: takeBaseline(this.documents), document: null, result: undefined };
    try {
      const result = await this.handle(message.method, message.params ?? {}, source.token, message.id);
      if (isRequest) this.send({ id: message.id, result: result === undefined ? null : result });
    } catch (error) {
      if (isRequest) {
        this.send({ id: message.id, error: { code: -32603, message: error?.message ?? String(error), data: { stack: stackOf(error) } } });
      } else {
        this.send({ method: "window/logMessage", params: { type: 1, message: String(error?.stack ?? error) } });
      }
    } finally {
      if (COMMANDS.has(message.method)) this.commandRequest = null;
      if (isRequest) this.requests.delete(message.id);
      source.dispose();
    }
    if (isRequest && this.activated) this.#keepStartCode();
  }

  // --- window events ------------------------------------------------------------------------

  windowEvent(event) { this.send({ method: "ostrel/window", params: definedMembers(event) }); }

  // What this host offers the window's command routing: its extension, its commands and its
  // open documents; several changes in one turn go out once.
  publishCatalog() {
    if (this.#catalogQueued) return;
    this.#catalogQueued = true;
    queueMicrotask(() => {
      this.#catalogQueued = false;
      this.windowEvent({ kind: "catalog", catalog: {
        extensions: this.request.extension ? [this.request.extension] : [], commands: this.activated ? this.publishedCommands() : [],
        documents: [...this.documents.keys()], root: this.folders[0]?.uri.fsPath, language: true,
        trusted: this.request.isTrusted === true,
      } });
    });
  }

  receiveWindow(event) {
    switch (event.kind) {
      case "remoteCommands":
        this.remoteCommands = new Set(Array.isArray(event.names) ? event.names : []);
        this.chat.remoteCommandsChanged();
        break;
      case "commandResponse": this.chat.receiveResponse(event); break;
      case "invokeCommand": this.#invokeRouted(event); break;
      case "diagnostics": this.diagnostics.accept(event); break;
      case "grantTrust": this.#grantTrust(event); break;
      case "statusClick": this.statusItems.receiveClick(event); break;
      case "documentResponse": this.services?.settleRequest(event); break;
      case "webview": this.services?.webviews.receive(event); break;
      case "custom": this.services?.customEditors.receive(event); break;
      case "fileDecorationPaths": this.services?.fileDecorations.receivePaths(event); break;
      case "review": this.services?.comments.reviewAction(event); break;
      case "transfer": this.services?.transfers.receiveTransfer(event); break;
      case "timeline": this.services?.timelines.receiveHistory(event); break;
      case "terminals": this.services?.terminals.update(event); break;
      case "uriCallback": this.services?.uriHandlers.deliverCallback(String(event.extension ?? ""), String(event.uri ?? ""), true); break;
      case "editors": this.interactions.editorsChanged(event); break;
      default: this.windowState.receive(event); break;
    }
  }

  // The window trusted this host's folder: its extensions hear of the grant, and the host then
  // ends as the window retires it, so that the folder's next host starts with the trusted set.
  #grantTrust(event) {
    const root = this.folders[0]?.uri.fsPath;
    if (!root || event.root !== root || this.request?.isTrusted === true) return;
    this.request = { ...this.request, isTrusted: true };
    this.services?.trustGranted.fire();
    setImmediate(() => this.disconnect());
  }

  // --- virtual documents ----------------------------------------------------------------------

  registerContentProvider(scheme, provider) {
    if (this.contentProviders.has(scheme)) throw new Error(`Content provider already registered for ${scheme}`);
    this.contentProviders.set(scheme, provider);
    // A change re-reads the views of that URI on screen.
    const listening = provider.onDidChange?.((uri) => this.#refreshViews(uri.toString()));
    return new Disposable(() => {
      listening?.dispose?.();
      if (this.contentProviders.get(scheme) === provider) this.contentProviders.delete(scheme);
    });
  }

  // One answer of the scheme's content provider: its text, or whatever else it gave.
  async #provideOnce(uri) {
    const provider = this.contentProviders.get(uri.scheme);
    if (!provider) throw new Error(`No virtual document provider for ${uri.scheme}`);
    const source = new CancellationTokenSource();
    try {
      return await provider.provideTextDocumentContent(uri, source.token);
    } finally {
      source.dispose();
    }
  }

  // The text of a virtual document: the provider is asked after 0, 150 and 500 ms until it
  // answers a string (a provider that loads lazily answers nothing at first); `view` is the
  // view that waits for it, which may close meanwhile.
  async virtualText(uri, view) {
    for (const delay of [0, 150, 500]) {
      if (delay) await new Promise((resolve) => { setTimeout(resolve, delay); });
      if (view !== undefined && !this.virtualViews.has(view)) throw new Error("Virtual document was closed");
      const text = await this.#provideOnce(uri);
      if (typeof text === "string") return text;
    }
    throw new Error(`No content for ${uri.toString()}`);
  }

  // A change of a shown URI: each view reads again until the text stops changing, and each new
  // text goes to the window.
  async #refreshViews(uri) {
    for (const [view, shown] of this.virtualViews) {
      if (shown.uri.toString() !== uri || shown.pending) continue;
      // A provider that changes at every read would keep this going: it stops after 20 reads.
      let last;
      for (let read = 0; read < 20; read++) {
        const text = await this.#provideOnce(shown.uri).catch(() => undefined);
        if (typeof text !== "string" || text === last || !this.virtualViews.has(view)) break;
        last = text;
        shown.document.setText(text);
        this.send({ method: "ostrel/virtualDocumentChanged", params: { view, text } });
      }
    }
  }

  // A document of a scheme with a content provider, else read through the workspace's file
  // systems as UTF-8; plaintext, version 1.
  async openVirtualDocument(uri) {
    const text = this.contentProviders.has(uri.scheme) ? await this.virtualText(uri)
      : new TextDecoder().decode(await this.files.members().fs.readFile(uri));
    return new TextDocument({ uri, languageId: "plaintext", version: 1, text });
  }

  // Shows a document of another scheme than "file" in the program, beside or in place of the
  // editor that asked; answers with the editor, whose column is the one the window used.
  // Shows go one after the other.
  showVirtualDocument(document, options = {}) {
    const shown = this.virtualShows.then(() => this.#showVirtual(document, options));
    this.virtualShows = shown.catch(() => {});
    return shown;
  }

  async #showVirtual(document, options) {
    const source = this.commandRequest?.document ?? this.editor?.document;
    if (!source) throw new Error("Showing a virtual document requires a source editor");
    const uri = document.uri;
    if (!this.contentProviders.has(uri.scheme)) throw new Error(`No virtual document provider for ${uri.scheme}`);
    const view = this.#nextView++;
    this.virtualViews.set(view, { uri, document, pending: true });
    let text;
    try {
      text = await this.virtualText(uri, view);
    } catch (error) {
      this.virtualViews.delete(view);
      throw error;
    }
    document.setText?.(text);
    const name = uri.path.split("/").filter(Boolean).at(-1) || uri.authority || uri.scheme;
    const column = options.viewColumn === -2 ? -2 : -1;
    const reply = await this.#ask("virtual-view", "ostrel/showVirtualDocument", definedMembers({ uri: uri.toString(), name,
      text, column, preview: options.preview !== false, preserveFocus: Boolean(options.preserveFocus),
      selection: options.selection ? wireRange(options.selection) : undefined, view, source: source.uri.toString() }));
    if (typeof reply.result !== "number" || reply.result === 0) {
      this.virtualViews.delete(view);
      throw new Error("The source editor is no longer open");
    }
    const entry = this.virtualViews.get(view);
    if (entry) entry.pending = false;
    return { document, viewColumn: reply.result, selection: new Selection(0, 0, 0, 0), selections: [], visibleRanges: [],
      options: {}, edit: async () => false, insertSnippet: async () => false, setDecorations() {}, revealRange() {}, show() {}, hide() {} };
  }

  // A location of a content provider's document: shown beside the editor at the range's start.
  async openNavigationTarget(params) {
    let uri;
    try {
      uri = URI.parse(String(params.uri ?? ""));
    } catch {
      return false;
    }
    if (!this.contentProviders.has(uri.scheme)) return false;
    const document = await this.openVirtualDocument(uri);
    const start = params.range?.start ? toPosition(params.range.start) : new Position(0, 0);
    await this.showVirtualDocument(document, { viewColumn: -2, preserveFocus: false, selection: new Range(start, start) });
    return true;
  }

  // "editor.action.goToLocations" inside a command: the one location, or the one the user picks.
  async goToLocations(...args) {
    const command = this.commandRequest;
    if (!command) throw new Error("Ostrel location navigation requires an active extension command");
    const result = await this.#locationResult(...args);
    if (result) command.result = result;
    return result;
  }

  async #locationResult(uri, position, locations, mode, noResultsMessage) {
    const all = Array.isArray(locations) ? locations : [];
    if (all.length === 0) return { type: "status", message: noResultsMessage || "No locations found." };
    const files = all.map((location) => (location?.targetUri ? { uri: location.targetUri, range: location.targetSelectionRange ?? location.targetRange }
      : location)).filter((location) => location?.uri?.scheme === "file" && location.range);
    if (files.length === 0) throw new Error("Ostrel source navigation requires a file URI");
    let chosen = files[0];
    if (files.length > 1 && mode !== "goto") {
      const picked = await showQuickPick(this.quickInputs, files.map((location) => ({
        label: location.uri.path.split("/").at(-1), description: String(location.range.start.line + 1), detail: location.uri.fsPath, location,
      })), { placeHolder: "Select a source location" });
      if (!picked) return undefined;
      chosen = picked.location;
    }
    return { type: "goToLocation", location: { uri: chosen.uri.toString(), range: wireRange(chosen.range) } };
  }

  // A command of this extension that another host asked for: answered with a "result" event.
  async #invokeRouted(event) {
    try {
      if (!this.publishedCommands().includes(event.command)) throw new Error(`command '${event.command}' not found`);
      const result = await this.commands.execute(event.command, unpack(event.args) ?? []);
      this.windowEvent({ kind: "result", id: event.id, value: pack(result) });
    } catch (error) {
      this.windowEvent({ kind: "result", id: event.id, error: error?.message ?? String(error) });
    }
  }

  // --- dispatch table ----------------------------------------------------------------------

  async handle(method, params, token, id) {
    switch (method) {
      case "initialize": return this.initialize(params);
      case "initialized": return undefined;
      case "shutdown": await this.stop(); return null;
      case "ostrel/activate": await this.activate({ retry: true }); return null;
      case "ostrel/configurationChanged": return this.setWorkspaceConfiguration(params);
      case "textDocument/didOpen": return this.didOpen(params);
      case "textDocument/didChange": return this.didChange(params);
      case "textDocument/didSave": return this.didSave(params);
      case "textDocument/didClose":
        this.semanticTokenCache?.delete(params.textDocument?.uri);
        return this.didClose(params);
      case "ostrel/executeCommand": return this.executeCommand(params, token);
      case "ostrel/performCodeAction": return this.executeCommand(params, token);
      case "ostrel/willSave": return this.willSave(params);
      case "ostrel/prepareCreate": return this.fileEvents.prepare(this.fileEvents.willCreate, uris(params.files), token);
      case "ostrel/prepareDelete": return this.fileEvents.prepare(this.fileEvents.willDelete, uris(params.files), token);
      case "ostrel/prepareRename": return this.fileEvents.prepare(this.fileEvents.willRename, renames(params.files), token);
      case "ostrel/didCreate": this.fileEvents.didCreate.fire({ files: uris(params.files) }); return null;
      case "ostrel/didDelete": this.fileEvents.didDelete.fire({ files: uris(params.files) }); return null;
      case "ostrel/didRenameFiles": return this.renamed(id, renames(params.files));
      case "ostrel/closeVirtualDocument": this.virtualViews.delete(params.view); return null;
      case "ostrel/restorePanel": {
        this.api();
        // A custom editor of the last session names its file; other panels their serializer.
        if (typeof params.path === "string") this.services.customEditors.restore(params);
        else await this.services.webviews.restorePanel(params, () => this.activate());
        return null;
      }
      case "ostrel/openView": {
        await this.activate();
        const api = this.api();
        // The view stays open until the user closes it: not awaited, so that the host goes on.
        api.commands.executeCommand(`ostrel.view.${String(params.view ?? "")}`)
          .catch((error) => api.window.showErrorMessage(error?.message ?? String(error)));
        return null;
      }
      case "ostrel/uriCallback":
        await this.activate();
        this.api();
        this.services.uriHandlers.deliverCallback(String(params.extension ?? ""), String(params.uri ?? ""), true);
        return null;
      case "ostrel/openNavigationTarget": return this.openNavigationTarget(params);
      default: break;
    }
    const feature = this.features[method];
    if (!feature) return null;
    if (method !== "completionItem/resolve") await this.#activationStarted();
    return clampPositions(await feature.call(this, params, token), this.documents, params.textDocument?.uri);
  }

  initialize(params) {
    this.request = params.initializationOptions ?? {};
    this.configuration = this.request.configuration ?? {};
    this.configurationOverrides = this.request.configurationOverrides ?? {};
    this.workspaceValues = this.request.workspaceOverrides ?? {};
    this.folders = (params.workspaceFolders ?? []).map((folder, index) => ({ uri: URI.parse(folder.uri), name: folder.name, index }));
    this.publishCatalog();
    return {
      capabilities: {
        textDocumentSync: { openClose: true, change: 2, save: { includeText: false } },
        hoverProvider: true, completionProvider: {}, definitionProvider: true, implementationProvider: true,
        declarationProvider: true, typeDefinitionProvider: true,
      },
    };
  }

  // --- activation --------------------------------------------------------------------------

  // Opening a document activates once; the window's explicit "ostrel/activate" tries again
  // after a failed activation.
  activate({ retry = false } = {}) {
    if (retry && this.activationError) {
      this.activating = null;
      this.activationError = null;
    }
    if (!this.activating) this.activating = this.#runActivation();
    return this.activating;
  }

  // The 30 s deadline of an activation is held while a message, prompt or progress it raised
  // is open, and runs 30 s again from when the last of them closes: an extension that waits
  // for the user's answer is not ended for the user's pace.
  #armDeadline() {
    const deadline = this.activationDeadline;
    if (!deadline) return;
    this.clock.clearTimeout(deadline.timer);
    deadline.timer = this.clock.setTimeout(() => {
      if (this.activationHolds.size === 0) deadline.expire(new Error("Timed out activating the language extension"));
    }, ACTIVATION_BOUND_MS);
  }

  // Something raised while activating opens (`hold`) or closes (`release`).
  hold(key) { if (this.#activatingNow()) this.activationHolds.add(key); }

  release(key) {
    if (this.activationHolds.delete(key) && this.activationHolds.size === 0) this.#armDeadline();
  }

  async #runActivation() {
    this.registrations = [];
    this.activationHolds.clear();
    const deadline = new Promise((_, reject) => {
      this.activationDeadline = { expire: reject, timer: undefined };
    });
    this.#armDeadline();
    try {
      await Promise.race([this.#activatePackages(), deadline]);
      this.activated = true;
      this.commandsChanged();
    } catch (error) {
      this.activationError = error instanceof Error ? error : new Error(String(error));
      await this.#undoRegistrations();
      this.send({ method: "ostrel/activationFailed", params: { message: this.activationError.message,
        stack: String(this.activationError.stack ?? "") } });
    } finally {
      this.clock.clearTimeout(this.activationDeadline?.timer);
      this.activationDeadline = null;
      this.activationHolds.clear();
      this.registrations = null;
    }
  }

  async #activatePackages() {
    const api = this.api();
    const packages = [...(this.request.dependencies ?? []), { extension: this.request.extension, root: this.request.root,
      main: this.request.main, localization: this.request.localization }];
    // The mementos live in the program's state database when the window names it, shared with
    // the command host; without one they last as long as this host.
    if (this.#stateDatabase()) await openMementos(this.#stateDatabase());
    for (const record of packages) {
      if (!record?.root || !record?.main) continue;
      await this.git.activateDependencies(readManifest(record.root));
      const module = await loadExtensionModule(api, record.root, record.main);
      if (!this.#modules.includes(module)) this.#modules.push(module);
      const context = this.context(record);
      if (record.extension === this.request.extension) this.extensionContext = context;
      this.activationContexts.push(context);
      await activateModule(module, context);
    }
    // The host's compiled code, and the extensions', kept for the next start: a host is
    // killed rather than let exit, and Node keeps its cache only on exit otherwise.
    process.getBuiltinModule("node:module").flushCompileCache?.();
  }

  // What a failed activation registered goes again (its subscriptions, and every registration
  // made through the interface while it ran), so that the next activation registers afresh.
  async #undoRegistrations() {
    const disposables = [...this.activationContexts.flatMap((context) => context.subscriptions), ...(this.registrations ?? [])];
    this.activationContexts = [];
    for (const item of disposables.reverse()) {
      try {
        await item?.dispose?.();
      } catch (error) {
        console.error(error);
      }
    }
  }

  #stateDatabase() { return typeof this.request.stateDatabase === "string" && this.request.stateDatabase ? this.request.stateDatabase : undefined; }

  // A registration of the extension's: kept while activating, to be undone if that fails.
  registered(disposable) {
    if (this.registrations && disposable && typeof disposable.dispose === "function") this.registrations.push(disposable);
    return disposable;
  }

  // Feature requests and commands wait for an activation that has started, and fail with its
  // error; they never start one.
  async #activationStarted() {
    if (!this.activating) return;
    await this.activating;
    if (this.activationError) throw this.activationError;
  }

  // The storage folders and mementos of an extension, laid out as the command host lays them
  // out, under the `storage` folder the window names, for this host's first workspace folder.
  context(record) {
    const id = record.extension ?? "";
    const subscriptions = [];
    const database = this.#stateDatabase();
    const memento = () => {
      const values = new Map();
      return { get: (key, fallback) => (values.has(key) ? values.get(key) : fallback), update: async (key, value) => void values.set(key, value),
        keys: () => [...values.keys()], setKeysForSync() {} };
    };
    const workspace = () => this.folders[0]?.uri.fsPath;
    const storage = database ? extensionStorageContext(database, this.request.storage || join(dirname(database), "vscode-storage"), id, workspace)
      : { workspaceState: memento(), globalState: memento() };
    return Object.assign(storage, {
      subscriptions,
      extensionPath: record.root,
      extensionUri: URI.file(record.root),
      asAbsolutePath: (relative) => join(record.root, relative),
      // Kept by the window in the desktop's credential store, as for the command host's extensions.
      secrets: secretStorage(id, (event) => this.services.windowRequest(event)),
      extensionMode: 1,
      extension: { id, extensionPath: record.root, extensionUri: URI.file(record.root), isActive: true, packageJSON: record.localization?.packageJson ?? {} },
      environmentVariableCollection: this.services.terminals.environment(id),
    });
  }
  async stop() {
    if (!this.stopping) {
      this.files.close();
      this.stopping = (async () => {
        for (const module of this.#modules.reverse()) {
          try {
            await deactivateModule(module);
          } catch (error) {
            console.error(error);
          }
        }
      })();
    }
    return this.stopping;
  }

  commandsChanged() {
    if (!this.activated || this.#commandsPending) return;
    this.#commandsPending = true;
    setImmediate(() => {
      this.#commandsPending = false;
      this.send({ method: "ostrel/commandsChanged", params: { commands: this.publishedCommands() } });
      this.publishCatalog();
    });
  }

  // --- documents ---------------------------------------------------------------------------

  async didOpen(params) {
    const item = params.textDocument;
    const document = new TextDocument(item);
    this.documents.set(document.uri.toString(), document);
    const tab = this.#tabOf(document);
    this.tabs.set(document.uri.toString(), tab);
    if (this.diagnostics.has(document.uri.toString())) this.publishDiagnostics(document.uri.toString());
    this.publishCatalog();
    this.editor = this.#editorOf(document, new Selection(0, 0, 0, 0));
    // The document that activates the extension is among `textDocuments` while it activates;
    // firing its open event as well would have a client open it twice.
    if (this.activated) {
      this.events.open.fire(document);
    } else {
      await this.activate();
      if (!this.activated) return;
    }
    this.events.tabs.fire({ opened: [tab], closed: [], changed: [] });
    this.events.visibleEditors.fire(this.visibleEditors());
    this.services?.transfers.publish();
    this.events.activeEditor.fire(this.editor);
    this.publishEditorProviders();
    this.interactions.schedule(document);
    this.send({ method: "ostrel/documentReady", params: { uri: item.uri } });
  }

  didChange(params) {
    const document = this.documents.get(params.textDocument.uri);
    if (!document || !(params.textDocument.version > document.version)) return;
    this.completionLists.delete(params.textDocument.uri);
    this.codeActions.delete(params.textDocument.uri);
    const contentChanges = document.applyChanges(params.contentChanges ?? []);
    document.version = params.textDocument.version;
    document.isDirty = true;
    this.events.change.fire({ document, contentChanges, reason: undefined });
    this.interactions.schedule(document);
  }

  didSave(params) {
    const document = this.documents.get(params.textDocument.uri);
    if (!document) return;
    document.isDirty = false;
    this.events.save.fire(document);
  }

  didClose(params) {
    const uri = params.textDocument.uri;
    const document = this.documents.get(uri);
    if (!document) return;
    this.documents.delete(uri);
    const tab = this.tabs.get(uri);
    this.tabs.delete(uri);
    this.publishCatalog();
    this.completionLists.delete(uri);
    this.codeActions.delete(uri);
    document.isClosed = true;
    this.interactions.forget(document);
    this.events.close.fire(document);
    if (this.editor?.document === document) {
      const last = [...this.documents.values()].at(-1);
      this.editor = last ? this.#editorOf(last, new Selection(0, 0, 0, 0)) : null;
      this.events.activeEditor.fire(this.editor ?? undefined);
    }
    if (tab) this.events.tabs.fire({ opened: [], closed: [tab], changed: [] });
    this.events.visibleEditors.fire(this.visibleEditors());
    this.services?.transfers.publish();
  }

  // The tab of an open document, as the interface's tab groups list it.
  #tabOf(document) {
    const session = this;
    return {
      label: document.uri.path.split("/").at(-1),
      input: new TabInputText(document.uri),
      get isActive() { return session.editor?.document === document; },
      get isDirty() { return document.isDirty; },
      isPinned: false,
      isPreview: false,
      get group() { return session.tabGroup(); },
    };
  }

  tabGroup() {
    const session = this;
    return { isActive: true, viewColumn: 1, get tabs() { return [...session.tabs.values()]; },
      get activeTab() { return [...session.tabs.values()].find((tab) => tab.isActive); } };
  }

  #editorOf(document, selection) {
    const session = this;
    const editor = {
      document,
      selection,
      selections: [selection],
      viewColumn: 1,
      options: { tabSize: 4, insertSpaces: true },
      visibleRanges: [new Range(0, 0, document.lineCount, 0)],
      async edit(build) {
        const edits = [];
        const builder = {
          replace: (where, text) => edits.push({ range: where instanceof Position ? new Range(where, where) : where, newText: text }),
          insert: (position, text) => edits.push({ range: new Range(position, position), newText: text }),
          delete: (range) => edits.push({ range, newText: "" }),
          setEndOfLine() {},
        };
        build(builder);
        return session.editorEdit(editor, edits);
      },
      insertSnippet: async () => false,
      setDecorations(type, entries) { session.services?.setDecorations(type, document, entries); },
      revealRange() {},
      show() {},
      hide() {},
    };
    return editor;
  }

  visibleEditors() { return [...this.documents.values()].map((document) => (this.editor?.document === document ? this.editor
    : this.#editorOf(document, new Selection(0, 0, 0, 0)))); }

  // --- requests of the host to the program --------------------------------------------------

  #ask(prefix, method, params) {
    const id = `${prefix}:${this.#nextEdit++}`;
    return new Promise((resolve) => {
      this.editReplies.set(id, resolve);
      this.send({ id, method, params });
    });
  }

  async editorEdit(editor, edits) {
    const command = this.commandRequest;
    if (!command || !command.document || editor.document !== command.document) return false;
    if (edits.length === 0) return true;
    const reply = await this.#ask("editor-edit", "ostrel/editorEdit", { command: command.id, uri: editor.document.uri.toString(),
      version: editor.document.version, edits: edits.map(wireEditorEdit) });
    return reply.error === undefined && reply.result !== false && reply.result !== null;
  }

  applyWorkspaceEdit(edit) {
    // A rename listener's own call names the import update it runs in; otherwise the running
    // command with its document.
    const rename = this.renameRequest?.during ? this.renameRequest : null;
    const applied = this.#applyWorkspaceEdit(edit, rename);
    // Counted at once: the update must not answer while this edit is still being put together.
    rename?.edits.push(applied);
    return applied;
  }

  async #applyWorkspaceEdit(edit, rename) {
    const command = this.commandRequest;
    if (!rename && (!command || !command.document)) throw new Error("Workspace edits require an active extension command, code action or file rename");
    const owner = rename ?? command;
    const files = await workspaceFiles(edit, this.documents, owner.baseline, this.expandSnippet);
    if (files.length === 0) return true;
    this.files.aboutToWrite(files, this.documents);
    const asked = this.#ask("workspace-edit", "ostrel/workspaceEdit", rename ? { rename: rename.id, files }
      : { command: command.id, uri: command.document.uri.toString(), version: command.document.version, files });
    const reply = await asked;
    if (!Array.isArray(reply.result)) {
      const refusal = typeof reply.result?.error === "string" ? reply.result.error : undefined;
      throw new Error(reply.error?.message ?? refusal ?? "Workspace edit was rejected");
    }
    for (const { uri, version, text } of reply.result) {
      this.didChange({ textDocument: { uri, version }, contentChanges: [{ text }] });
    }
    owner.baseline = takeBaseline(this.documents);
    return true;
  }

  // The did-rename listeners run inside the program's request: the edits they ask for while
  // they are called are answered before it is, so the program still knows the rename then.
  async renamed(id, files) {
    const request = { id, baseline: takeBaseline(this.documents), edits: [], during: true };
    this.renameRequest = request;
    try {
      this.fileEvents.didRename.fire({ files });
    } finally {
      request.during = false;
    }
    try {
      await Promise.allSettled(request.edits);
    } finally {
      if (this.renameRequest === request) this.renameRequest = null;
    }
    return null;
  }

  // The layers of this host's settings, in the form the shared configuration reader takes.
  configurationLayers() {
    return { defaults: this.configuration, user: this.configurationOverrides, workspace: this.workspaceValues };
  }

  // Keys the workspace layer may not set here.
  restrictedKeys() {
    return this.request.excludedWorkspaceKeys ?? (this.request.isTrusted ? [] : this.request.restrictedConfigurations ?? []);
  }

  setWorkspaceConfiguration(values) {
    const before = this.configurationLayers();
    this.workspaceValues = values ?? {};
    this.request.workspaceOverrides = this.workspaceValues;
    const change = configurationChange(before, this.configurationLayers(), this.restrictedKeys());
    if (!change) return;
    this.events.configuration.fire(change);
    this.publishEditorProviders();
  }

  // A message of the extension with its buttons: resolves with the item the user chose, or
  // undefined when the message was dismissed or the program went away.
  showMessage(severity, message, rest) {
    let options = {};
    let items = rest;
    if (rest.length > 0 && rest[0] && typeof rest[0] === "object" && typeof rest[0].title !== "string") {
      options = rest[0];
      items = rest.slice(1);
    }
    items = items.filter((item) => item !== undefined && item !== null);
    if (this.disconnected) return Promise.resolve(undefined);
    const id = this.nextMessage = (this.nextMessage ?? 0) + 1;
    const command = typeof this.commandRequest?.id === "number" ? this.commandRequest.id : undefined;
    const detail = typeof options.detail === "string" ? options.detail : undefined;
    this.hold(`message:${id}`);
    this.send({ method: "ostrel/showMessage", params: { id, command, activating: this.#activatingNow(),
      severity: ["info", "warning", "error"][severity - 1] ?? "info", message: String(message), detail,
      actions: items.map((item) => (typeof item === "string" ? item : String(item.title))), extension: this.request.extension ?? "" } });
    return new Promise((resolve) => {
      this.messageChoices.set(id, (choice) => {
        this.release(`message:${id}`);
        resolve(Number.isInteger(choice) && choice >= 0 && choice < items.length ? items[choice] : undefined);
      });
    });
  }

  #settleMessages() {
    for (const settle of this.messageChoices.values()) settle(null);
    this.messageChoices.clear();
  }

  // The extension's progress (the shared `runProgress`) as "ostrel/progress" notifications;
  // "ostrel/cancelProgress" cancels a cancellable one.
  sendProgress(request) {
    if (request.kind === "begin" && request.activating) this.hold(`progress:${request.id}`);
    if (request.kind === "end") this.release(`progress:${request.id}`);
    this.send({ method: "ostrel/progress", params: definedMembers(request) });
  }

  progressContext() {
    return { command: typeof this.commandRequest?.id === "number" ? this.commandRequest.id : undefined, activating: this.#activatingNow() };
  }

  bindProgress(fn) { return fn; }

  // --- commands -----------------------------------------------------------------------------

  async executeCommand(params, token) {
    await this.#activationStarted();
    if (this.activationError) throw this.activationError;
    const document = this.documents.get(params.textDocument?.uri);
    if (!document) throw new Error("The editor document is no longer open");
    const anchor = params.anchor ?? { line: 0, character: 0 };
    const active = params.active ?? anchor;
    const before = this.editor?.document;
    this.editor = this.#editorOf(document, new Selection(toPosition(anchor), toPosition(active)));
    this.commandRequest.document = document;
    if (before !== document) this.events.activeEditor.fire(this.editor);
    if (params.action !== undefined) await this.performCodeAction(params.action, document, token);
    else {
      const value = await this.commands.execute(params.command, params.arguments ?? []);
      if (value && typeof value === "object" && (value.type === "status" || value.type === "goToLocation")) this.commandRequest.result = value;
    }
    const result = this.commandRequest.result;
    return result === undefined ? null : { ...result, documentVersion: document.version };
  }

  // --- providers ----------------------------------------------------------------------------

  register(kind, selector, provider, ...rest) {
    // Paste and drop providers serve the window's Copy and Paste, as in a command host.
    if (kind === "DocumentPasteEdit") return this.services.transfers.register("paste", selector, provider, rest[0]);
    if (kind === "DocumentDropEdit") return this.services.transfers.register("drop", selector, provider, rest[0]);
    const registration = { selector, provider, triggerCharacters: rest };
    if (kind === "CodeActions") registration.codeActionKinds = rest[0]?.providedCodeActionKinds ?? [];
    if (kind.endsWith("SemanticTokens")) {
      registration.legend = rest[0];
      watchSemanticProvider(this, provider);
    }
    if (kind === "SignatureHelp" && rest[0] && typeof rest[0] === "object" && !Array.isArray(rest[0])) {
      registration.triggerCharacters = rest[0].triggerCharacters ?? [];
      registration.retriggerCharacters = rest[0].retriggerCharacters ?? [];
    }
    if (!this.providers.has(kind)) this.providers.set(kind, new Set());
    this.providers.get(kind).add(registration);
    // The editor asks again for what a changed set of these providers answers.
    const generations = () => {
      if (kind === "InlayHints") this.inlayGeneration += 1;
      if (kind === "OnTypeFormattingEdit" || kind === "LinkedEditingRange") this.editingGeneration += 1;
    };
    generations();
    this.#providersChanged();
    this.interactions.providersChanged(kind);
    return new Disposable(() => {
      if (!this.providers.get(kind)?.delete(registration)) return;
      generations();
      this.#providersChanged();
      this.interactions.providersChanged(kind);
    });
  }

  // The extension's registrations change what every document's providers are; those of one turn
  // go out once, at its end (an activation makes a dozen in a row).
  #providersChanged() {
    if (this.#providersQueued) return;
    this.#providersQueued = true;
    queueMicrotask(() => {
      if (this.#providersQueued) this.publishEditorProviders();
    });
  }

  matching(kind, document) {
    return [...(this.providers.get(kind) ?? [])].filter((entry) => documentScore(entry.selector, document) > 0);
  }

  publishEditorProviders() {
    this.#providersQueued = false;
    for (const [uri, document] of this.documents) {
      const has = (...kinds) => kinds.some((kind) => this.matching(kind, document).length > 0);
      const characters = (kind, member) => [...new Set(this.matching(kind, document)
        .flatMap((entry) => (Array.isArray(entry[member]) ? entry[member] : [])).filter((c) => typeof c === "string" && c))];
      const kinds = this.matching("CodeActions", document).flatMap((entry) => entry.codeActionKinds.map((k) => k.value ?? String(k)));
      this.send({ method: "ostrel/editorProviders", params: {
        uri, hover: has("Hover"), definition: has("Definition", "DocumentLink"), selectionRanges: has("SelectionRange"),
        inlineCompletion: has("InlineCompletionItem"), completion: has("CompletionItem"),
        supportedCodeAction: has("CodeActions") ? kinds.join(" ") : null, references: has("Reference"), rename: has("Rename"),
        semanticTokens: semanticProvider(this, document)?.mode ?? null,
        semanticGeneration: semanticGeneration(this), inlayHints: has("InlayHints"), inlayGeneration: this.inlayGeneration, signatureHelp: has("SignatureHelp"),
        signatureTriggers: characters("SignatureHelp", "triggerCharacters"),
        signatureRetriggers: characters("SignatureHelp", "retriggerCharacters"), documentSymbols: has("DocumentSymbol"),
        workspaceSymbols: (this.providers.get("WorkspaceSymbol")?.size ?? 0) > 0, implementation: has("Implementation"),
        declaration: has("Declaration"), typeDefinition: has("TypeDefinition"), documentColors: has("Color"),
        callHierarchy: has("CallHierarchy"), typeHierarchy: has("TypeHierarchy"),
        languageConfiguration: editingRules(this.languageRules, document.languageId),
        onTypeTriggers: characters("OnTypeFormattingEdit", "triggerCharacters"), linkedEditing: has("LinkedEditingRange"),
        editingGeneration: this.editingGeneration,
        willSave: this.events.willSave.listenerCount > 0, formatting: has("DocumentFormattingEdit", "DocumentRangeFormattingEdit"),
        rangeFormatting: has("DocumentRangeFormattingEdit"),
      } });
    }
  }

  publishDiagnostics(uri) {
    const document = this.documents.get(uri);
    if (!document) return;
    const diagnostics = this.diagnostics.of(uri).map((d) => {
      const out = { range: wireRange(d.range), message: d.message };
      if (d.severity !== undefined) out.severity = d.severity + 1;
      if (d.code !== undefined) out.code = typeof d.code === "object" ? d.code.value : d.code;
      if (d.source !== undefined) out.source = d.source;
      if (d.tags) out.tags = d.tags;
      if (d.relatedInformation) out.relatedInformation = d.relatedInformation.map((r) => ({ message: r.message,
        location: { uri: r.location.uri.toString(), range: wireRange(r.location.range) } }));
      return out;
    });
    this.send({ method: "textDocument/publishDiagnostics", params: { uri, version: document.version, diagnostics } });
  }

  async willSave(params) {
    const document = this.documents.get(params.textDocument?.uri);
    if (!document || document.version !== params.textDocument.version) return [];
    const version = document.version;
    const deadline = Date.now() + SAVE_BUDGET_MS;
    const copy = new TextDocument({ uri: document.uri, languageId: document.languageId, version, text: document.getText() });
    const batches = [];
    for (const entry of this.events.willSave.listeners()) {
      if ((this.willSaveFailures.get(entry) ?? 0) >= 3) continue;
      const waits = [];
      let during = true;
      const event = { document: copy, reason: params.reason ?? 1, waitUntil: (thenable) => {
        if (!during) throw new Error("waitUntil must be called during file event dispatch");
        waits.push(thenable);
      } };
      try {
        entry.listener.call(entry.thisArg, event);
        during = false;
        const left = Math.max(0, deadline - Date.now());
        let timer;
        const timeout = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error("Save listener timed out")), left); });
        const results = await Promise.race([Promise.all(waits), timeout]).finally(() => clearTimeout(timer));
        const edits = results.flat().filter((edit) => edit && edit.range && typeof edit.newText === "string");
        if (edits.length > 0) {
          const batch = checkedSaveEdits(copy, edits);
          copy.applyChanges([...batch].reverse().map((edit) => ({ range: edit.range, text: edit.newText })));
          batches.push(batch);
        }
      } catch (error) {
        during = false;
        this.willSaveFailures.set(entry, (this.willSaveFailures.get(entry) ?? 0) + 1);
        console.error(error);
      }
      if (document.version !== version || document.isClosed) return [];
    }
    return batches;
  }

  // The interface object of this host's extension, built by the module both hosts share.
  api() {
    if (this.apiObject) return this.apiObject;
    this.services ??= languageServices(this);
    this.apiObject = languageApi(this, this.services);
    return this.apiObject;
  }

  getConfiguration(section, scope) {
    const uri = scope?.uri ?? (URI.isUri(scope) ? scope : undefined);
    const language = scope?.languageId ?? (uri ? this.documents.get(uri.toString())?.languageId : undefined);
    return configurationFor(this.configurationLayers(), {
      section, language, restricted: this.restrictedKeys(),
      update: (key, value, target, lang) => this.updateConfiguration(key, value, target, lang),
    });
  }

  // A settings update goes to the window, which writes it; it resolves once written and fails
  // with the window's error, so an extension never takes an unwritten value for a written one.
  async updateConfiguration(key, value, target, language) {
    const global = target === true || target === 1;
    if (global && value === undefined && !Object.hasOwn(this.configurationOverrides ?? {}, key)) return;
    const update = { key, value: value === undefined ? null : value, remove: value === undefined };
    if (language) update.language = language;
    const reply = await this.#ask("configuration", "ostrel/updateConfiguration", update);
    if (reply.error !== undefined) throw new Error(reply.error?.message ?? "The setting was not written");
    const result = reply.result ?? {};
    if (typeof result.error === "string") throw new Error(result.error);
    if (!result.values || typeof result.values !== "object") throw new Error("The setting was not written");
    this.setWorkspaceConfiguration(result.values);
  }

  // The editing rules go with the editor providers; the comment tokens also to the window's
  // comment toggling, as from a command host.
  setLanguageConfiguration(language, configuration) {
    const entry = { language, configuration };
    this.languageRules.push(entry);
    const comments = this.api() && this.services.comments.setLanguageConfiguration(language, configuration);
    this.#providersChanged();
    return new Disposable(() => {
      comments.dispose();
      this.languageRules = this.languageRules.filter((rule) => rule !== entry);
      this.#providersChanged();
    });
  }

  async showTextDocument(value, options) {
    const settings = typeof options === "number" ? { viewColumn: options } : options ?? {};
    const given = value && typeof value.getText === "function" ? value : undefined;
    const uri = given?.uri ?? (URI.isUri(value) ? value : undefined);
    // Another scheme is a virtual document, whose text the show reads.
    if (uri && uri.scheme !== "file" && uri.scheme !== "untitled")
      return this.showVirtualDocument(given ?? new TextDocument({ uri, languageId: "plaintext", version: 1, text: "" }), settings);
    const document = given ?? await this.api().workspace.openTextDocument(value);
    if (document.uri.scheme === "file" || document.uri.scheme === "untitled") {
      // The window shows it as it shows the command host's documents; its editor then opens
      // here too when this host serves the document's language.
      const uri = document.uri.toString();
      const answer = await this.api() && await this.services.windowRequest(definedMembers({ kind: "document", action: "show", uri,
        column: settings.viewColumn ?? -1, preview: settings.preview !== false, preserveFocus: settings.preserveFocus === true,
        selection: settings.selection ? wireRange(settings.selection) : undefined }));
      const shown = this.documents.get(uri) ?? (typeof answer?.text === "string" ? new TextDocument({ uri: document.uri,
        languageId: answer.languageId ?? document.languageId, version: answer.version ?? 1, text: answer.text }) : document);
      const anchor = answer?.anchor ? toPosition(answer.anchor) : new Position(0, 0);
      return this.#editorOf(shown, new Selection(anchor, answer?.active ? toPosition(answer.active) : anchor));
    }
    return this.showVirtualDocument(document, settings);
  }
}

// The members of a record that have a value: the program's readers take an absent member
// as none, but not every member accepts null.
function definedMembers(object) {
  const out = {};
  for (const [key, value] of Object.entries(object)) if (value !== undefined) out[key] = value;
  return out;
}

// The editing rules the editor takes from a language configuration, as text: a pattern becomes
// its source behind its flags among i, m and s.
const RULE_MEMBERS = ["comments", "brackets", "autoClosingPairs", "autoCloseBefore", "indentationRules"];
const patternText = (value) => {
  if (!(value instanceof RegExp)) return value;
  const flags = [...value.flags].filter((flag) => "ims".includes(flag)).join("");
  return flags ? `(?${flags})${value.source}` : value.source;
};

// The rule sets of a language merged in registration order, later members winning; null
// without any.
export function editingRules(rules, language) {
  let merged = null;
  for (const { language: ruleLanguage, configuration } of rules) {
    if (ruleLanguage !== language || !configuration || typeof configuration !== "object") continue;
    for (const member of RULE_MEMBERS) {
      if (configuration[member] === undefined) continue;
      merged ??= {};
      let value = configuration[member];
      if (member === "indentationRules" && value && typeof value === "object")
        value = Object.fromEntries(Object.entries(value).map(([key, pattern]) => [key, patternText(pattern)]));
      merged[member] = value;
    }
  }
  return merged;
}

// Positions of a provider's answer, as the protocol takes them: a character past its line's end
// is that end, a line past the last one the document's end (a formatter's one edit "to line
// 2147483647" replaces the whole text). The positions of a member that names another document
// (`uri`, `targetUri`) are that document's, left as they are when it is not open here.
export function clampPositions(value, documents, uri) {
  const walk = (node, document) => {
    if (Array.isArray(node)) {
      for (const item of node) if (item && typeof item === "object") walk(item, document);
      return;
    }
    if (Object.getPrototypeOf(node) !== Object.prototype) return;
    const named = typeof node.uri === "string" ? node.uri : typeof node.targetUri === "string" ? node.targetUri : undefined;
    if (named !== undefined) document = documents.get(named);
    if (document && Number.isInteger(node.line) && Number.isInteger(node.character)) {
      const valid = document.validatePosition(new Position(Math.max(0, node.line), Math.max(0, node.character)));
      node.line = valid.line;
      node.character = valid.character;
      return;
    }
    for (const member of Object.values(node)) if (member && typeof member === "object") walk(member, document);
  };
  if (value && typeof value === "object") walk(value, typeof uri === "string" ? documents.get(uri) : undefined);
  return value;
}

function checkedSaveEdits(document, edits) {
  const spans = edits.map((edit) => {
    for (const position of [edit.range.start, edit.range.end]) {
      if (position.line >= document.lineCount || position.character > document.lineAt(position.line).text.length)
        throw new Error("Invalid save edit position");
    }
    return { edit, start: document.offsetAt(edit.range.start), end: document.offsetAt(edit.range.end) };
  }).sort((a, b) => a.start - b.start || a.end - b.end);
  for (let i = 1; i < spans.length; i++) {
    if (spans[i].start < spans[i - 1].end) throw new Error("Invalid or overlapping save edits");
  }
  return spans.map(({ edit }) => wireEdit(edit));
}

export { wireRange, wirePosition, toPosition, toRange, markdownOf, patternText };
