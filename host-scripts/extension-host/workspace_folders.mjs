// The workspace folders a host reports to its extensions: the project root alone until an
// extension changes the list, then the list the window last confirmed. A change goes to the
// window as a document request; only one can be on its way at a time.
const { realpathSync, statSync } = process.getBuiltinModule("node:fs");
const { isAbsolute, relative, sep } = process.getBuiltinModule("node:path");
import { Uri } from "./values.mjs";

const lastComponent = (path) => path.split("/").filter(Boolean).at(-1) ?? path;

export const insideFolder = (folder, path) => {
  const rel = relative(folder, path);
  return rel !== ".." && !rel.startsWith(`..${sep}`) && !isAbsolute(rel);
};

const sameList = (a, b) => a.length === b.length
  && a.every((folder, index) => folder.uri.toString() === b[index].uri.toString() && folder.name === b[index].name);

export class WorkspaceFolders {
  // `root()` is the project root (or undefined), `base()` the folders shown before any change
  // (the language host's folders; by default the project root alone), `trusted()` the
  // workspace's trust, `request` sends a document request and resolves with the window's answer,
  // `changed` gets {added, removed} when the visible list changes.
  constructor({ root, base, trusted, request, changed, warn = () => {} }) {
    this.root = root;
    this.base = base;
    this.trusted = trusted;
    this.request = request;
    this.changed = changed;
    this.warn = warn;
    this.override = undefined;
    this.pending = undefined;
    this.grants = [];
  }

  visible() {
    if (this.override) return this.override;
    const base = this.base?.();
    if (base?.length) return base;
    const root = this.root();
    return root ? [{ uri: Uri.file(root), name: lastComponent(root), index: 0 }] : [];
  }

  // What `vscode.workspace.workspaceFolders` answers, or undefined when there are none. The
  // folder objects stay the same until the folders change: clients compare them by identity and
  // would otherwise tell their servers of a folder removed and added again.
  list() {
    const folders = this.visible();
    if (!folders.length) return undefined;
    if (!this.shown || !sameList(this.shown, folders)) this.shown = folders.map((folder) => Object.freeze({ ...folder }));
    return [...this.shown];
  }

  name() {
    const folders = this.visible();
    if (folders.length > 1) return "Untitled (Workspace)";
    return folders[0]?.name;
  }

  rootPath() { return this.visible()[0]?.uri.fsPath; }

  folderOf(uri) {
    if (!(uri instanceof Uri) || uri.scheme !== "file") return undefined;
    let best;
    for (const folder of this.list() ?? [])
      if (insideFolder(folder.uri.fsPath, uri.fsPath) && (!best || folder.uri.fsPath.length > best.uri.fsPath.length)) best = folder;
    return best;
  }

  relativePath(pathOrUri, includeWorkspaceFolder) {
    const path = pathOrUri instanceof Uri ? pathOrUri.fsPath : String(pathOrUri);
    const folder = this.folderOf(Uri.file(path));
    if (!folder) return path;
    const rel = relative(folder.uri.fsPath, path).split(sep).join("/");
    const withName = includeWorkspaceFolder ?? this.visible().length > 1;
    return withName ? (rel ? `${folder.name}/${rel}` : folder.name) : rel;
  }

  // The project root moved: what extensions changed belongs to the old one.
  reset() {
    this.override = undefined;
    this.pending = undefined;
    this.grants = [];
  }

  // Runs `change` and tells extensions the difference it made to the visible list.
  diff(change) {
    const before = this.visible();
    change();
    const after = this.visible();
    const key = (folder) => `${folder.uri.toString()}\n${folder.name}\n${folder.index}`;
    const beforeKeys = new Set(before.map(key));
    const afterKeys = new Set(after.map(key));
    const added = after.filter((folder) => !beforeKeys.has(key(folder)));
    const removed = before.filter((folder) => !afterKeys.has(key(folder)));
    if (added.length || removed.length) this.changed({ added, removed });
  }

  // A `folders` event of the window (or the answer to a change).
  receive(event) {
    if (event?.root !== this.root()) return;
    this.diff(() => {
      this.grants = Array.isArray(event.grants) ? event.grants.filter((path) => typeof path === "string") : [];
      // The window answers null when it keeps no list of its own for the root.
      if (event.folders === null) {
        this.override = undefined;
        return;
      }
      const folders = Array.isArray(event.folders) ? event.folders : [];
      this.override = folders.filter((folder) => typeof folder?.path === "string").map((folder, index) => ({
        uri: Uri.file(folder.path), name: typeof folder.name === "string" ? folder.name : lastComponent(folder.path), index,
      }));
    });
  }

  update(start, deleteCount = 0, ...inserted) {
    const root = this.root();
    if (!root || this.pending) return false;
    if (!Number.isInteger(start) || start < 0 || !Number.isInteger(deleteCount) || deleteCount < 0) return false;
    const current = this.visible();
    if (start + deleteCount > current.length) return false;
    let proposed;
    try {
      const spliced = [...current];
      spliced.splice(start, deleteCount, ...inserted.map((folder) => ({ uri: folder?.uri, name: folder?.name })));
      const seen = new Set();
      proposed = spliced.map((folder) => {
        const uri = folder.uri;
        if (!(uri instanceof Uri) || uri.scheme !== "file" || !isAbsolute(uri.fsPath)) throw new Error("not a local folder");
        const path = realpathSync(uri.fsPath);
        if (!statSync(path).isDirectory() || seen.has(path)) throw new Error("not a new folder");
        seen.add(path);
        if (this.trusted() && path !== root && !this.grants.some((grant) => insideFolder(grant, path)))
          throw new Error("outside the granted folders");
        const name = typeof folder.name === "string" && folder.name ? folder.name : lastComponent(path);
        return { path, name, uri: Uri.file(path) };
      });
    } catch {
      return false;
    }
    if (sameList(proposed, current)) return false;
    const token = {};
    this.pending = token;
    const message = {
      kind: "document",
      action: "folders",
      root,
      folders: proposed.map(({ path, name }) => ({ path, name })),
    };
    if (this.override) message.previous = this.override.map((folder) => ({ path: folder.uri.fsPath, name: folder.name }));
    Promise.resolve()
      .then(() => this.request(message))
      .then((answer) => {
        if (this.pending !== token) return;
        this.pending = undefined;
        this.receive(answer);
      }, (error) => {
        if (this.pending === token) this.pending = undefined;
        this.warn(`Workspace folders could not be changed: ${error?.message ?? error}`);
      });
    return true;
  }
}
