// The host's mirror of the window: documents rebuilt from snapshots with their open, change,
// save and close events; tabs, groups and editors from the editors event; focus and theme.
// Then the same through a command host process: an extension reads the mirrored tabs and
// edits the window's active editor with the revision of its snapshot.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { URI } from "vscode-uri";
import { WindowMirror, legacyChanges } from "../window_mirror.mjs";
import { CommandHost, commandLog } from "../command_host.mjs";
import { ColorThemeKind, TabInputText, TabInputWebview } from "../values.mjs";
import { CommandClient, commandPackage, COMMAND_FIXTURES } from "./command_client.mjs";

const manifest = (folder) => JSON.parse(readFileSync(join(COMMAND_FIXTURES, folder, "package.json"), "utf8"));

const snapshot = (path, text, extra = {}) => ({
  fileName: path, uri: `file://${path}`, languageId: "plaintext", version: 1, text, revision: "1:1",
  anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 }, ...extra,
});
const textTab = (id, path, extra = {}) => ({
  id, label: path.split("/").pop(), active: true, dirty: false, preview: false, uri: `file://${path}`,
  selections: [{ anchor: { line: 0, character: 0 }, active: { line: 1, character: 0 } }], ...extra,
});

function recorder(mirror) {
  const seen = [];
  const on = (name, event) => event((value) => seen.push([name, value]));
  on("open", mirror.documentOpened.event);
  on("close", mirror.documentClosed.event);
  on("change", mirror.documentChanged.event);
  on("save", mirror.documentSaved.event);
  for (const name of ["groups", "tabs", "visible", "active", "selection"]) on(name, mirror.emitters[name].event);
  return seen;
}

describe("the window mirror", () => {
  test("snapshots open, change and save one document object, and the last tab closing closes it once", () => {
    const mirror = new WindowMirror({ request: async () => null });
    const seen = recorder(mirror);
    const first = mirror.documentFromSnapshot(snapshot("/w/a.txt", "a\r\nb\nc", { isDirty: true }));
    assert.equal(first.eol, 2);
    assert.equal(first.lineCount, 3);
    assert.deepEqual(seen.map(([name]) => name), ["open"]);
    // The same text again: nothing changes; the same text saved: the save event alone.
    assert.equal(mirror.documentFromSnapshot(snapshot("/w/a.txt", "a\r\nb\nc", { isDirty: true })), first);
    mirror.documentFromSnapshot(snapshot("/w/a.txt", "a\r\nb\nc", { isDirty: false, version: 2 }));
    assert.deepEqual(seen.map(([name]) => name), ["open", "save"]);
    mirror.documentFromSnapshot(snapshot("/w/a.txt", "new", { version: 3 }));
    const change = seen.at(-1);
    assert.equal(change[0], "change");
    assert.deepEqual(change[1].contentChanges[0].rangeLength, 6);
    assert.equal(first.getText(), "new");
    assert.equal(first.version, 3);

    mirror.updateEditors([[textTab(1, "/w/a.txt")], []], 0);
    assert.equal(mirror.liveEditors.active.document, first);
    assert.equal(first.isClosed, false);
    seen.length = 0;
    mirror.updateEditors([[], []], 0);
    mirror.updateEditors([[], []], 0);
    assert.deepEqual(seen.filter(([name]) => name === "close").length, 1);
    assert.equal(first.isClosed, true);
    assert.equal(first.isDirty, false);
    assert.equal(mirror.liveEditors.active, undefined);
  });

  test("tabs and groups keep their objects, a reorder changes tabs and groups but not the visible editors", () => {
    const mirror = new WindowMirror({ request: async () => null });
    const seen = recorder(mirror);
    const panes = [
      [textTab(1, "/w/a.txt", { snapshot: snapshot("/w/a.txt", "one\ntwo") }), { id: 2, label: "folder", active: false }],
      [{ id: 3, label: "Preview", active: true, webviewType: "markdown.preview" }],
    ];
    mirror.updateEditors(panes, 1);
    const [left, right] = mirror.tabGroups.all;
    assert.equal(left.viewColumn, 1);
    assert.ok(left.tabs[0].input instanceof TabInputText);
    assert.equal(left.tabs[1].input, undefined);
    assert.ok(right.tabs[0].input instanceof TabInputWebview);
    assert.equal(mirror.tabGroups.activeTabGroup, right);
    const editor = mirror.liveEditors.visible[0];
    assert.equal(editor.selection.active.line, 1);
    assert.equal(mirror.liveEditors.active, undefined); // the active pane shows a webview
    assert.deepEqual(seen.map(([name]) => name), ["open", "groups", "tabs", "visible", "selection"]);

    seen.length = 0;
    const tab = left.tabs[0];
    mirror.updateEditors([[panes[0][1], panes[0][0]], panes[1]], 1);
    assert.equal(left.tabs[1], tab);
    assert.equal(mirror.liveEditors.visible[0], editor);
    assert.deepEqual(seen.map(([name]) => name), ["groups", "tabs"]);

    // A new selection reaches the same editor object.
    seen.length = 0;
    mirror.updateEditors([[panes[0][1], { ...panes[0][0], selections: [{ anchor: { line: 1, character: 1 }, active: { line: 1, character: 3 } }] }], panes[1]], 0);
    assert.equal(mirror.liveEditors.active, editor);
    assert.equal(editor.selection.start.character, 1);
    assert.deepEqual(seen.map(([name]) => name), ["groups", "active", "selection"]);
  });

  test("the window state and theme fire only when they change", () => {
    const mirror = new WindowMirror({ request: async () => null });
    const states = [];
    const themes = [];
    mirror.windowChanges.event((state) => states.push(state));
    mirror.themeChanges.event((theme) => themes.push(theme));
    assert.equal(mirror.theme.kind, ColorThemeKind.Dark);
    mirror.updateWindowState({ focused: true, active: true, themeKind: 2, theme: "Ayu Dark" });
    mirror.updateWindowState({ focused: true, active: true, themeKind: 2, theme: "Ayu Dark" });
    mirror.updateWindowState({ focused: false, active: true, themeKind: 1, theme: "Ayu Light" });
    assert.deepEqual(states, [{ focused: true, active: true }, { focused: false, active: true }]);
    assert.deepEqual(themes.map((theme) => theme.kind), [2, 1]);
    assert.equal(mirror.themeName, "Ayu Light");
  });
});

