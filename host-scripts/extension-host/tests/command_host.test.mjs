// The command host: values across hosts, configuration layers and quick-input publishing in
// process; then the real host script as a child with the fixture extensions, driven over its
// line protocol as the window drives it.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { spawn } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pack, unpack } from "../codec.mjs";
import { configurationFor, configurationChange } from "../configuration.mjs";
import { QuickInputs } from "../quick_input.mjs";
import { CodeActionKind, Position, Range, Selection, Uri } from "../values.mjs";
import { CommandClient, commandPackage, COMMAND_FIXTURES, SCRIPT as COMMAND_SCRIPT } from "./command_client.mjs";
import { SCRIPT as LANGUAGE_SCRIPT } from "./host_client.mjs";

const manifest = (folder) => JSON.parse(readFileSync(join(COMMAND_FIXTURES, folder, "package.json"), "utf8"));
const tick = () => new Promise((resolve) => setImmediate(resolve));

describe("packed values", () => {
  test("value classes come back as themselves", () => {
    const selection = unpack(pack(new Selection(new Position(1, 2), new Position(0, 1))));
    assert.ok(selection instanceof Selection && selection instanceof Range);
    assert.deepEqual([selection.anchor.line, selection.active.character], [1, 1]);
    assert.equal(pack(new Range(0, 0, 1, 1)).type, "range");
    assert.deepEqual(pack([undefined, null]), [{ type: "undefined" }, null]);
    assert.deepEqual(unpack(pack([undefined, null])), [undefined, null]);
    assert.deepEqual(pack(CodeActionKind.QuickFix), { type: "object", name: "CodeActionKind", value: [["value", "quickfix"]] });
    const kind = unpack(pack(CodeActionKind.QuickFix));
    assert.ok(kind.contains(CodeActionKind.QuickFix.append("x")));
    assert.deepEqual(pack({ a: 1 }), { type: "object", value: [["a", 1]] });
    assert.equal(unpack(pack(Uri.file("/a b"))).fsPath, "/a b");
    assert.deepEqual([...unpack(pack(new Uint8Array([1, 2, 255])))], [1, 2, 255]);
  });

  test("a __proto__ key is data, never a prototype", () => {
    const value = unpack({ type: "object", value: [["__proto__", { type: "object", value: [["polluted", true]] }], ["b", 2]] });
    assert.equal(Object.getPrototypeOf(value), Object.prototype);
    assert.equal(value.polluted, undefined);
    assert.deepEqual(Object.keys(value), ["__proto__", "b"]);
    assert.equal({}.polluted, undefined);
  });

  test("what cannot cross is refused", () => {
    assert.throws(() => pack(() => 1), { name: "TypeError", message: "Unsupported extension command argument" });
    assert.throws(() => unpack({ type: "mystery" }), { message: "Unsupported extension command result" });
    assert.throws(() => unpack({ value: 1 }), { message: "Unsupported extension command result" });
  });
});

describe("configuration layers", () => {
  const layers = {
    defaults: { "editor.tabSize": 4, "hello.greeting": "Hello", "a": { b: 1 } },
    user: { "[python]": { "editor.tabSize": 2 }, "[python][markdown]": { "editor.tabSize": 3 }, "secret.key": "user" },
    workspace: { "editor.tabSize": 8, "secret.key": "workspace", "secret": { nested: 1 } },
  };
  const read = (section, language) => configurationFor(layers, { section, language, restricted: ["secret.key"], update: () => {} });

  test("later layers win, the language's own block wins over shared blocks", () => {
    const cases = [
      ["editor", undefined, "tabSize", 8],
      ["editor", "python", "tabSize", 2],
      ["editor", "markdown", "tabSize", 3],
      ["", undefined, "a.b", 1],
      ["hello", undefined, "greeting", "Hello"],
      ["hello", undefined, "missing", "fallback"],
      ["secret", undefined, "key", "user"],
    ];
    for (const [section, language, key, expected] of cases)
      assert.deepEqual(read(section, language).get(key, "fallback"), expected, `${section} ${language} ${key}`);
    assert.deepEqual(read("editor").inspect("tabSize"), {
      key: "editor.tabSize", defaultValue: 4, globalValue: undefined, workspaceValue: 8,
      defaultLanguageValue: undefined, globalLanguageValue: undefined, workspaceLanguageValue: undefined,
    });
  });

  test("changes fire once per effective change, scoped by language", () => {
    const before = { defaults: {}, user: {}, workspace: { "[markdown]": { "editor.tabSize": 2 } } };
    assert.equal(configurationChange(before, { ...before, workspace: structuredClone(before.workspace) }, []), undefined);
    const change = configurationChange(before, { ...before, workspace: { "[markdown]": { "editor.tabSize": 3 } } }, []);
    assert.ok(change.affectsConfiguration("editor", { languageId: "markdown" }));
    assert.ok(!change.affectsConfiguration("editor", { languageId: "python" }));
    assert.ok(!change.affectsConfiguration("files"));
  });
});

