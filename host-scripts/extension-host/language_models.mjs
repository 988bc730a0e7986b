// Chat participants, language models, language-model tools and MCP server definitions for the
// extensions of one host. Nothing here runs in an untrusted workspace. A model provider is also
// reachable as the command "_ostrel.model.{vendor}", so that the extensions of every host can
// use it; its replies are read in pieces, so a long answer streams across hosts.
import { randomUUID } from "./crypto.mjs";
import {
  CancellationError, CancellationTokenSource, Disposable, EventEmitter, MarkdownString, Uri, Range,
} from "./values.mjs";
import {
  LanguageModelChatMessage, LanguageModelError, LanguageModelTextPart,
} from "./model_values.mjs";

export const MODEL_COMMAND = "_ostrel.model.";
const NOT_TRUSTED = "Trust this workspace before using language models.";
const IDLE_MS = 60000;
const READ_WAIT_MS = 250;
const RENDER_MS = 35;

const enumValues = (entries) => {
  const out = {};
  for (const [name, number] of Object.entries(entries)) {
    out[name] = number;
    out[number] = name;
  }
  return Object.freeze(out);
};

export class ChatRequestTurn {
  constructor(prompt, command, references = [], participant = "", toolReferences = []) {
    Object.assign(this, { prompt, command, references, participant, toolReferences });
  }
}
export class ChatResponseTurn {
  constructor(response, result, participant = "", command) {
    Object.assign(this, { response, result, participant, command });
  }
}
export class ChatResponseMarkdownPart {
  constructor(value) { this.value = typeof value === "string" ? new MarkdownString(value) : value; }
}
export class ChatResponseProgressPart { constructor(value) { this.value = value; } }
export class ChatResponseAnchorPart {
  constructor(value, title) {
    this.value = value;
    this.title = title;
  }
}
export class ChatResponseReferencePart {
  constructor(value, iconPath) {
    this.value = value;
    this.iconPath = iconPath;
  }
}
export class ChatResponseCommandButtonPart { constructor(value) { this.value = value; } }
export class ChatResponseFileTreePart {
  constructor(value, baseUri) {
    this.value = value;
    this.baseUri = baseUri;
  }
}
export class McpStdioServerDefinition {
  constructor(label, command, args = [], env = {}, version) {
    Object.assign(this, { label, command, args, env, version });
  }
}
export class McpHttpServerDefinition {
  constructor(label, uri, headers = {}, version) {
    Object.assign(this, { label, uri, headers, version });
  }
}

export const modelClasses = {
  ChatRequestTurn, ChatResponseTurn, ChatResponseMarkdownPart, ChatResponseProgressPart, ChatResponseAnchorPart,
  ChatResponseReferencePart, ChatResponseCommandButtonPart, ChatResponseFileTreePart,
  ChatResultFeedbackKind: Object.freeze({ Unhelpful: 0, Helpful: 1 }),
  LanguageModelChatMessageRole: enumValues({ User: 1, Assistant: 2 }),
  LanguageModelChatToolMode: enumValues({ Auto: 1, Required: 2 }),
  McpStdioServerDefinition, McpHttpServerDefinition,
};

const cancelled = () => new CancellationError();

// Resolves with `promise`, or rejects as soon as the token is cancelled.
function raceToken(promise, token) {
  if (!token) return promise;
  if (token.isCancellationRequested) return Promise.reject(cancelled());
  let subscription;
  const stop = new Promise((_, reject) => {
    subscription = token.onCancellationRequested(() => reject(cancelled()));
  });
  return Promise.race([promise, stop]).finally(() => subscription?.dispose());
}

function linkedSource(token) {
  const source = new CancellationTokenSource();
  if (token?.isCancellationRequested) source.cancel();
  const subscription = token?.onCancellationRequested?.(() => source.cancel());
  return { source, dispose: () => { subscription?.dispose(); source.dispose(); } };
}

const describe = (vendor, model) => ({
  id: model.id, name: model.name, family: model.family, version: model.version,
  maxInputTokens: model.maxInputTokens, maxOutputTokens: model.maxOutputTokens, capabilities: model.capabilities, vendor,
});

