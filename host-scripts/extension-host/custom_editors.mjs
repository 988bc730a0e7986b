// Custom editors of extensions: `window.registerCustomEditorProvider`, a resource opened in one
// ("ostrel.custom.<view type>", `vscode.openWith`), each view a webview panel tied to a custom
// editor tab of the window, and the actions the window sends for those tabs. The provider owns
// each document; the views of one document share its undo history and its backups, and every
// operation on a document waits for the one before it.
import { createHash, randomUUID } from "./crypto.mjs";
const { dirname, basename, join } = process.getBuiltinModule("node:path");
import { CancellationTokenSource, Disposable, Uri } from "./values.mjs";
import { collectEdits } from "./window_mirror.mjs";

export const customCommandPrefix = "ostrel.custom.";


export class CustomEditors {
  // `host`: windowEvent(event), run(owner, fn) (under the extension's identity), currentExtension(),
  // createPanel(viewType, title, column, options), activateFor(viewType) (the extension whose
  // manifest contributes it), storage(owner) -> {state, folder} (global state and storage folder),
  // stateDatabase, showError(owner, text), ask(owner, text, items), saveTarget(owner, uri),
  // openText(uri), showText(document, column), fromSnapshot(snapshot, document),
  // editText(document, edits) -> whether the window applied them, commandsChanged().
  constructor(host) {
    this.host = host;
    this.providers = new Map(); // view type -> { owner, provider, options }
    this.documents = new Map(); // document key -> promise of the document record
    this.views = new Map(); // view handle -> { doc, panel, handle, column }
    this.nextView = 0;
  }

  commandIds() { return [...this.providers.keys()].map((type) => customCommandPrefix + type); }

