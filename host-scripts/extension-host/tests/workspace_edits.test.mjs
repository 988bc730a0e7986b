// Workspace edits and will-save listeners of extensions: the listeners' rules in process, then the
// fixture extension "edits" in the real command host, answered as the window answers.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Position, Range, SnippetString, SnippetTextEdit, TextEdit, Uri, WorkspaceEdit } from "../values.mjs";
import { takeBaseline, workspaceFiles } from "../workspace_edit.mjs";
import { SaveParticipants } from "../save_participants.mjs";
import { TextDocument } from "../text_document.mjs";
import { CommandClient, commandPackage, COMMAND_FIXTURES } from "./command_client.mjs";

const editsManifest = JSON.parse(readFileSync(join(COMMAND_FIXTURES, "edits", "package.json"), "utf8"));

describe("workspace edits of a command", () => {
  const sha = (text) => [...createHash("sha256").update(text, "utf8").digest()];

  test("an editor command's edit of two files goes to the window once and settles with its answer", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("edits", "fixture.edits", editsManifest)]);
      writeFileSync(join(client.folder, "other.txt"), "other text\n");
      const editor = { fileName: join(client.folder, "a.txt"), languageId: "plaintext", version: 5, text: "body\n", anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
      client.run(1, "fixture.edits", "edits.apply", { editor });
      const sent = await client.waitFor((reply) => reply.type === "workspace_edit", "the workspace edit");
      assert.equal(sent.version, 5);
      assert.deepEqual(sent.files, [
        { uri: Uri.file(editor.fileName).toString(), digest: sha("body\n"), edits: [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, newText: "first " }] },
        { uri: Uri.file(join(client.folder, "other.txt")).toString(), digest: sha("other text\n"), edits: [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 5 } }, newText: "OTHER" }] },
      ]);
      client.send({ type: "ack", id: 1, serial: sent.serial, editor: { ...editor, version: 6, text: "first body\n" } });
      assert.equal((await client.done(1)).error, null);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "applied.json"), "utf8")), { applied: true, text: "first body\n" });
    } finally {
      await client.close();
    }
  });

  test("the window's active editor of the same file reads the edit as soon as applyEdit answers", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("edits", "fixture.edits", editsManifest)]);
      writeFileSync(join(client.folder, "other.txt"), "other text\n");
      const fileName = join(client.folder, "a.txt");
      const uri = Uri.file(fileName).toString();
      const editor = { fileName, languageId: "plaintext", version: 5, text: "body\n", anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
      const snapshot = { ...editor, uri, revision: "1:5:plaintext", isDirty: false };
      client.send({ type: "window", event: { kind: "editors", active: 0, panes: [[{ id: 1, label: "a.txt", active: true, dirty: false,
        preview: false, uri, selections: [{ anchor: editor.anchor, active: editor.active }], snapshot }]] } });
      client.run(1, "fixture.edits", "edits.apply", { editor });
      const sent = await client.waitFor((reply) => reply.type === "workspace_edit", "the workspace edit");
      // The window's next editors update is not sent: the answer alone must carry the text.
      client.send({ type: "ack", id: 1, serial: sent.serial, editor: { ...snapshot, version: 6, text: "first body\n", revision: "1:6:plaintext", isDirty: true } });
      assert.equal((await client.done(1)).error, null);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "applied.json"), "utf8")), { applied: true, text: "first body\n" });
    } finally {
      await client.close();
    }
  });

  test("a command that does not wait for its edit is done only once the window answered it", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("edits", "fixture.edits", editsManifest)]);
      const editor = { fileName: join(client.folder, "page.md"), languageId: "markdown", version: 2, text: "body\n", anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
      client.run(1, "fixture.edits", "edits.later", { editor });
      const { event: asked } = await client.event("document", (event) => event.action === "expandSnippet");
      client.send({ type: "window", event: { kind: "documentResponse", id: asked.id, value: "page " } });
      const sent = await client.waitFor((reply) => reply.type === "workspace_edit" || reply.type === "done", "the workspace edit");
      assert.equal(sent.type, "workspace_edit", "the edit goes out before the command is done");
      client.send({ type: "ack", id: 1, serial: sent.serial, editor: { ...editor, version: 3, text: "page body\n" } });
      assert.equal((await client.done(1)).error, null);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "applied.json"), "utf8")), { applied: true });
    } finally {
      await client.close();
    }
  });

  test("a refused edit answers false, and a file operation outside an editor command sends nothing", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("edits", "fixture.edits", editsManifest)]);
      writeFileSync(join(client.folder, "other.txt"), "other text\n");
      const editor = { fileName: join(client.folder, "a.txt"), languageId: "plaintext", version: 5, text: "body\n", anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
      client.run(1, "fixture.edits", "edits.apply", { editor });
      const sent = await client.waitFor((reply) => reply.type === "workspace_edit", "the workspace edit");
      client.send({ type: "ack", id: 1, serial: sent.serial, editor: null });
      await client.done(1);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "applied.json"), "utf8")), { applied: false, text: "body\n" });
      const before = client.replies.length;
      client.run(2, "fixture.edits", "edits.rename");
      await client.done(2);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "applied.json"), "utf8")), { applied: false });
      assert.ok(!client.replies.slice(before).some((reply) => reply.type === "workspace_edit" || reply.event?.action === "workspaceText"));
    } finally {
      await client.close();
    }
  });
});

