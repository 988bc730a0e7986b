// What extensions put into the window: status bar items and tree views, first in process over
// the real modules, then through the host script as a child with the "views" fixture.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { StatusItems, statusLinkTrust } from "../status_items.mjs";
import { TreeViews, TreeItem, treeRowLabel } from "../tree_views.mjs";
import { QuickInputs } from "../quick_input.mjs";
import { Timelines, TimelineItem } from "../timelines.mjs";
import { SourceControls } from "../source_control.mjs";
import { Transfers, DataTransferItem, DocumentPasteEdit, DocumentDropEdit, DocumentDropOrPasteEditKind } from "../data_transfer.mjs";
import { TextDocument } from "../text_document.mjs";
import { MarkdownString, EventEmitter, Uri, WorkspaceEdit } from "../values.mjs";
import { CommandClient, commandPackage, COMMAND_FIXTURES } from "./command_client.mjs";
import { fileWritten } from "./written.mjs";

const manifest = (folder) => JSON.parse(readFileSync(join(COMMAND_FIXTURES, folder, "package.json"), "utf8"));
const turn = () => new Promise((resolve) => setImmediate(resolve));
// A file an extension writes, waited for (bounded).
const written = (path) => fileWritten(path);

function statusHost(owner = "pub.ext") {
  const events = [];
  const ran = [];
  const errors = [];
  const items = new StatusItems({
    send: (event) => events.push(JSON.parse(JSON.stringify(event))),
    owner: () => owner,
    run: (_owner, fn) => fn(),
    execute: async (id, args) => {
      if (id === "fails") throw new Error("broken");
      ran.push([id, ...args]);
    },
    error: (text) => errors.push(text),
  });
  return { items, events, ran, errors };
}

describe("status bar items", () => {
  test("changes of one turn go out once, and an empty text or hiding takes the item away", async () => {
    const { items, events } = statusHost();
    const item = items.createStatusBarItem("mine", 1, 3);
    item.text = "one";
    item.tooltip = "tip";
    item.show();
    assert.equal(events.length, 0, "nothing before the turn ends");
    await turn();
    assert.deepEqual(events, [{ kind: "status", handle: 1, value: {
      text: "one", tooltip: "tip", markdown: false, icons: false, commands: [], revision: 1, alignment: 1, priority: 3,
      severity: 0, busy: false, clickable: false,
    } }]);
    assert.deepEqual(Object.keys(events[0].value), ["text", "tooltip", "markdown", "icons", "commands", "revision", "alignment", "priority", "severity", "busy", "clickable"]);
    item.text = "";
    await turn();
    assert.deepEqual(events.at(-1), { kind: "status", handle: 1 });
    item.text = "back";
    await turn();
    assert.equal(events.at(-1).value.revision, 2, "a removed value takes no revision");
    item.hide();
    await turn();
    assert.deepEqual(events.at(-1), { kind: "status", handle: 1 });
    item.dispose();
    item.dispose();
    item.text = "late";
    item.show();
    await turn();
    assert.deepEqual(events.slice(-2), [{ kind: "status", handle: 1 }, { kind: "status", handle: 1 }], "one removal for the first dispose only");
  });

  test("creation arguments shift when the id is left out, language items start shown on the right", async () => {
    const { items, events } = statusHost("pub.caller");
    const cases = [
      [items.createStatusBarItem(2, 7), "pub.caller", 2, 7],
      [items.createStatusBarItem(), "pub.caller", 1, 0],
      [items.createStatusBarItem("named"), "named", 1, 0],
      [items.createLanguageStatusItem("lang", { language: "python" }), "lang", 2, 0],
    ];
    for (const [item, id, alignment, priority] of cases) assert.deepEqual([item.id, item.alignment, item.priority], [id, alignment, priority]);
    for (const [item] of cases) item.text = "x";
    await turn();
    const shown = events.filter((event) => event.value);
    assert.deepEqual(shown.map((event) => event.handle), [4], "only the language item shows without show()");
    assert.deepEqual(shown[0].value.selector, { language: "python" });
    assert.equal(shown[0].value.alignment, 2);
  });

  test("tooltip links run only trusted commands of the value shown, with their JSON arguments", async () => {
    const { items, ran, errors } = statusHost();
    const item = items.createStatusBarItem();
    const tooltip = new MarkdownString("[go](command:run.me)");
    tooltip.isTrusted = { enabledCommands: ["run.me", 3] };
    item.tooltip = tooltip;
    item.text = "linked";
    item.command = "plain.click";
    item.show();
    await turn();
    assert.deepEqual(statusLinkTrust(tooltip), ["run.me"]);
    assert.deepEqual(statusLinkTrust("plain"), []);
    const args = encodeURIComponent(JSON.stringify([1, 2]));
    const cases = [
      [{ link: `command:run.me?${args}`, revision: 1 }, [["run.me", 1, 2]]],
      [{ link: `command:run.me?${encodeURIComponent("\"one\"")}`, revision: 1 }, [["run.me", "one"]]],
      [{ link: "command:run.me", revision: 1 }, [["run.me"]]],
      [{ link: `command:run.me?${args}`, revision: 0 }, []],
      [{ link: "command:other.command", revision: 1 }, []],
      [{ link: "command:run%20me", revision: 1 }, []],
      [{ link: "https://example.com", revision: 1 }, []],
      [{ link: null, revision: 1 }, [["plain.click"]]],
    ];
    for (const [click, expected] of cases) {
      ran.length = 0;
      await items.click(click, { visible: true, disposed: false, revision: 1 }, item);
      assert.deepEqual(ran, expected, JSON.stringify(click));
    }
    await items.click({ link: "command:run.me?%5Bbad", revision: 1 }, { visible: true, disposed: false, revision: 1 }, item);
    assert.match(errors[0], /^Status action failed: SyntaxError/);
    ran.length = 0;
    item.hide();
    items.receiveClick({ handle: 1, link: null, revision: 1 });
    await turn();
    assert.deepEqual(ran, [], "a hidden item's click is ignored");
    items.receiveClick({ handle: 99, link: null, revision: 1 });
  });

  test("a message goes when its time is up or its promise settles, or by its disposable", async () => {
    const { items, events } = statusHost();
    const timed = items.setStatusBarMessage("short", 5);
    assert.equal(typeof timed.dispose, "function");
    let settle;
    const promised = items.setStatusBarMessage("waiting", new Promise((_, reject) => { settle = reject; }));
    assert.equal(promised.text, "waiting");
    const cancelled = items.setStatusBarMessage("cancelled", 60000);
    cancelled.dispose();
    await turn();
    settle(new Error("gone"));
    await new Promise((resolve) => setTimeout(resolve, 30));
    const last = new Map(events.map((event) => [event.handle, event]));
    assert.deepEqual([...last.values()].map((event) => event.value), [undefined, undefined, undefined]);
    assert.ok(events.some((event) => event.value?.text === "short"));
  });
});

