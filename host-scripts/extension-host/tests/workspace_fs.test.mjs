// `workspace.fs`, `findFiles` and file watchers over every scheme: the host's own local files,
// its providers, and requests to the window for the rest; searches with their exclusions,
// limits and cancellation; watchers of other schemes through the window's relay.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { FileSystemProviders } from "../file_system_providers.mjs";
import { WorkspaceFileSystem, FileSystemError } from "../workspace_fs.mjs";
import { CancellationTokenSource, EventEmitter, RelativePattern, Uri } from "../values.mjs";

// A provider over paths in memory: "/a/b.txt" → text; folders are the paths' prefixes.
class TreeProvider {
  constructor(paths) {
    this.files = new Map(Object.entries(paths));
    this.changes = new EventEmitter();
    this.onDidChangeFile = this.changes.event;
    this.watched = [];
  }
  watch(uri, options) {
    this.watched.push(uri.toString());
    this.recursive = options?.recursive;
    return { dispose: () => this.watched.push(`disposed ${uri}`) };
  }
  stat(uri) {
    if (this.files.has(uri.path)) return { type: 1, size: 0, mtime: 0, ctime: 0 };
    if (uri.path === "/" || [...this.files.keys()].some((path) => path.startsWith(`${uri.path}/`))) return { type: 2, size: 0, mtime: 0, ctime: 0 };
    throw FileSystemError.FileNotFound(uri);
  }
  readDirectory(uri) {
    const prefix = uri.path === "/" ? "/" : `${uri.path}/`;
    const names = new Map();
    for (const path of this.files.keys())
      if (path.startsWith(prefix)) {
        const rest = path.slice(prefix.length);
        names.set(rest.split("/")[0], rest.includes("/") ? 2 : 1);
      }
    if (names.size === 0 && !this.files.has(uri.path) && uri.path !== "/") throw FileSystemError.FileNotFound(uri);
    return [...names];
  }
  readFile(uri) { return new Uint8Array(Buffer.from(this.files.get(uri.path) ?? "")); }
}

function setup({ paths = {}, readonly = false, folders = [], excluded = {}, answer } = {}) {
  const sent = [];
  const requests = [];
  const providers = new FileSystemProviders({ send: (message) => sent.push(message) });
  const provider = new TreeProvider(paths);
  const local = { stat: async () => ({ type: 2, size: 0, mtime: 0, ctime: 0 }) };
  const workspace = new WorkspaceFileSystem({
    local, providers, send: (message) => sent.push(message),
    request: async (params) => { requests.push(params); return answer ? answer(params) : null; },
    folders: () => folders, excluded: () => excluded,
  });
  providers.changes = (changes) => workspace.deliver(changes);
  providers.register("mem", provider, { isReadonly: readonly });
  return { sent, requests, provider, workspace, fs: workspace.api };
}

const paths = (uris) => uris.map((uri) => uri.toString()).sort();

test("findFiles walks a provider's tree with the default, given and configured exclusions", async () => {
  const tree = { "/a.md": "", "/docs/b.md": "", "/docs/c.txt": "", "/.git/d.md": "", "/out/e.md": "" };
  const root = Uri.parse("mem:/");
  // Node's glob leaves dot folders out of "**"; the second alternative names the one here.
  const pattern = new RelativePattern(root, "{**/*.md,.git/*.md}");
  const rows = [
    [{}, undefined, ["mem:/a.md", "mem:/docs/b.md", "mem:/out/e.md"]],
    [{}, null, ["mem:/.git/d.md", "mem:/a.md", "mem:/docs/b.md", "mem:/out/e.md"]],
    [{}, "**/docs/**", ["mem:/.git/d.md", "mem:/a.md", "mem:/out/e.md"]],
    // files.exclude: only keys set to true count, and "**/.git" false lifts the built-in one.
    [{ "**/out": true, "**/docs": { when: "x" }, "**/.git": false }, undefined, ["mem:/.git/d.md", "mem:/a.md", "mem:/docs/b.md"]],
  ];
  for (const [excluded, exclude, expected] of rows) {
    const { workspace } = setup({ paths: tree, excluded });
    assert.deepEqual(paths(await workspace.findFiles(pattern, exclude)), expected, JSON.stringify([excluded, exclude]));
  }
  const { workspace } = setup({ paths: tree });
  assert.equal((await workspace.findFiles(pattern, null, 1)).length, 1);
  const source = new CancellationTokenSource();
  source.cancel();
  assert.deepEqual(await workspace.findFiles(pattern, null, undefined, source.token), []);
  // A text pattern searches the workspace folders, none without them.
  assert.deepEqual(await workspace.findFiles("**/*.md"), []);
  const inFolder = setup({ paths: tree, folders: [{ uri: Uri.parse("mem:/docs"), name: "docs", index: 0 }] });
  assert.deepEqual(paths(await inFolder.workspace.findFiles("**/*.md")), ["mem:/docs/b.md"]);
});

