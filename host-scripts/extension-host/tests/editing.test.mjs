// The editing providers of a language host extension as the editor reaches them: what the host
// announces for a document is what it then answers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { HostClient, fileUri } from "./host_client.mjs";
import { clampPositions } from "../language_session.mjs";
import { TextDocument } from "../text_document.mjs";

const at = (uri, line, character) => ({ textDocument: { uri }, position: { line, character } });
const range = (l1, c1, l2, c2) => ({ start: { line: l1, character: c1 }, end: { line: l2, character: c2 } });

// A host running `fixture` with "a.txt" of a fresh folder open in it.
async function withDocument(fixture, text, run) {
  const folder = mkdtempSync(join(tmpdir(), "editing-"));
  const host = new HostClient();
  try {
    await host.initialize(fixture, folder);
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, text);
    await host.waitFor((m) => m.method === "ostrel/documentReady");
    await run(host, uri);
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
}

test("on-type formatting, linked editing, selection ranges, inline suggestions, links, symbols and the provider commands answer as announced", async () => {
  await withDocument("editing", "link word;\nsecond line\n", async (host, uri) => {
    const announced = host.messages.filter((m) => m.method === "ostrel/editorProviders").at(-1).params;
    assert.deepEqual([announced.onTypeTriggers, announced.signatureTriggers, announced.signatureRetriggers], [[";", "}"], ["(", ","], [")"]]);
    assert.deepEqual(announced.languageConfiguration, { comments: { lineComment: "//" }, brackets: [["(", ")"]],
      indentationRules: { increaseIndentPattern: "(?i)^\\s*begin$", decreaseIndentPattern: "^\\s*end$" } });
    assert.ok(announced.editingGeneration >= 2);
    for (const flag of ["selectionRanges", "inlineCompletion", "workspaceSymbols", "definition", "signatureHelp"]) assert.equal(announced[flag], true, flag);

    assert.deepEqual(await host.result("textDocument/onTypeFormatting", { ...at(uri, 0, 10), ch: ";", options: { tabSize: 2, insertSpaces: true } }),
      [{ range: range(0, 0, 0, 0), newText: "> " }]);
    assert.equal(await host.result("textDocument/onTypeFormatting", { ...at(uri, 0, 10), ch: "x", options: {} }), null);
    assert.deepEqual(await host.result("textDocument/linkedEditingRange", at(uri, 0, 6)),
      { ranges: [range(0, 5, 0, 9), range(0, 6, 0, 10)], wordPattern: "(?i)[a-z]+" });
    assert.deepEqual(await host.result("ostrel/selectionRanges", at(uri, 1, 2)), [range(1, 0, 1, 6), range(1, 0, 1, 11)]);
    // An edit past the end ends where the text does.
    assert.deepEqual(await host.result("textDocument/formatting", { textDocument: { uri }, options: { tabSize: 2, insertSpaces: true } }),
      [{ range: range(0, 0, 2, 0), newText: "LINK WORD;\nSECOND LINE\n" }]);

    // A link under the cursor is a definition; past its end it is not.
    assert.deepEqual(await host.result("textDocument/definition", at(uri, 0, 1)), [{ originSelectionRange: range(0, 0, 0, 4),
      targetUri: "file:///w/target.txt", targetRange: range(0, 0, 0, 0), targetSelectionRange: range(0, 0, 0, 0) }]);
    assert.equal(await host.result("textDocument/definition", at(uri, 0, 4)), null);

    const [suggestion] = await host.result("textDocument/inlineCompletion", { ...at(uri, 0, 10), context: { triggerKind: 2 } });
    assert.deepEqual(suggestion, { insertText: "more 1", insertTextFormat: 1, command: { title: "", command: "ostrel.acceptInline", arguments: [1] } });
    const [continued] = await host.result("textDocument/inlineCompletion", { ...at(uri, 0, 10),
      context: { triggerKind: 1, selectedCompletionInfo: { range: range(0, 5, 0, 9), text: "words" } } });
    assert.equal(continued.insertText, "more 0 after words");
    await host.result("ostrel/acceptInline", { id: 1 });
    assert.equal((await host.waitFor((m) => m.method === "ostrel/showMessage", "acceptance")).params.message, "accepted more");
    await host.result("ostrel/acceptInline", { id: 1 });
    assert.equal(host.messages.filter((m) => m.method === "ostrel/showMessage").length, 1);

    const rows = await host.result("ostrel/workspaceSymbols", { query: "find" });
    assert.deepEqual(rows, [
      { name: "findHere", container: "Box", uri: "file:///w/a.txt", position: { line: 1, character: 2 } },
      { name: "findLater", uri: "file:///w/b.txt", resolve: 1 },
    ]);
    assert.deepEqual(await host.result("ostrel/resolveWorkspaceSymbol", { id: 1 }), { uri: "file:///w/b.txt", range: range(3, 0, 3, 4) });
    await host.result("ostrel/workspaceSymbols", { query: "again" });
    const stale = await host.request("ostrel/resolveWorkspaceSymbol", { id: 1 });
    assert.equal(stale.error.message, "Search results changed. Search again.");

    // Extension code reaches the same providers through the provider commands.
    host.request("ostrel/executeCommand", { textDocument: { uri }, command: "editing.execute", arguments: [] });
    const shown = await host.waitFor((m) => m.method === "ostrel/showMessage" && m.params.message.startsWith("{"), "provider answers");
    assert.deepEqual(JSON.parse(shown.params.message), { hovers: [["at 3"]], hoverClass: true,
      items: [["one", "resolved one"], ["two", null]], symbols: ["qHere", "qLater"], closed: [] });
  });
});

