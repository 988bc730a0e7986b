// The language host in a real Node.js child, driven as the program drives it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { HostClient, fileUri } from "./host_client.mjs";
import { fileWritten } from "./written.mjs";
import { unpack } from "../codec.mjs";

const withHost = async (extension, run) => {
  const folder = mkdtempSync(join(tmpdir(), "language-host-"));
  const host = new HostClient();
  try {
    await host.initialize(extension, folder);
    await run(host, folder);
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
};

const at = (uri, line, character) => ({ textDocument: { uri }, position: { line, character } });

test("answers initialize with the fixed capabilities before loading the extension", async () => {
  await withHost("words", async (host) => {
    const reply = host.messages.find((m) => m.id === 1);
    assert.deepEqual(reply.result.capabilities.textDocumentSync, { openClose: true, change: 2, save: { includeText: false } });
    assert.equal(reply.result.capabilities.hoverProvider, true);
    assert.equal(host.messages.some((m) => m.method === "ostrel/commandsChanged"), false);
  });
});

test("activates on the first open, announces providers and commands, and keeps extension output off the protocol", async () => {
  await withHost("words", async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "alpha teh beta\n");
    await host.waitFor((m) => m.method === "ostrel/documentReady" && m.params.uri === uri, "documentReady");
    // The last set before the document is ready holds every registration of the activation.
    const ready = host.messages.findIndex((m) => m.method === "ostrel/documentReady");
    const providers = host.messages.slice(0, ready).findLast((m) => m.method === "ostrel/editorProviders");
    assert.equal(providers.params.hover, true);
    assert.equal(providers.params.completion, true);
    assert.equal(providers.params.rename, true);
    assert.equal(providers.params.supportedCodeAction, "quickfix");
    assert.equal(providers.params.willSave, true);
    assert.equal(providers.params.documentSymbols, false);
    const commands = await host.waitFor((m) => m.method === "ostrel/commandsChanged", "commands");
    assert.deepEqual(commands.params.commands, ["words.recount", "words.count", "words.slow", "words.patient", "words.wait", "words.ask", "words.name", "words.sign", "words.shout"]);
    await host.waitForStderr(/words activated/);
  });
});

test("serves hover, completion with resolve, rename and diagnostics from the extension", async () => {
  await withHost("words", async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "alpha teh beta\nalpha\n");
    const published = await host.waitFor((m) => m.method === "textDocument/publishDiagnostics" && m.params.diagnostics.length > 0);
    assert.deepEqual(published.params, { uri, version: 1, diagnostics: [{ range: { start: { line: 0, character: 6 },
      end: { line: 0, character: 9 } }, message: "Misspelled word: teh", severity: 2, code: "typo", source: "words" }] });

    const hover = await host.result("textDocument/hover", at(uri, 0, 2));
    assert.deepEqual(hover, { contents: { kind: "markdown", value: "**alpha**\n\n\n```text\na word\n```\n" },
      range: { start: { line: 0, character: 0 }, end: { line: 0, character: 5 } } });
    assert.equal(await host.result("textDocument/hover", at(fileUri(join(folder, "closed.txt")), 0, 0)), null);

    const cases = [
      [{ triggerKind: 1 }, "trigger 0"],
      [{ triggerKind: 2, triggerCharacter: "." }, "trigger 1"],
      // A character the provider did not register is an invoked request for it.
      [{ triggerKind: 2, triggerCharacter: ":" }, "trigger 0"],
    ];
    for (const [context, detail] of cases) {
      const list = await host.result("textDocument/completion", { ...at(uri, 1, 5), context });
      assert.deepEqual(list.items.map((i) => [i.label, i.kind, i.detail]), [["alpha", 1, detail], ["beta", 1, detail], ["gamma", 1, detail]]);
    }
    const list = await host.result("textDocument/completion", at(uri, 1, 5));
    const resolved = await host.result("completionItem/resolve", list.items[1]);
    assert.deepEqual(resolved.documentation, { kind: "markdown", value: "The word *beta*." });
    // A list replaced since gives nothing.
    await host.result("textDocument/completion", at(uri, 1, 5));
    assert.equal(await host.result("completionItem/resolve", list.items[1]), null);

    assert.equal(await host.result("textDocument/prepareRename", at(uri, 1, 1)), "alpha");
    const files = await host.result("ostrel/renameSymbol", { ...at(uri, 1, 1), newName: "omega" });
    assert.equal(files.length, 1);
    assert.equal(files[0].uri, uri);
    assert.equal(files[0].digest.length, 32);
    assert.deepEqual(files[0].edits.map((e) => [e.range.start.line, e.range.start.character, e.newText]), [[0, 0, "omega"], [1, 0, "omega"]]);
    const refused = await host.request("textDocument/prepareRename", at(uri, 2, 0));
    assert.equal(refused.error.code, -32603);
    assert.equal(refused.error.message, "Nothing to rename here");
    assert.match(refused.error.data.stack, /extension\.js/);
  });
});

