// Extension terminals on the host side: `createTerminal` and the terminal handles, the mirror of
// the window's terminals from its "terminals" snapshots, pseudo-terminals an extension drives
// itself, shell integration with its executions (their `read()` yields the command's output),
// terminal profile and link providers, and the per-extension environment collections. The window
// keeps the terminals; this module only sends "terminal" window events and follows snapshots.
import { Disposable, EventEmitter, Uri, CancellationTokenSource } from "./values.mjs";

export const TerminalExitReason = Object.freeze({ Unknown: 0, Shutdown: 1, Process: 2, User: 3, Extension: 4 });
export const TerminalShellExecutionCommandLineConfidence = Object.freeze({ Low: 0, Medium: 1, High: 2 });
export const TerminalLocation = Object.freeze({ Panel: 1, Editor: 2 });
export const EnvironmentVariableMutatorType = Object.freeze({ Replace: 1, Append: 2, Prepend: 3 });

export class TerminalProfile {
  constructor(options) { this.options = options; }
}

export class TerminalLink {
  constructor(startIndex, length, tooltip) {
    this.startIndex = startIndex;
    this.length = length;
    this.tooltip = tooltip;
  }
}

// Single-quoted for a POSIX shell: every ' written as '\''.
export const shellQuote = (text) => `'${String(text).replaceAll("'", "'\\''")}'`;

// One command run in a terminal with shell integration: its output as decoded texts until it ends.
function execution(commandLine, cwd, trusted) {
  const chunks = [];
  let finished = false;
  let wake;
  const decoder = new TextDecoder("utf-8");
  const notify = () => { wake?.(); wake = undefined; };
  return {
    commandLine: { value: commandLine, confidence: trusted ? 2 : 1, isTrusted: trusted },
    cwd: typeof cwd === "string" ? Uri.file(cwd) : undefined,
    output(data) {
      if (finished) return;
      const text = typeof data === "string" ? data : decoder.decode(data, { stream: true });
      if (text) chunks.push(text);
      notify();
    },
    finish() {
      if (finished) return;
      const rest = decoder.decode();
      if (rest) chunks.push(rest);
      finished = true;
      notify();
    },
    async *read() {
      let next = 0;
      for (;;) {
        while (next < chunks.length) yield chunks[next++];
        if (finished) return;
        await new Promise((resolve) => { wake = resolve; });
      }
    },
  };
}

export class ExtensionTerminals {
  // send(event): a window event; trusted(): the workspace trust; folder(): the first workspace
  // folder's path; owner(): the extension whose code runs; run(owner, fn): fn under its identity.
  constructor({ send, trusted, folder, owner = () => undefined, run = (owner, fn) => fn(), warn = () => {}, showError = () => {} }) {
    this.sendEvent = send;
    this.trusted = trusted;
    this.folder = folder;
    this.owner = owner;
    this.runAs = run;
    this.warn = warn;
    this.showError = showError;
    this.terminalList = [];
    this.pendingTerminals = new Map();
    this.activeTerminal = undefined;
    this.nextTerminal = 0;
    this.terminalEnvironments = new Map();
    this.profiles = new Map();
    this.contributedProfiles = [];
    this.linkProviders = new Set();
    this.linkHandles = new Map();
    this.linkSerial = 0;
    this.profileRequests = new Map();
    this.linkRequest = undefined;
    this.emitters = {
      open: new EventEmitter(), close: new EventEmitter(), active: new EventEmitter(), state: new EventEmitter(),
      integration: new EventEmitter(), start: new EventEmitter(), end: new EventEmitter(),
    };
  }

  terminalEvent(action, data) {
    if (!this.trusted()) throw new Error("Terminals require a trusted workspace");
    this.sendEvent({ kind: "terminal", action, data });
  }

  // ---- creating and driving terminals

  createTerminal(nameOrOptions, shellPath, shellArgs) {
    const options = nameOrOptions !== null && typeof nameOrOptions === "object"
      ? nameOrOptions : { name: nameOrOptions, shellPath, shellArgs };
    const pty = options.pty;
    if (pty !== undefined && typeof pty?.open !== "function") throw new Error("Invalid pseudoterminal");
    let cwd;
    if (options.cwd instanceof Uri || (options.cwd && typeof options.cwd === "object")) {
      if (options.cwd.scheme !== "file") throw new Error("A terminal needs a local directory");
      cwd = options.cwd.fsPath;
    } else if (typeof options.cwd === "string") {
      cwd = options.cwd;
    } else {
      cwd = this.folder();
    }
    const request = this.nextTerminal + 1;
    const data = { request, pty: pty !== undefined, name: options.name, shell: options.shellPath, cwd };
    if (options.shellArgs !== undefined) data.args = typeof options.shellArgs === "string" ? [options.shellArgs] : [...options.shellArgs];
    if (options.env) data.env = options.env;
    if (options.strictEnv !== undefined) data.strict = options.strictEnv === true;
    for (const key of Object.keys(data)) if (data[key] === undefined) delete data[key];
    this.terminalEvent("create", data);
    this.nextTerminal = request;
    const terminal = this.handle(options.name ?? options.shellPath ?? "Terminal", options, request);
    if (pty) terminal.pty = pty;
    this.pendingTerminals.set(request, terminal);
    return terminal;
  }