test("findFiles over local folders skips unreadable ones and finds linked files", async () => {
  const folder = mkdtempSync(join(tmpdir(), "ostrel-find-"));
  try {
    mkdirSync(join(folder, "sub"));
    writeFileSync(join(folder, "sub", "x.js"), "");
    writeFileSync(join(folder, "y.js"), "");
    const { WorkspaceFileSystem: Workspace } = await import("../workspace_fs.mjs");
    const { promises: fsp } = await import("node:fs");
    const local = {
      readDirectory: async (uri) => (await fsp.readdir(uri.fsPath, { withFileTypes: true })).map((e) => [e.name, e.isDirectory() ? 2 : 1]),
      stat: async () => ({ type: 1 }),
    };
    const workspace = new Workspace({ local, providers: new FileSystemProviders({ send: () => {} }), request: async () => null, send: () => {} });
    const found = await workspace.findFiles(new RelativePattern(folder, "**/*.js"));
    assert.deepEqual(found.map((uri) => uri.fsPath).sort(), [join(folder, "sub", "x.js"), join(folder, "y.js")]);
    assert.deepEqual(await workspace.findFiles(new RelativePattern(join(folder, "missing"), "**")), []);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("workspace.fs answers from the host where it can and asks the window for the rest", async () => {
  const { fs, requests, provider } = setup({
    paths: { "/a.txt": "hello" },
    answer: (params) => {
      if (params.method === "readFile") return Buffer.from("remote bytes").toString("base64");
      if (params.uri.endsWith("missing")) throw Object.assign(new Error("No such entry"), { code: "FileNotFound" });
      return null;
    },
  });
  assert.equal((await fs.stat(Uri.file("/tmp"))).type, 2, "a local stat stays in the host");
  assert.equal(Buffer.from(await fs.readFile(Uri.parse("mem:/a.txt"))).toString(), "hello");
  assert.equal(Buffer.from(await fs.readFile(Uri.parse("ftp:/srv/r.txt"))).toString(), "remote bytes");
  await fs.writeFile(Uri.parse("ftp:/srv/w.txt"), Buffer.from("up"));
  await fs.rename(Uri.file("/tmp/a"), Uri.file("/tmp/b"), { overwrite: true });
  await fs.delete(Uri.parse("ftp:/srv/old"));
  assert.deepEqual(requests, [
    { method: "readFile", uri: "ftp:/srv/r.txt" },
    { method: "writeFile", uri: "ftp:/srv/w.txt", data: Buffer.from("up").toString("base64") },
    { method: "rename", uri: "file:///tmp/a", target: "file:///tmp/b", options: { overwrite: true } },
    { method: "delete", uri: "ftp:/srv/old", options: {} },
  ]);
  await assert.rejects(fs.stat(Uri.parse("ftp:/srv/missing")), (error) => error instanceof FileSystemError && error.code === "FileNotFound");
  await assert.rejects(fs.copy(Uri.parse("mem:/a.txt"), Uri.file("/tmp/a")), { code: "Unavailable", message: "Transfer between filesystem schemes" });
  await assert.rejects(fs.delete(Uri.parse("mem:/a.txt"), { useTrash: true }), { code: "Unavailable", message: "Trash is unavailable through workspace.fs" });
  await assert.rejects(fs.createDirectory(Uri.parse("mem:/new")), { code: "Unavailable", message: "createDirectory on mem:/new" });
  assert.equal(provider.files.size, 1);
  assert.equal(fs.isWritableFileSystem("mem"), true);
  assert.equal(fs.isWritableFileSystem("file"), true);
  assert.equal(fs.isWritableFileSystem("ext-logs"), false);
  assert.equal(fs.isWritableFileSystem("ftp"), undefined);
  const readonly = setup({ paths: { "/a.txt": "x" }, readonly: true });
  await assert.rejects(readonly.fs.writeFile(Uri.parse("mem:/a.txt"), Buffer.from("y")), { code: "NoPermissions" });
  assert.equal(readonly.fs.isWritableFileSystem("mem"), false);
});

test("watchers of other schemes hear the window's relay and this host's providers", async () => {
  const { workspace, sent, provider } = setup({ paths: { "/a.txt": "" } });
  const remote = workspace.createFileSystemWatcher(new RelativePattern(Uri.parse("ftp:/srv"), "**/*.txt"), false, true, false);
  const watch = sent.find((message) => message.op === "watch");
  assert.deepEqual(watch, { op: "watch", scheme: "ftp", id: watch.id, uri: "ftp:/srv" });
  const seen = [];
  remote.onDidCreate((uri) => seen.push(`create ${uri}`));
  remote.onDidChange((uri) => seen.push(`change ${uri}`));
  remote.onDidDelete((uri) => seen.push(`delete ${uri}`));
  workspace.receive({ op: "changed", changes: [
    { type: 2, uri: "ftp:/srv/new.txt" }, { type: 1, uri: "ftp:/srv/new.txt" }, { type: 3, uri: "ftp:/srv/new.txt" },
    { type: 2, uri: "ftp:/srv/new.bin" }, { type: 2, uri: "ftp:/other/x.txt" }, { type: 2, uri: "webdav:/srv/x.txt" },
  ] });
  assert.deepEqual(seen, ["create ftp:/srv/new.txt", "delete ftp:/srv/new.txt"], "changes are ignored as asked");
  remote.dispose();
  assert.deepEqual(sent.at(-1), { op: "unwatch", scheme: "ftp", id: watch.id });

  // A scheme of this host is watched on its provider; its own events reach the watcher, others' not.
  const own = workspace.createFileSystemWatcher(new RelativePattern(Uri.parse("mem:/"), "*.txt"));
  assert.deepEqual(provider.watched, ["mem:/"]);
  const heard = [];
  own.onDidChange((uri) => heard.push(uri.toString()));
  provider.changes.fire([{ type: 1, uri: Uri.parse("mem:/a.txt") }, { type: 1, uri: Uri.parse("other:/a.txt") }]);
  assert.deepEqual(heard, ["mem:/a.txt"]);
  assert.deepEqual(sent.filter((message) => message.op === "changed").map((message) => message.changes),
    [[{ type: 1, uri: "mem:/a.txt" }]], "only the provider's own scheme goes to the window");
  own.dispose();
  assert.deepEqual(provider.watched, ["mem:/", "disposed mem:/"]);
});

// A server that watches a busy tree outside the project (the checker watches /tmp) must not
// have the host follow every folder of it: the watcher then sees only its base's own entries.
test("a watcher follows subfolders only of a base inside the workspace folders", async () => {
  const top = mkdtempSync(join(tmpdir(), "watch-depth-"));
  const project = join(top, "project"), outside = join(top, "outside");
  for (const base of [project, outside]) mkdirSync(join(base, "sub"), { recursive: true });
  // The host's watchers do not keep the process alive; the test's wait does.
  const alive = setInterval(() => {}, 1000);
  try {
    const { workspace } = setup({ folders: [{ uri: Uri.file(project) }] });
    const watchOf = (base) => {
      const watcher = workspace.createFileSystemWatcher(new RelativePattern(Uri.file(base), "**/*.txt"));
      const seen = [];
      let heard;
      const next = new Promise((resolve) => { heard = resolve; });
      watcher.onDidCreate((uri) => { seen.push(uri.fsPath); heard(); });
      return { watcher, seen, next };
    };
    // Inside the project a file in a subfolder is seen.
    const inside = watchOf(join(project, "sub", ".."));
    writeFileSync(join(project, "sub", "deep.txt"), "");
    await inside.next;
    assert.deepEqual(inside.seen, [join(project, "sub", "deep.txt")]);
    inside.watcher.dispose();

    // Outside it, a file in a subfolder is not; one in the base itself is. The deeper file is
    // written first: a watcher that followed subfolders would have reported it first.
    const away = watchOf(outside);
    writeFileSync(join(outside, "sub", "deep.txt"), "");
    writeFileSync(join(outside, "top.txt"), "");
    await away.next;
    assert.deepEqual(away.seen, [join(outside, "top.txt")]);
    away.watcher.dispose();
  } finally {
    clearInterval(alive);
    rmSync(top, { recursive: true, force: true });
  }

  // The same rule for a scheme of this host's providers.
  for (const [folders, recursive] of [[[{ uri: Uri.parse("mem:/") }], true], [[{ uri: Uri.parse("mem:/project") }], false], [[], false]]) {
    const { workspace, provider } = setup({ folders });
    workspace.createFileSystemWatcher(new RelativePattern(Uri.parse("mem:/srv"), "*.txt")).dispose();
    assert.equal(provider.recursive, recursive, JSON.stringify(folders));
  }
});

test("registering a reserved, malformed or taken scheme fails", () => {
  const providers = new FileSystemProviders({ send: () => {} });
  providers.register("docs", {});
  for (const scheme of ["ftp", "file", "Docs", "1x", "docs"])
    assert.throws(() => providers.register(scheme, {}), { message: `Unavailable filesystem scheme: ${scheme}` });
});