describe("snippet edits in workspace edits", () => {
  test("each snippet edit is sent as its expansion, with the variables of its range in the text it edits", async () => {
    const uri = Uri.file("/w/notes.txt");
    const document = new TextDocument({ uri, languageId: "plaintext", version: 3, text: "alpha beta\r\ngamma\n" });
    const documents = new Map([[uri.toString(), document]]);
    const asked = [];
    const expand = async (source, vars) => {
      asked.push({ source, vars });
      return `[${vars.TM_SELECTED_TEXT}]`;
    };
    const edit = new WorkspaceEdit();
    edit.set(uri, [
      SnippetTextEdit.replace(new Range(0, 6, 0, 10), new SnippetString("${1:$TM_SELECTED_TEXT}")),
      TextEdit.replace(new Range(1, 0, 1, 5), "plain"),
      new TextEdit(new Range(0, 0, 0, 5), new SnippetString("$0")),
    ]);
    const [file] = await workspaceFiles(edit, documents, takeBaseline(documents), expand);
    assert.deepEqual(file.edits.map((e) => e.newText), ["[beta]", "plain", "[alpha]"]);
    assert.deepEqual(asked[0], { source: "${1:$TM_SELECTED_TEXT}", vars: {
      TM_FILENAME: "notes.txt", TM_FILENAME_BASE: "notes", TM_FILEPATH: "/w/notes.txt", TM_DIRECTORY: "/w",
      TM_LINE_INDEX: "0", TM_LINE_NUMBER: "1", TM_CURRENT_LINE: "alpha beta", TM_SELECTED_TEXT: "beta",
      CURSOR_INDEX: "0", CURSOR_NUMBER: "1" } });
    assert.equal(asked[1].vars.CURSOR_INDEX, "1");
    // Without the window's snippet engine a snippet edit is refused, as before.
    await assert.rejects(workspaceFiles(edit, documents, takeBaseline(documents)), { message: `Unsupported workspace edit in ${uri.fsPath}` });
  });

  test("an extension's snippet edit during a command is expanded by the window and applied as text", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("edits", "fixture.edits", editsManifest)]);
      const editor = { fileName: join(client.folder, "page.md"), languageId: "markdown", version: 2, text: "body text\n", anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
      client.run(1, "fixture.edits", "edits.wrap", { editor });
      const { event: asked } = await client.event("document", (event) => event.action === "expandSnippet");
      assert.equal(asked.source, "<${1:$TM_SELECTED_TEXT}> of $TM_FILENAME_BASE");
      assert.equal(asked.vars.TM_SELECTED_TEXT, "body");
      assert.equal(asked.vars.TM_FILENAME_BASE, "page");
      client.send({ type: "window", event: { kind: "documentResponse", id: asked.id, value: "<body> of page" } });
      const sent = await client.waitFor((reply) => reply.type === "workspace_edit", "the workspace edit");
      assert.deepEqual(sent.files[0].edits, [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 4 } }, newText: "<body> of page" }]);
      client.send({ type: "ack", id: 1, serial: sent.serial, editor: { ...editor, version: 3, text: "<body> of page text\n" } });
      assert.equal((await client.done(1)).error, null);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "applied.json"), "utf8")), { applied: true });
    } finally {
      await client.close();
    }
  });
});