// One model request on the provider's side.
class ModelRequest {
  constructor(onIdle) {
    this.source = new CancellationTokenSource();
    this.parts = [];
    this.done = false;
    this.error = undefined;
    this.wake = undefined;
    this.onIdle = onIdle;
    this.touch();
  }

  touch() {
    clearTimeout(this.timer);
    this.timer = setTimeout(this.onIdle, IDLE_MS);
    this.timer.unref?.();
  }

  push(part) {
    if (this.done || this.source.token.isCancellationRequested) return;
    this.parts.push(part);
    this.wake?.();
  }

  finish(error) {
    if (error !== undefined) this.error = String(error?.message ?? error);
    this.done = true;
    this.wake?.();
  }

  end() {
    clearTimeout(this.timer);
    this.source.cancel();
    this.wake?.();
  }
}

const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);

// The conversation page: rows, a status line and the input. The host sends {rows, status, busy};
// the page sends {ready}, {ask}, {action} and {stop}.
export function chatPage(nonce) {
  const n = escapeHtml(nonce);
  return `<!DOCTYPE html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'nonce-${n}'; script-src 'nonce-${n}';">
<style nonce="${n}">
body { margin: 0; background: var(--vscode-editor-background, #202534); color: var(--vscode-editor-foreground, #ddd);
  font: 15px/1.55 system-ui, sans-serif; }
main { box-sizing: border-box; max-width: 48rem; margin: 0 auto; padding: 20px; min-height: 100vh; display: flex; flex-direction: column; }
#rows { flex: 1; }
.row { margin-bottom: 1em; white-space: pre-wrap; }
.speaker { font-weight: bold; color: var(--vscode-textLink-foreground, #62b5ed); }
#status { min-height: 1.55em; opacity: 0.8; }
form { position: sticky; bottom: 0; display: flex; gap: 8px; padding-top: 8px; background: inherit; }
input { flex: 1; background: var(--vscode-input-background, #293143); color: inherit; border: 1px solid #78859a88; padding: 6px; font: inherit; }
button { font: inherit; }
</style></head>
<body><main><div id="rows"></div><div id="status" role="status"></div>
<form id="form"><input id="input" autofocus placeholder="Ask a question" aria-label="Message">
<button id="send" type="submit">Send</button><button id="stop" type="button" hidden>Stop</button></form></main>
<script nonce="${n}">
const vscode = acquireVsCodeApi();
const rows = document.getElementById("rows");
const input = document.getElementById("input");
document.getElementById("form").addEventListener("submit", (event) => {
  event.preventDefault();
  if (!input.value.trim()) return;
  vscode.postMessage({ ask: input.value });
  input.value = "";
});
document.getElementById("stop").addEventListener("click", () => vscode.postMessage({ stop: true }));
window.addEventListener("message", (event) => {
  const { rows: list = [], status = "", busy = false } = event.data ?? {};
  rows.replaceChildren(...list.map((row) => {
    const item = document.createElement("div");
    item.className = "row";
    const speaker = document.createElement("span");
    speaker.className = "speaker";
    speaker.textContent = row.speaker;
    item.append(speaker, document.createElement("br"), document.createTextNode(row.text));
    for (const action of row.actions ?? []) {
      const button = document.createElement("button");
      button.textContent = action.title;
      button.addEventListener("click", () => vscode.postMessage({ action: action.index }));
      item.append(button);
    }
    return item;
  }));
  document.getElementById("status").textContent = status;
  document.getElementById("send").disabled = busy;
  document.getElementById("stop").hidden = !busy;
  window.scrollTo(0, document.body.scrollHeight);
});
vscode.postMessage({ ready: true });
</script></body></html>`;
}

