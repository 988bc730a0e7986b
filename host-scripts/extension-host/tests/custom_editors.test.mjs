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
      text: false, editable: true, backup: true, multiple: false,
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
