// The extension interface's `workspace.fs`, `findFiles` and `createFileSystemWatcher` over
// every file system a URI can name: local files in the host itself, the schemes of this
// host's own providers, and anything else (another host's scheme, a saved connection, the
// program's own providers) asked of the window. Watchers of other schemes hear the changes
// the window relays ("changed") and those of this host's providers; local folders are
// watched with Node's own watcher. Both hosts use it: the command host and the language host.
const nodeFs = process.getBuiltinModule("node:fs");
const { watch: watchPath, existsSync } = nodeFs;
const { posix, relative, resolve, sep, isAbsolute, matchesGlob, dirname, join } = process.getBuiltinModule("node:path");
import { EventEmitter, Uri } from "./values.mjs";

export class FileSystemError extends Error {
  constructor(messageOrUri, code = "Unknown") {
    super(messageOrUri === null || messageOrUri === undefined ? code : String(messageOrUri));
    this.name = code;
    this.code = code;
  }
  static FileNotFound(uri) { return new FileSystemError(uri ?? "FileNotFound", "FileNotFound"); }
  static FileExists(uri) { return new FileSystemError(uri ?? "FileExists", "FileExists"); }
  static FileNotADirectory(uri) { return new FileSystemError(uri ?? "FileNotADirectory", "FileNotADirectory"); }
  static FileIsADirectory(uri) { return new FileSystemError(uri ?? "FileIsADirectory", "FileIsADirectory"); }
  static NoPermissions(uri) { return new FileSystemError(uri ?? "NoPermissions", "NoPermissions"); }
  static Unavailable(uri) { return new FileSystemError(uri ?? "Unavailable", "Unavailable"); }
}

const SYSTEM_CODES = { ENOENT: "FileNotFound", EEXIST: "FileExists", EACCES: "NoPermissions", EPERM: "NoPermissions", ENOTDIR: "FileNotADirectory", EISDIR: "FileIsADirectory" };
const SKIPPED_READS = new Set(["ENOENT", "EACCES", "EPERM", "ENOTDIR", "FileNotFound", "FileNotADirectory", "NoPermissions", "Unavailable"]);
const READING = new Set(["stat", "readDirectory", "readFile"]);

// An operating-system error becomes the interface's error of that kind; others pass as they are.
export function fileSystemError(error) {
  const code = SYSTEM_CODES[error?.code];
  return code ? new FileSystemError(error.message, code) : error;
}

// The host's own provider of "file" URIs. It has no rename: the window renames local files
// without replacing unless told to.
export function localFileSystem() {
  const path = (uri) => {
    if (uri?.scheme !== "file") throw Object.assign(new Error(`No file system provider for ${uri}`), { code: "Unavailable" });
    return uri.fsPath;
  };
  const wrap = (fn) => async (...args) => {
    try {
      return await fn(...args);
    } catch (error) {
      throw fileSystemError(error);
    }
  };
  return {
    stat: wrap(async (uri) => {
      const info = await nodeFs.promises.lstat(path(uri));
      let type = info.isDirectory() ? 2 : info.isFile() ? 1 : 0;
      if (info.isSymbolicLink()) {
        const target = await nodeFs.promises.stat(path(uri)).catch(() => undefined);
        type = 64 | (target?.isDirectory() ? 2 : target?.isFile() ? 1 : 0);
      }
      return { type, ctime: info.ctimeMs, mtime: info.mtimeMs, size: info.size };
    }),
    readDirectory: wrap(async (uri) => (await nodeFs.promises.readdir(path(uri), { withFileTypes: true }))
      .map((entry) => [entry.name, entry.isDirectory() ? 2 : entry.isFile() ? 1 : entry.isSymbolicLink() ? 64 : 0])),
    createDirectory: wrap(async (uri) => { await nodeFs.promises.mkdir(path(uri), { recursive: true }); }),
    readFile: wrap(async (uri) => new Uint8Array(await nodeFs.promises.readFile(path(uri)))),
    writeFile: wrap(async (uri, content) => {
      // Through a temporary file and a rename, so a failed write never leaves half a file.
      const target = path(uri);
      await nodeFs.promises.mkdir(dirname(target), { recursive: true });
      const temporary = join(dirname(target), `.${target.split("/").at(-1)}.ostrel-${process.pid}-${Date.now()}`);
      await nodeFs.promises.writeFile(temporary, content, { flag: "wx" });
      try {
        await nodeFs.promises.rename(temporary, target);
      } catch (error) {
        await nodeFs.promises.rm(temporary, { force: true });
        throw error;
      }
    }),
    delete: wrap(async (uri, options) => {
      const target = path(uri);
      // Without `recursive` a folder goes only when it is empty.
      if (!options?.recursive && (await nodeFs.promises.lstat(target)).isDirectory()) await nodeFs.promises.rmdir(target);
      else await nodeFs.promises.rm(target, { recursive: !!options?.recursive });
    }),
    copy: wrap(async (from, to, options) => { await nodeFs.promises.cp(path(from), path(to), { recursive: true, force: !!options?.overwrite, errorOnExist: !options?.overwrite }); }),
    isWritableFileSystem: (scheme) => (scheme === "file" ? true : undefined),
  };
}

