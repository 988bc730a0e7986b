// What both host modes keep beside their interface object (api_module.mjs builds that): the
// host identity, the language host's command registry, and diagnostic collections with the
// other hosts' diagnostics the window passes on.
import { randomUUID } from "./crypto.mjs";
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
  // A missing id is made up when first read, and stays the same after.
  let sessionId = typeof identity.sessionId === "string" ? identity.sessionId : undefined;
  let machineId = typeof identity.machineId === "string" ? identity.machineId : undefined;
  return {
    get sessionId() { return (sessionId ??= randomUUID()); },
    get machineId() { return (machineId ??= randomUUID()); },
    isNewAppInstall: identity.isNewAppInstall === true,
  };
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
  // The runner of a command the shared built-in rows answer (built_in_commands.mjs), if any.
  shared = () => undefined;
  async execute(id, args) {
    const entry = this.#commands.get(id);
    if (entry) return entry.callback.apply(entry.thisArg, args);
    const builtIn = this.builtIn.get(id);
    if (builtIn) return builtIn(...args);
    const shared = this.shared(id);
    if (shared) return shared(args);
    throw new Error(`command '${id}' not found`);
  }
}

// The extension's diagnostic collections and the diagnostics of the window's other hosts and
// servers ("foreign"). `onChange(uri)` tells the session which document's diagnostics to publish
// again; `send(event)` gives the window this host's diagnostics of a document ("diagnostics"
// events), from which it tells the other hosts.
export class Diagnostics {
  #collections = new Set();
  #foreign = new Map();
  #emitter = new EventEmitter();
  constructor(onChange, send) {
    this.onChange = onChange;
    this.send = send;
    this.onDidChange = this.#emitter.event;
  }
  create(name = "") {
    const entries = new Map();
    const owner = this;
    let disposed = false;
    // [uri, items] pairs: no items removes the URI; a URI named twice in one call gathers both lists.
    const update = (pairs) => {
      if (disposed) return;
      const changed = new Map();
      for (const [uri, items] of pairs) {
        const key = uri.toString();
        if (!items || items.length === 0) entries.delete(key);
        else if (changed.has(key) && entries.has(key)) entries.get(key).items.push(...items);
        else entries.set(key, { uri, items: [...items] });
        if (!changed.has(key)) changed.set(key, uri);
      }
      owner.#changed([...changed.values()]);
    };
    const collection = {
      name,
      set(uriOrEntries, list) {
        if (Array.isArray(uriOrEntries)) update(uriOrEntries);
        else update([[uriOrEntries, list]]);
      },
      delete(uri) { update([[uri, undefined]]); },
      clear() { update([...entries.values()].map((entry) => [entry.uri, undefined])); },
      forEach(callback) { for (const { uri, items } of entries.values()) callback(uri, items, collection); },
      get(uri) { return entries.get(uri.toString())?.items; },
      has(uri) { return entries.has(uri.toString()); },
      [Symbol.iterator]() { return [...entries.values()].map(({ uri, items }) => [uri, items])[Symbol.iterator](); },
      dispose() {
        if (disposed) return;
        collection.clear();
        disposed = true;
        owner.#collections.delete(entries);
      },
    };
    this.#collections.add(entries);
    return collection;
  }
  #changed(uris) {
    for (const uri of uris) {
      const key = uri.toString();
      this.onChange?.(key);
      this.send?.({ kind: "diagnostics", uri: key, items: this.of(key).map(diagnosticRecord) });
    }
    if (uris.length) this.#emitter.fire({ uris });
  }
  // The window's "diagnostics" event: what the other hosts and servers publish for a document.
  accept(event) {
    if (typeof event?.uri !== "string") return;
    const items = Array.isArray(event.items) ? event.items.map(diagnosticFromRecord) : [];
    if (items.length) this.#foreign.set(event.uri, items);
    else this.#foreign.delete(event.uri);
    this.#emitter.fire({ uris: [Uri.parse(event.uri)] });
  }
  // Every diagnostic of this host's collections for the URI text.
  of(uri) {
    const out = [];
    for (const entries of this.#collections) out.push(...(entries.get(uri)?.items ?? []));
    return out;
  }
  has(uri) { return [...this.#collections].some((entries) => entries.has(uri)); }
  get(uri) {
    if (uri) return [...this.of(uri.toString()), ...(this.#foreign.get(uri.toString()) ?? [])];
    const all = new Map();
    for (const entries of this.#collections) for (const [key, { uri: value, items }] of entries) {
      if (!all.has(key)) all.set(key, [value, []]);
      all.get(key)[1].push(...items);
    }
    for (const [key, items] of this.#foreign) {
      if (!all.has(key)) all.set(key, [Uri.parse(key), []]);
      all.get(key)[1].push(...items);
    }
    return [...all.values()].filter(([, items]) => items.length > 0);
  }
}

const positionRecord = (position) => ({ line: position.line, character: position.character });
const rangeRecord = (range) => ({ start: positionRecord(range.start), end: positionRecord(range.end) });

// A diagnostic as the window and the other hosts read it.
export function diagnosticRecord(diagnostic) {
  const out = { range: rangeRecord(diagnostic.range), message: String(diagnostic.message), severity: diagnostic.severity ?? 0 };
  if (diagnostic.source !== undefined) out.source = diagnostic.source;
  if (diagnostic.code !== undefined) out.code = typeof diagnostic.code === "object" && diagnostic.code !== null ? diagnostic.code.value : diagnostic.code;
  if (Array.isArray(diagnostic.tags)) out.tags = diagnostic.tags;
  if (Array.isArray(diagnostic.relatedInformation))
    out.relatedInformation = diagnostic.relatedInformation.map((info) => ({ message: info.message, location: { uri: info.location.uri.toString(), range: rangeRecord(info.location.range) } }));
  return out;
}

const rangeOf = (record) => new values.Range(record.start.line, record.start.character, record.end.line, record.end.character);

export function diagnosticFromRecord(record) {
  const diagnostic = new values.Diagnostic(rangeOf(record.range), record.message, record.severity ?? 0);
  if (record.source !== undefined) diagnostic.source = record.source;
  if (Array.isArray(record.tags)) diagnostic.tags = record.tags;
  if (record.code !== undefined) diagnostic.code = record.code;
  if (Array.isArray(record.relatedInformation))
    diagnostic.relatedInformation = record.relatedInformation.map((info) => new values.DiagnosticRelatedInformation(
      new values.Location(Uri.parse(info.location.uri), rangeOf(info.location.range)), info.message));
  return diagnostic;
}
