// Language models, tools, MCP definitions and chat conversations. Two hosts are joined the way
// the window joins them: a command one host does not serve is routed to the host that does.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { CommandHost, commandLog } from "../command_host.mjs";
import { LanguageModels, McpHttpServerDefinition, McpStdioServerDefinition, chatPage } from "../language_models.mjs";
import { LanguageModelChatMessage, LanguageModelTextPart, CancellationTokenSource, CancellationError, EventEmitter } from "../values.mjs";

const tick = () => new Promise((resolve) => setImmediate(resolve));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Host `a` serves what `b` routes; both are trusted unless told otherwise.
function joinedHosts({ trusted = true } = {}) {
  const hosts = {};
  const routed = new Map();
  let next = 0;
  const make = (name, other) => new CommandHost({
    send: (message) => {
      if (message.type !== "window") return;
      const event = message.event;
      if (event.kind === "route") {
        const id = ++next;
        routed.set(id, event.id);
        hosts[other].receive({ type: "window", event: { kind: "invokeCommand", id, command: event.command, args: event.args } });
      } else if (event.kind === "result" && routed.has(event.id)) {
        const original = routed.get(event.id);
        routed.delete(event.id);
        const answer = event.error ? { error: event.error } : { value: event.value };
        setImmediate(() => hosts[other].receive({ type: "window", event: { kind: "commandResponse", id: original, ...answer } }));
      }
    },
  });
  hosts.a = make("a", "b");
  hosts.b = make("b", "a");
  for (const host of [hosts.a, hosts.b]) host.configuration = { isTrusted: trusted };
  return hosts;
}

// A provider that answers "Hel" and "lo" a little apart, and counts characters as tokens.
function echoProvider(seen = {}) {
  return {
    provideLanguageModelChatInformation: async () => [{ id: "echo-1", name: "Echo", family: "echo", version: "1", maxInputTokens: 100, maxOutputTokens: 10, capabilities: {} }],
    provideTokenCount: async (model, text) => String(text).length,
    provideLanguageModelChatResponse: async (model, messages, options, progress, token) => {
      seen.messages = messages;
      seen.options = options;
      seen.token = token;
      progress.report(new LanguageModelTextPart("Hel"));
      await sleep(20);
      if (seen.hang) await new Promise((resolve) => token.onCancellationRequested(resolve));
      progress.report({ kind: "other" });
      progress.report(new LanguageModelTextPart("lo"));
    },
  };
}

