// Webview panels as extensions use them: embedded through the window's "webview" events, in the
// webview process after a "fallback", serializers and their restoration, sidebar views.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, mkdtempSync, rmSync, writeFileSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { CommandHost, commandLog } from "../command_host.mjs";

const as = (owner, fn) => commandLog.run(owner, fn);
const tick = () => new Promise((resolve) => setImmediate(resolve));

function hostWithEvents(env = {}) {
  const sent = [];
  const host = new CommandHost({ send: (message) => sent.push(message), env: { ...process.env, ...env } });
  const webviewEvents = () => sent.filter((m) => m.type === "window" && m.event.kind === "webview").map((m) => m.event);
  const toPage = (id, data) => host.receive({ type: "window", event: { kind: "webview", host: id, data } });
  return { host, sent, webviewEvents, toPage };
}

async function until(condition, what, bound = 20000) {
  const end = Date.now() + bound;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`no ${what} in time`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

test("an embedded panel opens in the window, queues posts until ready and follows the page's events", async () => {
  const { host, webviewEvents, toPage } = hostWithEvents();
  const { window, Uri } = host.api;
  const panel = as("acme.view", () => window.createWebviewPanel("acme.preview", "Preview", { viewColumn: 2 },
    { enableScripts: true, localResourceRoots: [Uri.file("/srv/media"), Uri.parse("https://example.invalid/x")] }));
  const received = [];
  const owners = [];
  panel.webview.onDidReceiveMessage((value) => { received.push(value); owners.push(host.currentExtension()); });
  let disposed = 0;
  panel.onDidDispose(() => { disposed++; });
  let changes = 0;
  panel.onDidChangeViewState(() => { changes++; });
  assert.equal(await panel.webview.postMessage({ n: 1 }), true); // before the open: queued
  await tick();

  const [open] = webviewEvents();
  assert.equal(open.action, "open");
  const id = open.host;
  assert.match(id, /^[0-9a-f]{32}$/);
  assert.equal(panel.webview.cspSource, `ostrel://${id}`);
  assert.deepEqual(JSON.parse(JSON.stringify(open.config)), { host: id, custom: false, title: "Preview", html: "", scripts: true, roots: ["/srv/media"] });
  assert.equal(open.owner, "acme.view");
  assert.equal(open.column, 2);
  assert.equal(open.serializable, false);
  assert.equal(String(panel.webview.asWebviewUri(Uri.file("/srv/media/a b.png"))), `ostrel://${id}/resource/srv/media/a%20b.png`);

  panel.webview.html = "<p>hi</p>";
  await panel.webview.postMessage({ n: 2 });
  toPage(id, { event: "ready" });
  toPage(id, { event: "message", value: { from: "page" } });
  toPage(id, { event: "saveState", value: { s: 1 } });
  toPage(id, { event: "state", active: true, visible: true, column: 2 });
  toPage(id, { event: "state", active: true, visible: true, column: 2 }); // no change: no event
  toPage(id, { event: "activate" }); // stays in the window
  const after = webviewEvents().slice(1).map(({ action, value }) => ({ action, value }));
  assert.deepEqual(after, [
    { action: "html", value: "<p>hi</p>" },
    { action: "post", value: { n: 1 } },
    { action: "post", value: { n: 2 } },
    { action: "saveState", value: { s: 1 } },
  ]);
  assert.deepEqual(received, [{ from: "page" }]);
  assert.deepEqual(owners, ["acme.view"]);
  assert.equal(changes, 1);
  assert.equal(panel.active, true);

  // New HTML makes the page not ready again: posts wait for its next ready.
  panel.webview.html = "<p>two</p>";
  await panel.webview.postMessage("later");
  assert.equal(webviewEvents().at(-1).action, "html");
  toPage(id, { event: "ready" });
  assert.deepEqual(webviewEvents().at(-1), { kind: "webview", host: id, action: "post", value: "later" });

  toPage(id, { event: "closed" });
  assert.equal(disposed, 1);
  assert.equal(await panel.webview.postMessage(1), false);
  toPage(id, { event: "message", value: "ignored" });
  panel.dispose();
  assert.equal(disposed, 1);
  assert.deepEqual(received, [{ from: "page" }]);
});

test("a page without scripts is sent no posts and its messages and state are dropped", async () => {
  const { host, webviewEvents, toPage } = hostWithEvents();
  const panel = as("acme.view", () => host.api.window.createWebviewPanel("acme.static", "Static", 1));
  let received = 0;
  panel.webview.onDidReceiveMessage(() => { received++; });
  await tick();
  const id = webviewEvents()[0].host;
  assert.equal(webviewEvents()[0].config.scripts, false);
  toPage(id, { event: "ready" });
  assert.equal(await panel.webview.postMessage("x"), false);
  toPage(id, { event: "message", value: 1 });
  toPage(id, { event: "saveState", value: 1 });
  assert.equal(received, 0);
  assert.deepEqual(webviewEvents().map((e) => e.action), ["open"]);
  panel.dispose();
  assert.deepEqual(webviewEvents().map((e) => e.action), ["open", "dispose"]);
});

// Stands in for the webview process with its line protocol: a ready line after the
// configuration, each post echoed back as a message, exit code 3 on a post of "fail".
function fakeWebviewProgram(folder) {
  const script = join(folder, "webview.mjs");
  writeFileSync(script, `import { createInterface } from "node:readline";
import { appendFileSync } from "node:fs";
const lines = createInterface({ input: process.stdin });
let first = true;
lines.on("line", (line) => {
  appendFileSync(${JSON.stringify(join(folder, "input.log"))}, line + "\\n");
  const value = JSON.parse(line);
  if (first) { first = false; process.stdout.write(JSON.stringify({ event: "ready" }) + "\\n"); return; }
  if (value.kind === "post" && value.value === "fail") process.exit(3);
  if (value.kind === "post") process.stdout.write(JSON.stringify({ event: "message", value: value.value }) + "\\n");
});
lines.on("close", () => process.exit(0));
`);
  const exe = join(folder, "ostrel");
  writeFileSync(exe, `#!/bin/sh\n[ "$1" = "--extension-webview" ] || exit 9\nexec "${process.execPath}" "${script}"\n`);
  chmodSync(exe, 0o755);
  return exe;
}

test("after a fallback the panel runs in the webview process, and a failed process disposes it with a message", async () => {
  const folder = realpathSync(mkdtempSync(join(tmpdir(), "ostrel-webview-")));
  try {
    const { host, sent, webviewEvents, toPage } = hostWithEvents({ OSTREL_WEBVIEW_EXE: fakeWebviewProgram(folder) });
    const panel = as("acme.view", () => host.api.window.createWebviewPanel("acme.preview", "Far", 1, { enableScripts: true }));
    const received = [];
    panel.webview.onDidReceiveMessage((value) => received.push(value));
    let disposed = false;
    panel.onDidDispose(() => { disposed = true; });
    await tick();
    const id = webviewEvents()[0].host;
    panel.webview.postMessage({ early: true });
    toPage(id, { event: "fallback" });
    await until(() => received.length === 1, "the echo of the queued post");
    assert.deepEqual(received, [{ early: true }]);
    panel.title = "Renamed";
    await panel.webview.postMessage("fail");
    await until(() => disposed, "the disposal after the failed process");
    const message = sent.find((m) => m.type === "show_message" || m.type === "message");
    assert.ok(JSON.stringify(sent).includes("Could not open webview: Renamed"), JSON.stringify(message));
    const input = (await import("node:fs")).readFileSync(join(folder, "input.log"), "utf8").trim().split("\n").map((l) => JSON.parse(l));
    assert.deepEqual(input[0], { host: id, custom: false, title: "Far", html: "", scripts: true, roots: [] });
    assert.deepEqual(input.slice(1), [{ kind: "post", value: { early: true } }, { kind: "title", value: "Renamed" }, { kind: "post", value: "fail" }]);
    assert.equal(webviewEvents().length, 1); // nothing more for the window once it fell back
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("a serializer makes its owner's panels serializable and restores them, or the restore fails", async () => {
  const { host, webviewEvents, toPage } = hostWithEvents();
  const { window } = host.api;
  const panel = as("acme.view", () => window.createWebviewPanel("acme.saved", "Saved", 1, { enableScripts: true }));
  await tick();
  const id = webviewEvents()[0].host;
  toPage(id, { event: "saveState", value: { page: 3 } });
  const restored = [];
  const registration = as("acme.view", () => window.registerWebviewPanelSerializer("acme.saved", {
    deserializeWebviewPanel: async (p, state) => { restored.push([p.viewType, p.title, state]); },
  }));
  assert.throws(() => as("other.ext", () => window.registerWebviewPanelSerializer("acme.saved", {})), { message: "Webview serializer already registered for acme.saved" });
  assert.deepEqual(webviewEvents().at(-1), { kind: "webview", host: id, action: "serializer", owner: "acme.view", serializable: true, value: { page: 3 } });

  const activated = [];
  await host.webviews.restorePanel({ extension: "acme.view", viewType: "acme.saved", title: "Again", column: 2, state: { page: 3 }, restore: "tok1" },
    async (ext) => { activated.push(ext); });
  assert.deepEqual(activated, ["acme.view"]);
  assert.deepEqual(restored, [["acme.saved", "Again", { page: 3 }]]);
  await tick();
  const reopen = webviewEvents().at(-1);
  assert.equal(reopen.action, "open");
  assert.equal(reopen.restore, "tok1");
  assert.equal(reopen.serializable, true);
  assert.deepEqual(reopen.config.savedState, { page: 3 });

  await host.webviews.restorePanel({ extension: "other.ext", viewType: "acme.saved", restore: "tok2" }, async () => {});
  assert.deepEqual(webviewEvents().at(-1), { kind: "webview", host: "tok2", action: "restoreFailed" });
  registration.dispose();
  assert.equal(webviewEvents().at(-1).serializable, false);
  panel.dispose();
});

test("a sidebar view's focus command opens one panel and reveals it when called again", async () => {
  const { host, webviewEvents } = hostWithEvents();
  const resolved = [];
  const registration = as("acme.view", () => host.api.window.registerWebviewViewProvider("acme.side", {
    resolveWebviewView: (view) => { resolved.push(view.viewType); view.webview.html = "<p>side</p>"; },
  }));
  await host.api.commands.executeCommand("acme.side.focus");
  await tick();
  await host.api.commands.executeCommand("acme.side.focus", { preserveFocus: true });
  assert.deepEqual(resolved, ["acme.side"]);
  const actions = webviewEvents().map((e) => e.action);
  assert.deepEqual(actions, ["open", "reveal"]);
  assert.equal(webviewEvents()[0].column, -1);
  assert.equal(webviewEvents()[0].config.title, "acme.side");
  assert.equal(webviewEvents()[1].preserveFocus, true);
  registration.dispose();
  assert.equal(webviewEvents().at(-1).action, "dispose");
});