describe("file operations in workspace edits", () => {
  const sha = (text) => [...createHash("sha256").update(text, "utf8").digest()];
  const at = (line, from, to) => new Range(line, from, line, to);

  test("a text edit after file operations is computed against what they leave", async () => {
    const folder = mkdtempSync(join(tmpdir(), "ostrel-file-ops-"));
    try {
      mkdirSync(join(folder, "A"));
      writeFileSync(join(folder, "A", "x.txt"), "in A\n");
      writeFileSync(join(folder, "kept.txt"), "kept\n");
      const file = (...parts) => Uri.file(join(folder, ...parts));
      const baseline = { ...takeBaseline(new Map()), started: Date.now() + 1000 };
      const cases = [
        ["a folder renamed, then a file in it edited: the old file's text", (edit) => {
          edit.renameFile(file("A"), file("B"));
          edit.replace(file("B", "x.txt"), at(0, 0, 2), "out");
        }, (files) => assert.deepEqual(files[1].digest, sha("in A\n"))],
        ["a created file edited: its contents", (edit) => {
          edit.createFile(file("new.txt"), { contents: Buffer.from("fresh") });
          edit.insert(file("new.txt"), new Position(0, 0), ">");
        }, (files) => {
          assert.equal(files[0].contents, Buffer.from("fresh").toString("base64"));
          assert.deepEqual(files[1].digest, sha("fresh"));
        }],
        ["an existing file created with ignoreIfExists: the file itself", (edit) => {
          edit.createFile(file("kept.txt"), { ignoreIfExists: true });
          edit.insert(file("kept.txt"), new Position(0, 0), ">");
        }, (files) => {
          assert.deepEqual(files[0], { kind: "create", uri: file("kept.txt").toString(), options: { ignoreIfExists: true } });
          assert.deepEqual(files[1].digest, sha("kept\n"));
        }],
        ["a deleted file edited", (edit) => {
          edit.deleteFile(file("kept.txt"));
          edit.insert(file("kept.txt"), new Position(0, 0), ">");
        }, `Workspace edit target no longer exists: ${file("kept.txt")}`],
        ["a file in a deleted folder edited", (edit) => {
          edit.deleteFile(file("A"), { recursive: true });
          edit.insert(file("A", "x.txt"), new Position(0, 0), ">");
        }, `Workspace edit target no longer exists: ${file("A", "x.txt")}`],
        ["a file operation outside local files", (edit) => edit.deleteFile(Uri.parse("memfs:/x")), "File operations require local files"],
        ["a text edit that asks for confirmation", (edit) => {
          edit.insert(file("kept.txt"), new Position(0, 0), ">", { label: "Add", needsConfirmation: true });
        }, `Unsupported workspace edit in ${file("kept.txt").fsPath}`],
        ["the same through set", (edit) => {
          edit.set(file("kept.txt"), [[TextEdit.insert(new Position(0, 0), ">"), { label: "Add", needsConfirmation: true }]]);
        }, `Unsupported workspace edit in ${file("kept.txt").fsPath}`],
        ["a text edit whose metadata needs no confirmation", (edit) => {
          edit.insert(file("kept.txt"), new Position(0, 0), ">", { label: "Add", needsConfirmation: false });
        }, (files) => assert.deepEqual(files[0].edits, [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, newText: ">" }])],
      ];
      for (const [what, build, expect] of cases) {
        const edit = new WorkspaceEdit();
        build(edit);
        if (typeof expect === "string") await assert.rejects(workspaceFiles(edit, new Map(), baseline), { message: expect }, what);
        else expect(await workspaceFiles(edit, new Map(), baseline));
      }
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  test("during an editor command a file operation reaches the window in the workspace edit", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("edits", "fixture.edits", editsManifest)]);
      writeFileSync(join(client.folder, "other.txt"), "other text\n");
      const editor = { fileName: join(client.folder, "a.txt"), languageId: "plaintext", version: 5, text: "body\n", anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
      client.run(1, "fixture.edits", "edits.rename", { editor });
      const sent = await client.waitFor((reply) => reply.type === "workspace_edit", "the workspace edit");
      assert.deepEqual(sent.files, [{ kind: "rename", uri: Uri.file(join(client.folder, "other.txt")).toString(),
        newUri: Uri.file(join(client.folder, "moved.txt")).toString(), options: {} }]);
      client.send({ type: "ack", id: 1, serial: sent.serial, editor });
      await client.done(1);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "applied.json"), "utf8")), { applied: true });
    } finally {
      await client.close();
    }
  });
});

