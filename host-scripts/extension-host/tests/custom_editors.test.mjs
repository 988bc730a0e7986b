// Custom editors through the host script as a child, with the "custom" fixture: a "*.fixture"
// file opened by "ostrel.custom.fixture.lines", its page's edits with undo and redo, saving,
// backups that survive the editor's close, and the close question of a dirty document.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { CommandClient, commandPackage, COMMAND_FIXTURES } from "./command_client.mjs";

const manifest = JSON.parse(readFileSync(join(COMMAND_FIXTURES, "custom", "package.json"), "utf8"));

// Opens `file` in the fixture's editor: the window's custom "open", then the page's own "open".
async function openEditor(client, file, id, extra = {}) {
  const from = client.replies.length;
  client.run(id, "fixture.custom", "ostrel.custom.fixture.lines", { args: { path: file, column: 1, preview: true, ...extra } });
  const { event: open } = await client.event("custom", (event) => event.action === "open", from);
  const { event: page } = await client.event("webview", (event) => event.action === "open" && event.customHandle === open.handle, from);
  await client.done(id, from);
  return { open, panel: page.host, page };
}

const toPage = (client, panel, data) => client.send({ type: "window", event: { kind: "webview", host: panel, data } });
const action = (client, handle, name) => client.send({ type: "window", event: { kind: "custom", handle, action: name } });
const dirtyAfter = async (client, handle, from) =>
  (await client.event("custom", (event) => event.action === "update" && event.handle === handle, from)).event.dirty;

test("a custom editor opens a file, takes the page's edits with undo and redo, and saves them", async () => {
  const client = new CommandClient();
  try {
    const file = join(client.folder, "notes.fixture");
    writeFileSync(file, "one\ntwo\n");
    client.initialize([commandPackage("custom", "fixture.custom", manifest)]);
    const { open, panel, page } = await openEditor(client, file, 1);
    assert.deepEqual(open, {
      kind: "custom", action: "open", viewType: "fixture.lines", handle: 1, path: file, column: 1, preview: true, dirty: false,
      text: false, editable: true, backup: true, multiple: false, owner: "fixture.custom",
    });
    assert.equal(page.config.custom, true);
    assert.equal(page.config.scripts, true);
    assert.equal(page.config.title, "notes.fixture");

    let from = client.replies.length;
    toPage(client, panel, { event: "ready" });
    toPage(client, panel, { event: "message", value: { type: "ready" } });
    const { event: shown } = await client.event("webview", (event) => event.action === "post", from);
    assert.deepEqual(shown.value, { lines: ["one", "two"] });

    from = client.replies.length;
    toPage(client, panel, { event: "message", value: { type: "append" } });
    assert.equal(await dirtyAfter(client, 1, from), true);

    from = client.replies.length;
    action(client, 1, "save");
    assert.equal(await dirtyAfter(client, 1, from), false);
    assert.equal(readFileSync(file, "utf8"), "one\ntwo\nadded\n");

    // Undo goes back before the saved version (dirty), redo returns to it (clean).
    for (const [name, dirty, lines] of [["undo", true, ["one", "two"]], ["redo", false, ["one", "two", "added"]]]) {
      from = client.replies.length;
      action(client, 1, name);
      assert.equal(await dirtyAfter(client, 1, from), dirty, name);
      const posted = client.replies.slice(from).filter((reply) => reply.event?.kind === "webview" && reply.event.action === "post");
      assert.deepEqual(posted.at(-1).event.value, { lines }, name);
    }

    // Opening the same document again reveals its one view.
    from = client.replies.length;
    client.run(2, "fixture.custom", "ostrel.custom.fixture.lines", { args: { path: file, column: 1, preview: false } });
    const { event: reveal } = await client.event("custom", (event) => event.action === "reveal", from);
    assert.deepEqual(reveal, { kind: "custom", action: "reveal", handle: 1, pin: true });
    await client.done(2, from);
  } finally {
    await client.close();
  }
});

