// Extensions of the usual kind, a vscode-languageclient client with its own language server,
// running in the language host: the host's API must carry the client library, and the
// server's answers must reach the program in the host's protocol.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { HostClient, fileUri } from "./host_client.mjs";
import { bundleFixture } from "./fixture_bundle.mjs";
import { CommandClient } from "./command_client.mjs";

let bundled;
before(() => { bundled = bundleFixture("lsp-words"); });
after(() => rmSync(bundled, { recursive: true, force: true }));

const at = (uri, line, character) => ({ textDocument: { uri }, position: { line, character } });

const withClient = async (run) => {
  const folder = mkdtempSync(join(tmpdir(), "language-client-"));
  const host = new HostClient();
  try {
    await host.initialize("lsp-words", folder, { root: bundled, main: "./dist/extension.js" });
    await run(host, folder);
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
};

test("a language client's server answers hover, completion with resolve and diagnostics", async () => {
  await withClient(async (host, folder) => {
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "hello teh world\n");
    await host.waitFor((m) => m.method === "ostrel/documentReady");
    const diagnostics = await host.waitFor((m) => m.method === "textDocument/publishDiagnostics" && m.params.diagnostics.length > 0);
    assert.deepEqual(diagnostics.params.diagnostics.map((d) => [d.message, d.severity, d.range.start.character]), [["teh is a typo", 2, 6]]);
    assert.deepEqual((await host.result("textDocument/hover", at(uri, 0, 2))).contents, { kind: "markdown", value: "server says *hello*" });
    const list = await host.result("textDocument/completion", { ...at(uri, 0, 0), context: { triggerKind: 1 } });
    assert.deepEqual(list.items.map((i) => i.label), ["lorem", "ipsum"]);
    const resolved = await host.result("completionItem/resolve", list.items[1]);
    assert.deepEqual(resolved.documentation, { kind: "markdown", value: "resolved *ipsum*" });

    // The server sees the edit and the typo goes.
    host.notify("textDocument/didChange", { textDocument: { uri, version: 2 }, contentChanges: [{
      range: { start: { line: 0, character: 6 }, end: { line: 0, character: 9 } }, text: "the" }] });
    await host.waitFor((m) => m.method === "textDocument/publishDiagnostics" && m.params.version === 2 && m.params.diagnostics.length === 0);
  });
});

test("a language client's server renames, fixes through a code action and trims on save", async () => {
  await withClient(async (host, folder) => {
    const path = join(folder, "a.txt");
    writeFileSync(path, "teh cat  \ncat\n");
    const uri = fileUri(path);
    host.open(uri, "teh cat  \ncat\n", 3);
    await host.waitFor((m) => m.method === "textDocument/publishDiagnostics" && m.params.diagnostics.length > 0);
    assert.equal(await host.result("textDocument/prepareRename", at(uri, 1, 1)), "cat");
    const files = await host.result("ostrel/renameSymbol", { ...at(uri, 1, 1), newName: "dog" });
    assert.deepEqual(files[0].edits.map((e) => [e.range.start.line, e.range.start.character, e.newText]), [[0, 4, "dog"], [1, 0, "dog"]]);

    const range = { start: { line: 0, character: 0 }, end: { line: 0, character: 3 } };
    const actions = await host.result("textDocument/codeAction", { textDocument: { uri }, version: 3, range, context: { diagnostics: [] } });
    assert.deepEqual(actions.map((a) => [a.title, a.kind]), [["Correct to the", "quickfix"]]);
    const performed = host.request("ostrel/performCodeAction", { textDocument: { uri }, anchor: range.start, active: range.start,
      action: actions[0].data });
    const edit = await host.waitFor((m) => m.method === "ostrel/workspaceEdit");
    assert.deepEqual(edit.params.files[0].edits, [{ range, newText: "the" }]);
    host.reply(edit.id, [{ uri, version: 4, text: "the cat  \ncat\n" }]);
    assert.equal((await performed).error, undefined);

    const batches = await host.result("ostrel/willSave", { textDocument: { uri, version: 4 }, reason: 1 });
    assert.deepEqual(batches, [[{ range: { start: { line: 0, character: 7 }, end: { line: 0, character: 9 } }, newText: "" }]]);
  });
});