  handle(name, creationOptions, request) {
    const host = this;
    let resolvePid;
    const terminal = {
      id: undefined,
      request,
      name,
      creationOptions: Object.freeze({ ...creationOptions }),
      processId: new Promise((resolve) => { resolvePid = resolve; }),
      nativePid: undefined,
      state: { isInteractedWith: false, shell: undefined },
      exitStatus: undefined,
      shellIntegration: undefined,
      queue: [],
      running: undefined,
      disposing: false,
      opened: false,
      show(preserveFocus = false) { host.terminalEvent("show", { id: terminal.id, request: terminal.request, preserveFocus: preserveFocus === true }); },
      hide() { host.terminalEvent("hide", { id: terminal.id, request: terminal.request }); },
      sendText(text, shouldExecute = true) {
        host.terminalEvent("send", { id: terminal.id, request: terminal.request, text: String(text), shouldExecute: shouldExecute !== false });
      },
      dispose() {
        if (terminal.disposing || terminal.exitStatus) return;
        terminal.disposing = true;
        host.terminalEvent("dispose", { id: terminal.id, request: terminal.request });
      },
    };
    terminal.resolvePid = (pid) => { resolvePid(pid); };
    return terminal;
  }

  get terminals() { return [...this.terminalList]; }

  // ---- the window's snapshots

  update(event) {
    const previous = this.terminalList;
    const known = new Map(previous.filter((t) => t.id !== undefined).map((t) => [t.id, t]));
    const items = Array.isArray(event.items) ? event.items : [];
    const next = items.map((item) => {
      let terminal = known.get(item.id);
      if (!terminal && item.request != null && this.pendingTerminals.has(item.request)) {
        terminal = this.pendingTerminals.get(item.request);
        this.pendingTerminals.delete(item.request);
      }
      terminal ??= this.handle(item.name ?? "Terminal", {}, null);
      terminal.id = item.id;
      terminal.nativePid = item.pid ?? undefined;
      if (typeof item.name === "string") terminal.name = item.name;
      terminal.resolvePid(item.pid ?? undefined);
      return terminal;
    });
    this.terminalList = next;
    const before = this.activeTerminal;
    this.activeTerminal = next.find((t) => t.id === event.active);
    const ended = new Map();
    for (const item of Array.isArray(event.ended) ? event.ended : []) {
      ended.set(item.id, item);
      const pending = item.request != null ? this.pendingTerminals.get(item.request) : undefined;
      if (pending) {
        this.pendingTerminals.delete(item.request);
        pending.id = item.id;
        pending.nativePid = item.pid ?? undefined;
        previous.push(pending);
        this.emitters.open.fire(pending);
        pending.opened = true;
      }
    }
    let failed;
    if (event.failed != null && this.pendingTerminals.has(event.failed)) {
      failed = this.pendingTerminals.get(event.failed);
      this.pendingTerminals.delete(event.failed);
      previous.push(failed);
    }
    const still = new Set(next);
    for (const terminal of previous) {
      if (still.has(terminal) || terminal.exitStatus) continue;
      this.stopPty(terminal);
      this.endShell(terminal);
      terminal.resolvePid(undefined);
      const end = ended.get(terminal.id);
      const reason = terminal.disposing ? 4 : end ? 2 : terminal === failed ? 0 : 3;
      terminal.exitStatus = Object.freeze({ code: end?.code, reason });
      this.emitters.close.fire(terminal);
    }
    for (const terminal of next) {
      if (terminal.opened) continue;
      terminal.opened = true;
      this.emitters.open.fire(terminal);
    }
    items.forEach((item, index) => {
      this.updateShell(next[index], item);
      this.updatePty(next[index], item);
    });
    if (before !== this.activeTerminal) this.emitters.active.fire(this.activeTerminal);
  }