describe("will-save listeners", () => {
  const document = (text, version = 1) => new TextDocument({ uri: Uri.file("/w/a.txt"), languageId: "plaintext", version, text });
  const insert = (line, character, text) => TextEdit.insert(new Position(line, character), text);

  test("each listener edits what the ones before it left, and bad or late answers count against it", async () => {
    const warnings = [];
    const participants = new SaveParticipants({ publish: () => {}, warn: (text) => warnings.push(text), deadline: 300 });
    const seen = [];
    participants.onWillSave((event) => { seen.push(event.document.getText()); event.waitUntil(Promise.resolve([insert(0, 0, "one ")])); });
    participants.onWillSave((event) => { seen.push(event.document.getText()); event.waitUntil([insert(0, 4, "two ")]); });
    participants.onWillSave(async (event) => { await null; event.waitUntil([insert(0, 0, "never")]); });
    participants.onWillSave((event) => event.waitUntil([insert(9, 0, "far")]));
    assert.deepEqual(await participants.collectSaveEdits(document("body")), [
      [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, newText: "one " }],
      [{ range: { start: { line: 0, character: 4 }, end: { line: 0, character: 4 } }, newText: "two " }],
    ]);
    assert.deepEqual(seen, ["body", "one body"]);
    assert.ok(warnings.some((text) => text.includes("waitUntil must be called during onWillSaveTextDocument dispatch")));
    assert.ok(warnings.includes("onWillSaveTextDocument: Invalid save edit position"));

    // A listener that never settles holds the save only until the deadline, three times at most.
    const slow = new SaveParticipants({ publish: () => {}, warn: (text) => warnings.push(text), deadline: 50 });
    let calls = 0;
    slow.onWillSave((event) => { calls += 1; event.waitUntil(new Promise(() => {})); });
    for (let i = 0; i < 4; ++i) assert.deepEqual(await slow.collectSaveEdits(document("x")), []);
    assert.equal(calls, 3);
    assert.ok(warnings.includes("onWillSaveTextDocument: Save listener timed out"));
  });

  test("the host tells the window about its listeners and answers a save with the batches", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("edits", "fixture.edits", editsManifest)]);
      client.run(1, "fixture.edits", "edits.stamp");
      await client.done(1);
      await client.waitFor((reply) => reply.type === "save_listeners" && reply.active === true, "the listener flag");
      const editor = { fileName: join(client.folder, "a.txt"), languageId: "plaintext", version: 2, text: "body\n", anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
      client.send({ type: "will_save", id: 7, editor, dirty: true });
      const answer = await client.waitFor((reply) => reply.type === "save_edits", "the save edits");
      assert.deepEqual(answer, { type: "save_edits", id: 7, batches: [[{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, newText: "stamped\n" }]] });
      client.send({ type: "will_save", id: 8, editor: { ...editor, text: "stamped\nbody\n" }, dirty: true });
      assert.deepEqual((await client.waitFor((reply) => reply.type === "save_edits" && reply.id === 8, "the second answer")).batches, []);
    } finally {
      await client.close();
    }
  });
});