// A tree view over a real quick pick whose messages are collected.
function treeHost(provider) {
  const sent = [];
  const ran = [];
  const errors = [];
  const quickInputs = new QuickInputs({ transmit: (request) => sent.push(JSON.parse(JSON.stringify(request))), context: () => ({ command: 1 }) });
  const views = new TreeViews({
    quickInputs, owner: () => "pub.ext", run: (_owner, fn) => fn(),
    execute: async (id, args) => ran.push([id, ...args]), showError: (_owner, error) => errors.push(error.message),
  });
  const view = views.createTreeView("tree", { treeDataProvider: provider });
  const rows = () => {
    let current;
    for (const request of sent) if (request.state?.rows) current = request.state.rows;
    return current?.map((row) => row.label) ?? [];
  };
  const pickEvent = (event) => quickInputs.receive({ id: quickInputs.visible.id, ...event });
  const keyOf = (label) => {
    for (const request of [...sent].reverse()) {
      const row = request.state?.rows?.find((candidate) => candidate.label === label);
      if (row) return row.id;
    }
    return undefined;
  };
  return { views, view, sent, ran, errors, rows, pickEvent, keyOf };
}

const nested = {
  a: { label: "A", children: ["a1", "a2"] }, a1: { label: "A1", children: ["a11"] }, a11: { label: "A11", children: ["a111"] },
  a111: { label: "A111", children: ["a1111"] }, a1111: { label: "A1111" }, a2: { label: "A2" }, b: { label: "B", command: "run.b" },
};
const nestedProvider = (changed) => ({
  onDidChangeTreeData: changed?.event,
  getChildren: (element) => (element ? nested[element].children : ["a", "b"]),
  getTreeItem: (element) => {
    const item = new TreeItem(nested[element].label, nested[element].children ? 1 : 0);
    item.id = element;
    if (nested[element].command) item.command = { command: nested[element].command, arguments: [element] };
    return item;
  },
  getParent: (element) => Object.keys(nested).find((key) => nested[key].children?.includes(element)),
});