  updateShell(terminal, item) {
    if (item.interacted === true && !terminal.state.isInteractedWith) {
      terminal.state = { ...terminal.state, isInteractedWith: true };
      this.emitters.state.fire(terminal);
    }
    if (typeof item.cwd === "string") {
      if (!terminal.shellIntegration) terminal.shellIntegration = this.integration(terminal);
      const changed = terminal.shellIntegration.cwd?.fsPath !== item.cwd;
      terminal.shellIntegration.cwd = Uri.file(item.cwd);
      if (changed) this.emitters.integration.fire({ terminal, shellIntegration: terminal.shellIntegration });
    }
    for (const shellEvent of Array.isArray(item.events) ? item.events : []) {
      if (typeof shellEvent.line === "string") {
        this.finishRunning(terminal, undefined);
        const queued = terminal.queue.shift();
        const run = queued ?? execution(shellEvent.line, shellEvent.cwd ?? item.cwd, false);
        terminal.running = run;
        this.emitters.start.fire({ terminal, shellIntegration: terminal.shellIntegration, execution: run });
      } else if (shellEvent.data !== undefined) {
        // The window sends the running command's output as text.
        terminal.running?.output(shellEvent.data);
      } else {
        this.finishRunning(terminal, typeof shellEvent.code === "number" ? shellEvent.code : undefined);
      }
    }
  }

  finishRunning(terminal, exitCode) {
    const run = terminal.running;
    if (!run) return;
    terminal.running = undefined;
    run.finish();
    this.emitters.end.fire({ terminal, shellIntegration: terminal.shellIntegration, execution: run, exitCode });
  }

  integration(terminal) {
    const host = this;
    return {
      cwd: undefined,
      executeCommand(command, args) {
        if (!host.terminalList.includes(terminal)) throw new Error("Terminal closed");
        const line = args === undefined ? String(command) : [command, ...args].map((part) => shellQuote(part)).join(" ");
        const run = execution(line, terminal.shellIntegration?.cwd?.fsPath, true);
        terminal.queue.push(run);
        terminal.sendText(line, true);
        return run;
      },
    };
  }

  endShell(terminal) {
    this.finishRunning(terminal, undefined);
    for (const queued of terminal.queue.splice(0)) queued.finish();
    terminal.shellIntegration = undefined;
  }

  updatePty(terminal, item) {
    const pty = terminal.pty;
    if (!pty || !item.dimensions || terminal.ptyClosed || terminal.disposing) return;
    try {
      if (!terminal.dimensions) {
        const send = (action, data) => {
          if (terminal.ptyClosed) return;
          try {
            this.terminalEvent(action, { id: terminal.id, request: terminal.request, ...data });
          } catch (error) {
            this.warn(`Terminal ${terminal.name}: ${error?.message ?? error}`);
          }
        };
        terminal.ptyListeners = [
          pty.onDidWrite?.((text) => send("ptyWrite", { text: String(text) })),
          pty.onDidClose?.((code) => send("ptyExit", { code: typeof code === "number" ? code : 0 })),
          pty.onDidChangeName?.((name) => send("ptyName", { name: String(name) })),
        ].filter(Boolean);
        terminal.dimensions = { ...item.dimensions };
        pty.open(terminal.dimensions);
      } else if (terminal.dimensions.columns !== item.dimensions.columns || terminal.dimensions.rows !== item.dimensions.rows) {
        terminal.dimensions = { ...item.dimensions };
        pty.setDimensions?.(terminal.dimensions);
      }
      for (const text of Array.isArray(item.input) ? item.input : []) pty.handleInput?.(text);
    } catch (error) {
      this.warn(`Pseudoterminal ${terminal.name}: ${error?.message ?? error}`);
      try {
        this.terminalEvent("ptyExit", { id: terminal.id, request: terminal.request, code: 1 });
      } catch {
        // an untrusted workspace: the window has nothing to close
      }
    }
  }

  stopPty(terminal) {
    if (!terminal.pty || terminal.ptyClosed) return;
    terminal.ptyClosed = true;
    for (const listener of terminal.ptyListeners ?? []) listener.dispose?.();
    try {
      terminal.pty.close?.();
    } catch (error) {
      this.warn(`Pseudoterminal ${terminal.name}: ${error?.message ?? error}`);
    }
  }

  // ---- profiles and links

  registerProfileProvider(id, provider) {
    const entry = { provider, owner: this.owner() };
    this.profiles.set(id, entry);
    this.publishProviders();
    return new Disposable(() => {
      if (this.profiles.get(id) !== entry) return;
      this.profiles.delete(id);
      this.publishProviders();
    });
  }

  registerLinkProvider(provider) {
    const entry = { provider, owner: this.owner() };
    this.linkProviders.add(entry);
    this.publishProviders();
    return new Disposable(() => {
      if (this.linkProviders.delete(entry)) this.publishProviders();
    });
  }

  // contributed: [{id, title, extension, active()}] from the manifests.
  publishProviders() {
    if (!this.trusted()) return;
    const titles = [];
    const seen = new Set();
    for (const profile of this.contributedProfiles) {
      if (seen.has(profile.id)) continue;
      if (profile.active?.() && !this.profiles.has(profile.id)) continue;
      seen.add(profile.id);
      titles.push([profile.id, profile.title ?? profile.id]);
    }
    for (const id of this.profiles.keys()) if (!seen.has(id)) titles.push([id, id]);
    this.sendEvent({ kind: "terminal", action: "providers", data: { profiles: titles, links: this.linkProviders.size > 0 } });
  }