test("navigation: locations chosen inside a command, a provider's document opened at a range, a URI handed back", async () => {
  await withDocument("editing", "text\n", async (host, uri) => {
    const go = (args) => host.result("ostrel/executeCommand", { textDocument: { uri }, command: "editing.go", arguments: args });
    assert.deepEqual(await go(["goto", 2]), { type: "goToLocation", location: { uri: "file:///w/one.txt", range: range(4, 1, 4, 3) },
      documentVersion: 1 });
    assert.deepEqual(await go(["goto", 0]), { type: "status", message: "Nowhere to go", documentVersion: 1 });

    assert.equal(await host.result("ostrel/openNavigationTarget", { uri: "elsewhere:/x", range: range(0, 0, 0, 0) }), false);
    const opened = host.request("ostrel/openNavigationTarget", { uri: "editing:/made.txt", range: range(0, 3, 0, 5) });
    const shown = await host.waitFor((m) => m.method === "ostrel/showVirtualDocument", "virtual document");
    assert.deepEqual([shown.params.text, shown.params.column, shown.params.preserveFocus, shown.params.selection],
      ["generated /made.txt\n", -2, false, range(0, 3, 0, 3)]);
    host.reply(shown.id, 2);
    assert.equal((await opened).result, true);

    assert.equal(await host.result("ostrel/uriCallback", { extension: "ostrel-tests.editing", uri: "ostrel://ostrel-tests.editing/done" }), null);
    assert.equal((await host.waitFor((m) => m.method === "ostrel/showMessage", "callback")).params.message, "called back at /done");
  });
});

test("source actions: the first or the preferred one is performed, none is reported, several are picked", async () => {
  await withDocument("editing", "text\n", async (host, uri) => {
    const source = (options) => host.result("ostrel/executeCommand", { textDocument: { uri }, command: "editing.source", arguments: [options] });
    const said = () => host.messages.filter((m) => m.method === "ostrel/showMessage").map((m) => m.params.message);
    await source({ kind: "source.organizeImports", apply: "first" });
    await source({ kind: "source", preferred: true, apply: "ifSingle" });
    await host.waitFor(() => said().length === 2, "both performed");
    assert.deepEqual(said(), ["did Organize", "did Fix all"]);
    for (const kind of ["refactor", "source.unknown"])
      assert.deepEqual(await source({ kind, apply: "first" }), { type: "status", message: `No source actions available for ${kind}`, documentVersion: 1 });
    // Left open: the host closes with the picker still showing.
    host.request("ostrel/executeCommand", { textDocument: { uri }, command: "editing.source", arguments: [{}] }).catch(() => {});
    const rows = await host.waitFor((m) => m.method === "ostrel/prompt" && /Organize.*Fix all/.test(JSON.stringify(m.params)), "picker rows");
    const shown = host.messages.find((m) => m.method === "ostrel/prompt" && m.params.state?.placeholder === "Select a source action");
    assert.equal(rows.params.id, shown?.params.id);
  });
});