describe("tree views", () => {
  test("rows indent by depth with open and closed marks", () => {
    const cases = [
      [0, true, false, { label: "Closed" }, "▸ Closed"],
      [1, true, true, { label: { label: "Open" } }, "  ▾ Open"],
      [2, false, false, { resourceUri: { path: "/a/b/file.txt" } }, "      file.txt"],
      [0, false, false, {}, "  "],
    ];
    for (const [depth, branch, open, item, expected] of cases) assert.equal(treeRowLabel(depth, branch, open, item), expected);
  });

  test("revealing a deep element opens exactly its ancestors, and itself only when asked", async () => {
    const host = treeHost(nestedProvider());
    await host.view.reveal("a111", { select: true });
    assert.deepEqual(host.rows(), ["▾ A", "  ▾ A1", "    ▾ A11", "      ▸ A111", "    A2", "  B"]);
    assert.deepEqual(host.view.selection, ["a111"]);
    await host.view.reveal("a111", { expand: true });
    assert.ok(host.rows().includes(`${" ".repeat(10)}A1111`), host.rows().join("|"));
    assert.throws(() => host.views.createTreeView("tree", {}), { message: "View already registered: tree" });
  });

  test("accepting a branch toggles it, a leaf runs its command and hides the view", async () => {
    const host = treeHost(nestedProvider());
    const open = host.views.opener("tree")();
    await turn();
    assert.deepEqual(host.rows(), ["▸ A", "  B"]);
    host.pickEvent({ kind: "selection", ids: [host.keyOf("▸ A")] });
    host.pickEvent({ kind: "accept" });
    await turn();
    await turn();
    assert.deepEqual(host.rows(), ["▾ A", "  ▸ A1", "    A2", "  B"]);
    host.pickEvent({ kind: "selection", ids: [host.keyOf("  B")] });
    host.pickEvent({ kind: "accept" });
    await open;
    assert.deepEqual(host.ran, [["run.b", "b"]]);
    assert.equal(host.view.visible, false);
    assert.equal(host.sent.at(-1).op, "hide");
  });

  test("a walk overtaken by a newer one never sets its rows", async () => {
    const changed = new EventEmitter();
    let release;
    const slow = new Promise((resolve) => { release = resolve; });
    let first = true;
    const provider = {
      onDidChangeTreeData: changed.event,
      getChildren: async () => {
        if (first) {
          first = false;
          await slow;
          return ["old-1", "old-2"];
        }
        return ["new"];
      },
      getTreeItem: (element) => new TreeItem(element),
    };
    const host = treeHost(provider);
    host.views.opener("tree")();
    await turn();
    changed.fire();
    await turn();
    release();
    await turn();
    await turn();
    assert.deepEqual(host.rows(), ["  new"]);
    assert.ok(!host.sent.some((request) => request.state?.rows?.some((row) => row.label.includes("old"))));
  });

  test("a row carries its context value, and its actions get its element; a row that left runs nothing", async () => {
    const changed = new EventEmitter();
    const elements = [{ name: "one", context: "file" }, { name: "two" }];
    const provider = {
      onDidChangeTreeData: changed.event,
      getChildren: (element) => (element ? [] : elements),
      getTreeItem: (element) => Object.assign(new TreeItem(element.name), element.context ? { contextValue: element.context } : {}),
    };
    const host = treeHost(provider);
    host.views.opener("tree")();
    await turn();
    await turn();
    const rows = host.sent.findLast((request) => request.state?.rows).state.rows;
    assert.deepEqual(rows.map((row) => [row.label, row.context]), [["  one", "file"], ["  two", undefined]]);
    const one = host.keyOf("  one");
    const cases = [
      [{ command: "row.open", item: one }, [["row.open", elements[0]]]],
      [{ command: "title.refresh" }, [["title.refresh"]]],
      [{ command: "row.open", item: 999 }, []],
      [{ item: one }, []],
    ];
    for (const [event, expected] of cases) {
      host.ran.length = 0;
      host.pickEvent({ kind: "viewAction", ...event });
      await turn();
      assert.deepEqual(host.ran, expected, JSON.stringify(event));
      if (expected.length && event.item) assert.equal(host.ran[0][1], elements[0], "the provider's own object");
    }
    // After a refresh without that row, its old key runs nothing.
    elements.shift();
    changed.fire();
    await turn();
    await turn();
    host.ran.length = 0;
    host.pickEvent({ kind: "viewAction", command: "row.open", item: one });
    await turn();
    assert.deepEqual(host.ran, []);
    assert.equal(host.view.visible, true, "row actions leave the view open");
  });

  test("the view command fails for a view nobody registered, and a disposed view cannot show", async () => {
    const host = treeHost(nestedProvider());
    host.view.dispose();
    assert.equal(host.views.opener("tree"), undefined);
    await assert.rejects(() => host.view.reveal("a"), { message: "View disposed: tree" });
  });
});

