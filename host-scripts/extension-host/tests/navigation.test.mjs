// The language host's navigation, signature, hint and symbol answers, and the file-operation
// participants, against the navigator fixture.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { HostClient, fileUri } from "./host_client.mjs";

const withNavigator = async (run) => {
  const folder = mkdtempSync(join(tmpdir(), "navigator-"));
  const host = new HostClient();
  try {
    await host.initialize("navigator", folder);
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "let x = 1;\nf(1, 2)\n");
    await host.waitFor((m) => m.method === "ostrel/documentReady");
    await run(host, uri, folder);
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
};
const at = (uri, line, character) => ({ textDocument: { uri }, position: { line, character } });

test("navigation gathers every provider and skips the one that failed", async () => {
  await withNavigator(async (host, uri) => {
    assert.deepEqual(await host.result("textDocument/implementation", at(uri, 1, 0)),
      [{ uri, range: { start: { line: 1, character: 0 }, end: { line: 1, character: 1 } } }]);
    assert.deepEqual(await host.result("textDocument/declaration", at(uri, 1, 0)), []);
    const closed = await host.request("textDocument/typeDefinition", at(`${uri}.gone`, 0, 0));
    assert.equal(closed.error.message, "Navigation requires an open document");
  });
});

test("signature help names the active parameter's bytes and honours trigger characters", async () => {
  await withNavigator(async (host, uri) => {
    const cases = [
      [{ triggerKind: 1 }, { label: "f(a, b)", highlight: [5, 6] }],
      [{ triggerKind: 2, triggerCharacter: "(" }, { label: "f(a, b)", highlight: [5, 6] }],
      [{ triggerKind: 2, triggerCharacter: "x" }, null],
      [{ triggerKind: 2, triggerCharacter: ",", isRetrigger: true }, { label: "f(a, b)", highlight: [5, 6] }],
      [{ triggerKind: 2, triggerCharacter: "(", isRetrigger: true }, { label: "f(a, b)", highlight: [5, 6] }],
      [{ triggerKind: 2, triggerCharacter: "," }, null],
    ];
    for (const [context, expected] of cases)
      assert.deepEqual(await host.result("textDocument/signatureHelp", { ...at(uri, 1, 2), context }), expected, JSON.stringify(context));
  });
});

test("inlay hints inside the range arrive sorted, labels joined", async () => {
  await withNavigator(async (host, uri) => {
    const hints = await host.result("textDocument/inlayHint", { textDocument: { uri },
      range: { start: { line: 0, character: 0 }, end: { line: 2, character: 0 } } });
    assert.deepEqual(hints.map((h) => [h.position.character, h.label]), [[1, "early"], [4, ": number"]]);
  });
});

test("semantic tokens carry their legend and language, follow edits and refuse another version or generation", async () => {
  await withNavigator(async (host, uri) => {
    const announced = await host.waitFor((m) => m.method === "ostrel/editorProviders" && m.params.uri === uri && m.params.semanticTokens);
    assert.equal(announced.params.semanticTokens, "full");
    const ask = (version, generation) => host.result("ostrel/semanticTokens", { textDocument: { uri }, version, generation,
      range: { start: { line: 0, character: 0 }, end: { line: 2, character: 0 } } });
    assert.deepEqual(await ask(1, 0), { language: "plaintext", legend: { tokenTypes: ["function", "variable"], tokenModifiers: ["readonly"] },
      data: [0, 4, 1, 1, 1, 1, 0, 1, 0, 0] });
    assert.deepEqual((await ask(1, 0)).data, [0, 4, 1, 1, 0, 1, 0, 1, 0, 0]);
    assert.equal(await ask(2, 0), null);
    assert.equal(await ask(1, 1), null);
  });
});

test("document symbols flatten with their parents as container", async () => {
  await withNavigator(async (host, uri) => {
    const rows = await host.result("ostrel/documentSymbols", { textDocument: { uri } });
    assert.deepEqual(rows.map((r) => [r.name, r.container, r.position.line, r.position.character]), [["Outer", "", 0, 6], ["inner", "Outer", 1, 2]]);
  });
});

test("a did-rename listener's import update names the rename and is answered before it", async () => {
  await withNavigator(async (host, uri, folder) => {
    const importer = fileUri(join(folder, "m.txt"));
    host.open(importer, 'import "./b.txt";\n');
    await host.waitFor((m) => m.method === "ostrel/documentReady" && m.params.uri === importer);
    let renamed = false;
    const done = host.request("ostrel/didRenameFiles", { files: [{ oldUri: fileUri(join(folder, "b.txt")), newUri: fileUri(join(folder, "c.txt")) }] })
      .then((reply) => { renamed = true; return reply; });
    const asked = await host.waitFor((m) => m.method === "ostrel/workspaceEdit");
    assert.equal(typeof asked.params.rename, "number");
    assert.equal(asked.params.command, undefined);
    assert.deepEqual(asked.params.files.map((f) => [f.uri, f.edits.map((e) => e.newText)]), [[importer, ["c.txt"]]]);
    assert.equal(renamed, false, "the rename waits for its listeners' edits");
    host.reply(asked.id, [{ uri: importer, version: 2, text: 'import "./c.txt";\n' }]);
    const reply = await done;
    assert.equal(reply.error, undefined);
    await host.waitForStderr(/imports updated: true/);
    // A refusal of the program fails the listener's applyEdit with its text.
    host.change(importer, 3, [{ text: 'import "./c.txt";\n' }]);
    const again = host.request("ostrel/didRenameFiles", { files: [{ oldUri: fileUri(join(folder, "c.txt")), newUri: fileUri(join(folder, "d.txt")) }] });
    const second = await host.waitFor((m) => m.method === "ostrel/workspaceEdit" && m.id !== asked.id);
    host.reply(second.id, { error: "The command or source document changed" });
    await again;
    await host.waitForStderr(/imports updated: false/);
  });
});

test("rename participants add text edits and the listeners are announced", async () => {
  await withNavigator(async (host, uri, folder) => {
    const flags = await host.waitFor((m) => m.method === "ostrel/renameListener");
    assert.deepEqual(flags.params, { active: true, create: false, delete: false });
    const files = await host.result("ostrel/prepareRename", { files: [{ oldUri: fileUri(join(folder, "b.txt")), newUri: fileUri(join(folder, "c.txt")) }] });
    assert.deepEqual(files.map((f) => [f.uri, f.edits[0].newText]), [[uri, "// moved 1\n"]]);
    assert.deepEqual(await host.result("ostrel/prepareCreate", { files: [fileUri(join(folder, "n.txt"))] }), []);
    await host.result("ostrel/didRenameFiles", { files: [{ oldUri: fileUri(join(folder, "b.txt")), newUri: fileUri(join(folder, "c.txt")) }] });
    await host.waitForStderr(/renamed .*\/c\.txt/);
  });
});
