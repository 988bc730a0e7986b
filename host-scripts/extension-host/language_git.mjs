// The language host's Git stand-ins: the same "vscode.git" and "vscode.git-base" fallbacks the
// command host offers, for the one extension (and its dependencies) this host runs. Their
// `nativeGit` requests go to the window as "ostrel/filesystem" notifications, and the answers
// come back the same way. The seven Git commands are the host's own built-in commands while
// nobody else provides them.
import { GitFallback, fallbackCommands } from "./git_fallback.mjs";

export class LanguageGit {
  // `request(params)`, when given, is the host's one request path to the window (shared with
  // its file systems); otherwise the stand-ins number their own requests.
  constructor({ send, request, setting, pick, ask, ownIds, registered, remote, warn = () => {} }) {
    this.send = send;
    if (request) this.request = request;
    this.ownIds = ownIds;
    this.registered = registered;
    this.remote = remote;
    this.replies = new Map();
    this.nextId = 0;
    this.fallback = new GitFallback({
      request: (params) => this.request(params),
      setting,
      metadata: (id) => this.fallback.extension(id),
      pick,
      ask,
      warn,
    });
  }

  request(params) {
    const id = ++this.nextId;
    return new Promise((resolve, reject) => {
      this.replies.set(id, { resolve, reject });
      this.send({ op: "request", id, params });
    });
  }

  // An "ostrel/filesystem" message from the window; results settle their requests.
  receive(message) {
    if (message?.op !== "result") return;
    const pending = this.replies.get(message.id);
    if (!pending) return;
    this.replies.delete(message.id);
    if (typeof message.error === "string") pending.reject(new Error(message.error));
    else pending.resolve(message.value);
  }

  extension(id) {
    // A package of this host with the stand-in's identifier wins.
    return this.ownIds().includes(String(id ?? "").toLowerCase()) ? undefined : this.fallback.extension(id);
  }

  offers(command) {
    return this.fallback.offers(command, {
      installed: (owner) => this.ownIds().includes(owner),
      registered: (id) => this.registered(id),
      remote: (id) => this.remote(id),
    });
  }

  // The commands the stand-ins answer, for the host's built-in command table.
  commandIds() { return Object.keys(fallbackCommands); }

  async run(command, args, execute) {
    const answer = await this.fallback.runCommand(command, args);
    return answer.forward ? execute(answer.forward, args) : answer.value;
  }

  // Activates the stand-ins that the manifest's `extensionDependencies` name.
  async activateDependencies(packageJson) {
    for (const written of packageJson?.extensionDependencies ?? []) {
      const fallback = this.extension(written);
      if (fallback) await fallback.activate();
    }
  }

  configurationChanged() { this.fallback.configurationChanged(); }
  foldersChanged(first) { this.fallback.foldersChanged(first); }
  dispose() { this.fallback.dispose(); }
}