describe("views of a fixture extension in the host script", () => {
  test("its status item reaches the window and a click runs its command there", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("views", "fixture.views", manifest("views"))]);
      client.send({ type: "activate", extension: "fixture.views" });
      const { event: shown } = await client.event("status", (event) => event.value?.text === "Fixture ready");
      assert.deepEqual(shown.value, {
        text: "Fixture ready", tooltip: "The views fixture", markdown: false, icons: false, commands: [], revision: 1,
        alignment: 1, priority: 5, severity: 0, busy: false, clickable: true,
      });
      client.send({ type: "window", event: { kind: "statusClick", handle: shown.handle, link: null, revision: 1 } });
      const clicked = join(client.folder, "clicked.json");
      await written(clicked);
      assert.deepEqual(JSON.parse(readFileSync(clicked, "utf8")), { args: ["from-status"] });
      const from = client.replies.length;
      client.run(2, "fixture.views", "views.busy");
      assert.equal((await client.done(2)).error, null);
      const { event: busy } = await client.event("status", () => true, from);
      assert.deepEqual([busy.value.text, busy.value.busy, busy.value.severity, busy.value.revision], ["Fixture busy", true, 1, 2]);
      assert.equal(client.replies.slice(from).filter((reply) => reply.event?.kind === "status").length, 1, "three changes, one event");
    } finally {
      await client.close();
    }
  });

  test("its tree view opens from the view command, a branch opens and the leaf runs its command", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("views", "fixture.views", manifest("views"))]);
      client.run(2, "fixture.views", "ostrel.view.views.tree");
      const rowsAfter = (from, accept) => client.waitFor((reply) => reply.type === "prompt" && reply.request.state?.rows && accept(reply.request.state.rows.map((row) => row.label)), "tree rows", from);
      const first = await rowsAfter(0, (rows) => rows.length > 0);
      assert.equal(first.request.state.title, "Fixture Tree · fruit");
      assert.equal(first.request.state.view, "views.tree", "the window adds the view's title actions by it");
      const labels = (reply) => reply.request.state.rows.map((row) => row.label);
      assert.deepEqual(labels(first), ["▸ Fruits", "▸ Deep", "  Run the leaf"]);
      const id = first.request.id;
      const key = (reply, label) => reply.request.state.rows.find((row) => row.label === label).id;
      // A title action the window sends runs in the view's extension while the view stays open.
      client.send({ type: "prompt_event", event: { id, kind: "viewAction", command: "views.share" } });
      const titled = join(client.folder, "title-action.json");
      await written(titled);
      assert.deepEqual(JSON.parse(readFileSync(titled, "utf8")), { action: "share" });
      // Rows carry their context values; a row action gets the row's element.
      assert.deepEqual(first.request.state.rows.map((row) => row.context), [undefined, undefined, "runnable"]);
      client.send({ type: "prompt_event", event: { id, kind: "viewAction", command: "views.inspect", item: key(first, "  Run the leaf") } });
      const rowAction = join(client.folder, "row-action.json");
      await written(rowAction);
      assert.deepEqual(JSON.parse(readFileSync(rowAction, "utf8")), { action: "inspect", id: "leaf", same: true, rest: 0 });
      let from = client.replies.length;
      client.send({ type: "prompt_event", event: { id, kind: "selection", ids: [key(first, "▸ Fruits")] } });
      client.send({ type: "prompt_event", event: { id, kind: "accept" } });
      const opened = await rowsAfter(from, (rows) => rows[0] === "▾ Fruits");
      assert.deepEqual(labels(opened), ["▾ Fruits", "    Apple", "    Pear", "▸ Deep", "  Run the leaf"]);
      from = client.replies.length;
      client.send({ type: "prompt_event", event: { id, kind: "selection", ids: [key(opened, "  Run the leaf")] } });
      client.send({ type: "prompt_event", event: { id, kind: "accept" } });
      assert.equal((await client.done(2, from)).error, null);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "leaf.json"), "utf8")), { args: ["from-tree", 2], log: ["expand fruits"] });

      client.run(3, "fixture.views", "ostrel.view.views.missing");
      assert.equal((await client.done(3)).error.message, "This view is unavailable in the current workspace.");
    } finally {
      await client.close();
    }
  });

  test("its file decorations answer only the visible paths of the current generation, one update a turn", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("views", "fixture.views", manifest("views"))]);
      client.send({ type: "activate", extension: "fixture.views" });
      const folder = client.folder;
      const { event: registered } = await client.event("fileDecorations", (event) => event.action === "register");
      assert.deepEqual(registered, { kind: "fileDecorations", handle: 1, generation: 1, action: "register", roots: [folder] });
      const updates = (from) => client.replies.slice(from).filter((reply) => reply.event?.kind === "fileDecorations" && reply.event.action === "update").map((reply) => reply.event);
      const paths = (generation, list, from) => {
        client.send({ type: "window", event: { kind: "fileDecorationPaths", handle: 1, generation, paths: list.map((name) => join(folder, name)) } });
        return client.event("fileDecorations", (event) => event.action === "update", from);
      };
      let from = client.replies.length;
      const many = Array.from({ length: 50 }, (_, i) => `file-${i}.txt`);
      const { event: first } = await paths(1, [...many, "b.md", "nested", "nested/c.txt"], from);
      await turn();
      assert.equal(updates(from).length, 1, "fifty answers, one update");
      const byPath = new Map(first.items.map((item) => [item.path, item]));
      assert.equal(byPath.size, 51);
      assert.deepEqual(byPath.get(join(folder, "file-0.txt")), { path: join(folder, "file-0.txt"), badge: "T", color: "charts.red", tooltip: "A text file", propagate: false });
      assert.equal(byPath.get(join(folder, "nested/c.txt")).propagate, true);

      // The nested file scrolls out of view; its folder stays, and so does its propagating result.
      from = client.replies.length;
      const { event: scrolled } = await paths(1, ["file-0.txt", "nested"], from);
      assert.deepEqual(scrolled.items.map((item) => item.path).sort(), [join(folder, "file-0.txt"), join(folder, "nested/c.txt")]);

      from = client.replies.length;
      client.run(2, "fixture.views", "views.rebadge");
      assert.equal((await client.done(2, from)).error, null);
      const { event: rebadged } = await client.event("fileDecorations", (event) => event.action === "update" && event.items.every((item) => item.badge === "U"), from);
      assert.equal(rebadged.items.length, 2);

      // A new workspace folder is a new generation: paths of the old one are ignored.
      from = client.replies.length;
      client.send({ type: "workspace", directory: join(folder, "nested"), values: {} });
      const { event: again } = await client.event("fileDecorations", (event) => event.action === "register", from);
      assert.deepEqual([again.generation, again.roots], [2, [join(folder, "nested")]]);
      client.send({ type: "window", event: { kind: "fileDecorationPaths", handle: 1, generation: 1, paths: [join(folder, "file-1.txt")] } });
      const { event: current } = await paths(2, ["nested/c.txt"], client.replies.length);
      assert.deepEqual(current.items.map((item) => [item.path, item.badge]), [[join(folder, "nested/c.txt"), "U"]]);
      assert.ok(!updates(from).some((update) => update.generation === 1), "nothing answered the old generation");
    } finally {
      await client.close();
    }
  });

  test("its review thread takes replies, runs thread commands, and sends its comment rule", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("views", "fixture.views", manifest("views"))]);
      client.send({ type: "activate", extension: "fixture.views" });
      const { event: rule } = await client.event("commentRule");
      assert.deepEqual(rule, { kind: "commentRule", handle: 1, language: "fixturelang", comments: { lineComment: "%%", blockComment: ["<%", "%>"] } });
      const { event: shown } = await client.event("review", (event) => event.value?.context === "open");
      assert.deepEqual(shown.value, {
        owner: "fixture.views", controller: "views.review", label: "Fixture Review", uri: Uri.file(join(client.folder, "notes.txt")).toString(),
        range: { start: { line: 0, character: 0 }, end: { line: 0, character: 4 } }, context: "open", reply: true, resolved: false, expanded: false,
        comments: [{ author: "Ann", body: "Is this right?", markdown: false }],
      });
      const { handle } = shown;
      const action = (fields) => client.send({ type: "window", event: { kind: "review", handle, ...fields } });

      let from = client.replies.length;
      action({ command: "views.reply", text: "Yes" });
      const { event: sent } = await client.event("reviewSent", () => true, from);
      assert.deepEqual(sent, { kind: "reviewSent", handle, text: "Yes" });
      const { event: replied } = await client.event("review", () => true, from);
      assert.deepEqual(replied.value.comments.at(-1), { author: "Me", body: "Yes", markdown: true });

      from = client.replies.length;
      action({ command: "views.reply", text: "fail" });
      const refused = await client.waitFor((reply) => reply.type === "show_message", "the failure", from);
      assert.equal(refused.request.message, "Replies saying fail are refused");
      assert.equal(refused.request.severity, "error");
      assert.ok(!client.replies.slice(from).some((reply) => reply.event?.kind === "reviewSent"), "a failed reply is not confirmed");

      from = client.replies.length;
      action({ command: "views.resolve", index: 7 });
      action({ expand: true });
      const { event: expanded } = await client.event("review", () => true, from);
      assert.equal(expanded.value.expanded, true);
      action({ command: "views.resolve" });
      const { event: resolved } = await client.event("review", (event) => event.value?.resolved === true, from);
      assert.deepEqual([resolved.value.reply, resolved.value.label], [false, "Done"]);
      await turn();
      const reviews = client.replies.slice(from).filter((reply) => reply.event?.kind === "review");
      assert.equal(reviews.length, 2, "the comment that does not exist ran nothing; three changes, one event");
    } finally {
      await client.close();
    }
  });

  test("its timeline pages through a document's history and runs an item's command", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("views", "fixture.views", manifest("views"))]);
      client.send({ type: "activate", extension: "fixture.views" });
      await client.event("status");
      const uri = Uri.file(join(client.folder, "notes.txt")).toString();
      const history = (fields) => client.send({ type: "window", event: { kind: "timeline", ...fields } });
      const page = (from, accept = () => true) => client.event("timeline", (event) => Array.isArray(event.items) && accept(event), from).then((reply) => reply.event);
      let from = client.replies.length;
      history({ action: "open", view: 9, workspace: false, uri });
      const { event: busy } = await client.event("timeline", () => true, from);
      assert.deepEqual(busy, { kind: "timeline", view: 9, handle: 1, label: "Fixture History", source: "views.history", busy: true });
      const first = await page(from);
      assert.equal(first.more, true);
      assert.deepEqual(first.items.map((item) => [item.label, item.timestamp, item.action]), [["Version 1", 1000, true], ["Version 2", 2000, true], ["Version 3", 3000, true]]);
      from = client.replies.length;
      history({ action: "more", view: 9, handle: 1 });
      history({ action: "more", view: 9, handle: 1 });
      const second = await page(from);
      assert.deepEqual([second.more, second.items.length], [false, 6]);
      await turn();
      assert.equal(client.replies.slice(from).filter((reply) => reply.event?.kind === "timeline").length, 2, "a second page asked while one runs is not asked");

      from = client.replies.length;
      history({ action: "run", view: 9, handle: 1, key: second.items[4].key });
      await written(join(client.folder, "leaf.json"));
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "leaf.json"), "utf8")).args, ["version 5"]);

      client.run(2, "fixture.views", "views.history.touch");
      const touched = await page(from, (event) => event.items[0]?.label === "Version 1 again");
      assert.deepEqual(touched.items.map((item) => item.label), ["Version 1 again", "Version 2", "Version 3"], "an automatic read starts again from the first page");
      assert.ok(touched.items[0].key > second.items.at(-1).key, "items read again take new keys");

      from = client.replies.length;
      history({ action: "open", view: 10, workspace: true });
      history({ action: "more", view: 9, handle: 1 });
      await turn();
      assert.equal(client.replies.slice(from).filter((reply) => reply.event?.kind === "timeline").length, 0, "a document timeline has nothing for the workspace view, nor the old view");
    } finally {
      await client.close();
    }
  });
});

