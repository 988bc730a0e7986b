// Extension storage: the two mementos in the `extension_state` table of the program's state
// database (shared with the program and every host; the program owns the schema), and the
// storage folders beside it.
import { sha256Hex } from "./crypto.mjs";
const { mkdirSync, closeSync, openSync } = process.getBuiltinModule("node:fs");
const { dirname, join } = process.getBuiltinModule("node:path");
import { Uri } from "./values.mjs";

const hash = (text) => sha256Hex(text);

// One connection per database file, opened on first use and again after a failed opening.
const connections = new Map();

async function statements(database) {
  if (connections.has(database)) return connections.get(database);
  mkdirSync(dirname(database), { recursive: true });
  closeSync(openSync(database, "a", 0o600));
  // Taken as a built-in rather than imported: an import builds an ES module of it first.
  const { DatabaseSync } = process.getBuiltinModule("node:sqlite");
  const db = new DatabaseSync(database);
  db.exec("PRAGMA busy_timeout=5000");
  const prepared = {
    read: db.prepare("SELECT value FROM extension_state WHERE extension = ? AND scope = ? AND key = ?"),
    keys: db.prepare("SELECT key FROM extension_state WHERE extension = ? AND scope = ? ORDER BY key"),
    write: db.prepare("INSERT INTO extension_state (extension, scope, key, value) VALUES (?, ?, ?, ?) "
      + "ON CONFLICT (extension, scope, key) DO UPDATE SET value = excluded.value"),
    remove: db.prepare("DELETE FROM extension_state WHERE extension = ? AND scope = ? AND key = ?"),
  };
  connections.set(database, prepared);
  return prepared;
}

// Opened once per database; `ready` is awaited before a context is handed out.
export async function openMementos(database) { return statements(database); }

function memento(database, extension, scope) {
  const get = () => {
    const prepared = connections.get(database);
    if (!prepared) throw new Error("Extension storage is not open");
    return prepared;
  };
  return {
    get(key, fallback) {
      const row = get().read.get(extension, scope(), key);
      return row === undefined ? fallback : JSON.parse(row.value);
    },
    keys() { return get().keys.all(extension, scope()).map((row) => row.key); },
    async update(key, value) {
      if (value === undefined) get().remove.run(extension, scope(), key);
      else get().write.run(extension, scope(), key, JSON.stringify(value));
    },
    setKeysForSync() {},
  };
}

export function extensionMementos(database, extension, workspace) {
  return {
    globalState: memento(database, extension, () => "global"),
    workspaceState: memento(database, extension, () => `workspace:${workspace() ?? ""}`),
  };
}

// The storage members of an activation context.
export function extensionStorageContext(database, base, extension, workspace) {
  const globalStoragePath = join(base, hash(extension));
  const logPath = join(globalStoragePath, "logs");
  mkdirSync(logPath, { recursive: true });
  const context = {
    globalStoragePath,
    globalStorageUri: Uri.file(globalStoragePath),
    logPath,
    logUri: Uri.file(logPath),
    extensionMode: 1,
    ...extensionMementos(database, extension, workspace),
  };
  Object.defineProperties(context, {
    storagePath: { enumerable: true, get: () => { const w = workspace(); return w ? join(globalStoragePath, "workspace", hash(w)) : undefined; } },
    storageUri: { enumerable: true, get: () => (context.storagePath ? Uri.file(context.storagePath) : undefined) },
  });
  return context;
}
