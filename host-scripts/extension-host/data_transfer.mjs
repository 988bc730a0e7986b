// Paste and drop providers of extensions. The host tells the window which visible documents
// have providers ("transferProviders"); for a paste or drop the window asks for offers
// ("transferOffers"), lets the user choose, and the chosen offer comes back resolved as
// workspace file records ("transferResult"). Providers, prepared clipboard data and file
// readers never leave this process; a job lives until the window cancels its transfer.
const { extname, basename } = process.getBuiltinModule("node:path");
import { CancellationTokenSource, Disposable, Range, Uri, WorkspaceEdit } from "./values.mjs";
import { documentScore } from "./selector.mjs";
import { takeBaseline, workspaceFiles } from "./workspace_edit.mjs";

export class DataTransferItem {
  constructor(value) { this.value = value; }
  async asString() { return typeof this.value === "string" ? this.value : JSON.stringify(this.value); }
  asFile() { return undefined; }
}

class FileItem extends DataTransferItem {
  constructor(uri, file) {
    super(uri.toString());
    this.file = file;
  }
  asFile() { return this.file; }
}

export class DataTransfer {
  #items = [];
  get(type) { return this.#items.find(([key]) => key === String(type).toLowerCase())?.[1]; }
  set(type, item) {
    const key = String(type).toLowerCase();
    this.#items = this.#items.filter(([existing]) => existing !== key);
    this.#items.push([key, item]);
  }
  add(type, item) { this.#items.push([String(type).toLowerCase(), item]); }
  forEach(callback, thisArg) { for (const [type, item] of [...this.#items]) callback.call(thisArg, item, type, this); }
  [Symbol.iterator]() { return [...this.#items][Symbol.iterator](); }
  get size() { return this.#items.length; }
}

export class DocumentDropOrPasteEditKind {
  constructor(value) { this.value = value; }
  append(...parts) { return new DocumentDropOrPasteEditKind([this.value, ...parts].filter((part) => part).join(".")); }
  contains(other) { return this.value === "" || other.value === this.value || other.value.startsWith(`${this.value}.`); }
  intersects(other) { return this.contains(other) || other.contains(this); }
}
DocumentDropOrPasteEditKind.Empty = new DocumentDropOrPasteEditKind("");
DocumentDropOrPasteEditKind.Text = new DocumentDropOrPasteEditKind("text");
DocumentDropOrPasteEditKind.TextUpdateImports = new DocumentDropOrPasteEditKind("text.updateImports");

export class DocumentDropEdit {
  constructor(insertText, title, kind) { Object.assign(this, { insertText, title, kind }); }
}
export class DocumentPasteEdit {
  constructor(insertText, title, kind) { Object.assign(this, { insertText, title, kind }); }
}
export const DocumentPasteTriggerKind = Object.freeze({ Automatic: 0, PasteAs: 1 });

const fileTypes = { png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", gif: "image/gif", svg: "image/svg+xml", txt: "text/plain", json: "application/json" };

export function fileMimeType(path) {
  return fileTypes[extname(path).slice(1).toLowerCase()] ?? "application/octet-stream";
}

// Does a provider that accepts `accepted` (none: everything) take something of `data`?
export function acceptsData(accepted, data) {
  if (!Array.isArray(accepted)) return true;
  const entries = [...data];
  return accepted.some((written) => {
    const type = String(written).toLowerCase();
    return entries.some(([key, item]) => type === "*/*" || type === key || (type === "files" && item instanceof FileItem)
      || (type.endsWith("/*") && key.startsWith(type.slice(0, -1))));
  });
}

const rangeOf = (range) => new Range(range.start.line, range.start.character, range.end.line, range.end.character);
const kindValue = (kind) => (typeof kind?.value === "string" ? kind.value : typeof kind === "string" ? kind : undefined);

// `send(event)` a window event; `owner()` the calling extension; `run(owner, fn)` runs in its
// context; `warn(text)` the host's warnings; `visibleDocuments()` the documents of the visible
// editors; `documents()` the open documents by URI text.
export class Transfers {
  constructor({ send, owner, run, warn, visibleDocuments, documents }) {
    Object.assign(this, { send, owner, run, warn, visibleDocuments, documents });
    this.registrations = [];
    this.published = "";
    this.jobs = new Map();
    this.preparation = null;
  }

  register(mode, selector, provider, metadata) {
    const registration = { mode, selector, provider, metadata: metadata ?? {}, owner: this.owner() ?? "" };
    this.registrations.push(registration);
    this.publish();
    return new Disposable(() => {
      const at = this.registrations.indexOf(registration);
      if (at < 0) return;
      this.registrations.splice(at, 1);
      this.publish();
    });
  }

  // After every registration change and every change of the visible editors.
  publish() {
    if (this.registrations.length === 0 && this.published === "") return;
    const docs = this.visibleDocuments().map((document) => ({
      uri: document.uri.toString(),
      modes: this.registrations.filter((registration) => documentScore(registration.selector, document) > 0).map((registration) => registration.mode),
    }));
    const text = JSON.stringify(docs);
    if (text === this.published) return;
    this.published = text;
    this.send({ kind: "transferProviders", docs });
  }

  matching(mode, uri) {
    const document = this.visibleDocuments().find((candidate) => candidate.uri.toString() === uri);
    if (!document) return { document: undefined, registrations: [] };
    return { document, registrations: this.registrations.filter((registration) => registration.mode === mode && documentScore(registration.selector, document) > 0) };
  }

  data(text, paths = []) {
    const data = new DataTransfer();
    data.set("text/plain", new DataTransferItem(text ?? ""));
    if (paths.length) {
      const uris = paths.map((path) => Uri.file(path));
      data.set("text/uri-list", new DataTransferItem(uris.map(String).join("\r\n")));
      paths.forEach((path, index) => {
        const uri = uris[index];
        data.add(fileMimeType(path), new FileItem(uri, { name: basename(path), uri, data: async () => new Uint8Array(await process.getBuiltinModule("node:fs").promises.readFile(path)) }));
      });
    }
    return data;
  }

  receiveTransfer(event) {
    switch (event?.mode) {
      case "copy": return this.copy(event);
      case "paste":
      case "drop": return this.offers(event);
      case "resolve": return this.resolve(event);
      case "cancel": {
        const job = this.jobs.get(event.id);
        if (!job) return undefined;
        job.source.cancel();
        job.source.dispose();
        this.jobs.delete(event.id);
        return undefined;
      }
      default: return undefined;
    }
  }

  copy(event) {
    this.preparation?.source.cancel();
    const { document, registrations } = this.matching("paste", event.uri);
    const source = new CancellationTokenSource();
    const data = this.data(event.text);
    const ranges = (event.ranges ?? []).map(rangeOf);
    const ready = (async () => {
      for (const registration of registrations) {
        if (typeof registration.provider.prepareDocumentPaste !== "function") continue;
        try {
          await this.run(registration.owner, () => registration.provider.prepareDocumentPaste(document, ranges, data, source.token));
        } catch (error) {
          this.warn(`Paste preparation failed: ${error?.message ?? error}`);
        }
      }
      return data;
    })();
    this.preparation = { id: event.id, source, ready };
  }

  async offers(event) {
    const { id, mode } = event;
    const { document, registrations } = this.matching(mode, event.uri);
    const paths = Array.isArray(event.paths) ? event.paths.map(String) : [];
    const data = this.data(event.text, paths);
    const ranges = (event.ranges ?? []).map(rangeOf);
    const known = new Map(this.documents());
    if (document) known.set(document.uri.toString(), document);
    const job = { source: new CancellationTokenSource(), ranges, document, offers: [], known, baseline: takeBaseline(known) };
    this.jobs.set(id, job);
    const cancelled = () => job.source.token.isCancellationRequested;
    if (mode === "paste" && event.copy && this.preparation?.id === event.copy) {
      const prepared = await this.preparation.ready;
      for (const [type, item] of prepared) data.set(type, item);
    }
    for (const registration of registrations) {
      if (cancelled()) return;
      const accepted = mode === "paste" ? registration.metadata.pasteMimeTypes : registration.metadata.dropMimeTypes;
      if (!acceptsData(accepted, data)) continue;
      try {
        const edits = await this.run(registration.owner, () => (mode === "paste"
          ? registration.provider.provideDocumentPasteEdits(document, ranges, data, { only: undefined, triggerKind: DocumentPasteTriggerKind.Automatic }, job.source.token)
          : registration.provider.provideDocumentDropEdits(document, ranges[0]?.start, data, job.source.token)));
        for (const edit of Array.isArray(edits) ? edits : edits ? [edits] : []) job.offers.push({ registration, edit });
      } catch (error) {
        this.warn(`${mode === "paste" ? "Paste" : "Drop"} provider failed: ${error?.message ?? error}`);
      }
    }
    if (cancelled()) return;
    this.send({ kind: "transferOffers", id, offers: job.offers.map(({ registration, edit }) => {
      const offer = { title: typeof edit.title === "string" && edit.title ? edit.title : registration.owner };
      const kind = kindValue(edit.kind);
      if (kind !== undefined) offer.kind = kind;
      offer.yields = (Array.isArray(edit.yieldTo) ? edit.yieldTo : []).map(kindValue).filter((value) => value !== undefined);
      return offer;
    }) });
  }

  async resolve(event) {
    const job = this.jobs.get(event.id);
    if (!job) return;
    const answer = (fields) => { if (!job.source.token.isCancellationRequested) this.send({ kind: "transferResult", id: event.id, ...fields }); };
    try {
      const offer = job.offers[event.index];
      if (!offer) throw new Error("No such transfer offer");
      const { registration } = offer;
      const method = typeof registration.provider.resolveDocumentPasteEdit === "function" ? "resolveDocumentPasteEdit"
        : typeof registration.provider.resolveDocumentDropEdit === "function" ? "resolveDocumentDropEdit" : undefined;
      const edit = method ? (await this.run(registration.owner, () => registration.provider[method](offer.edit, job.source.token))) ?? offer.edit : offer.edit;
      const additional = edit.additionalEdit;
      if (additional && additional.operations().some((operation) => operation.kind !== "text"))
        throw new Error("File operations in transfer edits are unavailable");
      const out = new WorkspaceEdit();
      for (const operation of additional?.operations() ?? []) out.replace(operation.uri, operation.edit.range, operation.edit.newText);
      // A snippet is inserted as its text: the window applies plain text edits.
      const text = typeof edit.insertText === "string" ? edit.insertText : edit.insertText?.value;
      if (typeof text === "string" && job.document) for (const range of job.ranges) out.replace(job.document.uri, range, text);
      answer({ files: await workspaceFiles(out, job.known, job.baseline) });
    } catch (error) {
      answer({ error: String(error?.message ?? error) });
    }
  }
}