describe("diagnostics of a fixture extension between hosts", () => {
  test("its collection goes to the window per document, and it sees what the window says the others publish", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("views", "fixture.views", manifest("views"))]);
      const notes = Uri.file(join(client.folder, "notes.txt")).toString();
      client.run(2, "fixture.views", "views.diagnose");
      assert.equal((await client.done(2)).error, null);
      const sent = client.replies.filter((reply) => reply.event?.kind === "diagnostics").map((reply) => reply.event);
      assert.deepEqual(sent, [{ kind: "diagnostics", uri: notes, items: [
        { range: { start: { line: 0, character: 0 }, end: { line: 0, character: 4 } }, message: "Unused word", severity: 3, source: "views", code: "W1", tags: [1] },
        { range: { start: { line: 1, character: 2 }, end: { line: 1, character: 3 } }, message: "Wrong", severity: 0,
          relatedInformation: [{ message: "first said here", location: { uri: notes, range: { start: { line: 0, character: 0 }, end: { line: 0, character: 1 } } } }] },
      ] }], "one event for a document named twice in one call, holding both lists");

      const other = Uri.file(join(client.folder, "other.txt")).toString();
      const record = { range: { start: { line: 2, character: 0 }, end: { line: 2, character: 1 } }, message: "From the other host", severity: 1 };
      client.send({ type: "window", event: { kind: "diagnostics", uri: notes, items: [record] } });
      client.send({ type: "window", event: { kind: "diagnostics", uri: other, items: [record] } });
      client.send({ type: "window", event: { kind: "diagnostics", uri: other, items: [] } });
      client.run(3, "fixture.views", "views.seen");
      assert.equal((await client.done(3)).error, null);
      const seen = JSON.parse(readFileSync(join(client.folder, "seen.json"), "utf8"));
      assert.deepEqual(seen.notes, [["Unused word", 3], ["Wrong", 0], ["From the other host", 1]], "its own first, then the others'");
      assert.deepEqual(seen.all, [[notes, 3]], "a document whose list was emptied is gone");
      assert.deepEqual(seen.changes, [[notes], [notes], [other], [other]]);

      const from = client.replies.length;
      client.run(4, "fixture.views", "views.undiagnose");
      assert.equal((await client.done(4, from)).error, null);
      client.run(5, "fixture.views", "views.undiagnose");
      assert.equal((await client.done(5, from)).error, null);
      const cleared = client.replies.slice(from).filter((reply) => reply.event?.kind === "diagnostics").map((reply) => reply.event);
      assert.deepEqual(cleared, [{ kind: "diagnostics", uri: notes, items: [] }], "clearing sends an empty list once");
    } finally {
      await client.close();
    }
  });
});