describe("quick input publishing", () => {
  test("assignments of one turn go out as one update, equal strings of a created pick share a key", async () => {
    const sent = [];
    const inputs = new QuickInputs({ transmit: (request) => sent.push(request), context: () => ({ command: 7 }) });
    const pick = inputs.create("pick");
    pick.items = ["same", "same", "other"];
    pick.show();
    assert.equal(sent.length, 1);
    assert.equal(sent[0].op, "show");
    assert.equal(sent[0].command, 7);
    assert.deepEqual(sent[0].state.rows.map((row) => row.id), [1, 1, 2]);
    pick.title = "T";
    pick.placeholder = "P";
    pick.busy = true;
    pick.busy = true;
    await tick();
    assert.equal(sent.length, 2);
    assert.deepEqual(sent[1].fields, ["title", "placeholder", "busy"]);
    pick.title = "T";
    await tick();
    assert.equal(sent.length, 2);
    pick.handle({ id: pick.id, kind: "hide" });
    assert.deepEqual(sent[2], { id: 1, op: "hide" });
  });
});

// The program kills its hosts rather than let them exit, and Node writes its compile cache on
// exit: each host writes it itself once started, so that the next start finds its code compiled.
test("a host killed soon after its start has left its compiled code for the next start", async () => {
  for (const [name, script, env] of [["command host", COMMAND_SCRIPT, {}], ["language host", LANGUAGE_SCRIPT, { OSTREL_VSCODE_LANGUAGE: "1" }]]) {
    const cache = mkdtempSync(join(tmpdir(), "ostrel-compile-cache-"));
    const childEnv = { ...process.env, ...env, NODE_COMPILE_CACHE: cache };
    if (!env.OSTREL_VSCODE_LANGUAGE) delete childEnv.OSTREL_VSCODE_LANGUAGE;
    const child = spawn(process.execPath, [script], { env: childEnv, stdio: ["pipe", "ignore", "ignore"] });
    const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(signal)));
    try {
      const compiled = () => readdirSync(cache, { recursive: true, withFileTypes: true }).some((entry) => entry.isFile());
      while (!compiled()) await new Promise((resolve) => setTimeout(resolve, 5));
      child.kill("SIGKILL");
      assert.equal(await exited, "SIGKILL", name);
      assert.ok(compiled(), name);
    } finally {
      child.kill("SIGKILL");
      rmSync(cache, { recursive: true, force: true });
    }
  }
});