  register(type, provider, options = {}) {
    const owner = this.host.currentExtension();
    if (this.providers.has(type)) throw new Error(`Duplicate custom editor ${type}`);
    const entry = { owner, provider, options: options ?? {} };
    this.providers.set(type, entry);
    let subscription;
    if (typeof provider?.onDidChangeCustomDocument === "function") {
      subscription = provider.onDidChangeCustomDocument((event) => this.#changed(entry, event));
    }
    this.host.commandsChanged();
    return new Disposable(() => {
      if (this.providers.get(type) !== entry) return;
      this.providers.delete(type);
      subscription?.dispose?.();
      this.host.commandsChanged();
    });
  }

  // The window's {kind:"custom", handle, action, snapshot?}.
  receive(event) {
    const view = this.views.get(Number(event?.handle));
    if (event?.action === "snapshot") {
      if (!view || !view.doc.text || !event.snapshot) return;
      const before = this.#dirty(view.doc);
      this.host.fromSnapshot(event.snapshot, view.doc.document);
      if (before !== this.#dirty(view.doc)) this.#publish(view.doc);
      return;
    }
    this.action(Number(event?.handle), String(event?.action ?? ""));
  }

  // The window's request to reopen an editor of its last session: {restore, extension, viewType,
  // column, path}. The new view's "open" carries the token; a failure answers "restoreFailed".
  async restore(data) {
    const restore = String(data?.restore ?? "");
    try {
      if (typeof data?.path !== "string" || !data.path) throw new Error("No file to restore");
      const type = String(data.viewType ?? "");
      if (!this.providers.has(type)) await this.host.activateFor(type);
      // Only the extension that had the editor takes it back.
      if (this.providers.get(type)?.owner !== data.extension) throw new Error(`Custom editor unavailable: ${type}`);
      const opened = await this.open(type, Uri.file(data.path), { viewColumn: data.column === 2 ? 2 : 1, preview: false, restore });
      if (!opened) throw new Error("The editor is open already");
    } catch (error) {
      this.host.windowEvent({ kind: "custom", action: "restoreFailed", restore, error: String(error?.message ?? error) });
    }
  }

  // The documents of the edit that a text-based editor shows.
  textDocumentsIn(edit) {
    const shown = new Set();
    for (const view of this.views.values()) if (view.doc.text) shown.add(view.doc.uri.toString());
    const keys = new Set(edit.operations().map((operation) => operation.uri.toString()));
    return [...keys].filter((key) => shown.has(key));
  }

  // A workspace edit of one document that a text-based editor shows, through the window that
  // holds its text: only text edits of exactly one document; true once the window applied them.
  async applyText(edit) {
    const operations = edit.operations();
    if (!operations.length || operations.some((operation) => operation.kind !== "text")) return false;
    const keys = new Set(operations.map((operation) => operation.uri.toString()));
    if (keys.size !== 1) return false;
    const [key] = keys;
    const doc = [...this.views.values()].map((view) => view.doc).find((d) => d.text && d.uri.toString() === key);
    if (!doc?.document) return false;
    const before = this.#dirty(doc);
    if (operations.some(({ edit: change }) => typeof change?.newText !== "string" || !change.range)) return false;
    // The line breaks become the document's own, as with an editor's edits.
    const edits = collectEdits(doc.document, (builder) => {
      for (const { edit: change } of operations) builder.replace(change.range, change.newText);
    });
    if (!(await this.host.editText(doc.document, edits))) return false;
    if (before !== this.#dirty(doc)) this.#publish(doc);
    return true;
  }

  // Options: a column number, or {viewColumn, preview, oppositeSource, newView}; true when a new
  // view opened, false when an existing one was revealed.
  async open(type, uri, options) {
    let entry = this.providers.get(type);
    if (!entry) {
      await this.host.activateFor(type);
      entry = this.providers.get(type);
    }
    if (!entry) throw new Error(`Custom editor unavailable: ${type}`);
    return this.host.run(entry.owner, () => this.#open(entry, type, uri, options));
  }

  async #open(entry, type, uri, options) {
    const key = JSON.stringify([type, uri.toString()]);
    let loading = this.documents.get(key);
    if (!loading) {
      loading = this.#load(entry, type, uri, key);
      this.documents.set(key, loading);
      loading.catch(() => { if (this.documents.get(key) === loading) this.documents.delete(key); });
    }
    const doc = await loading;
    const settings = typeof options === "number" ? { viewColumn: options } : options ?? {};
    const column = typeof options === "number" ? options : settings.viewColumn ?? 1;
    const multiple = doc.text || entry.options.supportsMultipleEditorsPerDocument === true;
    const existing = [...doc.views].find((view) => !multiple || (settings.newView !== true && view.column === column));
    if (existing) {
      this.host.windowEvent({ kind: "custom", action: "reveal", handle: existing.handle, pin: settings.preview === false, oppositeSource: settings.oppositeSource });
      existing.panel.reveal();
      return false;
    }
    if (doc.text) await this.host.showText(doc.document, column);
    const handle = ++this.nextView;
    const panel = this.host.createPanel(type, basename(uri.fsPath || uri.path), column,
      { ...(entry.options.webviewOptions ?? {}), ostrelCustom: handle });
    const view = { doc, panel, handle, column };
    this.views.set(handle, view);
    doc.views.add(view);
    panel.requestClose = () => this.action(handle, "close");
    panel.onDidDispose(() => {
      this.views.delete(handle);
      doc.views.delete(view);
      this.host.windowEvent({ kind: "custom", action: "closed", handle });
      if (doc.views.size === 0) {
        this.#queue(doc, async () => {
          if (doc.views.size) return;
          if (this.documents.get(doc.key) === doc.loaded) this.documents.delete(doc.key);
          doc.source.cancel();
          doc.source.dispose();
          if (!doc.text) doc.document?.dispose?.();
        }).catch(() => {});
      }
    });
    const provider = entry.provider;
    const dirty = this.#dirty(doc);
    this.host.windowEvent({
      kind: "custom", action: "open", viewType: type, handle, path: uri.fsPath, column, preview: settings.preview !== false,
      oppositeSource: settings.oppositeSource, dirty, text: doc.text,
      editable: doc.text || typeof provider.saveCustomDocument === "function",
      backup: typeof provider.backupCustomDocument === "function", multiple,
      // Who reopens it after a restart, and the waiting tab of the last session it takes.
      owner: entry.owner, ...(settings.restore ? { restore: settings.restore } : {}),
    });
    try {
      if (doc.text) await provider.resolveCustomTextEditor(doc.document, panel, doc.token);
      else await provider.resolveCustomEditor(doc.document, panel, doc.token);
    } catch (error) {
      panel.dispose();
      throw error;
    }
    if (this.#dirty(doc) !== dirty) this.#publish(doc);
    return true;
  }

  async #load(entry, type, uri, key) {
    const { state, folder } = this.host.storage(entry.owner);
    const source = new CancellationTokenSource();
    const doc = {
      entry, type, uri, key, text: typeof entry.provider.resolveCustomTextEditor === "function", document: undefined, storage: state,
      backupKey: `ostrel.backup.${key}`,
      directory: folder ?? join(dirname(this.host.stateDatabase() ?? "."), "custom", createHash("sha256").update(entry.owner ?? "").digest("hex")),
      source, token: source.token, views: new Set(), pending: Promise.resolve(), undo: [], redo: [], version: 0, serial: 0, saved: 0,
      backup: undefined,
    };
    if (doc.text) {
      doc.document = await this.host.openText(uri);
    } else {
      const backupId = state?.get(doc.backupKey);
      doc.document = await entry.provider.openCustomDocument(uri, { backupId }, doc.token);
      if (typeof backupId === "string") doc.saved = -1;
    }
    doc.loaded = this.documents.get(key);
    return doc;
  }

  #dirty(doc) { return doc.text ? doc.document?.isDirty === true : doc.version !== doc.saved; }

  #publish(doc) {
    const dirty = this.#dirty(doc);
    for (const view of doc.views) this.host.windowEvent({ kind: "custom", action: "update", handle: view.handle, dirty });
  }