// Settles the pending request a window's "result" answers: `replies` maps ids to {resolve,
// reject}; an error keeps the window's code.
export function settleFileSystemReply(replies, message) {
  if (message?.op !== "result") return;
  const pending = replies.get(message.id);
  if (!pending) return;
  replies.delete(message.id);
  if (typeof message.error === "string") {
    const error = new Error(message.error);
    if (typeof message.code === "string") error.code = message.code;
    pending.reject(error);
  } else {
    pending.resolve(message.value);
  }
}

// Where a pattern is searched: a relative pattern's base, else every workspace folder.
function patternRoots(pattern, folders) {
  if (pattern && typeof pattern === "object" && pattern.baseUri) return [pattern.baseUri];
  return (folders() ?? []).map((folder) => folder.uri);
}

// Whether `root` is a workspace folder or lies inside one. Only there does a watcher follow
// every subfolder: a base elsewhere (a server's watcher on /tmp, say) is watched alone, since a
// recursive watch of a busy tree floods the host with events of files nobody asked about.
function withinFolders(root, folders) {
  return (folders() ?? []).some(({ uri }) => {
    if (!uri || uri.scheme !== root.scheme || (uri.authority ?? "") !== (root.authority ?? "")) return false;
    const rel = root.scheme === "file" ? relative(resolve(uri.fsPath), resolve(root.fsPath)) : posix.relative(uri.path || "/", root.path || "/");
    return rel === "" || (rel !== ".." && !rel.startsWith("../") && !rel.startsWith(`..${sep}`) && !isAbsolute(rel));
  });
}

function globOf(pattern) { return typeof pattern === "string" ? pattern : pattern?.pattern; }

// Whether `uri` lies under the pattern's base (the root for a text pattern) and matches its glob.
export function matchesUri(root, pattern, uri, directory) {
  const base = pattern && typeof pattern === "object" && pattern.baseUri ? pattern.baseUri : root;
  const glob = globOf(pattern);
  if (!base || typeof glob !== "string" || uri.scheme !== base.scheme || uri.authority !== base.authority) return false;
  const rel = posix.relative(base.path || "/", uri.path || "/");
  if (rel === ".." || rel.startsWith("../")) return false;
  if (matchesGlob(rel, glob)) return true;
  return directory && glob.endsWith("/**") && matchesGlob(rel, glob.slice(0, -3));
}

// The local glob rule of file watchers: paths relative to the pattern's base, "/" separators.
function pathMatches(pattern, path) {
  const glob = globOf(pattern);
  if (typeof glob !== "string") return false;
  let candidate = path;
  if (pattern && typeof pattern === "object" && pattern.baseUri) {
    candidate = relative(pattern.baseUri.fsPath, path);
    if (candidate === ".." || candidate.startsWith(`..${sep}`) || isAbsolute(candidate)) return false;
  }
  candidate = candidate.split(sep).join("/");
  return matchesGlob(candidate, glob) || (isAbsolute(candidate) && matchesGlob(candidate.slice(1), glob));
}