test("a dirty document's backup outlives its editor, and closing the last view asks first", async () => {
  const client = new CommandClient();
  try {
    const file = join(client.folder, "kept.fixture");
    writeFileSync(file, "base\n");
    client.initialize([commandPackage("custom", "fixture.custom", manifest)]);
    const first = await openEditor(client, file, 1);
    let from = client.replies.length;
    toPage(client, first.panel, { event: "message", value: { type: "append" } });
    assert.equal(await dirtyAfter(client, first.open.handle, from), true);

    // The window closes the page: the view goes, the unsaved lines stay in the backup.
    from = client.replies.length;
    toPage(client, first.panel, { event: "closed" });
    await client.event("custom", (event) => event.action === "closed" && event.handle === first.open.handle, from);
    assert.equal(readFileSync(file, "utf8"), "base\n");

    // Opened again, the document comes from its backup and is dirty before any edit.
    const second = await openEditor(client, file, 2);
    assert.equal(second.open.dirty, true);
    const { handle } = second.open;

    // Close: the question with Cancel keeps the view; with Discard it goes and the backup too.
    const ask = async (choice) => {
      const start = client.replies.length;
      action(client, handle, "close");
      const { request } = await client.waitFor((reply) => reply.type === "show_message", "the close question", start);
      assert.equal(request.message, "Save changes to kept.fixture before closing?");
      assert.deepEqual(request.actions, ["Save", "Discard", "Cancel"]);
      client.send({ type: "message_choice", id: request.id, choice: request.actions.indexOf(choice) });
      return start;
    };
    from = await ask("Cancel");
    action(client, handle, "backup");
    assert.equal(await dirtyAfter(client, handle, from), true, "the view is still there after Cancel");
    const backups = client.replies.length;
    await ask("Discard");
    await client.event("custom", (event) => event.action === "closed" && event.handle === handle, backups);

    const third = await openEditor(client, file, 3);
    assert.equal(third.open.dirty, false, "no backup after Discard");
  } finally {
    await client.close();
  }
});

test("an unknown view type is refused, and \"another\" of a one-view document reveals its view", async () => {
  const client = new CommandClient();
  try {
    const file = join(client.folder, "two.fixture");
    writeFileSync(file, "x\n");
    client.initialize([commandPackage("custom", "fixture.custom", manifest)]);
    let from = client.replies.length;
    client.run(1, "fixture.custom", "ostrel.custom.fixture.other", { args: { path: file, column: 1, preview: true } });
    const { error } = await client.done(1, from);
    assert.match(JSON.stringify(error), /Custom editor unavailable: fixture\.other/);

    const first = await openEditor(client, file, 2, { column: 2 });
    from = client.replies.length;
    action(client, first.open.handle, "another");
    const { event: reveal } = await client.event("custom", (event) => event.action === "reveal", from);
    assert.deepEqual(reveal, { kind: "custom", action: "reveal", handle: first.open.handle, pin: true });
    assert.equal(client.replies.slice(from).some((reply) => reply.event?.kind === "custom" && reply.event.action === "open"), false);
  } finally {
    await client.close();
  }
});

const snapshot = (path, text, extra = {}) => ({
  fileName: path, uri: `file://${path}`, languageId: "plaintext", version: 1, text, revision: "1:1", isDirty: false,
  anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 }, ...extra,
});
// Answers the window's document request of `action` (from `from` on) with `value`; the request.
async function answerDocument(client, action, value, from = 0) {
  const { event } = await client.event("document", (e) => e.action === action, from);
  client.send({ type: "window", event: { kind: "documentResponse", id: event.id, value } });
  return event;
}