export class LanguageModels {
  // Hooks into the host: `trusted()`, `owner()` (the extension whose code runs), `run(owner, fn)`,
  // `registerCommand(id, fn)` (under the current extension), `executeCommand(id, args)`,
  // `remoteCommands()`, `extensions()` (the host's packages in order: {id, packageJSON}),
  // `activate(id)`, `pick(items, options)`, `message(severity, text, items)`,
  // `openPanel(viewType, title, column, options)` and `showDocument(uri, range)`.
  constructor(hooks) {
    this.hooks = hooks;
    this.participants = new Map();
    this.vendors = new Map();
    this.tools = new Map();
    this.mcpProviders = new Map();
    this.modelsChanged = new EventEmitter();
    this.remoteVendorKey = "";
  }

  checkTrust() {
    if (!this.hooks.trusted()) throw LanguageModelError.NoPermissions(NOT_TRUSTED);
  }

  static checkToken(token) {
    if (token?.isCancellationRequested) throw cancelled();
  }

  // ---- chat participants

  createChatParticipant(id, handler) {
    if (this.participants.has(id)) throw new Error(`Duplicate chat participant ${id}`);
    const feedback = new EventEmitter();
    const entry = { owner: this.hooks.owner(), panels: new Set(), feedback };
    const participant = {
      id,
      requestHandler: handler,
      followupProvider: undefined,
      onDidReceiveFeedback: feedback.event,
      dispose: () => {
        if (this.participants.get(id) !== entry) return;
        this.participants.delete(id);
        feedback.dispose();
        for (const panel of [...entry.panels]) panel.dispose();
      },
    };
    entry.participant = participant;
    this.participants.set(id, entry);
    return participant;
  }

  // ---- model providers

  registerLanguageModelChatProvider(vendor, provider) {
    if (this.vendors.has(vendor)) throw new Error(`Duplicate model vendor ${vendor}`);
    const entry = { provider, models: new Map(), requests: new Map() };
    const command = this.hooks.registerCommand(`${MODEL_COMMAND}${vendor}`, (operation, requestId, ...args) =>
      this.serveModel(entry, vendor, operation, requestId, args));
    const subscription = provider?.onDidChangeLanguageModelChatInformation?.(() => this.modelsChanged.fire());
    this.vendors.set(vendor, entry);
    this.modelsChanged.fire();
    return new Disposable(() => {
      if (this.vendors.get(vendor) !== entry) return;
      this.vendors.delete(vendor);
      command.dispose();
      subscription?.dispose?.();
      for (const request of entry.requests.values()) request.end();
      entry.requests.clear();
      this.modelsChanged.fire();
    });
  }

  // The provider's side of the model protocol.
  async serveModel(entry, vendor, operation, requestId, args) {
    this.checkTrust();
    const { provider, models, requests } = entry;
    const open = (modelId) => {
      if (!models.has(modelId) || requests.has(requestId)) throw LanguageModelError.NotFound(`Unknown model ${modelId}`);
      const request = new ModelRequest(() => {
        request.end();
        requests.delete(requestId);
      });
      requests.set(requestId, request);
      return request;
    };
    switch (operation) {
      case "list": {
        const source = new CancellationTokenSource();
        const list = (await provider.provideLanguageModelChatInformation?.({ silent: true }, source.token)) ?? [];
        models.clear();
        for (const model of list) models.set(model.id, model);
        return list.map((model) => describe(vendor, model));
      }
      case "count": {
        const [modelId, input] = args;
        const request = open(modelId);
        try {
          return await provider.provideTokenCount(models.get(modelId), input, request.source.token);
        } finally {
          request.end();
          requests.delete(requestId);
        }
      }
      case "start": {
        const [modelId, messages, options = {}] = args;
        const request = open(modelId);
        const progress = { report: (part) => request.push(part) };
        Promise.resolve()
          .then(() => provider.provideLanguageModelChatResponse(models.get(modelId), messages, options, progress, request.source.token))
          .then(() => request.finish(), (error) => request.finish(error ?? "Model request failed"));
        return undefined;
      }
      case "read": {
        const request = requests.get(requestId);
        if (!request) throw LanguageModelError.NotFound(`Unknown model request ${requestId}`);
        request.touch();
        if (!request.parts.length && !request.done) {
          await new Promise((resolve) => {
            const timer = setTimeout(resolve, READ_WAIT_MS);
            request.wake = () => {
              clearTimeout(timer);
              resolve();
            };
          });
          request.wake = undefined;
        }
        const parts = request.parts.splice(0);
        const answer = { parts, done: request.done };
        if (request.error !== undefined) answer.error = request.error;
        if (request.done) {
          request.end();
          requests.delete(requestId);
        }
        return answer;
      }
      case "cancel": {
        const request = requests.get(requestId);
        request?.end();
        requests.delete(requestId);
        return undefined;
      }
      default:
        throw LanguageModelError.NotFound(`Unknown model operation ${operation}`);
    }
  }