export class WorkspaceFileSystem {
  // `local`: the host's own provider of "file" URIs; `providers`: this host's registered
  // providers; `request(params)`: a request to the window, resolving to its value;
  // `send(message)`: a file-system message to the window; `folders()`: the workspace folders;
  // `excluded()`: the `files.exclude` setting; `nextId()`: the host's id counter, when it
  // shares one between requests and watches.
  constructor({ local, providers, request, send, folders, excluded, nextId }) {
    this.local = local;
    this.providers = providers;
    this.request = request;
    this.send = send;
    this.folders = folders ?? (() => []);
    this.excluded = excluded ?? (() => ({}));
    this.virtualWatchers = new Set();
    this.localWatches = new Set(); // {root, known} of each local folder a watcher covers
    this.nextId = 0;
    this.takeId = nextId ?? (() => ++this.nextId);
    const call = (method) => (uri, ...args) => this.call(method, uri, ...args);
    this.api = {
      stat: call("stat"),
      readDirectory: call("readDirectory"),
      readFile: call("readFile"),
      writeFile: (uri, content) => this.call("writeFile", uri, content, { create: true, overwrite: true }),
      createDirectory: call("createDirectory"),
      delete: (uri, options = {}) => this.call("delete", uri, options),
      rename: (uri, target, options = {}) => this.call("rename", uri, target, options),
      copy: (uri, target, options = {}) => this.call("copy", uri, target, options),
      isWritableFileSystem: (scheme) => {
        if (scheme === "file") return true;
        const entry = this.providers.providers.get(scheme);
        if (entry) return !entry.readonly;
        return scheme === "ext-logs" ? false : undefined;
      },
    };
  }

  async call(method, uri, ...args) {
    const target = method === "rename" || method === "copy" ? args[0] : undefined;
    if (target && target.scheme !== uri.scheme) throw new FileSystemError("Transfer between filesystem schemes", "Unavailable");
    if (method === "delete" && args[0]?.useTrash) throw new FileSystemError("Trash is unavailable through workspace.fs", "Unavailable");
    try {
      if (uri.scheme === "file" && typeof this.local[method] === "function") return await this.local[method](uri, ...args);
      const entry = this.providers.providers.get(uri.scheme);
      if (entry) return await this.providerCall(entry, method, uri, args);
      const params = { method, uri: uri.toString() };
      if (target) params.target = target.toString();
      if (method === "writeFile") params.data = Buffer.from(args[0]).toString("base64");
      const options = method === "writeFile" ? undefined : method === "delete" ? args[0] : target ? args[1] : undefined;
      if (options !== undefined) params.options = options;
      let value;
      try {
        value = await this.request(params);
      } catch (error) {
        // The window answers with the interface's codes ("FileNotFound", …) or none.
        if (error instanceof FileSystemError || SYSTEM_CODES[error?.code]) throw error;
        throw new FileSystemError(error?.message ?? String(error), typeof error?.code === "string" ? error.code : "Unavailable");
      }
      return method === "readFile" ? new Uint8Array(Buffer.from(String(value ?? ""), "base64")) : value;
    } catch (error) {
      throw fileSystemError(error);
    }
  }

  providerCall({ provider, readonly }, method, uri, args) {
    if (readonly && !READING.has(method)) throw FileSystemError.NoPermissions(uri);
    if (typeof provider[method] !== "function") throw new FileSystemError(`${method} on ${uri}`, "Unavailable");
    return provider[method](uri, ...args);
  }

  exclusions(exclude) {
    if (exclude === null) return [];
    if (exclude !== undefined) return [exclude];
    const keys = { "**/.git": true, ...(this.excluded() ?? {}) };
    return Object.keys(keys).filter((key) => keys[key] === true);
  }

  async findFiles(include, exclude, maxResults, token) {
    const excluded = this.exclusions(exclude);
    const limit = typeof maxResults === "number" ? maxResults : Infinity;
    const found = [];
    const stop = () => token?.isCancellationRequested || found.length >= limit;
    for (const root of patternRoots(include, this.folders)) {
      const stack = [root];
      while (stack.length > 0 && !stop()) {
        const folder = stack.pop();
        let entries;
        try {
          entries = await this.api.readDirectory(folder);
        } catch (error) {
          if (SKIPPED_READS.has(error?.code)) continue;
          throw error;
        }
        for (const [name, type] of entries) {
          if (stop()) break;
          if (typeof name !== "string" || name === "" || name === "." || name === ".." || name.includes("/")) continue;
          const uri = folder.with({ path: posix.join(folder.path || "/", name) });
          const directory = (type & 2) !== 0;
          if (excluded.some((pattern) => matchesUri(root, pattern, uri, directory))) continue;
          if (directory) {
            if ((type & 64) === 0) stack.push(uri);
            continue;
          }
          if (!matchesUri(root, include, uri, false)) continue;
          if (type === 64) {
            const stat = await this.api.stat(uri).catch(() => undefined);
            if (stat && (stat.type & 1) !== 0) found.push(uri);
          } else if ((type & 1) !== 0) {
            found.push(uri);
          }
        }
      }
    }
    return token?.isCancellationRequested ? [] : found;
  }