describe("language models", () => {
  test("a model of one host answers in another, streamed, with its parts' classes kept", async () => {
    const { a, b } = joinedHosts();
    const seen = {};
    commandLog.run("acme.models", () => a.api.lm.registerLanguageModelChatProvider("acme", echoProvider(seen)));
    assert.throws(() => commandLog.run("acme.models", () => a.api.lm.registerLanguageModelChatProvider("acme", echoProvider())),
      { message: "Duplicate model vendor acme" });
    let changes = 0;
    b.api.lm.onDidChangeChatModels(() => changes++);
    b.receive({ type: "window", event: { kind: "remoteCommands", names: ["_ostrel.model.acme", "other.command"] } });
    assert.equal(changes, 1);
    assert.deepEqual(await b.api.lm.selectChatModels({ family: "nope" }), []);
    const [model] = await b.api.lm.selectChatModels({ vendor: "acme", family: "echo" });
    assert.deepEqual([model.id, model.vendor, model.maxInputTokens], ["echo-1", "acme", 100]);
    assert.equal(await model.countTokens("four"), 4);

    const response = await model.sendRequest([LanguageModelChatMessage.User("hi")], {});
    assert.ok(seen.messages[0] instanceof LanguageModelChatMessage);
    assert.ok(seen.messages[0].content[0] instanceof LanguageModelTextPart);
    assert.equal(seen.options.toolMode, 1);
    const text = [];
    for await (const piece of response.text) text.push(piece);
    assert.deepEqual(text, ["Hel", "lo"]);
    const parts = [];
    for await (const part of response.stream) parts.push(part);
    assert.equal(parts.length, 3);
    assert.ok(parts[0] instanceof LanguageModelTextPart);

    const untrusted = joinedHosts({ trusted: false });
    commandLog.run("acme.models", () => untrusted.a.api.lm.registerLanguageModelChatProvider("acme", echoProvider()));
    assert.deepEqual(await untrusted.a.api.lm.selectChatModels(), []);
  });

  test("cancelling a request ends both readers and the provider's work; a read waits at most 250 ms", async () => {
    const { a } = joinedHosts();
    const seen = { hang: true };
    commandLog.run("acme.models", () => a.api.lm.registerLanguageModelChatProvider("acme", echoProvider(seen)));
    const [model] = await a.api.lm.selectChatModels();
    const source = new CancellationTokenSource();
    const response = await model.sendRequest([LanguageModelChatMessage.User("hi")], {}, source.token);
    const reader = response.text[Symbol.asyncIterator]();
    assert.deepEqual(await reader.next(), { value: "Hel", done: false });
    const started = Date.now();
    const empty = await a.executeCommand("_ostrel.model.acme", ["read", "no-such-request"]).catch((error) => error);
    assert.equal(empty.code, "NotFound");
    source.cancel();
    await assert.rejects(reader.next(), CancellationError);
    await assert.rejects(response.stream[Symbol.asyncIterator]().next(), CancellationError);
    await tick();
    assert.equal(seen.token.isCancellationRequested, true);
    assert.ok(Date.now() - started < 5000);

    // A request whose provider says nothing for a while: the read comes back empty after the wait.
    let hold;
    commandLog.run("acme.slow", () => a.api.lm.registerLanguageModelChatProvider("slow", {
      provideLanguageModelChatInformation: async () => [{ id: "s", name: "Slow", family: "s", version: "1" }],
      provideLanguageModelChatResponse: () => new Promise((resolve) => { hold = resolve; }),
    }));
    await a.api.lm.selectChatModels({ vendor: "slow" });
    await a.executeCommand("_ostrel.model.slow", ["start", "r1", "s", [], {}]);
    const before = Date.now();
    assert.deepEqual(await a.executeCommand("_ostrel.model.slow", ["read", "r1"]), { parts: [], done: false });
    const waited = Date.now() - before;
    assert.ok(waited >= 200 && waited < 3000, `waited ${waited} ms`);
    hold();
    await tick();
    assert.deepEqual(await a.executeCommand("_ostrel.model.slow", ["read", "r1"]), { parts: [], done: true });
    await assert.rejects(a.executeCommand("_ostrel.model.slow", ["read", "r1"]), { code: "NotFound" });
  });
});

