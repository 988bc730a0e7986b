// Chat participants, language models, tools and MCP definitions in the language host: the
// command host's `LanguageModels` over this host's commands, prompts and messages. A model of
// another host is reached through the window's command routing ("route" out, "commandResponse"
// back), so `selectChatModels` here offers the vendors of every host. Conversations need a
// webview panel, which only a command host opens.
import { LanguageModels, MODEL_COMMAND } from "./language_models.mjs";
import { pack, unpack } from "./codec.mjs";
import { showQuickPick } from "./quick_input.mjs";

const SEVERITIES = { info: 1, warning: 2, error: 3 };
export const NO_CONVERSATION = "Chat conversations open only in a command host";

export class LanguageChat {
  // `session`: the language session whose commands, prompts, messages and trust this uses.
  constructor(session, { manifests }) {
    this.session = session;
    this.routes = new Map();
    this.nextRoute = 0;
    this.models = new LanguageModels({
      trusted: () => session.request?.isTrusted === true,
      owner: () => session.request?.extension ?? "",
      run: (_owner, fn) => fn(),
      registerCommand: (id, fn) => session.commands.register(id, fn),
      executeCommand: (id, args) => this.execute(id, args),
      remoteCommands: () => session.remoteCommands,
      extensions: () => manifests(),
      activate: () => session.activate(),
      pick: (items, options) => showQuickPick(session.quickInputs, items, options),
      message: (severity, text, items) => session.showMessage(SEVERITIES[severity] ?? 1, text, [...items]),
      openPanel: () => { throw new Error(NO_CONVERSATION); },
      showDocument: async () => undefined,
    });
  }

  // A command of this host, else one another host announced.
  async execute(id, args) {
    const { commands, remoteCommands } = this.session;
    if (commands.has(id) || commands.builtIn.has(id) || !remoteCommands.has(id)) return commands.execute(id, args);
    const routeId = ++this.nextRoute;
    const answer = await new Promise((resolve, reject) => {
      this.routes.set(routeId, { resolve, reject });
      this.session.windowEvent({ kind: "route", id: routeId, command: id, args: pack(args) });
    });
    if (answer.missing === true) throw new Error(`command '${id}' not found`);
    return unpack(answer.value);
  }

  // The window's answer to a routed command.
  receiveResponse(event) {
    const pending = this.routes.get(event?.id);
    if (!pending) return;
    this.routes.delete(event.id);
    if (event.error) pending.reject(new Error(String(event.error)));
    else pending.resolve(event);
  }

  remoteCommandsChanged() { this.models.remoteCommandsChanged(); }

  // A participant or MCP provider also answers its "ostrel.chat." or "ostrel.mcp." command
  // here, so the window's routing finds this host for it.
  #withCommand(id, run, registration) {
    const command = this.session.commands.has(id) ? undefined : this.session.commands.register(id, run);
    const dispose = registration.dispose.bind(registration);
    registration.dispose = () => {
      dispose();
      command?.dispose();
    };
    return registration;
  }

  // The language models as the shared interface object calls them; a participant's and an MCP
  // provider's command is registered with it.
  service() {
    const models = this.models;
    return {
      modelsChanged: models.modelsChanged,
      selectChatModels: (selector) => models.selectChatModels(selector),
      registerTool: (name, tool) => models.registerTool(name, tool),
      toolList: () => models.toolList(),
      invokeTool: (name, options, token) => models.invokeTool(name, options, token),
      registerLanguageModelChatProvider: (vendor, provider) => models.registerLanguageModelChatProvider(vendor, provider),
      registerMcpServerDefinitionProvider: (id, provider) => this.#withCommand(`ostrel.mcp.${id}`, () => models.inspectMcp(id),
        models.registerMcpServerDefinitionProvider(id, provider)),
      createChatParticipant: (id, handler) => this.#withCommand(`ostrel.chat.${id}`, () => models.openConversation(id),
        models.createChatParticipant(id, handler)),
    };
  }
}

export { MODEL_COMMAND };
