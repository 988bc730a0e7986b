// Extension terminals and tasks: the task options and definition variables in process, then the
// fixture extension "terminals" in the real command host, driven with the window's snapshots.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { Task, ShellExecution, ProcessExecution, CustomExecution, TaskScope, taskOptions, resolveDefinition, taskVariable } from "../tasks.mjs";
import { CommandClient, commandPackage, COMMAND_FIXTURES } from "./command_client.mjs";
import { fileWritten } from "./written.mjs";

const manifest = JSON.parse(readFileSync(join(COMMAND_FIXTURES, "terminals", "package.json"), "utf8"));
const fixture = () => commandPackage("terminals", "fixture.terminals", manifest);

describe("task terminal options", () => {
  test("shell commands are quoted for their shell, process executions pass as they are", () => {
    const shell = (command, args, options) => new Task({ type: "t" }, TaskScope.Workspace, "T", "s", new ShellExecution(command, args, options));
    const cases = [
      ["a quote on /bin/sh", shell("echo", ["it's"]), "linux", "/bin/sh", ["-c", "'echo' 'it'\\''s'"]],
      ["a value object", shell({ value: "ls" }, [{ value: "a b" }]), "linux", "/bin/sh", ["-c", "'ls' 'a b'"]],
      ["PowerShell by its path, any case", shell("echo", ["it's"], { executable: "C:\\Tools\\PWSH.EXE" }), "win32", "C:\\Tools\\PWSH.EXE",
        ["-NoProfile", "-Command", "& 'echo' 'it''s'"]],
      ["a command line is kept", new Task({ type: "t" }, TaskScope.Workspace, "T", "s", new ShellExecution("make all", { shellArgs: ["-e", "-c"] })),
        "linux", "/bin/sh", ["-e", "-c", "make all"]],
      ["Windows without an executable", shell("dir", []), "win32", "powershell.exe", ["-NoProfile", "-Command", "& 'dir'"]],
      ["a process", new Task({ type: "t" }, "Old", "s", new ProcessExecution("/usr/bin/env", ["A=1"])), "linux", "/usr/bin/env", ["A=1"]],
    ];
    for (const [what, task, platform, shellPath, shellArgs] of cases) {
      const options = taskOptions(task, { platform, scopePath: "/work" });
      assert.deepEqual([options.shellPath, options.shellArgs, options.cwd], [shellPath, shellArgs, "/work"], what);
    }
    assert.equal(new Task({ type: "t" }, "Old", "s", undefined).scope, TaskScope.Workspace);
    assert.throws(() => taskOptions(new Task({}, 1, "T", "s", new CustomExecution(() => {}))), { message: "This task needs a process or shell execution" });
    assert.throws(() => taskOptions(shell("echo", [3])), { message: "Invalid task command" });
  });

  test("definition variables resolve without changing the definition or asking anyone", () => {
    const context = {
      folder: "/work/project",
      folders: () => [{ name: "other", uri: { fsPath: "/work/other" } }],
      editor: () => ({ document: { uri: { scheme: "file", fsPath: "/work/project/src/main.test.ts" }, getText: () => "picked" },
        selection: { active: { line: 4 } } }),
      config: (key) => ({ "a.b": 7 })[key],
      env: { HOME: "/home/u" },
    };
    const definition = { type: "t", list: ["${workspaceFolderBasename}", { deep: "${fileBasenameNoExtension}${fileExtname}" }], n: 3,
      text: "${relativeFile}:${lineNumber} ${selectedText} ${env:MISSING}|${unknownName} ${config:a.b} ${workspaceFolder:other} ${userHome}" };
    const resolved = resolveDefinition(definition, (name) => taskVariable(name, context));
    assert.deepEqual(resolved, { type: "t", list: ["project", { deep: "main.test.ts" }], n: 3,
      text: "src/main.test.ts:5 picked |${unknownName} 7 /work/other /home/u" });
    assert.equal(definition.list[0], "${workspaceFolderBasename}");
    assert.throws(() => resolveDefinition({ a: "${input:name}" }, (name) => taskVariable(name, context)),
      { message: "Interactive task variable unavailable: ${input:name}" });
  });
});