  // Files the host is about to have written (a workspace edit of files that are not open):
  // the watchers over them take them as known, so the write shows as a change, not a creation.
  aboutToWrite(paths) {
    for (const path of paths) {
      const full = resolve(path);
      for (const watch of this.localWatches) {
        const rel = relative(watch.root, full);
        if (rel !== "" && rel !== ".." && !rel.startsWith(`..${sep}`) && !isAbsolute(rel) && existsSync(full)) watch.known.add(full);
      }
    }
  }

  // A change that reached this host: from its own providers or relayed by the window.
  deliver(changes) {
    for (const change of Array.isArray(changes) ? changes : []) {
      let uri;
      try {
        uri = typeof change.uri === "string" ? Uri.parse(change.uri) : change.uri;
      } catch {
        continue;
      }
      for (const callback of [...this.virtualWatchers]) callback(change.type, uri);
    }
  }

  // The window's file-system messages for watchers: relayed changes of other schemes.
  receive(message) {
    if (message?.op === "changed") this.deliver(message.changes);
  }

  subscribe(root, callback) {
    const id = this.takeId();
    this.virtualWatchers.add(callback);
    const entry = this.providers.providers.get(root.scheme);
    let watch;
    if (entry) {
      try {
        watch = entry.provider.watch?.(root, { recursive: withinFolders(root, this.folders), excludes: [] });
      } catch (error) {
        process.stderr.write(`File watcher of ${root} failed: ${error?.message ?? error}\n`);
      }
    } else {
      this.send({ op: "watch", scheme: root.scheme, id, uri: root.toString() });
    }
    let disposed = false;
    return () => {
      if (disposed) return;
      disposed = true;
      this.virtualWatchers.delete(callback);
      if (entry) watch?.dispose?.();
      else this.send({ op: "unwatch", scheme: root.scheme, id });
    };
  }

  createFileSystemWatcher(pattern, ignoreCreateEvents = false, ignoreChangeEvents = false, ignoreDeleteEvents = false) {
    const created = new EventEmitter();
    const changed = new EventEmitter();
    const deleted = new EventEmitter();
    const watcher = {
      ignoreCreateEvents: !!ignoreCreateEvents,
      ignoreChangeEvents: !!ignoreChangeEvents,
      ignoreDeleteEvents: !!ignoreDeleteEvents,
      onDidCreate: created.event,
      onDidChange: changed.event,
      onDidDelete: deleted.event,
    };
    const fire = (type, uri) => {
      if (type === 1 && !watcher.ignoreChangeEvents) changed.fire(uri);
      else if (type === 2 && !watcher.ignoreCreateEvents) created.fire(uri);
      else if (type === 3 && !watcher.ignoreDeleteEvents) deleted.fire(uri);
    };
    const ends = [];
    for (const root of patternRoots(pattern, this.folders)) {
      if (root.scheme !== "file") {
        ends.push(this.subscribe(root, (type, uri) => { if (matchesUri(root, pattern, uri, false)) fire(type, uri); }));
        continue;
      }
      const known = new Set();
      const local = { root: resolve(root.fsPath), known };
      try {
        const native = watchPath(root.fsPath, { recursive: withinFolders(root, this.folders), persistent: false }, (event, name) => {
          if (!name) return;
          const full = resolve(root.fsPath, String(name));
          if (!pathMatches(pattern, full)) return;
          const uri = Uri.file(full);
          const present = existsSync(full);
          if (event === "change" || (known.has(full) && present)) {
            known.add(full);
            fire(1, uri);
          } else if (present) {
            known.add(full);
            fire(2, uri);
          } else {
            known.delete(full);
            fire(3, uri);
          }
        });
        native.on("error", (error) => process.stderr.write(`File watcher of ${root.fsPath} failed: ${error?.message ?? error}\n`));
        this.localWatches.add(local);
        ends.push(() => {
          this.localWatches.delete(local);
          native.close();
        });
      } catch (error) {
        process.stderr.write(`File watcher of ${root.fsPath} failed: ${error?.message ?? error}\n`);
      }
    }
    watcher.dispose = () => {
      for (const end of ends.splice(0)) end();
      created.dispose();
      changed.dispose();
      deleted.dispose();
    };
    return watcher;
  }
}
