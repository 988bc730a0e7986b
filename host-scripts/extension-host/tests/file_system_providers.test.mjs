// File-system providers as the window calls them: registration with its read-only flag,
// listings with entry details, bounded reads, saves that refuse a file changed since it was
// read, watches and change events, and errors with their codes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { FileSystemProviders } from "../file_system_providers.mjs";
import { EventEmitter, Uri } from "../values.mjs";

class MemoryProvider {
  constructor(files) {
    this.files = new Map(Object.entries(files).map(([path, text]) => [path, Buffer.from(text)]));
    this.changes = new EventEmitter();
    this.onDidChangeFile = this.changes.event;
    this.watched = [];
  }
  watch(uri, options) {
    this.watched.push([uri.toString(), options.recursive]);
    return { dispose: () => this.watched.push(["disposed", uri.toString()]) };
  }
  stat(uri) {
    if (uri.path === "/" || [...this.files.keys()].some((path) => path.startsWith(`${uri.path}/`))) return { type: 2, size: 0, mtime: 0, ctime: 0 };
    const bytes = this.files.get(uri.path);
    if (!bytes) throw Object.assign(new Error("missing"), { code: "FileNotFound" });
    return { type: 1, size: bytes.length, mtime: 1700000000123.7, ctime: 0 };
  }
  readDirectory(uri) {
    const prefix = uri.path.endsWith("/") ? uri.path : `${uri.path}/`;
    const names = new Map();
    for (const path of this.files.keys())
      if (path.startsWith(prefix)) {
        const rest = path.slice(prefix.length);
        names.set(rest.split("/")[0], rest.includes("/") ? 2 : 1);
      }
    return [...names];
  }
  readFile(uri) {
    const bytes = this.files.get(uri.path);
    if (!bytes) throw Object.assign(new Error("missing"), { code: "FileNotFound" });
    return new Uint8Array(bytes);
  }
  writeFile(uri, content) { this.files.set(uri.path, Buffer.from(content)); }
}

function setup(files, options) {
  const sent = [];
  const providers = new FileSystemProviders({ send: (message) => sent.push(message) });
  const provider = new MemoryProvider(files);
  const registration = providers.register("docs", provider, options);
  return { sent, providers, provider, registration };
}

async function call(providers, sent, id, params) {
  await providers.receive({ op: "call", id, params });
  return sent.at(-1);
}

test("a registered scheme lists, reads and saves for the window", async () => {
  const { sent, providers, provider, registration } = setup({ "/a.txt": "hello", "/sub/b.txt": "b" });
  assert.deepEqual(sent[0], { op: "register", scheme: "docs", readonly: false });
  const listed = await call(providers, sent, 1, { method: "panelDirectory", uri: "docs:/" });
  assert.deepEqual(listed, {
    op: "result", id: 1,
    value: [{ name: "a.txt", directory: false, size: 5, modifiedMs: 1700000000123 }, { name: "sub", directory: true, size: 0, modifiedMs: 0 }],
  });
  assert.deepEqual(provider.watched, [["docs:/", true]], "the first listing watches the whole tree");
  assert.deepEqual(await call(providers, sent, 2, { method: "readFile", uri: "docs:/a.txt", limit: 100 }),
    { op: "result", id: 2, value: Buffer.from("hello").toString("base64") });
  assert.deepEqual(await call(providers, sent, 3, { method: "readFile", uri: "docs:/a.txt", limit: 4 }),
    { op: "result", id: 3, error: "File exceeds the requested read limit" });
  assert.deepEqual(await call(providers, sent, 4, { method: "readFile", uri: "docs:/none", limit: 4 }),
    { op: "result", id: 4, error: "missing", code: "FileNotFound" });

  const digest = createHash("sha256").update("hello").digest("hex");
  const data = Buffer.from("hello, world").toString("base64");
  assert.deepEqual(await call(providers, sent, 5, { method: "saveDocument", uri: "docs:/a.txt", digest, data }), { op: "result", id: 5, value: null });
  assert.equal(provider.files.get("/a.txt").toString(), "hello, world");
  const stale = await call(providers, sent, 6, { method: "saveDocument", uri: "docs:/a.txt", digest, data: Buffer.from("x").toString("base64") });
  assert.equal(stale.error, "The file changed after it was opened. Your edits are still open.");
  assert.equal(provider.files.get("/a.txt").toString(), "hello, world");

  provider.changes.fire([{ type: 1, uri: Uri.parse("docs:/a.txt") }]);
  assert.deepEqual(sent.at(-1), { op: "changed", scheme: "docs", changes: [{ type: 1, uri: "docs:/a.txt" }] });
  await providers.receive({ op: "watch", scheme: "docs", id: 7, uri: "docs:/sub" });
  await providers.receive({ op: "unwatch", scheme: "docs", id: 7 });
  assert.deepEqual(provider.watched.slice(1), [["docs:/sub", true], ["disposed", "docs:/sub"]]);

  registration.dispose();
  assert.deepEqual(sent.at(-1), { op: "dispose", scheme: "docs" });
  assert.equal((await call(providers, sent, 8, { method: "readFile", uri: "docs:/a.txt" })).code, "Unavailable");
});