  async providerEvent(event, activate = async () => {}) {
    if (!this.trusted()) return;
    if (event.action === "profile") {
      const id = String(event.profile ?? "");
      this.profileRequests.get(id)?.cancel();
      const source = new CancellationTokenSource();
      this.profileRequests.set(id, source);
      try {
        if (!this.profiles.has(id)) await activate(id);
        const entry = this.profiles.get(id);
        if (!entry) throw new Error(`No terminal profile provider for ${id}`);
        const profile = await this.runAs(entry.owner, () => entry.provider.provideTerminalProfile(source.token));
        if (profile && !source.token.isCancellationRequested && this.profiles.get(id) === entry)
          this.runAs(entry.owner, () => this.createTerminal(profile.options ?? {})).show();
      } catch (error) {
        if (!source.token.isCancellationRequested) this.showError(error?.message ?? String(error));
      } finally {
        if (this.profileRequests.get(id) === source) this.profileRequests.delete(id);
        source.dispose();
      }
      return;
    }
    if (event.action === "activate") {
      const link = this.linkHandles.get(event.handle);
      if (link && this.linkProviders.has(link.entry))
        await this.runAs(link.entry.owner, () => link.entry.provider.handleTerminalLink(link.link));
      return;
    }
    this.linkRequest?.cancel();
    this.linkHandles.clear();
    const terminal = this.terminalList.find((t) => t.id === event.id);
    if (!terminal || !Array.isArray(event.lines)) return;
    const source = new CancellationTokenSource();
    this.linkRequest = source;
    const providers = [...this.linkProviders];
    await Promise.all(event.lines.map(async (line, row) => {
      if (typeof line !== "string" || !line.trim()) return;
      const items = [];
      for (const entry of providers) {
        try {
          const links = await this.runAs(entry.owner, () => entry.provider.provideTerminalLinks({ terminal, line }, source.token));
          for (const link of links ?? []) {
            const a = link?.startIndex;
            const b = a + link?.length;
            if (!Number.isInteger(a) || !Number.isInteger(b) || a < 0 || a >= b || b > line.length) continue;
            const handle = ++this.linkSerial;
            this.linkHandles.set(handle, { entry, link });
            const bytes = (text) => Buffer.byteLength(text, "utf8");
            items.push({ handle, start: bytes(line.slice(0, a)), end: bytes(line.slice(0, b)), tip: link.tooltip ?? "Open link" });
          }
        } catch (error) {
          if (!source.token.isCancellationRequested) this.warn(`Terminal links: ${error?.message ?? error}`);
        }
      }
      if (items.length && !source.token.isCancellationRequested)
        this.sendEvent({ kind: "terminal", action: "links", data: { generation: event.generation, row, items } });
    }));
  }

  // ---- environment collections

  environment(extension) {
    if (this.terminalEnvironments.has(extension)) return this.terminalEnvironments.get(extension);
    const entries = new Map();
    const publish = () => this.sendEvent({ kind: "terminal", action: "environment", data: { extension, values: [...entries] } });
    const put = (type) => (variable, value, options = {}) => {
      entries.set(String(variable), { type, value: String(value), options });
      publish();
    };
    const collection = {
      persistent: false,
      description: undefined,
      replace: put(1),
      append: put(2),
      prepend: put(3),
      get: (variable) => entries.get(variable),
      forEach(callback, thisArg) { for (const [key, value] of entries) callback.call(thisArg, key, value, collection); },
      delete(variable) {
        if (entries.delete(variable)) publish();
      },
      clear() {
        entries.clear();
        publish();
      },
      getScoped: () => collection,
      [Symbol.iterator]: () => entries.entries(),
    };
    this.terminalEnvironments.set(extension, collection);
    return collection;
  }

  // The members of the `window` namespace.
  windowMembers() {
    const host = this;
    return {
      createTerminal: (...args) => host.createTerminal(...args),
      get terminals() { return host.terminals; },
      get activeTerminal() { return host.activeTerminal; },
      onDidOpenTerminal: host.emitters.open.event,
      onDidCloseTerminal: host.emitters.close.event,
      onDidChangeActiveTerminal: host.emitters.active.event,
      onDidChangeTerminalState: host.emitters.state.event,
      onDidChangeTerminalShellIntegration: host.emitters.integration.event,
      onDidStartTerminalShellExecution: host.emitters.start.event,
      onDidEndTerminalShellExecution: host.emitters.end.event,
      registerTerminalProfileProvider: (id, provider) => host.registerProfileProvider(id, provider),
      registerTerminalLinkProvider: (provider) => host.registerLinkProvider(provider),
    };
  }
}
