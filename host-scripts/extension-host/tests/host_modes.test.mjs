// One extension ("both-modes") in both host modes, each the real host script driven over its own
// protocol, with the same stand-in window behind both: every namespace call of the table must do
// the same in the command host and in the language host. Where the two modes differ by design
// (how a message travels), the adapters below translate; nothing else may differ.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { CommandClient, commandPackage } from "./command_client.mjs";
import { HostClient, FIXTURES, fileUri } from "./host_client.mjs";

const ID = "ostrel-tests.both-modes";
const TEXT = "open words here\nsecond line\n";
// Tasks run in the shell the environment names.
const SHELL = { SHELL: "/bin/sh" };
const manifest = JSON.parse(readFileSync(join(FIXTURES, "both-modes", "package.json"), "utf8"));

// The window's side, the same for both modes: secrets by extension and key, one clipboard,
// callback route 7, the first row of every quick pick chosen, the context keys set, and every
// window event seen.
function standInWindow() {
  const window = {
    secrets: new Map(), clipboard: "", context: {}, events: [], picked: new Set(),
    answer(event) {
      if (event.kind === "secret") {
        const key = `${event.extension}/${event.key}`;
        if (event.action === "store") window.secrets.set(key, event.value);
        if (event.action === "delete") return window.secrets.delete(key);
        return event.action === "get" ? window.secrets.get(key) ?? null : null;
      }
      if (event.action === "readClipboard") return window.clipboard;
      if (event.action === "writeClipboard") {
        window.clipboard = event.value;
        return null;
      }
      if (event.action === "callbackRoute") return 7;
      throw new Error(`Unsupported document request ${event.action}`);
    },
    // A window event of the host; `reply(event)` sends the window's event back.
    receive(event, reply) {
      window.events.push(event);
      if ((event.kind !== "secret" && event.kind !== "document") || event.id === undefined) return;
      try {
        reply({ kind: "documentResponse", id: event.id, value: window.answer(event) });
      } catch (error) {
        reply({ kind: "documentResponse", id: event.id, error: error.message });
      }
    },
    setContext(key, value) {
      if (value === undefined) delete window.context[key];
      else window.context[key] = value;
    },
    prompt(request, reply) {
      const rows = request.state?.rows;
      if (!rows?.length || window.picked.has(request.id)) return;
      window.picked.add(request.id);
      reply({ id: request.id, kind: "selection", ids: [rows[0].id] });
      reply({ id: request.id, kind: "accept" });
    },
    last(kind) { return window.events.filter((event) => event.kind === kind).at(-1); },
  };
  return window;
}

const seed = (folder) => {
  writeFileSync(join(folder, "open.txt"), TEXT);
  writeFileSync(join(folder, "picture.both"), "pixels");
};

