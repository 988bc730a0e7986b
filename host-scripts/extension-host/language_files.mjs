// The language host's file systems: `workspace.fs`, `findFiles`, file-system watchers and
// providers of its own schemes, through the same modules the command host uses. The exchange
// with the window travels as "ostrel/filesystem" notifications; one id counter numbers every
// request and watch of the host, the Git stand-ins' requests included.
const { fileURLToPath } = process.getBuiltinModule("node:url");
import { FileSystemProviders } from "./file_system_providers.mjs";
import { WorkspaceFileSystem, FileSystemError, localFileSystem, settleFileSystemReply } from "./workspace_fs.mjs";

export class LanguageFiles {
  // `send(message)`: one "ostrel/filesystem" message to the window; `activate(event)`: activates
  // the host's extension when its manifest waits for that event; `folders()`: the workspace
  // folders; `excluded()`: the `files.exclude` setting.
  constructor({ send, activate, folders, excluded }) {
    this.send = send;
    this.replies = new Map();
    this.nextId = 0;
    this.watchers = new Set();
    this.providers = new FileSystemProviders({ send, activate, changes: (changes) => this.workspace.deliver(changes) });
    this.workspace = new WorkspaceFileSystem({
      local: localFileSystem(), providers: this.providers, request: (params) => this.request(params), send, folders, excluded,
      nextId: () => ++this.nextId,
    });
  }

  request(params) {
    const id = ++this.nextId;
    return new Promise((resolve, reject) => {
      this.replies.set(id, { resolve, reject });
      this.send({ op: "request", id, params: definedMembers(params) });
    });
  }

  // A message from the window: answers to requests, calls and watches of this host's
  // providers, and the changes it relays to watchers of other schemes.
  receive(message) {
    if (message?.op === "result") {
      settleFileSystemReply(this.replies, message);
      return;
    }
    this.providers.receive(message);
    this.workspace.receive(message);
  }

  createFileSystemWatcher(...args) {
    const watcher = this.workspace.createFileSystemWatcher(...args);
    const dispose = watcher.dispose;
    watcher.dispose = () => {
      this.watchers.delete(watcher);
      dispose();
    };
    this.watchers.add(watcher);
    return watcher;
  }

  // The workspace's members that reach files.
  members() {
    return {
      fs: this.workspace.api,
      findFiles: (include, exclude, maxResults, token) => this.workspace.findFiles(include, exclude, maxResults, token),
      createFileSystemWatcher: (pattern, ignoreCreate, ignoreChange, ignoreDelete) =>
        this.createFileSystemWatcher(pattern, ignoreCreate, ignoreChange, ignoreDelete),
      registerFileSystemProvider: (scheme, provider, options) => this.providers.register(scheme, provider, options),
    };
  }

  // Files a workspace edit is about to have the window write: `files` are its records.
  aboutToWrite(files, documents) {
    const paths = [];
    for (const file of files) {
      if (file.kind !== undefined || documents.has(file.uri) || !file.uri.startsWith("file:")) continue;
      try {
        paths.push(fileURLToPath(file.uri));
      } catch {
        // not a path this host can watch
      }
    }
    this.workspace.aboutToWrite(paths);
  }

  // Closes the extensions' watchers when the host stops.
  close() {
    for (const watcher of [...this.watchers]) watcher.dispose();
  }
}

export { FileSystemError };

function definedMembers(object) {
  const out = {};
  for (const [key, value] of Object.entries(object ?? {})) if (value !== undefined) out[key] = value;
  return out;
}