test("completion items carry a label's details and a snippet's text with its format", async () => {
  await withHost("choices", async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "le\n");
    await host.waitFor((m) => m.method === "ostrel/documentReady" && m.params.uri === uri, "documentReady");
    const list = await host.result("textDocument/completion", at(uri, 0, 2));
    const [level, lemon] = list.items;
    assert.equal(level.label, "level");
    assert.deepEqual(level.labelDetails, { detail: "(name)", description: "log levels" });
    assert.equal(level.insertTextFormat, 2);
    assert.deepEqual(level.textEdit, { range: { start: { line: 0, character: 0 }, end: { line: 0, character: 2 } },
      newText: "level(${1|info,warn,error|});$0" });
    assert.equal(lemon.label, "lemon");
    assert.equal("labelDetails" in lemon, false, "a plain label has no details");
    assert.equal(lemon.insertTextFormat, 1);
  });
});

test("keeps its mirror in step: ranged changes in order, stale versions ignored", async () => {
  await withHost("words", async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "one two\r\nthree 😀 four\n");
    await host.waitFor((m) => m.method === "ostrel/documentReady");
    const change = (version, contentChanges) => host.notify("textDocument/didChange", { textDocument: { uri, version }, contentChanges });
    // The second change applies to the text the first one left; "😀" is two UTF-16 units.
    change(2, [{ range: { start: { line: 1, character: 6 }, end: { line: 1, character: 8 } }, text: "smile" },
      { range: { start: { line: 1, character: 12 }, end: { line: 1, character: 16 } }, text: "teh" }]);
    change(2, [{ text: "ignored: same version" }]);
    const published = await host.waitFor((m) => m.method === "textDocument/publishDiagnostics" && m.params.version === 2);
    assert.deepEqual(published.params.diagnostics[0].range, { start: { line: 1, character: 12 }, end: { line: 1, character: 15 } });
    const hover = await host.result("textDocument/hover", at(uri, 1, 7));
    assert.equal(hover.contents.value.split("\n")[0], "**smile**");
  });
});