describe("diff information of editors", () => {
  const diff = (isStale) => ({
    original: "git:/w/a.txt", modified: "file:///w/a.txt", isStale,
    changes: [
      { original: { startLineNumber: 2, endLineNumberExclusive: 2 }, modified: { startLineNumber: 2, endLineNumberExclusive: 4 } },
      { original: { startLineNumber: 5, endLineNumberExclusive: 7 }, modified: { startLineNumber: 6, endLineNumberExclusive: 6 } },
    ],
  });
  const panes = (extra) => [[textTab(1, "/w/a.txt", { snapshot: snapshot("/w/a.txt", "one\ntwo"), revision: "1:1", ...extra })], []];

  test("a comparison becomes the editor's diff information in the older line form once it is current", async () => {
    assert.deepEqual(legacyChanges(diff(false).changes), [
      { originalStartLineNumber: 1, originalEndLineNumber: 0, modifiedStartLineNumber: 2, modifiedEndLineNumber: 3 },
      { originalStartLineNumber: 5, originalEndLineNumber: 6, modifiedStartLineNumber: 5, modifiedEndLineNumber: 0 },
    ]);
    const host = new CommandHost({ send: () => {} });
    const events = [];
    host.api.window.onDidChangeTextEditorDiffInformation((event) => events.push(event.diffInformation?.length ?? 0));
    const calls = [];
    commandLog.run("acme.diff", () => host.api.commands.registerDiffInformationCommand("acme.lines", (changes, extra) => {
      calls.push([changes.length, extra]);
      return "ran";
    }));
    host.mirror.updateEditors(panes({ diff: diff(true) }), 0);
    const editor = host.api.window.activeTextEditor;
    assert.equal(editor.diffInformation[0].original.scheme, "git");
    assert.equal(editor.diffInformation[0].documentVersion, 1);
    const waiting = host.executeCommand("acme.lines", ["x"]);
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(calls, []); // stale: the command waits
    host.mirror.updateEditors(panes({ diff: diff(false), revision: "1:2" }), 0);
    assert.equal(await waiting, "ran");
    assert.deepEqual(calls, [[2, "x"]]);

    // The editor leaving the active pane ends the wait with nothing.
    host.mirror.updateEditors(panes({ diff: diff(true), revision: "1:3" }), 0);
    const gone = host.executeCommand("acme.lines", []);
    host.mirror.updateEditors([[], []], 0);
    assert.equal(await gone, undefined);
    assert.deepEqual(events, [1, 1, 1, 0]);
    assert.equal(calls.length, 1);
  });
});