describe("timelines in process", () => {
  test("a provider's item with an id it gave before replaces the older one under a new key; closed views hear nothing", async () => {
    const sent = [];
    const timelines = new Timelines({ send: (event) => sent.push(event), owner: () => "pub.ext", run: (_owner, fn) => fn(), execute: async () => {}, showError: () => {} });
    let calls = 0;
    let release;
    const provider = {
      provideTimeline: async (_uri, options) => {
        calls++;
        if (calls === 2) await new Promise((resolve) => { release = resolve; });
        if (options.cursor) return { items: [Object.assign(new TimelineItem("b again", 3), { id: "b" })] };
        return { items: [Object.assign(new TimelineItem("a", 1), { id: "a" }), Object.assign(new TimelineItem("b", 2), { id: "b" })], paging: { cursor: "next" } };
      },
    };
    const registration = timelines.registerTimelineProvider(["*"], { id: "p", label: "P", ...provider });
    timelines.receiveHistory({ action: "open", view: 1, workspace: false, uri: "untitled:one" });
    await turn();
    timelines.receiveHistory({ action: "more", view: 1, handle: 1 });
    await turn();
    release();
    await turn();
    const last = sent.at(-1);
    assert.deepEqual(last.items.map((item) => [item.key, item.label]), [[1, "a"], [3, "b again"]]);
    timelines.receiveHistory({ action: "close", view: 1 });
    const before = sent.length;
    registration.dispose();
    assert.equal(sent.length, before, "disposing with the view closed sends nothing");
  });

  test("an answer overtaken by a newer read is dropped, a failure says why", async () => {
    const sent = [];
    const timelines = new Timelines({ send: (event) => sent.push(event), owner: () => "pub.ext", run: (_owner, fn) => fn(), execute: async () => {}, showError: () => {} });
    const answers = [];
    timelines.registerWorkspaceTimelineProvider({ id: "w", label: "W", provideTimeline: () => new Promise((resolve, reject) => answers.push({ resolve, reject })) });
    timelines.receiveHistory({ action: "open", view: 2, workspace: true });
    timelines.receiveHistory({ action: "open", view: 3, workspace: true });
    answers[0].resolve({ items: [new TimelineItem("stale", 1)] });
    answers[1].reject(new Error("no history here"));
    await turn();
    assert.ok(!sent.some((event) => event.items?.some((item) => item.label === "stale")));
    assert.deepEqual(sent.at(-1), { kind: "timeline", view: 3, handle: 1, label: "W", source: "w", error: "no history here" });
  });
});