test("offers code actions only for the version it holds and applies the chosen one through the program", async () => {
  await withHost("words", async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "teh end\n", 4);
    await host.waitFor((m) => m.method === "textDocument/publishDiagnostics" && m.params.diagnostics.length === 1);
    const range = { start: { line: 0, character: 0 }, end: { line: 0, character: 3 } };
    assert.deepEqual(await host.result("textDocument/codeAction", { textDocument: { uri }, version: 3, range, context: { diagnostics: [] } }), []);
    const actions = await host.result("textDocument/codeAction", { textDocument: { uri }, version: 4, range, context: { diagnostics: [] } });
    assert.deepEqual(actions.map((a) => [a.title, a.kind, a.isPreferred, a.data.version]), [["Correct to the", "quickfix", true, 4]]);
    // A list the window asks for meanwhile (the cursor's fixes) leaves the first one to run.
    const cursor = { start: { line: 0, character: 5 }, end: { line: 0, character: 5 } };
    assert.deepEqual(await host.result("textDocument/codeAction", { textDocument: { uri }, version: 4, range: cursor, context: { diagnostics: [] } }), []);

    const performed = host.request("ostrel/performCodeAction", { textDocument: { uri }, anchor: range.start, active: range.start,
      action: actions[0].data });
    const edit = await host.waitFor((m) => m.method === "ostrel/workspaceEdit", "workspace edit");
    assert.equal(edit.id, "workspace-edit:1");
    assert.equal(edit.params.uri, uri);
    assert.deepEqual(edit.params.files[0].edits, [{ range, newText: "the" }]);
    host.raw(Buffer.from(`Content-Length: ${JSON.stringify({ jsonrpc: "2.0", id: edit.id, result: [{ uri, version: 5, text: "the end\n" }] }).length}\r\n\r\n${JSON.stringify({ jsonrpc: "2.0", id: edit.id, result: [{ uri, version: 5, text: "the end\n" }] })}`));
    assert.deepEqual((await performed).result, null);
    // The action was for version 4; the document is at 5 now.
    const again = await host.request("ostrel/performCodeAction", { textDocument: { uri }, anchor: range.start, active: range.start,
      action: actions[0].data });
    assert.equal(again.error.message, "Code action expired. Open Code Actions again.");
    // The program refuses the next one: the action fails with the program's text.
    host.change(uri, 6, [{ text: "teh end\n" }]);
    await host.waitFor((m) => m.method === "textDocument/publishDiagnostics" && m.params.version === 6 && m.params.diagnostics.length === 1);
    const fresh = await host.result("textDocument/codeAction", { textDocument: { uri }, version: 6, range, context: { diagnostics: [] } });
    const refused = host.request("ostrel/performCodeAction", { textDocument: { uri }, anchor: range.start, active: range.start,
      action: fresh[0].data });
    const second = await host.waitFor((m) => m.method === "ostrel/workspaceEdit" && m.id !== edit.id, "second workspace edit");
    host.reply(second.id, { error: "The command or source document changed" });
    assert.equal((await refused).error.message, "The command or source document changed");
  });
});

test("runs commands on the editor of the request", async () => {
  await withHost("words", async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "one two three\n", 7);
    await host.waitFor((m) => m.method === "ostrel/documentReady");
    const counted = await host.result("ostrel/executeCommand", { textDocument: { uri }, anchor: { line: 0, character: 0 },
      active: { line: 0, character: 0 }, command: "words.count", arguments: [] });
    assert.deepEqual(counted, { type: "status", message: "3 words", documentVersion: 7 });
    const shouted = host.request("ostrel/executeCommand", { textDocument: { uri }, anchor: { line: 0, character: 5 },
      active: { line: 0, character: 5 }, command: "words.shout", arguments: [] });
    const edit = await host.waitFor((m) => m.method === "ostrel/editorEdit", "editor edit");
    assert.deepEqual(edit.params.edits, [{ start: { line: 0, character: 4 }, end: { line: 0, character: 7 }, text: "TWO" }]);
    const body = JSON.stringify({ jsonrpc: "2.0", id: edit.id, result: true });
    host.raw(`Content-Length: ${body.length}\r\n\r\n${body}`);
    assert.equal((await shouted).result, null);
    const gone = await host.request("ostrel/executeCommand", { textDocument: { uri: fileUri(join(folder, "gone.txt")) }, command: "words.count" });
    assert.deepEqual([gone.error.code, gone.error.message], [-32603, "The editor document is no longer open"]);
  });
});