  remoteVendors() {
    const vendors = [];
    for (const command of this.hooks.remoteCommands()) {
      if (!command.startsWith(MODEL_COMMAND)) continue;
      const vendor = command.slice(MODEL_COMMAND.length);
      if (!this.vendors.has(vendor)) vendors.push(vendor);
    }
    return vendors;
  }

  // The window's command lists changed: another host's vendors may have come or gone.
  remoteCommandsChanged() {
    const key = this.remoteVendors().sort().join("\n");
    if (key === this.remoteVendorKey) return;
    this.remoteVendorKey = key;
    this.modelsChanged.fire();
  }

  async selectChatModels(selector = {}) {
    if (!this.hooks.trusted()) return [];
    const vendors = [...this.vendors.keys(), ...this.remoteVendors()].filter((vendor) => selector?.vendor === undefined || vendor === selector.vendor);
    const models = [];
    for (const vendor of vendors) {
      const call = (...args) => this.hooks.executeCommand(`${MODEL_COMMAND}${vendor}`, args);
      const list = (await call("list")) ?? [];
      for (const description of list) {
        if (["family", "version", "id"].some((key) => selector?.[key] !== undefined && selector[key] !== description[key])) continue;
        models.push(this.chatModel(description, call));
      }
    }
    return models;
  }

  // A model as the consumer sees it, over the vendor's protocol command.
  chatModel(description, call) {
    const watch = (id, token) => token?.onCancellationRequested?.(() => { call("cancel", id).catch(() => {}); });
    return {
      ...description,
      countTokens: async (input, token) => {
        LanguageModels.checkToken(token);
        const id = randomUUID();
        const subscription = watch(id, token);
        try {
          return await raceToken(call("count", id, description.id, input), token);
        } finally {
          subscription?.dispose();
        }
      },
      sendRequest: async (messages, options = {}, token) => {
        LanguageModels.checkToken(token);
        const id = randomUUID();
        await raceToken(call("start", id, description.id, messages, {
          modelOptions: options.modelOptions, tools: options.tools, toolMode: options.toolMode ?? 1,
        }), token);
        const shared = { parts: [], done: false, error: undefined, reading: undefined };
        const subscription = watch(id, token);
        token?.onCancellationRequested?.(() => {
          shared.done = true;
          shared.error = cancelled();
        });
        const more = () => {
          shared.reading ??= call("read", id).then((answer) => {
            shared.parts.push(...(answer?.parts ?? []));
            if (answer?.done) {
              shared.done = true;
              if (typeof answer.error === "string") shared.error = new Error(answer.error);
            }
          }, (error) => {
            shared.done = true;
            shared.error = error;
          }).finally(() => {
            shared.reading = undefined;
            if (shared.done) subscription?.dispose();
          });
          return shared.reading;
        };
        const iterate = (filter) => ({
          [Symbol.asyncIterator]() {
            let index = 0;
            return {
              async next() {
                for (;;) {
                  if (token?.isCancellationRequested) throw cancelled();
                  while (index < shared.parts.length) {
                    const part = shared.parts[index++];
                    const value = filter(part);
                    if (value !== undefined) return { value, done: false };
                  }
                  if (shared.done) {
                    if (shared.error) throw shared.error;
                    return { value: undefined, done: true };
                  }
                  await raceToken(more(), token);
                }
              },
            };
          },
        });
        return {
          stream: iterate((part) => part),
          text: iterate((part) => (part instanceof LanguageModelTextPart ? part.value : undefined)),
        };
      },
    };
  }

