// The commands namespace: registration owned by one extension, the command list, the ids the
// host answers itself (views, walkthroughs) and a walkthrough's steps as pick rows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { CommandHost, commandLog } from "../command_host.mjs";
import { walkthroughPick } from "../walkthroughs.mjs";

const as = (owner, fn) => commandLog.run(owner, fn);

test("a command id belongs to one registration until its own disposable runs", async () => {
  const host = new CommandHost({ send: () => {} });
  const { commands } = host.api;
  const first = as("a.one", () => commands.registerCommand("x.run", () => "first"));
  assert.throws(() => as("b.two", () => commands.registerCommand("x.run", () => "second")), { message: "Cannot register command x.run" });
  assert.throws(() => commands.registerCommand("x.owned", () => 1), { message: "Cannot register command x.owned" }); // no owner
  first.dispose();
  const second = as("b.two", () => commands.registerCommand("x.run", () => "second"));
  first.dispose(); // an old disposable leaves the new registration alone
  assert.equal(await commands.executeCommand("x.run"), "second");
  as("b.two", () => commands.registerCommand("_x.hidden", () => 0));
  const all = await commands.getCommands(false);
  assert.ok(all.includes("_x.hidden") && all.includes("workbench.action.openWalkthrough"));
  assert.ok(!(await commands.getCommands(true)).includes("_x.hidden"));
  assert.equal(all.indexOf("x.run"), all.lastIndexOf("x.run"));
  second.dispose();
});

test("a view's palette command runs its focus command, and fails without one", async () => {
  const host = new CommandHost({ send: () => {} });
  const { commands } = host.api;
  let focused = 0;
  as("a.one", () => commands.registerCommand("files.focus", () => { focused++; }));
  await commands.executeCommand("ostrel.view.files");
  assert.equal(focused, 1);
  await assert.rejects(commands.executeCommand("ostrel.view.other"), { message: "This view is unavailable in the current workspace." });
  await assert.rejects(commands.executeCommand("setContext", ""), { name: "TypeError", message: "setContext expects a context key" });
});

test("a walkthrough's steps become rows, one per link to a command the extension contributes", () => {
  const manifest = {
    contributes: {
      commands: [{ command: "tour.open", title: "Open" }],
      walkthroughs: [{
        id: "tour", title: "Tour", description: "Learn the tool",
        steps: [
          { id: "a", title: "Start", description: "Press [Open](command:tour.open) or [Other](command:other.cmd) **now**\n\nplease" },
          { id: "b", title: "Foreign", description: "Only [Other](command:other.cmd) here" },
          { id: "c", title: "Plain" },
        ],
      }],
    },
  };
  const pick = walkthroughPick("acme.tool", manifest, "acme.tool#tour");
  assert.equal(pick.title, "Tour");
  assert.equal(pick.placeHolder, "Learn the tool");
  assert.deepEqual(pick.items, [
    { label: "Open", description: "Start", detail: "Press Open or Other now please", command: "tour.open" },
    { label: "Foreign", detail: "Only Other here" },
    { label: "Plain", detail: "" },
  ]);
  assert.equal(walkthroughPick("acme.tool", manifest, { category: "tour" }).title, "Tour");
  assert.throws(() => walkthroughPick("acme.tool", manifest, "nope"), { message: "Unknown walkthrough nope" });
});

test("the registry reports local packages as themselves and the others as extensions of another host", async () => {
  const host = new CommandHost({ send: () => {} });
  const root = "/ext/local";
  host.installPackages([{ extension: "a.local", root, main: "x.js", localization: { locale: "en", packageJson: { name: "local", version: "1.0.0", main: "x.js" } } }]);
  const { extensions } = host.api;
  let changes = 0;
  extensions.onDidChange(() => changes++);
  const entries = [
    { id: "a.local", root, packageJSON: { version: "1.0.0" } },
    { id: "B.Remote", root: "/ext/remote", packageJSON: { version: "2.0.0", main: "y.js" } },
    { id: "c.themes", root: "/ext/themes", packageJSON: { version: "1.0.0" } },
  ];
  host.updateRegistry(entries, false);
  assert.equal(changes, 0); // the first registry replaces nothing
  assert.equal(extensions.getExtension("A.LOCAL"), host.extensions.get("a.local").metadata);
  assert.deepEqual(extensions.all.map((extension) => extension.id), ["a.local", "b.remote", "c.themes", "vscode.git", "vscode.git-base"]);
  await assert.rejects(extensions.getExtension("b.remote").activate(), { message: "b.remote is outside this extension host" });
  await extensions.getExtension("c.themes").activate();
  host.updateRegistry(entries, false);
  assert.equal(changes, 0); // the same entries change nothing
  host.updateRegistry(entries.slice(0, 1), false);
  assert.equal(changes, 1);
  assert.equal(extensions.getExtension("b.remote"), undefined);
});