describe("document requests of the mirror", () => {
  // The window's side, scripted: answers by action, every request kept.
  const windowWith = (answers) => {
    const asked = [];
    const mirror = new WindowMirror({
      request: async (event) => {
        asked.push(event);
        const answer = answers[event.action];
        if (answer instanceof Error) throw answer;
        return typeof answer === "function" ? answer(event) : answer;
      },
    });
    return { mirror, asked };
  };

  test("open, show and save carry the document's URI and take the window's snapshots", async () => {
    const { mirror, asked } = windowWith({
      open: (event) => snapshot("/w/a.txt", "text", { uri: event.uri }),
      show: snapshot("/w/a.txt", "text", { column: 2, anchor: { line: 0, character: 1 }, active: { line: 0, character: 3 } }),
      save: (event) => (event.uri.endsWith("a.txt") ? snapshot("/w/a.txt", "text", { isDirty: false }) : null),
      dirty: ["file:///w/a.txt", "file:///w/gone.txt"],
    });
    const document = await mirror.openTextDocument("/w/a.txt");
    assert.equal(await mirror.openTextDocument("/w/a.txt"), document);
    const editor = await mirror.showTextDocument(document, 2, true);
    assert.deepEqual(asked[2], { kind: "document", action: "show", uri: "file:///w/a.txt", column: 2, preview: true, preserveFocus: true, selection: undefined });
    assert.equal(editor.viewColumn, 2);
    assert.equal(editor.selection.active.character, 3);
    assert.equal((await mirror.save(document.uri)).toString(), "file:///w/a.txt");
    assert.equal(await document.save(), true);
    assert.equal(await mirror.saveAll(false), false); // gone.txt came back without a target
    assert.equal(await mirror.save({ scheme: "git", toString: () => "git:/x" }), undefined);
    // A new untitled document names itself after its counter and the process.
    await mirror.openTextDocument({ content: "draft", language: "markdown" });
    const untitled = asked.find((event) => event.content === "draft");
    assert.equal(untitled.uri, `untitled:Untitled-1?${process.pid}`);
    assert.equal(untitled.language, "markdown");
  });

  test("a content provider answers for its scheme without asking the window, and a closed document keeps its language", async () => {
    const { mirror, asked } = windowWith({ setLanguage: new Error("Unknown language identifier") });
    mirror.contentProviders.set("demo", { owner: "x", provider: { provideTextDocumentContent: (uri) => `shown ${uri.path}` } });
    const provided = await mirror.openTextDocument(URI.parse("demo:/page"));
    assert.equal(provided.getText(), "shown /page");
    assert.equal(asked.length, 0);
    const document = mirror.documentFromSnapshot(snapshot("/w/b.txt", "b"));
    await assert.rejects(mirror.setTextDocumentLanguage(document, "nope"), { message: "Unknown language identifier" });
    mirror.closeDocument(document.uri.toString(), document);
    await assert.rejects(mirror.setTextDocumentLanguage(document, "json"), { message: "Document is closed" });
    assert.equal(asked.length, 1);
  });
});

describe("the mirror in a command host", () => {
  test("an extension reads the mirrored tabs and edits the active editor at its snapshot's revision", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("hello", "fixture.hello", manifest("hello"))]);
      const path = join(client.folder, "notes.txt");
      client.send({ type: "window", event: { kind: "windowState", focused: true, active: true, themeKind: 1, theme: "Light" } });
      client.send({ type: "window", event: { kind: "editors", active: 0, panes: [
        [{ id: 1, label: "project", active: false }, textTab(2, path, { snapshot: snapshot(path, "first\nsecond", { revision: "7:3" }) })],
        [{ id: 3, label: "Preview", active: true, webviewType: "markdown.preview" }],
      ] } });
      client.run(1, "fixture.hello", "hello.tabs");
      const languages = await client.event("document", (event) => event.action === "languages");
      client.send({ type: "window", event: { kind: "documentResponse", id: languages.event.id, value: ["plaintext", "json"] } });
      assert.deepEqual(await client.done(1), { type: "done", id: 1, error: null });
      const described = JSON.parse(readFileSync(join(client.folder, "tabs.json"), "utf8"));
      assert.deepEqual(described, {
        groups: [
          { column: 1, active: true, tabs: [{ label: "project", text: false }, { label: "notes.txt", text: true }] },
          { column: 2, active: false, tabs: [{ label: "Preview", text: false, webview: "markdown.preview" }] },
        ],
        editor: { file: path, line: 1, text: "first\nsecond" },
        theme: "light",
        focused: true,
        documents: [path],
        plaintext: true,
      });

      const from = client.replies.length;
      client.run(2, "fixture.hello", "hello.upper");
      const asked = await client.event("document", (event) => event.action === "edit", from);
      assert.equal(asked.event.revision, "7:3");
      assert.equal(asked.event.uri, `file://${path}`);
      assert.deepEqual(asked.event.edits, [{ start: { line: 0, character: 0 }, end: { line: 0, character: 5 }, text: "FIRST" }]);
      client.send({ type: "window", event: { kind: "documentResponse", id: asked.event.id, value: snapshot(path, "FIRST\nsecond", { version: 2, revision: "7:4" }) } });
      assert.deepEqual(await client.done(2), { type: "done", id: 2, error: null });
      assert.equal(readFileSync(join(client.folder, "upper.txt"), "utf8"), "true FIRST\nsecond");
    } finally {
      await client.close();
    }
  });
});