test("a language client that starts typescript-language-server serves TypeScript through the host", async () => {
  const modules = new URL("../../../node_modules/", import.meta.url).pathname;
  const client = bundleFixture("typescript-client");
  const folder = mkdtempSync(join(tmpdir(), "typescript-client-"));
  const host = new HostClient();
  try {
    writeFileSync(join(folder, "tsconfig.json"), JSON.stringify({ compilerOptions: { strict: true, target: "es2022" } }));
    writeFileSync(join(folder, "a.ts"), "export function twice(n: number): number {\n  return n * 2;\n}\n");
    const text = "import { twice } from \"./a\";\nconst y: string = twice(2);\n";
    writeFileSync(join(folder, "b.ts"), text);
    await host.initialize("typescript-client", folder, { root: client, main: "./dist/extension.js", configuration: {
      "typescriptClient.server": join(modules, "typescript-language-server/lib/cli.mjs"),
      "typescriptClient.tsserver": join(modules, "typescript-6/lib/tsserver.js") } });
    const uri = fileUri(join(folder, "b.ts"));
    host.open(uri, text, 1, "typescript");
    const published = await host.waitFor((m) => m.method === "textDocument/publishDiagnostics" && m.params.uri === uri
      && m.params.diagnostics.length > 0, "TypeScript diagnostics", 60000);
    assert.match(published.params.diagnostics[0].message, /not assignable to type 'string'/);
    const hover = await host.result("textDocument/hover", at(uri, 1, 19));
    assert.match(hover.contents.value, /twice\(n: number\): number/);
    const definition = await host.result("textDocument/definition", at(uri, 1, 19));
    const target = Array.isArray(definition) ? definition[0] : definition;
    assert.equal(target.uri ?? target.targetUri, fileUri(join(folder, "a.ts")));
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
    rmSync(client, { recursive: true, force: true });
  }
});

test("a language client that starts the system's clangd serves C++ through the host", async () => {
  const client = bundleFixture("clangd-client");
  const folder = realpathSync(mkdtempSync(join(tmpdir(), "clangd-client-")));
  const host = new HostClient();
  try {
    writeFileSync(join(folder, "compile_flags.txt"), "-std=c++17\n");
    writeFileSync(join(folder, "greet.h"), "#pragma once\ninline int greet(int times) { return times * 2; }\n");
    const text = "#include \"greet.h\"\nint main() {\n  int total = greet(2);\n  return missing + total;\n}\n";
    writeFileSync(join(folder, "main.cpp"), text);
    await host.initialize("clangd-client", folder, { root: client, main: "./dist/extension.js" });
    const uri = fileUri(join(folder, "main.cpp"));
    host.open(uri, text, 1, "cpp");
    const published = await host.waitFor((m) => m.method === "textDocument/publishDiagnostics" && m.params.uri === uri
      && m.params.diagnostics.length > 0, "clangd diagnostics", 60000);
    assert.match(published.params.diagnostics[0].message, /[Uu]ndeclared identifier 'missing'/);
    const definition = await host.result("textDocument/definition", at(uri, 2, 16));
    const target = Array.isArray(definition) ? definition[0] : definition;
    assert.equal(target.uri ?? target.targetUri, fileUri(join(folder, "greet.h")));
    assert.deepEqual((target.range ?? target.targetSelectionRange).start, { line: 1, character: 11 });
    const list = await host.result("textDocument/completion", { ...at(uri, 2, 16), context: { triggerKind: 1 } });
    const items = Array.isArray(list) ? list : list.items;
    assert.ok(items.some((i) => (i.filterText ?? i.label).trim().startsWith("greet")), JSON.stringify(items.map((i) => i.label)));
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
    rmSync(client, { recursive: true, force: true });
  }
});

test("a language client activated in a command host starts against the same interface", async () => {
  // Activated without a language event (onStartupFinished), a client runs in the command host:
  // its start registers its providers there, which must not throw.
  const client = new CommandClient();
  try {
    const packageJson = JSON.parse(readFileSync(join(bundled, "package.json"), "utf8"));
    client.initialize([{ extension: "ostrel-tests.lsp-words", root: realpathSync(bundled), main: "./dist/extension.js",
      localization: { locale: "en", packageJson } }]);
    client.run(1, "ostrel-tests.lsp-words", "lspWords.none");
    assert.equal((await client.done(1)).error.message, "Unsupported command lspWords.none");
  } finally {
    await client.close();
  }
});