test("shows quick inputs as prompts of the request they run for and takes the program's events back", async () => {
  await withHost("words", async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "one\n");
    await host.waitFor((m) => m.method === "ostrel/documentReady");
    const named = host.request("ostrel/executeCommand", { textDocument: { uri }, command: "words.name", arguments: [] });
    const shown = await host.waitFor((m) => m.method === "ostrel/prompt" && m.params.op === "show", "prompt");
    const id = shown.params.id;
    // The request id of the running command is named, so the program keeps it alive.
    assert.equal(typeof shown.params.command, "number");
    assert.equal(shown.params.activating, false);
    assert.deepEqual([shown.params.state.kind, shown.params.state.prompt, shown.params.state.value], ["input", "A name", ""]);
    host.notify("ostrel/promptEvent", { id, kind: "value", value: "r2" });
    const refused = await host.waitFor((m) => m.method === "ostrel/prompt" && m.params.op === "update"
      && m.params.state.validation?.message === "No digits", "validation");
    assert.deepEqual(refused.params.fields, ["validationMessage"]);
    // Enter on a refused value changes nothing; a good one answers the command.
    host.notify("ostrel/promptEvent", { id, kind: "accept" });
    host.notify("ostrel/promptEvent", { id, kind: "value", value: "ada" });
    await host.waitFor((m) => m.method === "ostrel/prompt" && m.params.op === "update" && m.params.state.value === "ada"
      && m.params.state.validation === undefined, "cleared validation");
    host.notify("ostrel/promptEvent", { id, kind: "accept" });
    assert.equal((await named).result.message, "named ada");
    await host.waitFor((m) => m.method === "ostrel/prompt" && m.params.op === "hide" && m.params.id === id, "hide");

    // Events of a prompt that is not the visible one are dropped; hiding answers nothing.
    const again = host.request("ostrel/executeCommand", { textDocument: { uri }, command: "words.name", arguments: [] });
    const second = await host.waitFor((m) => m.method === "ostrel/prompt" && m.params.op === "show" && m.params.id !== id, "prompt");
    host.notify("ostrel/promptEvent", { id, kind: "accept" });
    host.notify("ostrel/promptEvent", { id: second.params.id, kind: "hide" });
    assert.equal((await again).result.message, "named nothing");
  });
});

test("a quick pick of an open document answers with the row the program chose", async () => {
  await withHost("words", async (host, folder) => {
    host.open(fileUri(join(folder, "a.txt")), "pick me\n");
    // The rows may follow the show in an update, once the items have resolved.
    const shown = await host.waitFor((m) => m.method === "ostrel/prompt" && m.params.op === "show", "pick");
    assert.equal(shown.params.state.placeholder, "Which way?");
    const { id, state } = (await host.waitFor((m) => m.method === "ostrel/prompt" && m.params.state?.rows?.length, "rows")).params;
    assert.deepEqual(state.rows.map((r) => [r.label, r.separator]), [["north", false], ["south", false], ["west", false]]);
    host.notify("ostrel/promptEvent", { id, kind: "active", ids: [state.rows[1].id] });
    host.notify("ostrel/promptEvent", { id, kind: "selection", ids: [state.rows[1].id] });
    host.notify("ostrel/promptEvent", { id, kind: "accept" });
    assert.equal(await fileWritten(join(folder, "pick.txt")), "south");
  });
});

test("tells the window's routing its commands and documents, and runs the commands routed to it", async () => {
  await withHost("words", async (host, folder) => {
    const before = await host.waitFor((m) => m.method === "ostrel/window" && m.params.kind === "catalog", "first catalog");
    assert.deepEqual(before.params.catalog.commands, []);
    assert.equal(before.params.catalog.language, true);
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "one two\n");
    const catalog = await host.waitFor((m) => m.method === "ostrel/window" && m.params.kind === "catalog"
      && m.params.catalog.commands.includes("words.count"), "catalog with commands");
    assert.deepEqual(catalog.params.catalog.documents, [uri]);
    assert.equal(catalog.params.catalog.root, folder);
    host.notify("ostrel/window", { kind: "invokeCommand", id: 5, command: "words.count", args: [] });
    host.notify("ostrel/window", { kind: "invokeCommand", id: 6, command: "words.missing", args: [] });
    const results = (id) => host.waitFor((m) => m.method === "ostrel/window" && m.params.kind === "result" && m.params.id === id, `result ${id}`);
    // Values travel packed, as between command hosts.
    assert.deepEqual(unpack((await results(5)).params.value), { type: "status", message: "2 words" });
    assert.equal((await results(6)).params.error, "command 'words.missing' not found");
  });
});