describe("the command host process", () => {
  test("a command registered through require('vscode') runs, asks with a quick pick and writes the choice", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("hello", "fixture.hello", manifest("hello"))]);
      const catalog = await client.event("catalog");
      assert.ok(catalog.event.catalog.commands.includes("hello.pick"));
      client.run(1, "fixture.hello", "hello.pick");
      const shown = await client.waitFor((reply) => reply.type === "prompt" && reply.request.state?.rows?.length, "the rows");
      assert.equal(shown.request.command, 1);
      const id = shown.request.id;
      const green = shown.request.state.rows.find((row) => row.label === "green").id;
      client.send({ type: "prompt_event", event: { id, kind: "selection", ids: [green] } });
      client.send({ type: "prompt_event", event: { id, kind: "accept" } });
      assert.deepEqual(await client.done(1), { type: "done", id: 1, error: null });
      assert.equal(readFileSync(join(client.folder, "choice.txt"), "utf8"), "green");
      const output = await client.event("output", (event) => event.action === "append");
      assert.equal(output.event.text, "picked green\n");
      await client.waitFor((reply) => reply.type === "log" && reply.extension === "fixture.hello" && reply.message === "[Hello] picked green\n", "the channel's log line");
    } finally {
      await client.close();
    }
  });

  test("the hover command answers with the hovers registered in the command host", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("hovers", "fixture.hovers", manifest("hovers"))]);
      const editor = { fileName: join(client.folder, "a.txt"), languageId: "plaintext", version: 1, text: "alpha beta", anchor: { line: 0, character: 7 }, active: { line: 0, character: 7 } };
      client.run(1, "fixture.hovers", "hovers.describe", { editor });
      // The hover provider reads the document as the window has it.
      const { event: open } = await client.event("document", (event) => event.action === "open");
      assert.equal(open.uri, Uri.file(editor.fileName).toString());
      client.send({ type: "window", event: { kind: "documentResponse", id: open.id,
        value: { uri: open.uri, languageId: "plaintext", version: 1, text: editor.text } } });
      assert.equal((await client.done(1)).error, null);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "hovers.json"), "utf8")), ["word beta"]);
    } finally {
      await client.close();
    }
  });

  test("an editor command edits through the window and waits for its answer", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("hello", "fixture.hello", manifest("hello"))], { workspaceValues: { "hello.greeting": "Hi" } });
      const editor = { fileName: join(client.folder, "a.txt"), languageId: "plaintext", version: 3, text: "body\r\nend", anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
      client.run(2, "fixture.hello", "hello.insert", { editor });
      const edit = await client.waitFor((reply) => reply.type === "edit", "the edit");
      assert.deepEqual(edit.edits, [{ start: { line: 0, character: 0 }, end: { line: 0, character: 0 }, text: "Hi, world\r\n" }]);
      assert.equal(edit.version, 3);
      client.send({ type: "ack", id: 99, serial: edit.serial, editor: null });
      client.send({ type: "ack", id: 2, serial: edit.serial, editor: { ...editor, version: 4, text: `Hi, world\r\n${editor.text}` } });
      assert.equal((await client.done(2)).error, null);
      await client.waitFor((reply) => reply.type === "log" && reply.message === "inserted: true\n", "the console line");
    } finally {
      await client.close();
    }
  });

  test("decorations go to the window per type with their ranges and hovers, and a disposed type is taken back once", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("decorate", "fixture.decorate", manifest("decorate"))]);
      const editor = { fileName: join(client.folder, "a.txt"), languageId: "plaintext", version: 7, text: "first\nsecond\n", anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
      const decorations = () => client.replies.filter((reply) => reply.type === "window" && reply.event.kind === "decorations").map((reply) => reply.event);
      client.run(2, "fixture.decorate", "decorate.mark", { editor });
      assert.equal((await client.done(2)).error, null);
      const [second, first] = decorations();
      assert.notEqual(first.key, second.key);
      for (const { key } of [first, second]) assert.match(key, /^ostrel-decoration-[1-9][0-9]*$/);
      assert.equal(first.uri, Uri.file(editor.fileName).toString());
      assert.deepEqual(first.data, {
        style: { backgroundColor: "#ff00ff" }, version: 7,
        ranges: [{ start: { line: 0, character: 0 }, end: { line: 0, character: 5 }, hover: "first word" }],
      });
      assert.deepEqual(second.data.ranges, [{ start: { line: 1, character: 0 }, end: { line: 1, character: 4 } }]);
      client.run(3, "fixture.decorate", "decorate.unmark", { editor });
      assert.equal((await client.done(3)).error, null);
      client.run(4, "fixture.decorate", "decorate.unmark", { editor });
      assert.equal((await client.done(4)).error, null);
      assert.deepEqual(decorations().slice(2), [{ kind: "decorations", key: first.key }], "one take-back, none for the type already gone");
    } finally {
      await client.close();
    }
  });

  test("input boxes validate, messages answer with the chosen item, progress ends when cancelled", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("hello", "fixture.hello", manifest("hello"))]);
      client.run(3, "fixture.hello", "hello.ask");
      const shown = await client.waitFor((reply) => reply.type === "prompt" && reply.request.op === "show", "the input box");
      const id = shown.request.id;
      const from = client.replies.length;
      client.send({ type: "prompt_event", event: { id, kind: "value", value: "Ann!" } });
      await client.waitFor((reply) => reply.type === "prompt" && reply.request.state?.validation?.message === "No exclamation marks", "the validation", from);
      client.send({ type: "prompt_event", event: { id, kind: "accept" } });
      client.send({ type: "prompt_event", event: { id, kind: "value", value: "Ann" } });
      client.send({ type: "prompt_event", event: { id, kind: "accept" } });
      assert.equal((await client.done(3)).error, null);
      assert.equal(readFileSync(join(client.folder, "name.txt"), "utf8"), "Ann");

      client.run(4, "fixture.hello", "hello.confirm");
      const message = await client.waitFor((reply) => reply.type === "show_message", "the message");
      assert.deepEqual(message.request, {
        id: 1, command: 4, activating: false, severity: "warning", extension: "fixture.hello",
        message: "Overwrite the answer?", detail: "It is kept in answer.txt", actions: ["Overwrite", "Keep"],
      });
      client.send({ type: "message_choice", id: 1, choice: 1 });
      await client.done(4);
      assert.equal(readFileSync(join(client.folder, "answer.txt"), "utf8"), "Keep");

      client.run(5, "fixture.hello", "hello.work");
      const begin = await client.waitFor((reply) => reply.type === "progress" && reply.request.kind === "begin", "the progress");
      assert.deepEqual(begin.request, { kind: "begin", id: 1, title: "Working", notification: true, cancellable: true, command: 5, activating: false });
      const report = await client.waitFor((reply) => reply.type === "progress" && reply.request.kind === "report", "the report");
      assert.deepEqual(report.request, { kind: "report", id: 1, message: "half", percent: 50 });
      client.send({ type: "cancel_progress", id: 1 });
      await client.waitFor((reply) => reply.type === "progress" && reply.request.kind === "end", "the end");
      await client.done(5);
      assert.equal(readFileSync(join(client.folder, "work.txt"), "utf8"), "cancelled");
    } finally {
      await client.close();
    }
  });

  test("mementos persist in the state database, findFiles walks the workspace, context keys go out", async () => {
    const client = new CommandClient();
    try {
      mkdirSync(join(client.folder, "docs"));
      writeFileSync(join(client.folder, "docs", "b.md"), "");
      writeFileSync(join(client.folder, "a.md"), "");
      writeFileSync(join(client.folder, "c.txt"), "");
      client.initialize([commandPackage("hello", "fixture.hello", manifest("hello"))]);
      client.run(6, "fixture.hello", "hello.state", { args: 9 });
      await client.done(6);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "state.txt"), "utf8")), { before: 5, keys: ["number"] });
      client.run(7, "fixture.hello", "hello.state", { args: 10 });
      await client.done(7);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "state.txt"), "utf8")), { before: 9, keys: ["number"] });

      // Another host over the same database sees the value.
      const second = new CommandClient();
      try {
        second.database = client.database;
        second.send({ type: "initialize", stateDatabase: client.database, packages: [commandPackage("hello", "fixture.hello", manifest("hello"))], isTrusted: true, restrictedConfigurations: [], configuration: {}, overrides: {} });
        second.send({ type: "workspace", directory: second.folder, values: {} });
        second.run(1, "fixture.hello", "hello.state", { args: 11 });
        await second.done(1);
        assert.equal(JSON.parse(readFileSync(join(second.folder, "state.txt"), "utf8")).before, 10);
      } finally {
        await second.close();
      }

      // A route asked by another host runs here and answers with packed values.
      client.send({ type: "window", event: { kind: "invokeCommand", id: 4, command: "hello.files", args: [] } });
      const files = await client.event("result", (event) => event.id === 4);
      assert.deepEqual(files.event.value, ["a.md", "docs/b.md"]);
      client.send({ type: "window", event: { kind: "invokeCommand", id: 5, command: "nothing.here", args: [] } });
      assert.equal((await client.event("result", (event) => event.id === 5)).event.error, "Unsupported command nothing.here");
      client.send({ type: "window", event: { kind: "invokeCommand", id: 6, command: "hello.echo", args: [{ type: "range", value: [{ type: "position", value: [0, 1] }, { type: "position", value: [2, 3] }] }] } });
      assert.deepEqual((await client.event("result", (event) => event.id === 6)).event.value,
        [{ type: "range", value: [{ type: "position", value: [0, 1] }, { type: "position", value: [2, 3] }] }]);
    } finally {
      await client.close();
    }
  });

  test("lines arrive in any pieces: split inside a character, several in one write, CRLF ends, and a last one without a line feed", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("hello", "fixture.hello", manifest("hello"))]);
      client.run(9, "fixture.hello", "hello.echo");
      await client.done(9);
      const invoke = (id, text) => JSON.stringify({ type: "window", event: { kind: "invokeCommand", id, command: "hello.echo", args: [text] } });
      const result = async (id) => (await client.event("result", (event) => event.id === id)).event.value;
      const split = Buffer.from(`${invoke(1, "grüße 😀")}\n`);
      const cut = split.indexOf(Buffer.from("😀")) + 2;
      const written = (bytes) => new Promise((resolve) => client.child.stdin.write(bytes, resolve));
      await written(split.subarray(0, cut));
      await written(split.subarray(cut));
      assert.deepEqual(await result(1), ["grüße 😀"]);
      await written(`${invoke(2, "two")}\r\n${invoke(3, "three")}\n${invoke(4, "four")}`);
      assert.deepEqual([await result(2), await result(3)], [["two"], ["three"]]);
      client.child.stdin.end();
      assert.deepEqual(await result(4), ["four"]);
    } finally {
      await client.close();
    }
  });

  test("a failed activation takes back its command, content provider, serializer and URI handler, so the next one succeeds", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("retry", "fixture.retry", manifest("retry"))]);
      client.run(1, "fixture.retry", "retry.ok");
      assert.equal((await client.done(1)).error.message, "First activation fails on purpose");
      client.run(2, "fixture.retry", "retry.ok");
      assert.equal((await client.done(2)).error, null);
    } finally {
      await client.close();
    }
  });

  test("dependencies activate first across module kinds, and broken packages fail with their reasons", async () => {
    const client = new CommandClient();
    try {
      client.initialize([
        commandPackage("hello", "fixture.hello", manifest("hello")),
        commandPackage("esm", "fixture.esm", manifest("esm")),
        commandPackage("awaits", "fixture.awaits", manifest("awaits")),
        commandPackage("typeless", "fixture.typeless", manifest("typeless")),
        commandPackage("nested", "fixture.nested", manifest("nested")),
        commandPackage("escape/pkg", "fixture.escape", manifest("escape/pkg")),
        commandPackage("needs", "fixture.needs", manifest("needs")),
      ]);
      client.send({ type: "window", event: { kind: "invokeCommand", id: 1, command: "esm.greet", args: [] } });
      assert.equal((await client.event("result", (event) => event.id === 1)).event.value, "Hello, 1.105.0");
      client.send({ type: "window", event: { kind: "invokeCommand", id: 5, command: "awaits.greet", args: [] } });
      assert.equal((await client.event("result", (event) => event.id === 5)).event.value, "Awaited: Hello, 1.105.0");
      client.send({ type: "window", event: { kind: "invokeCommand", id: 6, command: "typeless.greet", args: [] } });
      assert.equal((await client.event("result", (event) => event.id === 6)).event.value, "Typeless: 1.105.0");
      client.send({ type: "window", event: { kind: "invokeCommand", id: 7, command: "nested.greet", args: [] } });
      assert.equal((await client.event("result", (event) => event.id === 7)).event.value, "Nested: 1.105.0");
      client.run(2, "fixture.escape", "escape.run");
      assert.equal((await client.done(2)).error.message, "Extension entry point is outside its package");
      client.run(3, "fixture.needs", "needs.run");
      assert.equal((await client.done(3)).error.message, "fixture.needs requires an enabled extension in this host: fixture.Missing");
      client.run(4, "fixture.absent", "absent.run");
      assert.equal((await client.done(4)).error.message, "Extension is not enabled in this host: fixture.absent");
    } finally {
      await client.close();
    }
  });

  test("extensions use npm libraries with the host's localisation bundle", async () => {
    const client = new CommandClient();
    try {
      const intl = commandPackage("intl", "fixture.intl", manifest("intl"), {
        path: join(COMMAND_FIXTURES, "intl", "l10n", "bundle.l10n.pt.json"),
        messages: JSON.parse(readFileSync(join(COMMAND_FIXTURES, "intl", "l10n", "bundle.l10n.pt.json"), "utf8")),
      });
      intl.localization.locale = "pt-br";
      client.initialize([intl]);
      client.send({ type: "window", event: { kind: "invokeCommand", id: 1, command: "intl.greet", args: ["Ana"] } });
      assert.deepEqual((await client.event("result", (event) => event.id === 1)).event.value, {
        type: "object", value: [["mine", "Olá Ana"], ["library", "Olá Ana"], ["uri", "file:///a%20b"], ["language", "pt-br"]],
      });
    } finally {
      await client.close();
    }
  });

  test("a retiring registry event ends the host", async () => {
    const client = new CommandClient();
    try {
      client.initialize([]);
      client.send({ type: "window", event: { kind: "registry", entries: [], retiring: true } });
      assert.deepEqual(await client.exited, { code: 0, signal: null });
    } finally {
      await client.close();
    }
  });
});