describe("source control of extensions", () => {
  function scmHost() {
    const events = [];
    const sent = [];
    const commands = new Map();
    const ran = [];
    const statusItems = new StatusItems({ send: (event) => events.push(JSON.parse(JSON.stringify(event))), owner: () => "pub.scm", run: (_o, fn) => fn(), execute: async () => {}, error: () => {} });
    const quickInputs = new QuickInputs({ transmit: (request) => sent.push(JSON.parse(JSON.stringify(request))), context: () => ({ command: 1 }) });
    const execute = async (id, args) => {
      ran.push([id, ...args]);
      return commands.get(id)?.(...args);
    };
    const treeViews = new TreeViews({ quickInputs, owner: () => "pub.scm", run: (_o, fn) => fn(), execute, showError: () => {} });
    const controls = new SourceControls({
      statusItems, treeViews, execute, owner: () => "pub.scm", askMessage: async () => undefined,
      registerCommand: (id, fn) => { commands.set(id, fn); return { dispose: () => commands.delete(id) }; },
    });
    // The latest value of each status handle (undefined: not shown).
    const shown = () => {
      const out = new Map();
      for (const event of events) out.set(event.handle, event.value);
      return out;
    };
    const rows = () => {
      let current;
      for (const request of sent) if (request.state?.rows) current = request.state.rows;
      return current?.map((row) => [row.label, row.description]) ?? [];
    };
    return { controls, commands, ran, shown, rows, treeViews };
  }

  test("the repository item counts the changes, and its tree lists the message, accept and non-empty groups", async () => {
    const host = scmHost();
    const repository = host.controls.createSourceControl("git", "Repo", Uri.file("/work/repo"));
    repository.acceptInputCommand = { command: "repo.commit", title: "Commit all", arguments: [1] };
    const staged = repository.createResourceGroup("index", "Staged");
    staged.resourceStates = ["a", "b", "c"].map((name) => ({ resourceUri: Uri.file(`/work/repo/${name}.txt`), decorations: { tooltip: "Modified" } }));
    const empty = repository.createResourceGroup("empty", "Empty");
    empty.hideWhenEmpty = true;
    await turn();
    const item = host.shown().get(1);
    assert.deepEqual([item.text, item.repositoryRoot, item.tooltip, item.clickable], ["$(source-control) Repo 3", "/work/repo", "/work/repo", true]);
    repository.count = 7;
    await turn();
    assert.equal(host.shown().get(1).text, "$(source-control) Repo 7");

    const open = host.commands.get("ostrel.scm.1.open")();
    await turn();
    await turn();
    assert.deepEqual(host.rows(), [["  Commit message", "Edit message"], ["  Commit all", undefined], ["▾ Staged", "3"],
      ["    a.txt", "Modified"], ["    b.txt", "Modified"], ["    c.txt", "Modified"]]);
    assert.equal(repository.selected, true);
    empty.resourceStates = [{ resourceUri: Uri.file("/work/repo/d.txt") }];
    repository.inputBox.value = "Fix it";
    await turn();
    await turn();
    assert.deepEqual(host.rows().map(([label]) => label), ["  Fix it", "  Commit all", "▾ Staged", "    a.txt", "    b.txt", "    c.txt", "▾ Empty", "    d.txt"]);
    await host.commands.get("ostrel.scm.1.accept")();
    assert.deepEqual(host.ran.at(-1), ["repo.commit", 1]);
    host.treeViews.views.get("ostrel.scm.1").pick.hide();
    await open;
    assert.equal(repository.selected, false);
  });

  test("the newest source-control progress shows on the item until it ends, and command items follow the list", async () => {
    const host = scmHost();
    const repository = host.controls.createSourceControl("git", "Repo", Uri.file("/r"));
    const target = host.controls.progressTarget("pub.scm");
    target.report(1, "Fetching");
    target.report(2, "Pushing");
    await turn();
    assert.deepEqual([host.shown().get(1).text, host.shown().get(1).tooltip], ["$(sync~spin) Repo 0", "/r · Pushing"]);
    target.end(2);
    await turn();
    assert.equal(host.shown().get(1).tooltip, "/r · Fetching");
    target.end(1);
    await turn();
    assert.equal(host.shown().get(1).text, "$(source-control) Repo 0");

    repository.statusBarCommands = [{ command: "a", title: "A" }, { command: "b", title: "B" }, { command: "c", title: "C" }];
    await turn();
    assert.deepEqual([2, 3, 4].map((handle) => [host.shown().get(handle)?.text, host.shown().get(handle)?.priority]), [["A", -1], ["B", -2], ["C", -3]]);
    repository.statusBarCommands = [{ command: "a", title: "A1" }];
    await turn();
    assert.deepEqual([2, 3, 4].map((handle) => host.shown().get(handle)?.text), ["A1", undefined, undefined]);
    repository.dispose();
    await turn();
    assert.deepEqual([...host.shown().values()], [undefined, undefined, undefined, undefined], "disposing takes every item away");
    assert.equal(host.controls.progressTarget("pub.scm"), undefined);
    assert.ok(!host.commands.has("ostrel.scm.1.open"));
  });
});