test("shows a text of another scheme as a virtual document, sends its new text, and forgets a closed view", async () => {
  await withHost("words", async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "please show me\n");
    const shown = await host.waitFor((m) => m.method === "ostrel/showVirtualDocument", "virtual document");
    assert.match(shown.id, /^virtual-view:\d+$/);
    const { view } = shown.params;
    assert.deepEqual({ ...shown.params, view: undefined }, { uri: "words:/summary.txt", name: "summary.txt", text: "3 words", column: -2,
      preview: true, preserveFocus: false, view: undefined, source: uri });
    host.reply(shown.id, 2);
    host.change(uri, 2, [{ text: "show me now\n" }]);
    await host.result("ostrel/executeCommand", { textDocument: { uri }, command: "words.recount", arguments: [] });
    const changed = await host.waitFor((m) => m.method === "ostrel/virtualDocumentChanged", "new text");
    assert.deepEqual(changed.params, { view, text: "3 words" });
    host.notify("ostrel/closeVirtualDocument", { view });
    host.change(uri, 3, [{ text: "one\n" }]);
    await host.result("ostrel/executeCommand", { textDocument: { uri }, command: "words.recount", arguments: [] });
    // A round trip later nothing more came for the closed view.
    await host.result("textDocument/hover", at(uri, 0, 0));
    assert.equal(host.messages.filter((m) => m.method === "ostrel/virtualDocumentChanged").length, 1);
  });
});

test("a virtual document's provider is asked again until it has a text; without one, or without a provider, the show fails", async () => {
  const folder = mkdtempSync(join(tmpdir(), "language-host-"));
  writeFileSync(join(folder, "open.txt"), "open\n");
  const host = new HostClient();
  try {
    const run = await host.startOnDocument("virtual", folder);
    // The window answers every show with the column it used.
    host.onMessage = (message) => { if (message.method === "ostrel/showVirtualDocument") host.reply(message.id, 2); };
    assert.deepEqual(await run("virtual.show", ["lazy:/a.txt"]), { shown: "ready after 3", column: 2 });
    const shown = host.messages.filter((m) => m.method === "ostrel/showVirtualDocument");
    assert.deepEqual(shown.map((m) => [m.params.uri, m.params.text]), [["lazy:/a.txt", "ready after 3"]]);
    assert.deepEqual(await run("virtual.show", ["never:/b.txt"]), { error: "No content for never:/b.txt" });
    assert.deepEqual(await run("virtual.show", ["unknown:/c.txt"]), { error: "No virtual document provider for unknown" });
    assert.equal(host.messages.filter((m) => m.method === "ostrel/showVirtualDocument").length, 1, "nothing shown without a text");
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("collects will-save edits for the current version only", async () => {
  await withHost("words", async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "a  \nb\t\nc\n", 2);
    await host.waitFor((m) => m.method === "ostrel/documentReady");
    assert.deepEqual(await host.result("ostrel/willSave", { textDocument: { uri, version: 1 }, reason: 1 }), []);
    const batches = await host.result("ostrel/willSave", { textDocument: { uri, version: 2 }, reason: 1 });
    assert.deepEqual(batches, [[{ range: { start: { line: 0, character: 1 }, end: { line: 0, character: 3 } }, newText: "" },
      { range: { start: { line: 1, character: 1 }, end: { line: 1, character: 2 } }, newText: "" }]]);
  });
});

test("a failed activation is reported once and fails the requests that wait for it", async () => {
  await withHost("broken", async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "x\n");
    const failed = await host.waitFor((m) => m.method === "ostrel/activationFailed", "activation failure");
    assert.equal(failed.params.message, "Activation failed on purpose");
    const hover = await host.request("textDocument/hover", at(uri, 0, 0));
    assert.equal(hover.error.message, "Activation failed on purpose");
    host.open(fileUri(join(folder, "b.txt")), "y\n");
    await host.result("shutdown", null);
    assert.equal(host.messages.filter((m) => m.method === "ostrel/activationFailed").length, 1);
    assert.equal(host.messages.some((m) => m.method === "ostrel/documentReady"), false);
  });
});

test("ends with status 1 on framing it cannot trust, and waits on a header still short of the limit", async () => {
  const cases = [
    ["a header block past 8 KiB", `X-Pad: ${"a".repeat(9000)}`, 1],
    ["no Content-Length", "Content-Type: x\r\n\r\n", 1],
    ["a body above 128 MiB", "Content-Length: 134217729\r\n\r\n", 1],
    ["a body that is not JSON", "Content-Length: 4\r\n\r\n{{{{", 1],
  ];
  for (const [what, bytes, status] of cases) {
    const host = new HostClient();
    host.raw(bytes);
    const { code } = await host.exited;
    assert.equal(code, status, what);
  }
  // 8,000 bytes of header without the blank line: the host waits, then reads the message.
  const host = new HostClient();
  host.raw(`X-Pad: ${"a".repeat(8000)}\r\n`);
  const body = JSON.stringify({ jsonrpc: "2.0", id: 9, method: "unknown/method", params: {} });
  host.raw(`Content-Length: ${body.length}\r\n\r\n${body}`);
  const reply = await host.waitFor((m) => m.id === 9);
  assert.equal(reply.result, null);
  await host.close();
});