describe("tools", () => {
  // A host whose notifications are answered with `choice` (an index into the actions, or null).
  function toolHost(choice) {
    const asked = [];
    let host;
    host = new CommandHost({
      send: (message) => {
        if (message.type !== "show_message") return;
        asked.push(message.request);
        const index = message.request.actions.indexOf(choice);
        setImmediate(() => host.receive({ type: "message_choice", id: message.request.id, choice: index < 0 ? null : index }));
      },
    });
    host.configuration = { isTrusted: true };
    return { host, asked };
  }

  test("every invocation asks first; a declined one never runs, and contributed tools are listed", async () => {
    const { host, asked } = toolHost("Allow");
    host.installPackages([{
      extension: "acme.tools", root: "/ext/tools", main: "x.js",
      localization: { locale: "en", packageJson: { contributes: { languageModelTools: [
        { name: "search", modelDescription: "Searches", displayName: "Search", tags: ["t"], inputSchema: { type: "object" } },
        { name: "plain", displayName: "Plain tool" },
      ] } } },
    }]);
    let ran = 0;
    commandLog.run("acme.tools", () => host.api.lm.registerTool("search", { invoke: async (options) => { ran++; return options.input.q; } }));
    assert.throws(() => commandLog.run("acme.tools", () => host.api.lm.registerTool("search", { invoke() {} })), { message: "Duplicate tool search" });
    commandLog.run("acme.tools", () => host.api.lm.registerTool("adhoc", { invoke() {} }));
    assert.deepEqual(host.api.lm.tools, [
      { name: "search", description: "Searches", inputSchema: { type: "object" }, tags: ["t"] },
      { name: "adhoc", description: "adhoc", tags: [] },
      { name: "plain", description: "Plain tool", inputSchema: undefined, tags: [] },
    ]);
    assert.equal(await host.api.lm.invokeTool("search", { input: { q: "found" } }), "found");
    assert.equal(asked[0].message, "Allow acme.tools to run search?");
    assert.equal(asked[0].severity, "warning");
    assert.deepEqual(asked[0].actions, ["Allow", "Cancel"]);
    await assert.rejects(host.api.lm.invokeTool("missing", {}), { code: "NotFound", message: "No registered tool missing" });

    const declined = toolHost("Cancel");
    commandLog.run("acme.tools", () => declined.host.api.lm.registerTool("t", {
      prepareInvocation: async () => ({ confirmationMessages: { title: "Delete", message: "Really?" } }),
      invoke: async () => { ran++; },
    }));
    await assert.rejects(declined.host.api.lm.invokeTool("t", { input: {} }), { code: "NoPermissions", message: "Tool invocation declined" });
    assert.equal(declined.asked[0].detail, "Delete\nReally?");
    assert.equal(ran, 1);

    declined.host.configuration = { isTrusted: false };
    assert.deepEqual(declined.host.api.lm.tools, []);
    await assert.rejects(declined.host.api.lm.invokeTool("t", {}), { message: "Trust this workspace before using language models." });
  });
});

// The model side without a window: hooks that record what would be shown.
function hooked({ pick = async (items) => items[0], answer = "Allow" } = {}) {
  const messages = [];
  const commands = new Map();
  const hooks = {
    trusted: () => true,
    owner: () => "acme.ext",
    run: (owner, fn) => fn(),
    registerCommand: (id, fn) => { commands.set(id, fn); return { dispose: () => commands.delete(id) }; },
    executeCommand: async (id, args) => commands.get(id)(...args),
    remoteCommands: () => new Set(),
    extensions: () => [],
    activate: async () => {},
    pick: (items, options) => pick(items, options),
    message: async (severity, text) => { messages.push(`${severity}: ${text}`); return answer; },
    showDocument: async () => {},
  };
  return { models: new LanguageModels(hooks), messages, hooks, commands };
}

describe("MCP definitions", () => {
  test("inspecting shows the definition without starting it, and a changed list refuses the choice", async () => {
    const empty = hooked();
    await empty.models.inspectMcp();
    assert.deepEqual(empty.messages, ["info: No MCP server definitions in this host."]);

    const { models, messages } = hooked();
    models.registerMcpServerDefinitionProvider("srv", {
      provideMcpServerDefinitions: async () => [new McpStdioServerDefinition("Local", "node", ["server.js"]), new McpHttpServerDefinition("Web", "https://h/mcp")],
      resolveMcpServerDefinition: async (definition) => definition,
    });
    assert.throws(() => models.registerMcpServerDefinitionProvider("srv", {}), { message: "Duplicate MCP provider srv" });
    await models.inspectMcp("srv");
    assert.deepEqual(messages, ["warning: Allow acme.ext to resolve Local?", "info: Local (stdio). Definition available. No connection started."]);

    const changing = new EventEmitter();
    const moving = hooked({ pick: async (items) => { changing.fire(); return items[1]; } });
    moving.models.registerMcpServerDefinitionProvider("srv", {
      onDidChangeMcpServerDefinitions: changing.event,
      provideMcpServerDefinitions: async () => [new McpStdioServerDefinition("Local", "node"), new McpHttpServerDefinition("Web", "https://h/mcp")],
    });
    await assert.rejects(moving.models.inspectMcp(), { message: "MCP definitions changed. Reopen the list." });
  });
});

