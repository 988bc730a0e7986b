// File decoration providers of extensions: the window says which paths its panels show (per
// provider and registration generation), only those are asked for, and all current results
// of a provider go back as one "update" per event-loop turn. A new registration pass (a new
// workspace folder) starts a higher generation, so answers for the old one are dropped.
const { sep } = process.getBuiltinModule("node:path");
import { CancellationTokenSource, Disposable, Uri } from "./values.mjs";

export class FileDecoration {
  constructor(badge, tooltip, color) {
    this.badge = badge;
    this.tooltip = tooltip;
    this.color = color;
    this.propagate = false;
  }
}

// True when `folder` (a visible path) holds `path` below it.
export function folderContains(folder, path) {
  const prefix = folder.endsWith(sep) ? folder : `${folder}${sep}`;
  return path.startsWith(prefix);
}

const isCancellation = (error) => error?.name === "Canceled" || error?.message === "Canceled" || error?.constructor?.name === "CancellationError";

// The record the window reads: path, badge, color, tooltip, propagate.
function record(path, decoration) {
  const out = { path };
  if (typeof decoration.badge === "string") out.badge = decoration.badge;
  const color = typeof decoration.color === "string" ? decoration.color : decoration.color?.id;
  if (typeof color === "string") out.color = color;
  if (typeof decoration.tooltip === "string") out.tooltip = decoration.tooltip;
  out.propagate = decoration.propagate === true;
  return out;
}

class Provider {
  constructor(owner, handle, provider, providers) {
    Object.assign(this, { owner, handle, provider, providers });
    this.generation = 0;
    this.visible = new Set();
    this.pending = new Map();
    this.results = new Map();
    this.scheduled = false;
    this.registered = true;
    this.listening = provider.onDidChangeFileDecorations?.((uris) => this.changed(uris));
  }

  send(fields) { this.providers.send({ kind: "fileDecorations", handle: this.handle, generation: this.generation, ...fields }); }

  clear() {
    this.visible.clear();
    for (const source of this.pending.values()) source.cancel();
    this.pending.clear();
    this.results.clear();
  }

  pass() {
    this.clear();
    this.generation++;
    this.send({ action: "register", roots: this.providers.roots() });
  }

  inVisibleFolder(path) {
    for (const folder of this.visible) if (folderContains(folder, path)) return true;
    return false;
  }

  wanted(path) { return this.visible.has(path) || this.inVisibleFolder(path); }

  paths(generation, paths) {
    if (generation !== this.generation || !this.registered) return;
    const before = this.visible;
    this.visible = new Set(paths.filter((path) => typeof path === "string"));
    for (const [path, source] of [...this.pending]) {
      if (this.visible.has(path)) continue;
      source.cancel();
      this.pending.delete(path);
    }
    for (const [path, result] of [...this.results])
      if (!this.visible.has(path) && !(result.propagate && this.inVisibleFolder(path))) this.results.delete(path);
    for (const path of this.visible) if (!before.has(path)) this.request(path);
    this.publish();
  }

  async request(path) {
    this.pending.get(path)?.cancel();
    const source = new CancellationTokenSource();
    this.pending.set(path, source);
    let decoration;
    try {
      decoration = await this.providers.run(this.owner, () => this.provider.provideFileDecoration(Uri.file(path), source.token));
    } catch (error) {
      if (!isCancellation(error) && !source.token.isCancellationRequested) this.providers.warn(`File decoration failed for ${path}: ${error?.message ?? error}`);
      decoration = undefined;
    }
    if (this.pending.get(path) !== source || !this.registered) return;
    this.pending.delete(path);
    this.results.delete(path);
    if (decoration && (this.visible.has(path) || (decoration.propagate === true && this.inVisibleFolder(path))))
      this.results.set(path, record(path, decoration));
    this.publish();
  }

  publish() {
    if (this.scheduled) return;
    this.scheduled = true;
    setImmediate(() => {
      this.scheduled = false;
      if (this.registered) this.send({ action: "update", items: [...this.results.values()] });
    });
  }

  changed(uris) {
    let paths;
    if (uris === undefined || uris === null) paths = [...new Set([...this.visible, ...this.results.keys()])];
    else paths = (Array.isArray(uris) ? uris : [uris]).filter((uri) => uri?.scheme === "file").map((uri) => uri.fsPath);
    for (const path of paths) if (this.wanted(path)) this.request(path);
  }

  dispose() {
    if (!this.registered) return;
    this.clear();
    this.registered = false;
    this.listening?.dispose?.();
    this.send({ action: "remove" });
  }
}

// The providers of one host. `send(event)` is a window event, `owner()` the calling extension,
// `run(owner, fn)` runs in its context, `roots()` the folders the providers cover, `warn(text)`
// the host's warnings.
export class FileDecorationProviders {
  constructor({ send, owner, run, roots, warn }) {
    Object.assign(this, { send, owner, run, roots, warn });
    this.providers = new Map();
    this.nextHandle = 0;
  }

  register(provider) {
    const entry = new Provider(this.owner() ?? "", ++this.nextHandle, provider, this);
    this.providers.set(entry.handle, entry);
    entry.pass();
    return new Disposable(() => {
      entry.dispose();
      this.providers.delete(entry.handle);
    });
  }

  // The window's "fileDecorationPaths".
  receivePaths(event) {
    const paths = Array.isArray(event?.paths) ? event.paths : [];
    this.providers.get(Number(event?.handle))?.paths(event?.generation, paths);
  }

  // A new workspace folder: every provider starts a new generation.
  passAll() {
    for (const provider of this.providers.values()) provider.pass();
  }

  // The providers of an extension whose activation failed.
  disposeOwner(owner) {
    for (const [handle, provider] of [...this.providers]) {
      if (provider.owner !== owner) continue;
      provider.dispose();
      this.providers.delete(handle);
    }
  }
}