test("hierarchies are browsed page by page to a location, and a colour presentation is written in the editor", async () => {
  await withDocument("hierarchy", "#ff0000 text\n", async (host, uri) => {
    const announced = host.messages.filter((m) => m.method === "ostrel/editorProviders").at(-1).params;
    assert.deepEqual([announced.callHierarchy, announced.documentColors, announced.typeHierarchy], [true, true, false]);
    const run = (command) => host.request("ostrel/executeCommand", { textDocument: { uri }, command, arguments: [] });
    let seen = 0;
    // The next page of picks once its rows are there: its title and labels, and a way to choose.
    const page = async () => {
      const message = await host.waitFor((m, index = host.messages.indexOf(m)) => index >= seen && m.method === "ostrel/prompt"
        && m.params.state?.rows?.length > 0, "page");
      seen = host.messages.indexOf(message) + 1;
      const shown = host.messages.findLast((m) => m.method === "ostrel/prompt" && m.params.id === message.params.id && m.params.state?.title);
      const { id, state } = message.params;
      const choose = (label) => {
        const row = state.rows.find((r) => r.label === label);
        host.notify("ostrel/promptEvent", { id, kind: "selection", ids: [row.id] });
        host.notify("ostrel/promptEvent", { id, kind: "accept" });
      };
      return { title: shown?.params.state.title, labels: state.rows.map((r) => r.label), choose };
    };

    const browsed = run("ostrel.hierarchy.outgoing-calls");
    const first = await page();
    assert.deepEqual([first.title, first.labels], ["Outgoing calls · main (1)", ["Open main", "helper"]]);
    first.choose("helper");
    const second = await page();
    assert.deepEqual([second.title, second.labels],
      ["Outgoing calls · helper (1)", ["Open helper", "Open call at line 2", "Open call at line 3", "leaf", "Back"]]);
    second.choose("Open call at line 3");
    assert.deepEqual((await browsed).result, { type: "goToLocation", location: { uri: "file:///w/calls.txt", range: range(2, 2, 2, 8) },
      documentVersion: 1 });
    assert.deepEqual((await host.result("ostrel/executeCommand", { textDocument: { uri }, command: "ostrel.hierarchy.subtypes", arguments: [] })),
      { type: "status", message: "No hierarchy at the cursor.", documentVersion: 1 });

    const coloured = run("ostrel.colorPresentation");
    const colours = await page();
    assert.deepEqual(colours.labels, ["red", "rgb"]);
    colours.choose("rgb");
    const edit = await host.waitFor((m) => m.method === "ostrel/editorEdit", "editor edit");
    assert.deepEqual(edit.params.edits, [{ start: { line: 0, character: 0 }, end: { line: 0, character: 7 }, text: "rgb(255, 0, 0)" }]);
    host.reply(edit.id, true);
    assert.equal((await coloured).error, undefined);
  });
});

test("answer positions past a line or the text end where the protocol says, in the document each names", () => {
  const here = new TextDocument({ uri: "file:///w/a.txt", languageId: "plaintext", version: 1, text: "ab\r\ncd" });
  const other = new TextDocument({ uri: "file:///w/b.txt", languageId: "plaintext", version: 1, text: "x" });
  const documents = new Map([here, other].map((document) => [document.uri.toString(), document]));
  const point = (line, character) => ({ line, character });
  const cases = [
    ["a character past the line's end, before its CR LF", point(0, 9), point(0, 2)],
    ["a line past the last", point(7, 0), point(1, 2)],
    ["inside stays", point(1, 1), point(1, 1)],
  ];
  for (const [what, given, expected] of cases)
    assert.deepEqual(clampPositions({ range: { start: point(0, 0), end: given } }, documents, here.uri.toString()).range.end, expected, what);
  assert.deepEqual(clampPositions([{ uri: other.uri.toString(), range: { start: point(3, 3), end: point(3, 3) } }], documents,
    here.uri.toString())[0].range.start,
    point(0, 1), "a location's own document");
  assert.deepEqual(clampPositions({ targetUri: "file:///w/closed.txt", targetRange: { start: point(9, 9), end: point(9, 9) } }, documents,
    here.uri.toString()).targetRange.start, point(9, 9), "a document not open here is left as it is");
});