describe("chat conversations", () => {
  // A panel like the window's webview panel: what the page is sent, and a way to post as the page.
  function panelHooks(state) {
    return (viewType, title, column, options) => {
      const received = new EventEmitter();
      const disposed = new EventEmitter();
      const panel = {
        viewType, title, column, options,
        webview: { html: "", postMessage: async (message) => { state.renders.push(message); return true; }, onDidReceiveMessage: received.event },
        onDidDispose: disposed.event,
        dispose: () => { state.closed = true; disposed.fire(); },
        post: (message) => received.fire(message),
      };
      state.panel = panel;
      return panel;
    };
  }

  test("a question reaches the participant, its answer streams into the rows, and its button runs a command", async () => {
    const { models, hooks, commands } = hooked();
    const state = { renders: [] };
    hooks.openPanel = panelHooks(state);
    await assert.rejects(models.openConversation("acme.helper"), { message: "Chat participant is unavailable: acme.helper" });
    let ran = 0;
    commands.set("acme.fix", (...args) => { ran += args[0]; });
    let seenRequest;
    const participant = models.createChatParticipant("acme.helper", async (request, context, stream) => {
      seenRequest = { prompt: request.prompt, history: context.history.length };
      stream.progress("Thinking");
      stream.markdown("Use ");
      stream.markdown("tabs.");
      stream.button({ command: "acme.fix", title: "Fix it", arguments: [2] });
      stream.filetree([{ name: "src", children: [{ name: "a.c" }] }], undefined);
      return { metadata: {} };
    });
    assert.throws(() => models.createChatParticipant("acme.helper", () => {}), { message: "Duplicate chat participant acme.helper" });
    await models.openConversation("acme.helper");
    assert.equal(state.panel.title, "Chat · acme.helper");
    assert.deepEqual(state.panel.options, { enableScripts: true, retainContextWhenHidden: true, localResourceRoots: [] });
    assert.match(state.panel.webview.html, /script-src 'nonce-[0-9a-f-]{36}'/);
    state.panel.post({ ready: true });
    await tick();
    assert.deepEqual(state.renders.at(-1), { rows: [], status: "", busy: false });
    state.panel.post({ ask: "   " });
    await tick();
    assert.equal(seenRequest, undefined);
    state.panel.post({ ask: "How?" });
    await sleep(60);
    const last = state.renders.at(-1);
    assert.deepEqual(last.rows, [
      { speaker: "You", text: "How?", actions: [] },
      { speaker: "acme.helper", text: "Use tabs.\nsrc\n  a.c\n", actions: [{ index: 0, title: "Fix it" }] },
    ]);
    assert.equal(last.busy, false);
    assert.deepEqual(seenRequest, { prompt: "How?", history: 0 });
    state.panel.post({ action: 0 });
    await tick();
    assert.equal(ran, 2);
    participant.dispose();
    assert.equal(state.closed, true);
  });

  test("an untrusted workspace opens no conversation; stop cancels the running answer", async () => {
    const untrusted = hooked();
    untrusted.hooks.trusted = () => false;
    untrusted.models.createChatParticipant("p", () => {});
    await assert.rejects(untrusted.models.openConversation("p"), { message: "Trust this workspace before using language models." });

    const { models, hooks } = hooked();
    const state = { renders: [] };
    hooks.openPanel = panelHooks(state);
    models.createChatParticipant("p", (request, context, stream, token) => new Promise((resolve, reject) => {
      stream.markdown("partial");
      token.onCancellationRequested(() => reject(new Error("stopped")));
    }));
    await models.openConversation("p");
    state.panel.post({ ask: "go" });
    await tick();
    assert.equal(state.renders.at(-1).status, "Working…");
    state.panel.post({ stop: true });
    await sleep(10);
    assert.equal(state.renders.at(-1).status, "Cancelled");
    assert.equal(state.renders.at(-1).busy, false);
    assert.match(chatPage("n"), /placeholder="Ask a question" aria-label="Message"/);
  });
});