test("a read-only scheme refuses writes and bad entry names fail the listing", async () => {
  const { sent, providers, provider } = setup({ "/a": "x" }, { isReadonly: true });
  assert.equal(sent[0].readonly, true);
  const refused = await call(providers, sent, 1, { method: "saveDocument", uri: "docs:/a", digest: "", data: "" });
  assert.equal(refused.code, "NoPermissions");
  provider.readDirectory = () => [["..", 1]];
  assert.equal((await call(providers, sent, 2, { method: "panelDirectory", uri: "docs:/" })).error, "Invalid filesystem entry: ..");
});

test("a scheme no extension provides yet activates the extensions waiting for it", async () => {
  const sent = [];
  const activated = [];
  const providers = new FileSystemProviders({
    send: (message) => sent.push(message),
    activate: async (event) => {
      activated.push(event);
      providers.register("late", new MemoryProvider({ "/x": "y" }));
    },
  });
  const listed = await call(providers, sent, 1, { method: "panelDirectory", uri: "late:/" });
  assert.deepEqual(activated, ["onFileSystem:late"]);
  assert.equal(listed.value[0].name, "x");
});

test("the window's changes reach the provider's own methods with their arguments", async () => {
  const { sent, providers, provider } = setup({ "/a.txt": "a" });
  const calls = [];
  provider.createDirectory = (uri) => { calls.push(["createDirectory", uri.toString()]); };
  provider.delete = (uri, options) => { calls.push(["delete", uri.toString(), options]); };
  provider.rename = (from, to, options) => { calls.push(["rename", from.toString(), to.toString(), options]); };
  const recorded = provider.writeFile.bind(provider);
  provider.writeFile = (uri, content, options) => { calls.push(["writeFile", uri.toString(), Buffer.from(content).toString(), options]); recorded(uri, content); };
  const rows = [
    [{ method: "createDirectory", uri: "docs:/new%20folder" }, ["createDirectory", "docs:/new%20folder"]],
    [{ method: "writeFile", uri: "docs:/e.txt", data: "", options: { create: true, overwrite: false } }, ["writeFile", "docs:/e.txt", "", { create: true, overwrite: false }]],
    [{ method: "rename", uri: "docs:/a.txt", target: "docs:/sub/b.txt", options: { overwrite: false } }, ["rename", "docs:/a.txt", "docs:/sub/b.txt", { overwrite: false }]],
    [{ method: "delete", uri: "docs:/sub", options: { recursive: true, useTrash: false } }, ["delete", "docs:/sub", { recursive: true, useTrash: false }]],
  ];
  let id = 10;
  for (const [params, expected] of rows) {
    assert.deepEqual(await call(providers, sent, ++id, params), { op: "result", id, value: null }, params.method);
    assert.deepEqual(calls.at(-1), expected);
  }
  // Only the members of a stat travel; a method the provider lacks is no crash but its code.
  provider.stat = () => ({ type: 1, size: 3, mtime: 5, ctime: 4, secret: "kept here" });
  assert.deepEqual((await call(providers, sent, 20, { method: "stat", uri: "docs:/e.txt" })).value, { type: 1, size: 3, ctime: 4, mtime: 5 });
  assert.deepEqual(await call(providers, sent, 21, { method: "copy", uri: "docs:/e.txt", target: "docs:/f.txt" }),
    { op: "result", id: 21, error: "copy on docs:/e.txt", code: "Unavailable" });
});
