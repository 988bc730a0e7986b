// Small services of the command host: the extensions' URI handlers and the delivery of
// "ostrel:" callback URIs to them, hover providers registered here, and edit-session
// identity providers with their listeners.
import { documentScore } from "./selector.mjs";
import { CancellationError, CancellationTokenSource, Disposable, Uri } from "./values.mjs";

export const EditSessionIdentityMatch = Object.freeze({ None: 0, Partial: 50, Complete: 100, 0: "None", 50: "Partial", 100: "Complete" });

export class UriHandlers {
  // `owner()`: the calling extension; `run(owner, fn)`: fn in that extension's log context;
  // `activate(id)`: a promise of the extension's activation, none when it is not loaded here;
  // `openDocument(uri)`: the managed opening of a document; `folders()`: the workspace folders.
  constructor({ owner, run, activate, openDocument, folders, warn }) {
    Object.assign(this, { owner, run, activate, openDocument, folders, warn });
    this.handlers = new Map();
    this.hovers = new Set();
    this.identities = new Map();
    this.identityListeners = new Set();
  }

  registerUriHandler(handler) {
    const owner = this.owner();
    if (this.handlers.has(owner)) throw new Error(`URI handler already registered for ${owner}`);
    const entry = { owner, handler };
    this.handlers.set(owner, entry);
    return new Disposable(() => { if (this.handlers.get(owner) === entry) this.handlers.delete(owner); });
  }

  // Removes what a failed activation registered.
  forget(owner) {
    if (this.handlers.get(owner)?.owner === owner) this.handlers.delete(owner);
    for (const entry of [...this.hovers]) if (entry.owner === owner) this.hovers.delete(entry);
  }

  async deliverCallback(extension, text, cold) {
    try {
      const uri = Uri.parse(text);
      if (uri.scheme !== "ostrel" || uri.authority.toLowerCase() !== extension) return false;
      if (cold && !this.handlers.has(extension)) {
        const activation = this.activate(extension);
        if (!activation) return false;
        await activation;
      }
      const entry = this.handlers.get(extension);
      if (!entry) return false;
      await this.run(entry.owner, () => entry.handler.handleUri(uri));
      return true;
    } catch (error) {
      this.warn(`Extension URI delivery failed: ${error?.message ?? error}`);
      return false;
    }
  }

  registerCommandHover(selector, provider) {
    const entry = { selector, provider, owner: this.owner() };
    this.hovers.add(entry);
    return new Disposable(() => this.hovers.delete(entry));
  }

  async commandHoverResults(uri, position) {
    const document = await this.openDocument(uri);
    const source = new CancellationTokenSource();
    try {
      const out = [];
      for (const entry of [...this.hovers]) {
        if (documentScore(entry.selector, document) <= 0) continue;
        const hover = await this.run(entry.owner, () => entry.provider.provideHover(document, position, source.token));
        if (hover) out.push(hover);
      }
      return out;
    } finally {
      source.dispose();
    }
  }

  registerIdentity(scheme, provider) {
    const key = String(scheme).toLowerCase();
    if (this.identities.has(key)) throw new Error(`Identity provider already registered for ${key}`);
    const registration = { provider };
    this.identities.set(key, registration);
    return new Disposable(() => { if (this.identities.get(key) === registration) this.identities.delete(key); });
  }

  beforeIdentity(listener, receiver, subscriptions) {
    const wrapped = (event) => listener.call(receiver, event);
    this.identityListeners.add(wrapped);
    const disposable = new Disposable(() => this.identityListeners.delete(wrapped));
    if (Array.isArray(subscriptions)) subscriptions.push(disposable);
    return disposable;
  }

  async requestIdentity(resource, previous, token = new CancellationTokenSource().token) {
    const folders = this.folders() ?? [];
    const target = resource ? (resource.uri ?? resource) : folders[0]?.uri;
    const folder = resource
      ? folders.find((candidate) => target?.fsPath === candidate.uri.fsPath || target?.fsPath?.startsWith(`${candidate.uri.fsPath}/`))
      : folders[0];
    if (!folder) return undefined;
    const key = folder.uri.scheme.toLowerCase();
    const registration = this.identities.get(key);
    if (!registration) return undefined;
    const check = () => {
      if (token.isCancellationRequested || this.identities.get(key) !== registration) throw new CancellationError();
    };
    check();
    let subscription;
    const cancelled = new Promise((_, reject) => { subscription = token.onCancellationRequested(() => reject(new CancellationError())); });
    const work = (async () => {
      for (const listener of [...this.identityListeners]) {
        check();
        const waited = [];
        let delivering = true;
        listener({
          workspaceFolder: folder,
          token,
          waitUntil: (value) => {
            if (!delivering) throw new Error("Call waitUntil during event delivery");
            waited.push(Promise.resolve(value));
          },
        });
        delivering = false;
        await Promise.all(waited);
      }
      check();
      const identity = await registration.provider.provideEditSessionIdentity(folder, token);
      check();
      if (identity === null || identity === undefined || previous === undefined) return identity ?? undefined;
      if (previous === identity) return EditSessionIdentityMatch.Complete;
      const match = await registration.provider.provideEditSessionIdentityMatch?.(previous, identity, token);
      check();
      return match ?? EditSessionIdentityMatch.None;
    })();
    work.catch(() => {}); // a cancelled request no longer waits for it
    try {
      return await Promise.race([work, cancelled]);
    } finally {
      subscription?.dispose();
    }
  }
}