describe("paste and drop providers", () => {
  function transferHost(visible) {
    const sent = [];
    const warnings = [];
    const documents = new Map(visible.map((document) => [document.uri.toString(), document]));
    const transfers = new Transfers({
      send: (event) => sent.push(JSON.parse(JSON.stringify(event))), owner: () => "pub.paste", run: (_o, fn) => fn(),
      warn: (text) => warnings.push(text), visibleDocuments: () => visible, documents: () => documents,
    });
    return { transfers, sent, warnings };
  }
  const document = (name, languageId, text = "hello world\n") => new TextDocument({ uri: Uri.file(`/work/${name}`), languageId, version: 3, text });
  const range = (line, from, to) => ({ start: { line, character: from }, end: { line, character: to } });

  test("the providers of the visible documents are published when they change, repeats kept", () => {
    const markdown = document("a.md", "markdown");
    const text = document("b.txt", "plaintext");
    const host = transferHost([markdown, text]);
    host.transfers.publish();
    assert.equal(host.sent.length, 0, "nothing before any provider");
    const first = host.transfers.register("paste", "markdown", {}, {});
    host.transfers.register("paste", { language: "markdown" }, {}, {});
    host.transfers.register("drop", "*", {}, {});
    host.transfers.publish();
    assert.deepEqual(host.sent.at(-1), { kind: "transferProviders", docs: [
      { uri: markdown.uri.toString(), modes: ["paste", "paste", "drop"] }, { uri: text.uri.toString(), modes: ["drop"] }] });
    assert.equal(host.sent.length, 3, "an unchanged list is not sent again");
    first.dispose();
    assert.deepEqual(host.sent.at(-1).docs[0].modes, ["paste", "drop"]);
  });

  test("a paste after a copy gets the prepared data, offers go back, and the chosen one resolves to file records", async () => {
    const markdown = document("a.md", "markdown");
    const host = transferHost([markdown]);
    const seen = [];
    host.transfers.register("paste", "markdown", {
      prepareDocumentPaste: (_document, _ranges, data) => data.set("text/plain", new DataTransferItem("prepared")),
      provideDocumentPasteEdits: async (_document, _ranges, data) => {
        seen.push(await data.get("text/plain").asString());
        const edit = new DocumentPasteEdit("[link]", "Paste as link", DocumentDropOrPasteEditKind.Text.append("link"));
        edit.yieldTo = [DocumentDropOrPasteEditKind.Text];
        return [edit];
      },
    }, { pasteMimeTypes: ["text/plain"] });
    host.transfers.register("paste", "markdown", { provideDocumentPasteEdits: () => { throw new Error("broken"); } }, {});
    host.transfers.receiveTransfer({ mode: "copy", id: "c1", uri: markdown.uri.toString(), text: "hello", ranges: [range(0, 0, 5)] });
    await host.transfers.receiveTransfer({ mode: "paste", id: "p1", uri: markdown.uri.toString(), text: "hello", copy: "c1", paths: [], ranges: [range(0, 6, 11)] });
    assert.deepEqual(seen, ["prepared"]);
    assert.match(host.warnings[0], /broken/);
    assert.deepEqual(host.sent.at(-1), { kind: "transferOffers", id: "p1", offers: [{ title: "Paste as link", kind: "text.link", yields: ["text"] }] });
    await host.transfers.receiveTransfer({ mode: "resolve", id: "p1", index: 0 });
    const result = host.sent.at(-1);
    assert.equal(result.kind, "transferResult");
    assert.deepEqual(result.files.map((file) => [file.uri, file.edits]), [[markdown.uri.toString(), [{ range: range(0, 6, 11), newText: "[link]" }]]]);
    assert.equal(result.files[0].digest.length, 32, "the edit carries the digest of the text it was made for");

    await host.transfers.receiveTransfer({ mode: "paste", id: "p2", uri: Uri.file("/work/hidden.md").toString(), text: "x", copy: null, paths: [], ranges: [] });
    assert.deepEqual(host.sent.at(-1), { kind: "transferOffers", id: "p2", offers: [] }, "a document no editor shows gets no offers");
    host.transfers.receiveTransfer({ mode: "cancel", id: "p1" });
    const before = host.sent.length;
    await host.transfers.receiveTransfer({ mode: "resolve", id: "p1", index: 0 });
    assert.equal(host.sent.length, before, "a cancelled transfer answers nothing");
  });

  test("a drop asks only the providers whose types it holds, and file operations are refused", async () => {
    const text = document("notes.txt", "plaintext");
    const host = transferHost([text]);
    const asked = [];
    host.transfers.register("drop", "*", {
      provideDocumentDropEdits: (_document, position, data) => {
        asked.push([position.line, position.character, data.get("text/uri-list") !== undefined]);
        const edit = new DocumentDropEdit("![image](x.png)", "Insert image");
        edit.additionalEdit = new WorkspaceEdit();
        edit.additionalEdit.createFile(Uri.file("/work/x.png"));
        return edit;
      },
    }, { dropMimeTypes: ["image/*"] });
    await host.transfers.receiveTransfer({ mode: "drop", id: "d1", uri: text.uri.toString(), text: "/tmp/a.txt", copy: null, paths: ["/tmp/a.txt"], ranges: [range(0, 2, 2)] });
    assert.deepEqual(asked, [], "no image among the dropped files");
    await host.transfers.receiveTransfer({ mode: "drop", id: "d2", uri: text.uri.toString(), text: "/tmp/a.PNG", copy: null, paths: ["/tmp/a.PNG"], ranges: [range(0, 2, 2)] });
    assert.deepEqual(asked, [[0, 2, true]]);
    await host.transfers.receiveTransfer({ mode: "resolve", id: "d2", index: 0 });
    assert.deepEqual(host.sent.at(-1), { kind: "transferResult", id: "d2", error: "File operations in transfer edits are unavailable" });
    const kinds = [["", "text", true], ["text", "text.link", true], ["text.link", "text", false], ["text", "textual", false]];
    for (const [a, b, expected] of kinds) assert.equal(new DocumentDropOrPasteEditKind(a).contains(new DocumentDropOrPasteEditKind(b)), expected, `${a} ⊇ ${b}`);
  });
});