// One terminal item of a snapshot, as the window writes it.
const item = (fields) => ({ dimensions: null, input: null, interacted: false, cwd: null, events: null, id: 1, request: null, name: "T", pid: null, active: false, ...fields });
const snapshot = (items, extra = {}) => ({ type: "window", event: { kind: "terminals", items, active: items[0]?.id ?? null, ended: [], ...extra } });
const terminalEvent = (client, action, from = 0) => client.event("terminal", (event) => event.action === action, from);

describe("terminals in the command host", () => {
  test("a pseudo-terminal opens with the window's size, gets what is typed and exits with its code", async () => {
    const client = new CommandClient();
    try {
      client.initialize([fixture()]);
      const providers = await terminalEvent(client, "providers");
      assert.deepEqual(providers.event.data, { profiles: [["fixture.profile", "Fixture Profile"]], links: false });
      client.run(1, "fixture.terminals", "terminals.pty");
      const create = await terminalEvent(client, "create");
      assert.deepEqual(create.event.data, { request: 1, pty: true, name: "Fixture Pseudo", cwd: client.folder });
      const show = await terminalEvent(client, "show");
      assert.deepEqual(show.event.data, { request: 1, preserveFocus: false });
      await client.done(1);
      const environment = await terminalEvent(client, "environment");
      assert.deepEqual(environment.event.data, { extension: "fixture.terminals", values: [["OSTREL_FIXTURE", { type: 1, value: "from-extension", options: {} }]] });

      let from = client.replies.length;
      client.send(snapshot([item({ id: 5, request: 1, name: "Fixture Pseudo", dimensions: { columns: 80, rows: 24 }, active: true })]));
      const hello = await terminalEvent(client, "ptyWrite", from);
      assert.deepEqual(hello.event.data, { id: 5, request: 1, text: "Hello from the fixture pseudo-terminal (80x24)\r\n" });

      from = client.replies.length;
      client.send(snapshot([item({ id: 5, request: 1, dimensions: { columns: 80, rows: 24 }, input: ["b", "y", "e", "\r"] })]));
      const exit = await terminalEvent(client, "ptyExit", from);
      assert.deepEqual(exit.event.data, { id: 5, request: 1, code: 7 });
      assert.equal(readFileSync(join(client.folder, "pty-input.txt"), "utf8"), "bye");

      // The window lets it go: the extension's close runs once.
      client.send(snapshot([]));
      for (let i = 0; i < 100 && !existsSync(join(client.folder, "pty-closed.txt")); ++i) await new Promise((resolve) => setTimeout(resolve, 20));
      assert.ok(existsSync(join(client.folder, "pty-closed.txt")));
    } finally {
      await client.close();
    }
  });

  test("a shell terminal's execution reads the output the window reports for its command", async () => {
    const client = new CommandClient();
    try {
      client.initialize([fixture()]);
      client.run(1, "fixture.terminals", "terminals.shell");
      const create = await terminalEvent(client, "create");
      assert.deepEqual(create.event.data, { request: 1, pty: false, name: "Fixture Shell", shell: "/bin/bash", cwd: client.folder });
      // Shell integration reports its folder: the extension runs its command through it.
      const from = client.replies.length;
      client.send(snapshot([item({ id: 3, request: 1, cwd: client.folder })]));
      const send = await terminalEvent(client, "send", from);
      assert.deepEqual(send.event.data, { id: 3, request: 1, text: "'printenv' 'OSTREL_FIXTURE'", shouldExecute: true });
      client.send(snapshot([item({ id: 3, request: 1, cwd: client.folder,
        events: [{ line: "'printenv' 'OSTREL_FIXTURE'", cwd: client.folder }, { data: "from-" }, { data: "extension\r\n" }, { code: 0 }] })]));
      assert.deepEqual(await client.done(1), { type: "done", id: 1, error: null });
      assert.equal(readFileSync(join(client.folder, "shell-output.txt"), "utf8"), "from-extension\r\n");
    } finally {
      await client.close();
    }
  });

  test("a shell task runs as a quoted terminal and ends when the window reports its exit", async () => {
    const client = new CommandClient();
    try {
      client.initialize([fixture()]);
      client.run(1, "fixture.terminals", "terminals.task");
      const create = await terminalEvent(client, "create");
      assert.deepEqual(create.event.data, { request: 1, pty: false, name: "Quoted", shell: "/bin/sh",
        args: ["-c", "'/bin/sh' '-c' 'printf %s \"$0\" > task-output.txt' 'it'\\''s '\\''quoted'\\'' $HOME'"], cwd: client.folder });
      const show = await terminalEvent(client, "show");
      assert.deepEqual(show.event.data, { request: 1, preserveFocus: true });
      client.send(snapshot([], { ended: [{ id: 8, request: 1, pid: 4242, code: 0 }] }));
      assert.deepEqual(await client.done(1), { type: "done", id: 1, error: null });
      assert.equal(readFileSync(join(client.folder, "task-ended.txt"), "utf8"), "ended");
    } finally {
      await client.close();
    }
  });

  test("the fixture's profile starts its shell, and its links are found in the window's lines and opened by handle", async () => {
    const client = new CommandClient();
    try {
      client.initialize([fixture()]);
      await terminalEvent(client, "providers");
      // Choosing the profile activates the extension, whose provider makes the terminal.
      client.send({ type: "window", event: { kind: "terminalProvider", action: "profile", profile: "fixture.profile" } });
      const create = await terminalEvent(client, "create");
      assert.deepEqual(create.event.data, { request: 1, pty: false, name: "Fixture Profile", shell: "/bin/sh",
        args: ["-c", "printf ran > profile-ran.txt; exec cat"], cwd: client.folder });
      const withLinks = await client.event("terminal", (event) => event.action === "providers" && event.data.links === true);
      assert.deepEqual(withLinks.event.data.profiles, [["fixture.profile", "Fixture Profile"]]);

      client.send(snapshot([item({ id: 4, request: 1, name: "Fixture Profile" })]));
      // "✓" is one UTF-16 unit and three UTF-8 bytes: the window gets byte offsets.
      const lines = (generation) => ({ type: "window", event: { kind: "terminalProvider", action: "lines", generation, id: 4,
        lines: ["no link here", "a ✓ pseudo-terminal here", "   "] } });
      let from = client.replies.length;
      client.send(lines(7));
      const found = await terminalEvent(client, "links", from);
      assert.equal(found.event.data.generation, 7);
      assert.equal(found.event.data.row, 1);
      const [link] = found.event.data.items;
      assert.deepEqual({ ...link, handle: 0 }, { handle: 0, start: 6, end: 21, tip: "Open the fixture link" });
      assert.equal(client.replies.filter((reply) => reply.type === "window" && reply.event.action === "links").length, 1,
        "lines without links send nothing");

      // A new request numbers its links afresh; the handle it sent opens the link.
      from = client.replies.length;
      client.send(lines(8));
      const again = await terminalEvent(client, "links", from);
      assert.notEqual(again.event.data.items[0].handle, link.handle);
      client.send({ type: "window", event: { kind: "terminalProvider", action: "activate", handle: again.event.data.items[0].handle } });
      assert.equal(await fileWritten(join(client.folder, "link.txt"), 2000), "a ✓ pseudo-terminal here");
    } finally {
      await client.close();
    }
  });

  test("an untrusted workspace refuses terminals and tasks in the host", async () => {
    const client = new CommandClient();
    try {
      client.initialize([fixture()], { isTrusted: false });
      const cases = [[1, "terminals.pty", "Terminals require a trusted workspace"], [2, "terminals.task", "Tasks require a trusted workspace"]];
      for (const [id, command, message] of cases) {
        client.run(id, "fixture.terminals", command);
        const done = await client.done(id);
        assert.equal(done.error?.message, message, command);
      }
      assert.ok(!client.replies.some((reply) => reply.type === "window" && reply.event.kind === "terminal" && reply.event.action !== "environment"));
    } finally {
      await client.close();
    }
  });
});