// The command host: JSON lines, the document given as the run's editor and as the window's
// visible editor; context keys arrive as their own line.
async function commandMode() {
  const window = standInWindow();
  const client = new CommandClient(SHELL);
  const folder = realpathSync(client.folder);
  seed(folder);
  const path = join(folder, "open.txt");
  const snapshot = { fileName: path, uri: fileUri(path), languageId: "plaintext", version: 1, text: TEXT, revision: "1:1",
    anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
  client.onReply = (reply) => {
    if (reply.type === "window") window.receive(reply.event, (event) => client.send({ type: "window", event }));
    else if (reply.type === "context") window.setContext(reply.key, reply.value);
    else if (reply.type === "prompt") window.prompt(reply.request, (event) => client.send({ type: "prompt_event", event }));
  };
  client.initialize([commandPackage("../both-modes", ID, manifest)]);
  client.send({ type: "window", event: { kind: "editors", active: 0, panes: [[{ id: 1, label: "open.txt", active: true, dirty: false,
    preview: false, uri: fileUri(path), selections: [{ anchor: snapshot.anchor, active: snapshot.active }], snapshot }]] } });
  let next = 0;
  return {
    window, folder, uri: fileUri(path),
    async run(name) {
      const id = ++next;
      client.run(id, ID, `both.${name}`, { editor: snapshot });
      assert.equal((await client.done(id)).error, null, `command host: ${name}`);
    },
    close: () => client.close(),
  };
}

// The language host: framed JSON-RPC, the document opened by the protocol; context keys arrive
// as "ostrel/setContext".
async function languageMode() {
  const window = standInWindow();
  const folder = realpathSync(mkdtempSync(join(tmpdir(), "both-modes-")));
  seed(folder);
  const uri = fileUri(join(folder, "open.txt"));
  const host = new HostClient(SHELL);
  host.onMessage = (message) => {
    if (message.method === "ostrel/window") window.receive(message.params, (event) => host.notify("ostrel/window", event));
    else if (message.method === "ostrel/setContext") window.setContext(message.params.key, message.params.value);
    else if (message.method === "ostrel/prompt") window.prompt(message.params, (event) => host.notify("ostrel/promptEvent", event));
  };
  await host.initialize("both-modes", folder);
  host.open(uri, TEXT);
  await host.waitFor((m) => m.method === "ostrel/documentReady", "documentReady");
  return {
    window, folder, uri, host,
    async run(name) {
      const reply = await host.request("ostrel/executeCommand", { textDocument: { uri }, command: `both.${name}`, arguments: [] });
      assert.equal(reply.error, undefined, `language host: ${name}: ${JSON.stringify(reply.error)}`);
    },
    async close() {
      await host.close();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

const written = (mode, name) => JSON.parse(readFileSync(join(mode.folder, `${name}.json`), "utf8"));
// A URI or path under the mode's workspace folder, with the folder named alike.
const local = (mode, text) => text?.replace(fileUri(mode.folder), "<folder>").replace(mode.folder, "<folder>");

// Where the modes differ by design, each with its reason; the test below holds them to it.
const DIFFERENCES = {
  "language features": "a command host answers command hovers and paste and drop only; the other providers are asked by language hosts",
  "context keys": "a command host sends a \"context\" line, a language host its \"ostrel/setContext\" notification",
};

// Each row: the command run (none: what activation did), what is observed of it, and what both
// modes must give.
const STEPS = [
  ["secrets are kept by the window and read back", "secrets",
    (mode) => ({ read: written(mode, "secrets").read, kept: mode.window.secrets.get(`${ID}/token`) }),
    { read: "s3cr3t ✓", kept: "s3cr3t ✓" }],
  ["the clipboard round trip goes through the window", "clipboard",
    (mode) => ({ read: written(mode, "clipboard").read, window: mode.window.clipboard }), { read: "copied ✓", window: "copied ✓" }],
  // The query's "=" is escaped as the interface's URIs escape it.
  ["a callback link gets the host's route", "external", (mode) => written(mode, "external"), `ostrel://${ID}/back?_ostrelRoute%3D7`],
  [`setContext reaches the window's context (${DIFFERENCES["context keys"]})`, "context", (mode) => mode.window.context, { "both.ready": true }],
  ["a provided task runs from its picker as a terminal", "task", (mode) => {
    const created = mode.window.events.find((event) => event.kind === "terminal" && event.action === "create");
    return created && { name: created.data.name, shell: created.data.shell, args: created.data.args, cwd: local(mode, created.data.cwd) };
  }, { name: "say both", shell: "/bin/sh", args: ["-c", "'echo' 'both modes'"], cwd: "<folder>" }],
  ["a custom editor opens its file", "custom", (mode) => {
    const opened = mode.window.events.find((event) => event.kind === "custom" && event.action === "open");
    const panel = mode.window.events.find((event) => event.kind === "webview" && event.action === "open");
    return { written: written(mode, "custom"), viewType: opened?.viewType, file: basename(opened?.path ?? ""), panel: panel?.viewType };
  }, { written: "opened", viewType: "both.viewer", file: "picture.both", panel: "both.viewer" }],
  ["a paste provider is published for the visible document", null, (mode) => mode.window.last("transferProviders")?.docs
    .map((doc) => ({ uri: local(mode, doc.uri), modes: doc.modes })), [{ uri: "<folder>/open.txt", modes: ["paste"] }]],
  ["decorations reach the window", "decorate", (mode) => {
    const event = mode.window.last("decorations");
    return { written: local(mode, fileUri(written(mode, "decorate"))), uri: local(mode, event?.uri), style: event?.data.style,
      ranges: event?.data.ranges };
  }, { written: "<folder>/open.txt", uri: "<folder>/open.txt", style: { fontWeight: "bold" },
    ranges: [{ start: { line: 0, character: 0 }, end: { line: 0, character: 4 } }] }],
  ["SemanticTokensBuilder builds the tokens", "tokens", (mode) => written(mode, "tokens"),
    [0, 0, 4, 0, 0, 0, 5, 5, 1, 1, 0, 6, 4, 1, 1, 1, 0, 6, 0, 0, 0, 7, 4, 1, 1]],
  ["the built-in commands are listed", "commands", (mode) => written(mode, "commands"),
    ["setContext", "vscode.open", "vscode.diff", "workbench.action.openWalkthrough"]],
];

const modes = {};

before(async () => {
  [modes.command, modes.language] = await Promise.all([commandMode(), languageMode()]);
});

after(async () => {
  await Promise.all(Object.values(modes).map((mode) => mode.close()));
});

for (const [what, command, observe, expected] of STEPS) {
  test(`both modes: ${what}`, async () => {
    const seen = {};
    for (const [name, mode] of Object.entries(modes)) {
      if (command) await mode.run(command);
      seen[name] = observe(mode);
    }
    assert.deepEqual(seen.language, seen.command, "the language host does what the command host does");
    assert.deepEqual(seen.command, expected);
  });
}

test(`the language host paints folds and colours, the command host does not (${DIFFERENCES["language features"]})`, async () => {
  const { host, uri, window } = modes.language;
  await host.waitFor((m) => m.method === "ostrel/window" && m.params.kind === "folds", "folds");
  assert.deepEqual(window.last("folds"), { kind: "folds", uri, ranges: [[0, 1]] });
  await host.waitFor((m) => m.method === "ostrel/window" && m.params.kind === "decorations" && m.params.data?.style?.backgroundColor,
    "the colour");
  const painted = window.events.find((event) => event.kind === "decorations" && event.data?.style?.backgroundColor);
  assert.deepEqual(painted.data, { style: { backgroundColor: "#ff0000ff", color: "#ffffff" },
    ranges: [{ start: { line: 0, character: 0 }, end: { line: 0, character: 4 }, hover: "#ff0000ff" }] });
  assert.equal(modes.command.window.last("folds"), undefined);
});

test(`the language host paints the document highlights at the caret 100 ms after it moved (${DIFFERENCES["language features"]})`, async () => {
  const { host, uri, window } = modes.language;
  const highlights = () => window.events.filter((event) => event.kind === "decorations"
    && event.data?.style?.backgroundColor?.id === "editor.selectionBackground");
  const caret = (line, character) => host.notify("ostrel/window", { kind: "editors", active: 0, panes: [[{ id: 1, label: "open.txt",
    active: true, uri, selections: [{ anchor: { line, character }, active: { line, character } }] }]] });
  // On "line" (second line, and "line" once): one range; then on "open", once more.
  caret(1, 8);
  await host.waitFor(() => highlights().length >= 1, "the highlight of the word at the caret");
  assert.deepEqual(highlights().at(-1).data.ranges, [{ start: { line: 1, character: 7 }, end: { line: 1, character: 11 } }]);
  caret(0, 1);
  await host.waitFor(() => highlights().length >= 2, "the highlight after the caret moved");
  assert.deepEqual(highlights().at(-1).data.ranges, [{ start: { line: 0, character: 0 }, end: { line: 0, character: 4 } }]);
  // The same style is painted again: one decoration type for the editor's highlights.
  assert.equal(highlights()[0].key, highlights()[1].key);
});

test("the language host serves the editor with the SemanticTokensBuilder provider", async () => {
  const { host, uri } = modes.language;
  const providers = await host.waitFor((m) => m.method === "ostrel/editorProviders" && m.params.uri === uri && m.params.semanticTokens,
    "semantic tokens among the providers");
  const answer = await host.result("ostrel/semanticTokens", { textDocument: { uri }, version: 1, generation: providers.params.semanticGeneration });
  assert.deepEqual(answer.data, written(modes.language, "tokens"));
  assert.deepEqual(answer.legend, { tokenTypes: ["keyword", "variable"], tokenModifiers: ["readonly"] });
});