  // ---- tools

  registerTool(name, tool) {
    if (this.tools.has(name)) throw new Error(`Duplicate tool ${name}`);
    const entry = { tool, owner: this.hooks.owner(), pending: new Set() };
    this.tools.set(name, entry);
    return new Disposable(() => {
      if (this.tools.get(name) !== entry) return;
      this.tools.delete(name);
      for (const source of entry.pending) source.cancel();
    });
  }

  contributedTool(name) {
    for (const extension of this.hooks.extensions()) {
      const found = (extension.packageJSON?.contributes?.languageModelTools ?? []).find((tool) => tool?.name === name);
      if (found) return { extension: extension.id, tool: found };
    }
    return undefined;
  }

  toolList() {
    if (!this.hooks.trusted()) return [];
    const names = new Set(this.tools.keys());
    for (const extension of this.hooks.extensions())
      for (const tool of extension.packageJSON?.contributes?.languageModelTools ?? [])
        if (typeof tool?.name === "string") names.add(tool.name);
    return [...names].map((name) => {
      const tool = this.contributedTool(name)?.tool;
      if (!tool) return { name, description: name, tags: [] };
      return { name, description: tool.modelDescription ?? tool.displayName ?? name, inputSchema: tool.inputSchema, tags: tool.tags ?? [] };
    });
  }

  async invokeTool(name, options = {}, token) {
    this.checkTrust();
    LanguageModels.checkToken(token);
    if (!this.tools.has(name)) {
      const contributor = this.contributedTool(name);
      if (contributor) await this.hooks.activate(contributor.extension);
    }
    const entry = this.tools.get(name);
    if (!entry) throw LanguageModelError.NotFound(`No registered tool ${name}`);
    const linked = linkedSource(token);
    entry.pending.add(linked.source);
    try {
      return await this.hooks.run(entry.owner, async () => {
        const prepared = typeof entry.tool.prepareInvocation === "function"
          ? await entry.tool.prepareInvocation({ input: options.input }, linked.source.token) : undefined;
        const confirmation = prepared?.confirmationMessages;
        const message = confirmation?.message instanceof MarkdownString ? confirmation.message.value : confirmation?.message;
        const detail = [confirmation?.title, message].filter((text) => typeof text === "string" && text).join("\n");
        const choice = await this.hooks.message("warning", `Allow ${entry.owner} to run ${name}?`, [{ modal: true, detail }, "Allow", "Cancel"]);
        LanguageModels.checkToken(linked.source.token);
        this.checkTrust();
        if (choice !== "Allow") throw LanguageModelError.NoPermissions("Tool invocation declined");
        return entry.tool.invoke(options, linked.source.token);
      });
    } finally {
      entry.pending.delete(linked.source);
      linked.dispose();
    }
  }

  // ---- MCP server definitions

  registerMcpServerDefinitionProvider(id, provider) {
    if (this.mcpProviders.has(id)) throw new Error(`Duplicate MCP provider ${id}`);
    const entry = { provider, owner: this.hooks.owner(), revision: 0 };
    entry.subscription = provider?.onDidChangeMcpServerDefinitions?.(() => { entry.revision += 1; });
    this.mcpProviders.set(id, entry);
    return new Disposable(() => {
      if (this.mcpProviders.get(id) !== entry) return;
      this.mcpProviders.delete(id);
      entry.subscription?.dispose?.();
    });
  }

