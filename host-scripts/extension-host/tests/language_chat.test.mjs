// Language models in a language host, joined to a command host the way the window joins them:
// a command one host does not serve is routed to the host that announced it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { CommandHost, commandLog } from "../command_host.mjs";
import { LanguageModelTextPart } from "../values.mjs";
import { HostClient } from "./host_client.mjs";

async function started(folder, options) {
  const host = new HostClient();
  return { host, run: await host.startOnDocument("language-models", folder, options) };
}

// The window's routing between the language host and one command host, until `stop()`.
function route(host, commands) {
  let stopped = false;
  let next = 0;
  const waiting = new Map(); // routed id → [which host asked, its id]
  const handled = new Set();
  commands.send = (message) => {
    const event = message.type === "window" ? message.event : undefined;
    if (event?.kind === "route") {
      waiting.set(++next, ["commands", event.id]);
      host.notify("ostrel/window", { kind: "invokeCommand", id: next, command: event.command, args: event.args });
    } else if (event?.kind === "result" && waiting.get(event.id)?.[0] === "language") {
      const [, id] = waiting.get(event.id);
      waiting.delete(event.id);
      host.notify("ostrel/window", { kind: "commandResponse", id, value: event.value, error: event.error });
    }
  };
  (async () => {
    while (!stopped) {
      const message = await host.waitFor((m) => m.method === "ostrel/window" && ["route", "result"].includes(m.params.kind)
        && !handled.has(m), "a routed command", 500).catch(() => undefined);
      if (!message) continue;
      handled.add(message);
      const event = message.params;
      if (event.kind === "route") {
        waiting.set(++next, ["language", event.id]);
        commands.receive({ type: "window", event: { kind: "invokeCommand", id: next, command: event.command, args: event.args } });
      } else if (waiting.get(event.id)?.[0] === "commands") {
        const [, id] = waiting.get(event.id);
        waiting.delete(event.id);
        commands.receive({ type: "window", event: { kind: "commandResponse", id, value: event.value, error: event.error } });
      }
    }
  })();
  return () => { stopped = true; };
}

const acmeProvider = {
  provideLanguageModelChatInformation: async () => [{ id: "acme-1", name: "Acme", family: "acme", version: "1" }],
  provideTokenCount: async () => 42,
  provideLanguageModelChatResponse: async (_model, _messages, _options, progress) => {
    progress.report(new LanguageModelTextPart("from the command host"));
  },
};

test("a language host's model answers a command host, and its extension uses the command host's model", async () => {
  const folder = mkdtempSync(join(tmpdir(), "language-models-"));
  writeFileSync(join(folder, "open.txt"), "open\n");
  const { host, run } = await started(folder);
  const commands = new CommandHost({ send: () => {} });
  commands.configuration = { isTrusted: true };
  const stop = route(host, commands);
  try {
    commandLog.run("acme.models", () => commands.api.lm.registerLanguageModelChatProvider("acme", acmeProvider));
    // The window announces each host's commands to the other.
    const listed = await host.waitFor((m) => m.method === "ostrel/commandsChanged", "the command list");
    assert.ok(listed.params.commands.includes("_ostrel.model.words"), listed.params.commands.join());
    assert.ok(listed.params.commands.includes("ostrel.chat.words.helper"), listed.params.commands.join());
    commands.receive({ type: "window", event: { kind: "remoteCommands", names: listed.params.commands } });
    host.notify("ostrel/window", { kind: "remoteCommands", names: ["_ostrel.model.acme"] });

    const [model] = await commands.api.lm.selectChatModels({ vendor: "words" });
    assert.deepEqual([model.id, model.vendor, model.maxInputTokens], ["words-1", "words", 64]);
    assert.equal(await model.countTokens("three little words"), 3);
    const response = await model.sendRequest([commands.api.LanguageModelChatMessage.User("hello there")], {});
    let text = "";
    for await (const piece of response.text) text += piece;
    assert.equal(text, "you said: hello there");

    assert.deepEqual(await run("languageModels.ask", ["acme", "hi"]), { models: ["acme/acme-1"], text: "from the command host", tokens: 42 });
    assert.deepEqual(await run("languageModels.ask", ["words", "one two"]), { models: ["words/words-1"], text: "you said: one two", tokens: 2 });
    assert.deepEqual(await run("languageModels.rest"), {
      all: ["acme/acme-1", "words/words-1"],
      tools: [["count_words", "Counts the words of a text"]],
      unknownTool: "No registered tool nope",
      conversation: "Chat conversations open only in a command host",
    });
  } finally {
    stop();
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("in an untrusted workspace a language host offers no models or tools and refuses to invoke one", async () => {
  const folder = mkdtempSync(join(tmpdir(), "language-models-"));
  writeFileSync(join(folder, "open.txt"), "open\n");
  const { host, run } = await started(folder, { trusted: false });
  try {
    assert.deepEqual(await run("languageModels.ask", ["words", "hi"]), { models: [] });
    assert.deepEqual(await run("languageModels.rest"), {
      all: [], tools: [],
      unknownTool: "Trust this workspace before using language models.",
      conversation: "Trust this workspace before using language models.",
    });
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
