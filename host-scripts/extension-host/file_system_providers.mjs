// File-system providers that extensions register, host side: each scheme is announced to the
// window ("register", "dispose"), change events are reported ("changed"), and the window's
// calls are answered from the provider: a panel's folder listing with each entry's details,
// a bounded read, the save of an edited document that refuses when the file changed since
// it was read, and the provider's other methods (new folders and files, renames, deletes). Watches the window relays are started and ended on the provider.
import { createHash } from "./crypto.mjs";
import { Disposable, Uri } from "./values.mjs";

const CODES = new Set(["FileNotFound", "FileExists", "FileNotADirectory", "FileIsADirectory", "NoPermissions", "Unavailable"]);
const READING = new Set(["panelDirectory", "readFile", "stat"]);
const RESERVED = new Set(["file", "ext-logs", "ftp", "webdav", "smb", "s3"]);

function errorReply(id, error) {
  const code = CODES.has(error?.code) ? error.code : undefined;
  const text = error instanceof Error ? error.message : String(error);
  return code ? { op: "result", id, error: text, code } : { op: "result", id, error: text };
}

function validName(name) {
  return typeof name === "string" && name !== "" && name !== "." && name !== ".." && !name.includes("/") && !name.includes("\\");
}

export class FileSystemProviders {
  // `send` delivers one message to the window; `activate` activates the extensions waiting for
  // an event ("onFileSystem:docs") and resolves when they ran.
  constructor({ send, activate, changes }) {
    this.send = send;
    this.changes = changes ?? (() => {});
    this.activate = activate ?? (async () => {});
    this.providers = new Map(); // scheme → { provider, readonly, subscription }
    this.watches = new Map(); // the window's watch id → disposable
    this.rootWatches = new Set(); // schemes whose root a listing already watches
  }

  register(scheme, provider, options) {
    // The program serves "file", its logs and the saved connections itself.
    if (typeof scheme !== "string" || !/^[a-z][a-z0-9+.\-]*$/.test(scheme) || RESERVED.has(scheme) || this.providers.has(scheme))
      throw new Error(`Unavailable filesystem scheme: ${scheme}`);
    const readonly = options?.isReadonly === true || (typeof options?.isReadonly === "object" && options.isReadonly !== null);
    const subscription = provider.onDidChangeFile?.((events) => {
      // A provider speaks for its own scheme only.
      const changes = (Array.isArray(events) ? events : []).filter((event) => event?.uri?.scheme === scheme)
        .map((event) => ({ type: event.type, uri: event.uri.toString() }));
      if (changes.length === 0) return;
      this.changes(changes);
      this.send({ op: "changed", scheme, changes });
    });
    this.providers.set(scheme, { provider, readonly, subscription });
    this.send({ op: "register", scheme, readonly });
    return new Disposable(() => {
      const entry = this.providers.get(scheme);
      if (entry?.provider !== provider) return;
      entry.subscription?.dispose?.();
      this.providers.delete(scheme);
      this.rootWatches.delete(scheme);
      this.send({ op: "dispose", scheme });
    });
  }

  has(scheme) { return this.providers.has(scheme); }

  async provider(scheme) {
    if (!this.providers.has(scheme)) await this.activate(`onFileSystem:${scheme}`);
    const entry = this.providers.get(scheme);
    if (!entry) throw Object.assign(new Error(`No file system provider for ${scheme}`), { code: "Unavailable" });
    return entry;
  }

  async receive(message) {
    switch (message?.op) {
      case "call": {
        let reply;
        try {
          reply = { op: "result", id: message.id, value: (await this.call(message.params ?? {})) ?? null };
        } catch (error) {
          reply = errorReply(message.id, error);
        }
        this.send(reply);
        break;
      }
      case "watch": {
        try {
          const { provider } = await this.provider(String(message.scheme));
          const watch = provider.watch(Uri.parse(String(message.uri)), { recursive: true, excludes: [] });
          this.watches.get(message.id)?.dispose?.();
          this.watches.set(message.id, watch);
        } catch {
          // A watch that cannot start is no error of the watcher's.
        }
        break;
      }
      case "unwatch":
        this.watches.get(message.id)?.dispose?.();
        this.watches.delete(message.id);
        break;
      default:
        break;
    }
  }

  async call(params) {
    const uri = Uri.parse(String(params.uri ?? ""));
    const { provider, readonly } = await this.provider(uri.scheme);
    const method = String(params.method ?? "");
    if (readonly && !READING.has(method)) throw Object.assign(new Error(`${uri} is read-only`), { code: "NoPermissions" });
    switch (method) {
      case "panelDirectory": return this.panelDirectory(uri, provider);
      case "readFile": {
        const bytes = await provider.readFile(uri);
        if (typeof params.limit === "number" && bytes.byteLength > params.limit) throw new Error("File exceeds the requested read limit");
        return Buffer.from(bytes).toString("base64");
      }
      case "saveDocument": {
        const current = await provider.readFile(uri);
        const digest = createHash("sha256").update(current).digest("hex");
        if (digest !== params.digest) throw new Error("The file changed after it was opened. Your edits are still open.");
        await provider.writeFile(uri, new Uint8Array(Buffer.from(String(params.data ?? ""), "base64")), { create: false, overwrite: true });
        return null;
      }
      case "stat": {
        const { type, size, ctime, mtime, permissions } = await this.method(provider, "stat", uri)(uri);
        return permissions === undefined ? { type, size, ctime, mtime } : { type, size, ctime, mtime, permissions };
      }
      default: {
        // The panels' changes (new folders and files, renames, deletes) and anything else the
        // provider has, each with the arguments the interface gives it.
        const options = params.options ?? {};
        const args = method === "writeFile" ? [new Uint8Array(Buffer.from(String(params.data ?? ""), "base64")), options]
          : params.target !== undefined ? [Uri.parse(String(params.target)), options]
            : method === "delete" ? [options] : [];
        return this.method(provider, method, uri)(uri, ...args);
      }
    }
  }

  method(provider, name, uri) {
    if (typeof provider[name] !== "function") throw Object.assign(new Error(`${name} on ${uri}`), { code: "Unavailable" });
    return provider[name].bind(provider);
  }

  async panelDirectory(uri, provider) {
    // The first listing of a scheme watches its whole tree, so panels hear of changes.
    if (!this.rootWatches.has(uri.scheme)) {
      this.rootWatches.add(uri.scheme);
      try {
        provider.watch(uri.with({ path: "/" }), { recursive: true, excludes: [] });
      } catch {
        // Providers without watches still list.
      }
    }
    const entries = [];
    for (const [name, type] of await provider.readDirectory(uri)) {
      if (!validName(name)) throw new Error(`Invalid filesystem entry: ${name}`);
      const child = uri.with({ path: uri.path.endsWith("/") ? `${uri.path}${name}` : `${uri.path}/${name}` });
      const stat = await Promise.resolve(provider.stat(child)).catch(() => ({ type, size: 0, mtime: 0 }));
      entries.push({
        name, directory: ((stat?.type ?? type) & 2) !== 0, size: Math.max(0, Math.trunc(stat?.size ?? 0)),
        modifiedMs: Math.max(0, Math.trunc(stat?.mtime ?? 0)),
      });
    }
    return entries;
  }
}