  // Shows what a definition is without starting anything it names.
  async inspectMcp(providerId) {
    const source = new CancellationTokenSource();
    const token = source.token;
    this.checkTrust();
    const chosenProviders = providerId === undefined ? [...this.mcpProviders] : [[providerId, this.mcpProviders.get(providerId)]];
    const rows = [];
    const revisions = new Map();
    for (const [id, entry] of chosenProviders) {
      if (!entry) continue;
      revisions.set(id, entry.revision);
      const definitions = (await this.hooks.run(entry.owner, () => entry.provider.provideMcpServerDefinitions?.(token))) ?? [];
      for (const definition of definitions) rows.push({ label: String(definition?.label ?? ""), description: id, definition, id, entry });
    }
    const valid = (row) => {
      this.checkTrust();
      LanguageModels.checkToken(token);
      if (this.mcpProviders.get(row.id) !== row.entry || row.entry.revision !== revisions.get(row.id))
        throw new Error("MCP definitions changed. Reopen the list.");
    };
    if (!rows.length) {
      await this.hooks.message("info", "No MCP server definitions in this host.", []);
      return;
    }
    const chosen = await this.hooks.pick(rows, { placeHolder: "Inspect an MCP definition without starting it" });
    if (!chosen) return;
    valid(chosen);
    let definition = chosen.definition;
    if (typeof chosen.entry.provider.resolveMcpServerDefinition === "function") {
      const answer = await this.hooks.message("warning", `Allow ${chosen.entry.owner} to resolve ${chosen.label}?`, ["Allow", "Cancel"]);
      valid(chosen);
      if (answer !== "Allow") return;
      definition = await this.hooks.run(chosen.entry.owner, () => chosen.entry.provider.resolveMcpServerDefinition(definition, token));
      valid(chosen);
      if (!definition) return;
    }
    const type = definition instanceof McpHttpServerDefinition || (definition?.uri !== undefined && definition?.command === undefined) ? "HTTP" : "stdio";
    await this.hooks.message("info", `${chosen.label} (${type}). Definition available. No connection started.`, []);
  }

  // ---- conversations

  async openConversation(id) {
    this.checkTrust();
    const entry = this.participants.get(id);
    if (!entry) throw new Error(`Chat participant is unavailable: ${id}`);
    return this.hooks.run(entry.owner, () => new Conversation(this, entry, id));
  }
}

// One chat panel of a participant.
class Conversation {
  constructor(models, entry, id) {
    this.models = models;
    this.entry = entry;
    this.id = id;
    this.rows = [];
    this.actions = [];
    this.history = [];
    this.status = "";
    this.running = undefined;
    this.closed = false;
    this.renderTimer = undefined;
    this.panel = models.hooks.openPanel("ostrel.chat", `Chat · ${id}`, 1, {
      enableScripts: true, retainContextWhenHidden: true, localResourceRoots: [],
    });
    this.panel.webview.html = chatPage(randomUUID());
    entry.panels.add(this.panel);
    this.panel.webview.onDidReceiveMessage((message) => this.receive(message));
    this.panel.onDidDispose(() => {
      this.closed = true;
      this.running?.source.cancel();
      entry.panels.delete(this.panel);
    });
  }

  render() {
    clearTimeout(this.renderTimer);
    this.renderTimer = undefined;
    if (this.closed) return;
    const rows = this.rows.map((row) => ({
      speaker: row.speaker, text: row.text, actions: row.actions.map((index) => ({ index, title: this.actions[index].title })),
    }));
    this.panel.webview.postMessage({ rows, status: this.status, busy: this.running !== undefined });
  }

  renderSoon() {
    this.renderTimer ??= setTimeout(() => this.render(), RENDER_MS);
  }

  addAction(row, title, run) {
    this.actions.push({ title: String(title), run });
    row.actions.push(this.actions.length - 1);
  }

  async receive(message) {
    try {
      if (message?.stop) {
        this.running?.source.cancel();
        return;
      }
      this.models.checkTrust();
      if (message?.ready) this.render();
      else if (typeof message?.ask === "string") await this.ask(message.ask);
      else if (Number.isInteger(message?.action)) await this.actions[message.action]?.run();
    } catch (error) {
      this.status = error?.message ?? String(error);
      this.render();
    }
  }