test("leaves within 700 ms of its input ending even when deactivation hangs", async () => {
  const folder = mkdtempSync(join(tmpdir(), "language-host-"));
  const host = new HostClient();
  try {
    await host.initialize("hangs", folder);
    host.open(fileUri(join(folder, "a.txt")), "x\n");
    await host.waitFor((m) => m.method === "ostrel/documentReady");
    const started = Date.now();
    const { code } = await host.close();
    assert.equal(code, 0);
    const took = Date.now() - started;
    assert.ok(took >= 600 && took < 3000, `left after ${took} ms`);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("takes its identity from the environment and removes it", async () => {
  const { takeHostIdentity } = await import("../vscode_api.mjs");
  const env = { OSTREL_HOST_IDENTITY: JSON.stringify({ sessionId: "s", machineId: "m", isNewAppInstall: "yes" }) };
  assert.deepEqual(takeHostIdentity(env), { sessionId: "s", machineId: "m", isNewAppInstall: false });
  assert.equal("OSTREL_HOST_IDENTITY" in env, false);
  const fresh = takeHostIdentity({ OSTREL_HOST_IDENTITY: "not json" });
  assert.match(fresh.sessionId, /^[0-9a-f-]{36}$/);
});

test("a language host's status item and tree view reach the window, the view by a command it publishes", async () => {
  await withHost("status-tree", async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "alpha\n");
    const status = await host.waitFor((m) => m.method === "ostrel/window" && m.params.kind === "status" && m.params.value, "status item");
    assert.deepEqual([status.params.value.text, status.params.value.alignment, status.params.value.selector], ["Plain words", 2, { language: "plaintext" }]);
    await host.waitFor((m) => m.method === "ostrel/window" && m.params.kind === "catalog" && m.params.catalog.commands.includes("ostrel.view.status-tree.tree"), "the view command");
    host.notify("ostrel/window", { kind: "invokeCommand", id: 3, command: "ostrel.view.status-tree.tree", args: [] });
    const rows = await host.waitFor((m) => m.method === "ostrel/prompt" && m.params.state?.rows?.length, "tree rows");
    assert.deepEqual(rows.params.state.rows.map((row) => row.label), ["  one", "  two"]);
  });
});


test("a trust grant for the host's folder reaches its extension, then the host ends; one for another folder is ignored", async () => {
  const folder = mkdtempSync(join(tmpdir(), "language-host-"));
  const host = new HostClient();
  try {
    await host.initialize("language-trust", folder, { trusted: false });
    host.open(fileUri(join(folder, "a.txt")), "a\n");
    await host.waitFor((m) => m.method === "ostrel/documentReady", "documentReady");
    await host.waitForStderr(/activated false/);
    host.notify("ostrel/window", { kind: "grantTrust", root: join(folder, "elsewhere") });
    // A second document is served after the grant for another folder was read.
    const second = fileUri(join(folder, "b.txt"));
    host.open(second, "b\n");
    await host.waitFor((m) => m.method === "ostrel/documentReady" && m.params.uri === second, "the second documentReady");
    assert.doesNotMatch(host.stderr, /granted/);
    host.notify("ostrel/window", { kind: "grantTrust", root: folder });
    await host.waitForStderr(/granted true/);
    const stillRunning = new Promise((resolve) => setTimeout(() => resolve("still running"), 20000).unref());
    assert.deepEqual(await Promise.race([host.exited, stillRunning]), { code: 0, signal: null });
    assert.match(host.stderr, /granted true\n(.|\n)*deactivated true/);
    assert.equal(host.stderr.match(/granted/g).length, 1);
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