test("a text-based custom editor edits its document through the window and follows the window's changes", async () => {
  const client = new CommandClient();
  try {
    const file = join(client.folder, "notes.fixturetext");
    writeFileSync(file, "one\n");
    client.initialize([commandPackage("custom", "fixture.custom", manifest)]);
    let from = client.replies.length;
    client.run(1, "fixture.custom", "ostrel.custom.fixture.text", { args: { path: file, column: 1, preview: true } });
    await answerDocument(client, "open", snapshot(file, "one\n"), from);
    await answerDocument(client, "show", { ...snapshot(file, "one\n"), column: 1 }, from);
    const { event: open } = await client.event("custom", (event) => event.action === "open", from);
    assert.equal(open.text, true);
    const { event: page } = await client.event("webview", (event) => event.action === "open" && event.customHandle === open.handle, from);
    await client.done(1, from);
    const panel = page.host;
    toPage(client, panel, { event: "ready" });
    const posts = (start) => client.replies.slice(start).filter((r) => r.event?.kind === "webview" && r.event.action === "post").map((r) => r.event.value);

    // The page's workspace edit goes to the window as an edit of that one document, against
    // the revision the host last saw; the window's answer is the document from then on.
    from = client.replies.length;
    toPage(client, panel, { event: "message", value: { type: "upper" } });
    const asked = await answerDocument(client, "edit", snapshot(file, "ONE\n", { version: 2, revision: "1:2", isDirty: true }), from);
    assert.equal(asked.uri, `file://${file}`);
    assert.equal(asked.revision, "1:1");
    assert.deepEqual(asked.edits, [{ start: { line: 0, character: 0 }, end: { line: 1, character: 0 }, text: "ONE\n" }]);
    assert.equal(await dirtyAfter(client, open.handle, from), true);
    await client.waitFor(() => posts(from).some((value) => value.applied !== undefined), "the page's answer", from);
    assert.deepEqual(posts(from).find((value) => value.applied !== undefined), { applied: true, text: "ONE\n" });

    // A refused edit changes nothing; an edit with a file operation is not this editor's.
    from = client.replies.length;
    toPage(client, panel, { event: "message", value: { type: "upper" } });
    await answerDocument(client, "edit", null, from);
    await client.waitFor(() => posts(from).some((value) => value.applied !== undefined), "the refusal", from);
    assert.deepEqual(posts(from).find((value) => value.applied !== undefined), { applied: false, text: "ONE\n" });
    from = client.replies.length;
    toPage(client, panel, { event: "message", value: { type: "upper", also: join(client.folder, "new.txt") } });
    await client.waitFor(() => posts(from).some((value) => value.applied !== undefined), "the refusal", from);
    assert.deepEqual(posts(from).find((value) => value.applied !== undefined), { applied: false, text: "ONE\n" });
    assert.equal(client.replies.slice(from).some((r) => r.event?.kind === "document" && r.event.action === "edit"), false);

    // The window's snapshot of a change made in its text editor: the document follows, the
    // page hears of it, and the saved snapshot makes the tab clean again.
    from = client.replies.length;
    client.send({ type: "window", event: { kind: "custom", handle: open.handle, action: "snapshot",
      snapshot: snapshot(file, "typed\n", { version: 3, revision: "1:3", isDirty: false }) } });
    assert.equal(await dirtyAfter(client, open.handle, from), false);
    await client.waitFor(() => posts(from).some((value) => value.changed !== undefined), "the change event", from);
    assert.deepEqual(posts(from).find((value) => value.changed !== undefined), { changed: "typed\n" });
  } finally {
    await client.close();
  }
});

test("an editor of the last session reopens under its token, and only for the extension that had it", async () => {
  const client = new CommandClient();
  try {
    const file = join(client.folder, "kept.fixture");
    writeFileSync(file, "base\n");
    client.initialize([commandPackage("custom", "fixture.custom", manifest)]);
    const restore = "ab".repeat(32);
    let from = client.replies.length;
    client.send({ type: "restore_panel", restore, extension: "fixture.custom", viewType: "fixture.lines", title: "kept.fixture",
      column: 2, state: null, path: file });
    const { event: open } = await client.event("custom", (event) => event.action === "open", from);
    assert.equal(open.restore, restore);
    assert.equal(open.column, 2);
    assert.equal(open.preview, false);
    assert.equal(open.path, file);
    await client.event("webview", (event) => event.action === "open" && event.customHandle === open.handle, from);

    // Already open in that column, or another extension's claim: the waiting tab hears it failed.
    for (const [extension, token] of [["fixture.custom", "cd".repeat(32)], ["fixture.other", "ef".repeat(32)]]) {
      from = client.replies.length;
      client.send({ type: "restore_panel", restore: token, extension, viewType: "fixture.lines", column: 2, state: null, path: file });
      const { event } = await client.event("custom", (e) => e.action === "restoreFailed", from);
      assert.equal(event.restore, token, extension);
      assert.equal(client.replies.slice(from).some((r) => r.event?.kind === "custom" && r.event.action === "open"), false, extension);
    }
  } finally {
    await client.close();
  }
});

test("\"vscode.openWith\" with \"default\" shows the text editor, with a view type that custom editor", async () => {
  const client = new CommandClient();
  try {
    const file = join(client.folder, "notes.fixture");
    writeFileSync(file, "one\n");
    client.initialize([commandPackage("custom", "fixture.custom", manifest)]);
    let from = client.replies.length;
    client.run(1, "fixture.custom", "fixture.custom.openWith", { args: { path: file, viewType: "default" } });
    await answerDocument(client, "open", snapshot(file, "one\n"), from);
    const shown = await answerDocument(client, "show", { ...snapshot(file, "one\n"), column: 1 }, from);
    assert.equal(shown.uri, `file://${file}`);
    assert.deepEqual(await client.done(1, from), { type: "done", id: 1, error: null });
    assert.equal(client.replies.slice(from).some((r) => r.event?.kind === "custom"), false);

    from = client.replies.length;
    client.run(2, "fixture.custom", "fixture.custom.openWith", { args: { path: file, viewType: "fixture.lines" } });
    const { event: open } = await client.event("custom", (event) => event.action === "open", from);
    assert.equal(open.viewType, "fixture.lines");
    assert.deepEqual(await client.done(2, from), { type: "done", id: 2, error: null });
  } finally {
    await client.close();
  }
});