  async ask(prompt, command) {
    if (this.running || this.closed || !prompt.trim()) return;
    const { participant } = this.entry;
    const source = new CancellationTokenSource();
    const request = { source };
    this.running = request;
    this.rows.push({ speaker: "You", text: prompt, actions: [] });
    const row = { speaker: participant.id, text: "", actions: [] };
    this.rows.push(row);
    this.status = "Working…";
    this.render();
    try {
      const models = await this.models.selectChatModels();
      let model = models[0];
      if (models.length > 1) {
        const chosen = await this.models.hooks.pick(models.map((item) => ({ label: item.name, description: item.vendor, model: item })), {
          placeHolder: "Choose a model",
        });
        model = chosen?.model;
        if (!model) {
          this.status = "Cancelled";
          return;
        }
      }
      const parts = [];
      const live = () => this.running === request && !source.token.isCancellationRequested;
      const keep = (part) => {
        if (!live()) return false;
        parts.push(part);
        this.renderSoon();
        return true;
      };
      const stream = {
        progress: (value) => {
          if (!live()) return;
          this.status = String(value);
          this.renderSoon();
        },
        markdown: (value) => {
          if (keep(new ChatResponseMarkdownPart(value))) row.text += typeof value === "string" ? value : value?.value ?? "";
        },
        button: (value) => {
          if (keep(new ChatResponseCommandButtonPart(value)))
            this.addAction(row, value?.title ?? value?.command, () => this.models.hooks.executeCommand(value.command, value.arguments ?? []));
        },
        filetree: (value, baseUri) => {
          if (!keep(new ChatResponseFileTreePart(value, baseUri))) return;
          const lines = [];
          const walk = (items, depth) => {
            for (const item of items ?? []) {
              lines.push(`${"  ".repeat(depth)}${item.name}`);
              walk(item.children, depth + 1);
            }
          };
          walk(value, 0);
          row.text += `${row.text && !row.text.endsWith("\n") ? "\n" : ""}${lines.join("\n")}\n`;
        },
        anchor: (value, title) => {
          if (keep(new ChatResponseAnchorPart(value, title))) this.addAction(row, title ?? locationText(value), () => this.open(value));
        },
        reference: (value, iconPath) => {
          if (keep(new ChatResponseReferencePart(value, iconPath))) this.addAction(row, locationText(value), () => this.open(value));
        },
        push: (part) => {
          if (part instanceof ChatResponseProgressPart) return stream.progress(part.value);
          if (part instanceof ChatResponseMarkdownPart) return stream.markdown(part.value);
          if (part instanceof ChatResponseCommandButtonPart) return stream.button(part.value);
          if (part instanceof ChatResponseFileTreePart) return stream.filetree(part.value, part.baseUri);
          if (part instanceof ChatResponseAnchorPart) return stream.anchor(part.value, part.title);
          if (part instanceof ChatResponseReferencePart) return stream.reference(part.value, part.iconPath);
          return keep(part);
        },
      };
      const chatRequest = {
        prompt, command, references: [], toolReferences: [], toolInvocationToken: {}, model,
      };
      const result = await participant.requestHandler(chatRequest, { history: [...this.history] }, stream, source.token);
      this.history.push(new ChatRequestTurn(prompt, command, [], participant.id), new ChatResponseTurn(parts, result ?? {}, participant.id, command));
      this.status = result?.errorDetails?.message ?? "";
      if (typeof participant.followupProvider?.provideFollowups === "function") {
        const followups = (await participant.followupProvider.provideFollowups(result ?? {}, { history: [...this.history] }, source.token)) ?? [];
        for (const followup of followups) {
          if (followup?.participant !== undefined && followup.participant !== participant.id) continue;
          this.addAction(row, followup.label ?? followup.prompt, () => this.ask(followup.prompt, followup.command));
        }
      }
    } catch (error) {
      this.status = source.token.isCancellationRequested ? "Cancelled" : error?.message ?? String(error);
    } finally {
      if (this.running === request) this.running = undefined;
      this.render();
    }
  }

  open(value) {
    const uri = value instanceof Uri ? value : value?.uri;
    const range = value instanceof Uri ? undefined : value?.range instanceof Range ? value.range : undefined;
    return this.models.hooks.showDocument(uri, range);
  }
}

const locationText = (value) => (value instanceof Uri ? value.toString() : value?.uri?.toString?.() ?? String(value));

export { LanguageModelChatMessage };
