// What a language client sees of the language host as it activates: a failed activation that a
// later one recovers from, the activation deadline, the activating document opened once, folder
// objects that keep their identity, log channels that follow the log level, and one version.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { HostClient, FIXTURES, fileUri } from "./host_client.mjs";
import { LanguageSession } from "../language_session.mjs";
import { CommandHost } from "../command_host.mjs";
import { FrameReader, encodeFrame } from "../framing.mjs";
import { stateDatabase } from "./command_client.mjs";
import { DatabaseSync } from "node:sqlite";
import "../features.mjs";
import { sha256Hex } from "../crypto.mjs";

const withFolder = async (run) => {
  const folder = mkdtempSync(join(tmpdir(), "activation-"));
  try {
    await run(folder);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
};

test("a failed activation takes back what it registered, so the next one succeeds and sees the activating document once", async () => {
  await withFolder(async (folder) => {
    const host = new HostClient();
    try {
      await host.initialize("retries", folder);
      const first = fileUri(join(folder, "a.txt"));
      host.open(first, "x\n");
      const failed = await host.waitFor((m) => m.method === "ostrel/activationFailed", "activation failure");
      assert.equal(failed.params.message, "First activation fails on purpose");
      // Explicit activation tries again: the command, content provider, serializer and hover
      // provider of the failed attempt are gone, so registering them again works.
      assert.equal(await host.result("ostrel/activate", {}), null);
      const hover = await host.result("textDocument/hover", { textDocument: { uri: first }, position: { line: 0, character: 0 } });
      assert.deepEqual(hover.contents, { kind: "markdown", value: "attempt 2" });
      host.open(fileUri(join(folder, "b.txt")), "y\n");
      await host.waitFor((m) => m.method === "ostrel/documentReady" && m.params.uri.endsWith("b.txt"), "b ready");
      host.request("ostrel/executeCommand", { textDocument: { uri: first }, command: "retries.opened", arguments: [] });
      const shown = await host.waitFor((m) => m.method === "ostrel/showMessage", "opened documents");
      assert.equal(shown.params.message, "a.txt at activation,b.txt");
      assert.equal(host.messages.filter((m) => m.method === "ostrel/activationFailed").length, 1);
    } finally {
      await host.close();
    }
  });
});

// A session in this process, with the timers of its activation deadline in the test's hands.
function session(clock) {
  const reader = new FrameReader();
  const sent = [];
  const live = new LanguageSession({ write: (frame) => sent.push(...reader.feed(Buffer.from(frame))), exit: () => {}, clock });
  live.identity = {};
  const receive = (message) => live.receive(encodeFrame({ jsonrpc: "2.0", ...message }));
  return { live, sent, receive };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

test("an activation that does not finish within 30 s fails with the deadline's message", async () => {
  await withFolder(async (folder) => {
    const timers = [];
    const { sent, receive } = session({ setTimeout: (fn, ms) => timers.push({ fn, ms }), clearTimeout: () => {} });
    receive({ id: 1, method: "initialize", params: { workspaceFolders: [{ uri: fileUri(folder), name: "work" }],
      initializationOptions: { extension: "ostrel-tests.stalls", root: join(FIXTURES, "stalls"), main: "./extension.js", isTrusted: true } } });
    receive({ method: "textDocument/didOpen", params: { textDocument: { uri: fileUri(join(folder, "a.txt")), languageId: "plaintext", version: 1, text: "" } } });
    while (!timers.some((timer) => timer.ms === 30000)) await settle();
    assert.equal(sent.some((m) => m.method === "ostrel/activationFailed"), false);
    timers.find((timer) => timer.ms === 30000).fn();
    await settle();
    const failed = sent.find((m) => m.method === "ostrel/activationFailed");
    assert.equal(failed?.params.message, "Timed out activating the language extension");
  });
});

test("an open question of the activation holds its deadline, which runs 30 s again once it is answered", async () => {
  for (const [choice, failed] of [[0, undefined], [1, "Timed out activating the language extension"]]) {
    await withFolder(async (folder) => {
      const timers = [];
      const { sent, receive } = session({ setTimeout: (fn, ms) => timers.push({ fn, ms }) && timers.length, clearTimeout: () => {} });
      receive({ id: 1, method: "initialize", params: { workspaceFolders: [{ uri: fileUri(folder), name: "work" }],
        initializationOptions: { extension: "ostrel-tests.asks-first", root: join(FIXTURES, "asks-first"), main: "./extension.js", isTrusted: true } } });
      receive({ method: "textDocument/didOpen", params: { textDocument: { uri: fileUri(join(folder, "a.txt")), languageId: "plaintext", version: 1, text: "" } } });
      let asked;
      while (!(asked = sent.find((m) => m.method === "ostrel/showMessage"))) await settle();
      assert.equal(asked.params.activating, true);
      // The question is still open when the first deadline passes.
      timers.filter((timer) => timer.ms === 30000).at(-1).fn();
      await settle();
      assert.equal(sent.some((m) => m.method === "ostrel/activationFailed"), false, "not ended while the question is open");
      const armed = timers.length;
      receive({ method: "ostrel/messageChoice", params: { id: asked.params.id, choice } });
      while (timers.length === armed && !sent.some((m) => m.method === "ostrel/documentReady")) await settle();
      await settle();
      timers.filter((timer) => timer.ms === 30000).at(-1).fn();
      await settle();
      assert.equal(sent.find((m) => m.method === "ostrel/activationFailed")?.params.message, failed, `choice ${choice}`);
      assert.equal(sent.some((m) => m.method === "ostrel/documentReady"), failed === undefined, `choice ${choice}`);
    });
  }
});

test("folders keep their objects, log channels follow the level, and both hosts give one version", async () => {
  await withFolder(async (folder) => {
    const { live, sent, receive } = session({ setTimeout, clearTimeout });
    receive({ id: 1, method: "initialize", params: { workspaceFolders: [{ uri: fileUri(folder), name: "work" }],
      initializationOptions: { extension: "ostrel-tests.stalls", root: join(FIXTURES, "stalls"), main: "./extension.js" } } });
    await settle();
    const api = live.api();
    const folders = api.workspace.workspaceFolders;
    assert.equal(folders.length, 1);
    assert.equal(api.workspace.workspaceFolders[0], folders[0]);
    assert.equal(api.workspace.getWorkspaceFolder(api.Uri.file(join(folder, "x.txt"))), folders[0]);

    const channel = api.window.createOutputChannel("Client", { log: true });
    const levels = [];
    channel.onDidChangeLogLevel((level) => levels.push(level));
    channel.debug("hidden at Info");
    live.receiveWindow({ kind: "environment", values: { "ostrel.extensionLogLevel": "debug" } });
    channel.debug("shown at %s", "Debug");
    channel.info("x".repeat(3000));
    assert.deepEqual([channel.logLevel, api.env.logLevel, levels], [2, 2, [2]]);
    const appended = sent.filter((m) => m.method === "ostrel/window" && m.params.action === "append").map((m) => m.params.text);
    assert.deepEqual(appended, ["[debug] shown at Debug\n", `[info] ${"x".repeat(3000)}\n`]);

    const command = new CommandHost({ send: () => {} }).api;
    assert.equal(api.version, command.version);
    assert.equal(api.version, "1.105.0");
  });
});

test("an entry point that is empty or leads out of its package is refused, and so is a bundle from elsewhere", async () => {
  await withFolder(async (folder) => {
    const root = join(FIXTURES, "retries");
    const cases = [
      ["   ", "Extension entry point is missing"],
      ["../broken/extension.js", "Extension entry point is outside its package"],
      [join(FIXTURES, "broken", "extension.js"), "Extension entry point is outside its package"],
    ];
    for (const [main, message] of cases) {
      const { live, sent } = session({ setTimeout, clearTimeout });
      live.initialize({ workspaceFolders: [], initializationOptions: { extension: "ostrel-tests.retries", root, main } });
      await live.activate();
      assert.equal(sent.find((m) => m.method === "ostrel/activationFailed")?.params.message, message, JSON.stringify(main));
    }
    const outside = join(folder, "bundle.l10n.json");
    writeFileSync(outside, JSON.stringify({ Hello: "Olá" }));
    const inside = join(FIXTURES, "commands", "intl", "l10n", "bundle.l10n.pt.json");
    for (const [path, expected] of [[outside, undefined], [inside, "Olá"]]) {
      const { live } = session({ setTimeout, clearTimeout });
      live.initialize({ workspaceFolders: [], initializationOptions: { extension: "ostrel-tests.intl", root: join(FIXTURES, "commands", "intl"),
        main: "./extension.js", localization: { locale: "pt", bundle: { path, messages: { Hello: "Olá" } } } } });
      assert.equal(live.api().l10n.t("Hello") === "Olá" ? "Olá" : undefined, expected, path);
    }
  });
});

test("a settings update of the language host resolves only once the window wrote it", async () => {
  await withFolder(async (folder) => {
    const { live, sent, receive } = session({ setTimeout, clearTimeout });
    live.initialize({ workspaceFolders: [{ uri: fileUri(folder), name: "work" }], initializationOptions: {
      extension: "ostrel-tests.retries", root: join(FIXTURES, "retries"), main: "./extension.js", isTrusted: true,
      configuration: { "words.limit": 1 } } });
    const settings = () => live.api().workspace.getConfiguration("words");
    const asked = () => sent.filter((m) => m.method === "ostrel/updateConfiguration").at(-1);

    const refused = settings().update("limit", 2);
    await settle();
    assert.deepEqual(asked().params, { key: "words.limit", value: 2, remove: false });
    assert.match(asked().id, /^configuration:\d+$/);
    receive({ id: asked().id, error: { code: -32601, message: "Ostrel does not support ostrel/updateConfiguration" } });
    await assert.rejects(refused, { message: "Ostrel does not support ostrel/updateConfiguration" });
    assert.equal(settings().get("limit"), 1);

    const written = settings().update("limit", 3);
    await settle();
    receive({ id: asked().id, result: { values: { "words.limit": 3 } } });
    await written;
    assert.equal(settings().get("limit"), 3);

    // Removing a key the user never set is nothing to write.
    const before = sent.length;
    await settings().update("other", undefined, true);
    assert.equal(sent.length, before);
  });
});

test("the storage folder names are the SHA-256 of their texts' UTF-8 bytes, across block boundaries", () => {
  for (const text of ["", "ostrel-tests.retries", "a".repeat(55), "a".repeat(56), "b".repeat(64), "/home/ü/项目/😀", "c".repeat(100_000)])
    assert.equal(sha256Hex(text), createHash("sha256").update(text, "utf8").digest("hex"), `${text.length} characters`);
});

test("the language host keeps its extension's mementos in the state database and its folders where the command host keeps them", async () => {
  await withFolder(async (folder) => {
    const database = stateDatabase(folder);
    const storage = join(folder, "vscode-storage");
    const { live } = session({ setTimeout, clearTimeout });
    live.initialize({ workspaceFolders: [{ uri: fileUri(folder), name: "work" }], initializationOptions: {
      extension: "ostrel-tests.retries", root: join(FIXTURES, "retries"), main: "./extension.js", stateDatabase: database, storage } });
    // Its first activation fails on purpose; the second succeeds.
    await live.activate();
    await live.activate({ retry: true });
    assert.equal(live.activated, true);
    const context = live.extensionContext;
    const sha = (text) => createHash("sha256").update(text).digest("hex");
    const global = join(storage, sha("ostrel-tests.retries"));
    assert.deepEqual([context.globalStoragePath, context.globalStorageUri.fsPath, context.logPath, context.storagePath, context.storageUri.fsPath],
      [global, global, join(global, "logs"), join(global, "workspace", sha(folder)), join(global, "workspace", sha(folder))]);
    assert.ok(statSync(context.logPath).isDirectory(), "the log folder is made with the context");
    await context.globalState.update("count", 2);
    await context.workspaceState.update("seen", ["a.txt"]);
    const db = new DatabaseSync(database);
    try {
      const rows = db.prepare("SELECT scope, key, value FROM extension_state WHERE extension = ? ORDER BY key").all("ostrel-tests.retries");
      assert.deepEqual(rows.map((row) => [row.scope, row.key, JSON.parse(row.value)]),
        [["global", "count", 2], [`workspace:${folder}`, "seen", ["a.txt"]]]);
    } finally {
      db.close();
    }
  });
});

test("language host progress sums its increments and a cancellable notification is cancelled by the window", async () => {
  await withFolder(async (folder) => {
    const { live, sent, receive } = session({ setTimeout, clearTimeout });
    live.initialize({ workspaceFolders: [{ uri: fileUri(folder), name: "work" }], initializationOptions: {
      extension: "ostrel-tests.retries", root: join(FIXTURES, "retries"), main: "./extension.js" } });
    const api = live.api();
    const progress = () => sent.filter((m) => m.method === "ostrel/progress").map((m) => m.params);
    const done = api.window.withProgress({ location: api.ProgressLocation.Notification, title: "Indexing", cancellable: true },
      (report, token) => new Promise((resolve) => {
        report.report({ increment: 30, message: "a" });
        report.report({ increment: 30 });
        token.onCancellationRequested(() => resolve("cancelled"));
      }));
    await settle();
    receive({ method: "ostrel/cancelProgress", params: { id: progress()[0].id } });
    assert.equal(await done, "cancelled");
    assert.deepEqual(progress().map(({ kind, title, cancellable, message, percent }) => ({ kind, title, cancellable, message, percent })), [
      { kind: "begin", title: "Indexing", cancellable: true, message: undefined, percent: undefined },
      { kind: "report", title: undefined, cancellable: undefined, message: "a", percent: 30 },
      { kind: "report", title: undefined, cancellable: undefined, message: "a", percent: 60 },
      { kind: "end", title: undefined, cancellable: undefined, message: undefined, percent: undefined },
    ]);
  });
});
