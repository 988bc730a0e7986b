// Extension secrets and accounts. A secret goes to the window as a "secret" request, which the
// window keeps in the desktop's credential store; accounts stay in this host: providers, their
// sessions and the grants the user gave, none of it written anywhere and gone with the provider.
import { Disposable, EventEmitter } from "./values.mjs";

// `context.secrets` of one extension; `request(event)` is the window request.
export function secretStorage(extension, request) {
  const changes = new EventEmitter();
  const check = (key, value, needsValue) => {
    if (typeof key !== "string" || (needsValue && typeof value !== "string")) throw new TypeError("Expected a string key and value");
  };
  return {
    async get(key) {
      check(key);
      const value = await request({ kind: "secret", extension, key, action: "get" });
      return typeof value === "string" ? value : undefined;
    },
    async store(key, value) {
      check(key, value, true);
      await request({ kind: "secret", extension, key, action: "store", value });
      changes.fire({ key });
    },
    async delete(key) {
      check(key);
      const removed = await request({ kind: "secret", extension, key, action: "delete" });
      if (removed === true) changes.fire({ key });
    },
    async keys() { return []; },
    onDidChange: changes.event,
  };
}

const sortedUnique = (list) => [...new Set((list ?? []).map(String))].sort();

// The host's account providers, shared by its extensions: `ask(owner, text, buttons)` shows a
// message with buttons, `pick(items, options)` a quick pick, `registerCommand(owner, id, fn)`
// and `statusItem(owner)` give the account command and its status item.
export class Accounts {
  constructor({ ask, pick, registerCommand, statusItem, run = (owner, fn) => fn() }) {
    this.ask = ask;
    this.pick = pick;
    this.registerCommand = registerCommand;
    this.statusItem = statusItem;
    this.run = run;
    this.accountProviders = new Map();
    this.accountChanges = new EventEmitter();
  }

  grantKey(extension, session, requested) {
    return JSON.stringify([extension, session.account?.id, session.id, requested, sortedUnique(session.scopes)]);
  }

  register(owner, id, label, provider) {
    if (this.accountProviders.has(id)) throw new Error(`Authentication provider already registered: ${id}`);
    const entry = { info: { id, label }, provider, grants: new Set(), owner };
    const current = () => this.accountProviders.get(id) === entry;
    const subscription = provider.onDidChangeSessions?.(() => {
      entry.grants.clear();
      this.accountChanges.fire({ provider: entry.info });
    });
    const command = this.registerCommand(owner, `ostrel.accounts.${id}`, async () => {
      const sessions = await provider.getSessions(undefined, {});
      const chosen = await this.pick(sessions.map((session) => ({ label: session.account.label, description: (session.scopes ?? []).join(", "), session })),
        { title: `Sign out of ${label}` });
      if (!chosen || !current()) return;
      const answer = await this.ask(owner, `Sign out of ${label} as ${chosen.session.account.label}?`, ["Sign Out", "Cancel"]);
      if (answer !== "Sign Out") return;
      await provider.removeSession(chosen.session.id);
      entry.grants.clear();
    });
    const item = this.statusItem?.(owner);
    if (item) {
      item.alignment = 2;
      item.priority = 0;
      item.text = `$(account) ${label}`;
      item.tooltip = "Manage accounts";
      item.command = `ostrel.accounts.${id}`;
      item.show?.();
    }
    this.accountProviders.set(id, entry);
    this.accountChanges.fire({ provider: entry.info });
    return new Disposable(() => {
      if (!current()) return;
      this.accountProviders.delete(id);
      subscription?.dispose?.();
      command?.dispose?.();
      item?.dispose?.();
      this.accountChanges.fire({ provider: entry.info });
    });
  }

  async getAccounts(id) {
    const entry = this.accountProviders.get(id);
    if (!entry) throw new Error(`No authentication provider for ${id}`);
    const accounts = new Map();
    for (const session of await entry.provider.getSessions(undefined, {})) accounts.set(session.account.id, session.account);
    return [...accounts.values()];
  }

  async getSession(extension, id, scopes, options = {}) {
    const entry = this.accountProviders.get(id);
    if (!entry) {
      if (options.silent) return undefined;
      throw new Error(`No authentication provider for ${id}`);
    }
    const current = () => this.accountProviders.get(id) === entry;
    const requested = sortedUnique(Array.isArray(scopes) ? scopes : scopes?.scopes);
    const matches = (session) => (!options.account || session.account?.id === options.account.id)
      && requested.every((scope) => (session.scopes ?? []).includes(scope));
    const fetch = async () => (await entry.provider.getSessions(requested, { account: options.account })).filter(matches);
    const sessions = await fetch();
    if (!options.forceNewSession && !options.clearSessionPreference) {
      const granted = sessions.find((session) => entry.grants.has(this.grantKey(extension, session, requested)));
      if (granted) return granted;
    }
    if (options.silent) return undefined;
    let candidate = options.forceNewSession ? undefined : sessions[0];
    if (candidate && sessions.length > 1) {
      const chosen = await this.pick(sessions.map((session) => ({ label: session.account.label, session })), { title: `Choose account for ${extension}` });
      if (!chosen) return undefined;
      candidate = chosen.session;
    }
    const strong = options.createIfNone || options.forceNewSession;
    if (!candidate) {
      if (!strong) return undefined;
      const answer = await this.ask(extension, `${extension} requests sign-in with ${entry.info.label} (${requested.join(", ")}).`, ["Continue", "Cancel"]);
      if (answer !== "Continue") throw new Error("Sign-in cancelled");
      candidate = await entry.provider.createSession(requested, { account: options.account });
      if (!candidate || !matches(candidate)) throw new Error("The selected account or scopes do not match");
    }
    const permissions = candidate.scopes?.length ? candidate.scopes.join(", ") : "account access";
    const answer = await this.ask(extension,
      `Allow ${extension} to use ${entry.info.label} (${entry.owner}) as ${candidate.account.label}? Permissions: ${permissions}`, ["Allow", "Cancel"]);
    if (answer !== "Allow" || !current()) {
      if (strong) throw new Error("Account access cancelled");
      return undefined;
    }
    const key = this.grantKey(extension, candidate, requested);
    const fresh = (await entry.provider.getSessions(requested, { account: candidate.account })).find((session) => this.grantKey(extension, session, requested) === key);
    if (!fresh || !current()) throw new Error("Account changed during authorization");
    entry.grants.add(key);
    return fresh;
  }

  // The `authentication` namespace of one extension.
  namespace(extension) {
    return {
      registerAuthenticationProvider: (id, label, provider) => this.register(extension, id, label, provider),
      getAccounts: (id) => this.getAccounts(id),
      getSession: (id, scopes, options) => this.getSession(extension, id, scopes, options),
      onDidChangeSessions: this.accountChanges.event,
    };
  }
}