  // One operation after another per document; a failure does not stop the ones after it.
  #queue(doc, fn) {
    const run = doc.pending.then(() => this.host.run(doc.entry.owner, fn));
    doc.pending = run.catch(() => {});
    return run;
  }

  #loadedDocuments(entry) {
    return [...this.views.values()].map((view) => view.doc).filter((doc, index, all) => doc.entry === entry && all.indexOf(doc) === index);
  }

  #changed(entry, event) {
    for (const doc of this.#loadedDocuments(entry)) {
      if (doc.document !== event?.document) continue;
      const before = doc.version;
      doc.version = ++doc.serial;
      doc.redo = [];
      if (typeof event.undo === "function" && typeof event.redo === "function") doc.undo.push({ event, before, after: doc.version });
      else doc.undo = [];
      this.#publish(doc);
      if (typeof entry.provider.backupCustomDocument === "function")
        this.#queue(doc, () => this.#backUp(doc)).catch((error) => this.host.showError(entry.owner, String(error?.message ?? error)));
    }
  }

  async #clearBackup(doc) {
    await doc.storage?.update(doc.backupKey, undefined);
    const old = doc.backup;
    doc.backup = undefined;
    await old?.delete?.();
  }

  async #backUp(doc) {
    if (!this.#dirty(doc)) return this.#clearBackup(doc);
    const folder = join(doc.directory, "custom-backups");
    await process.getBuiltinModule("node:fs").promises.mkdir(folder, { recursive: true });
    const backup = await doc.entry.provider.backupCustomDocument(doc.document, { destination: Uri.file(join(folder, randomUUID())) }, doc.token);
    await doc.storage?.update(doc.backupKey, backup?.id);
    const old = doc.backup;
    doc.backup = backup;
    if (old && old.id !== backup?.id) await old.delete?.();
  }

  async #save(doc) {
    if (doc.text) {
      if (!(await doc.document.save())) throw new Error("The text document was not saved.");
      return;
    }
    const version = doc.version;
    await doc.entry.provider.saveCustomDocument(doc.document, doc.token);
    doc.saved = version;
    if (!this.#dirty(doc)) await this.#clearBackup(doc);
  }

  // The actions of the window for a view: show, another, close, detach, save, saveAs, backup,
  // revert, undo, redo.
  action(handle, action) {
    const view = this.views.get(handle);
    if (!view) return undefined;
    const { doc } = view;
    const owner = doc.entry.owner;
    const provider = doc.entry.provider;
    const title = basename(doc.uri.fsPath || doc.uri.path);
    if (action === "show") {
      view.panel.reveal();
      return undefined;
    }
    if (action === "another") {
      return this.open(doc.type, doc.uri, { viewColumn: view.column === 1 ? 2 : 1, preview: false, newView: true })
        .catch((error) => this.host.showError(owner, String(error?.message ?? error)));
    }
    return this.#queue(doc, async () => {
      if (!this.views.has(handle)) return;
      switch (action) {
        case "close":
        case "detach": {
          if (!doc.text && doc.views.size === 1 && this.#dirty(doc)) {
            const choice = await this.host.ask(owner, `Save changes to ${title} before closing?`, ["Save", "Discard", "Cancel"]);
            if (choice === "Save") {
              await this.#save(doc);
              if (this.#dirty(doc)) return;
            } else if (choice === "Discard") {
              await this.#clearBackup(doc);
            } else {
              return;
            }
          }
          view.panel.dispose();
          return;
        }
        case "save": await this.#save(doc); break;
        case "saveAs": {
          const target = await this.host.saveTarget(owner, doc.uri);
          if (!target) return;
          await provider.saveCustomDocumentAs(doc.document, target, doc.token);
          break;
        }
        case "backup": await this.#backUp(doc); break;
        case "revert": {
          if ((await this.host.ask(owner, `Discard changes to ${title}?`, ["Revert", "Cancel"])) !== "Revert") return;
          await provider.revertCustomDocument(doc.document, doc.token);
          doc.undo = [];
          doc.redo = [];
          doc.version = doc.saved;
          await this.#clearBackup(doc);
          break;
        }
        case "undo":
        case "redo": {
          const from = action === "undo" ? doc.undo : doc.redo;
          const to = action === "undo" ? doc.redo : doc.undo;
          const step = from.pop();
          if (!step) return;
          await step.event[action]();
          to.push(step);
          doc.version = action === "undo" ? step.before : step.after;
          if (typeof provider.backupCustomDocument === "function") await this.#backUp(doc);
          break;
        }
        default:
      }
      this.#publish(doc);
    }).catch((error) => this.host.showError(owner, String(error?.message ?? error)));
  }
}
