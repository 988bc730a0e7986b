// Stand-ins for the built-in "vscode.git" and "vscode.git-base" extensions, which many extensions
// depend on. Their exports serve what the program's own Git support can answer: every query and
// operation goes to the window as a `nativeGit` file-system request and comes back as the list
// of repository snapshots after it. An installed package with either id always wins.
const { isAbsolute, join, relative, sep } = process.getBuiltinModule("node:path");
import { Disposable, EventEmitter, Uri } from "./values.mjs";

export const GIT_ID = "vscode.git";
export const GIT_BASE_ID = "vscode.git-base";

export const statusNames = Object.freeze([
  "INDEX_MODIFIED", "INDEX_ADDED", "INDEX_DELETED", "INDEX_RENAMED", "INDEX_COPIED", "MODIFIED", "DELETED",
  "UNTRACKED", "IGNORED", "INTENT_TO_ADD", "INTENT_TO_RENAME", "TYPE_CHANGED", "ADDED_BY_US", "ADDED_BY_THEM",
  "DELETED_BY_US", "DELETED_BY_THEM", "BOTH_ADDED", "BOTH_DELETED", "BOTH_MODIFIED",
]);
const refTypeNames = ["Head", "RemoteHead", "Tag"];
const changeGroups = ["indexChanges", "mergeChanges", "workingTreeChanges"];
const REFRESH_INTERVAL_MS = 2500;

// The commands the host answers itself, with the id of the extension that would own them.
export const fallbackCommands = Object.freeze({
  "git.api.getRepositories": GIT_ID,
  "git.api.getRepositoryState": GIT_ID,
  "git.api.getRemoteSources": GIT_ID,
  "git-base.api.getRemoteSources": GIT_BASE_ID,
  "git.refresh": GIT_ID,
  "git.stage": GIT_ID,
  "git.unstage": GIT_ID,
});

const inside = (root, path) => {
  const rel = relative(root, path);
  return rel === "" || (rel !== ".." && !rel.startsWith(`..${sep}`) && !isAbsolute(rel));
};

// The repository whose root holds the path, the deepest root winning.
const containing = (repositories, path) => {
  let best = null;
  for (const repository of repositories)
    if (inside(repository.root, path) && (!best || repository.root.length > best.root.length)) best = repository;
  return best;
};

function filterRefs(refs, query = {}) {
  if (query.contains !== undefined || (query.sort !== undefined && query.sort !== "alphabetically"))
    throw new Error("Unsupported Git ref query");
  const patterns = query.pattern === undefined ? [""] : [query.pattern].flat().map(String);
  const kept = refs.filter((ref) => patterns.some((pattern) => String(ref?.name ?? "").startsWith(pattern)));
  return typeof query.count === "number" ? kept.slice(0, Math.max(0, query.count)) : kept;
}

class FallbackRepository {
  constructor(service, root) {
    this.service = service;
    this.root = root;
    this.rootUri = Uri.file(root);
    this.kind = "repository";
    this.isUsingVirtualFileSystem = false;
    this.snapshotText = undefined;
    this.committed = new EventEmitter();
    this.checkedOut = new EventEmitter();
    this.changed = new EventEmitter();
    this.onDidCommit = this.committed.event;
    this.onDidCheckout = this.checkedOut.event;
    this.state = {
      onDidChange: this.changed.event,
      worktrees: [],
      untrackedChanges: [],
      HEAD: undefined,
      refs: [],
      remotes: [],
      submodules: [],
      indexChanges: [],
      mergeChanges: [],
      workingTreeChanges: [],
    };
  }

  // Applies one snapshot; answers whether it was the first.
  update(snapshot) {
    const text = JSON.stringify(snapshot);
    if (text === this.snapshotText) return false;
    const first = this.snapshotText === undefined;
    this.snapshotText = text;
    const state = this.state;
    const previousHead = state.HEAD?.name;
    state.HEAD = snapshot.HEAD;
    state.refs = Array.isArray(snapshot.refs) ? snapshot.refs : [];
    state.remotes = Array.isArray(snapshot.remotes) ? snapshot.remotes : [];
    state.submodules = Array.isArray(snapshot.submodules) ? snapshot.submodules : [];
    for (const group of changeGroups) state[group] = [];
    for (const file of Array.isArray(snapshot.files) ? snapshot.files : []) {
      if (!changeGroups.includes(file?.group) || typeof file.path !== "string") continue;
      const uri = Uri.file(join(this.root, file.path));
      const renamed = typeof file.previous === "string";
      state[file.group].push({
        uri,
        originalUri: renamed ? Uri.file(join(this.root, file.previous)) : uri,
        renameUri: renamed ? uri : undefined,
        status: statusNames.indexOf(file.status),
      });
    }
    if (!first) {
      this.changed.fire();
      if (state.HEAD?.name !== previousHead) this.checkedOut.fire();
    }
    return first;
  }

  absolute(paths) {
    return [paths].flat().map((item) => {
      const path = item instanceof Uri ? item.fsPath : String(item);
      return isAbsolute(path) ? path : join(this.root, path);
    });
  }

  checkout(branch) {
    return this.service.refresh({ root: this.root, action: "checkout", branch, current: this.state.HEAD?.name });
  }

  status() { return this.service.refresh(); }

  add(paths) { return this.service.refresh({ root: this.root, action: "stage", paths: this.absolute(paths) }); }

  revert(paths) { return this.service.refresh({ root: this.root, action: "unstage", paths: this.absolute(paths) }); }

  async commit(message, options = {}) {
    if (Object.values(options ?? {}).some(Boolean)) throw new Error("Only staged commits are supported");
    await this.service.refresh({ root: this.root, action: "commit", message });
    this.committed.fire();
  }

  async getRefs(query) { return filterRefs(this.state.refs, query); }

  async getBranches(query = {}) {
    const types = query.remote === true ? [0, 1] : [0];
    return filterRefs(this.state.refs.filter((ref) => types.includes(ref?.type)), query);
  }

  async getBranch(name) {
    if (this.state.HEAD?.name === name) return this.state.HEAD;
    const ref = this.state.refs.find((item) => item?.type !== 2 && item?.name === name);
    if (!ref) throw new Error(`Unknown Git branch ${name}`);
    return ref;
  }
}

class GitService {
  constructor({ request, warn, baseApi, setInterval: every = setInterval, clearInterval: stop = clearInterval }) {
    this.request = request;
    this.warn = warn;
    this.baseApi = baseApi;
    this.repositoriesByRoot = new Map();
    this.opened = new Set();
    this.queue = Promise.resolve();
    this.generation = 0;
    this.busy = 0;
    this.opens = new EventEmitter();
    this.closes = new EventEmitter();
    this.stop = stop;
    this.api = this.buildApi();
    this.timer = every(() => {
      if (this.busy === 0) this.refresh().catch((error) => this.warn(`Git refresh failed: ${error?.message ?? error}`));
    }, REFRESH_INTERVAL_MS);
    this.timer?.unref?.();
  }

  dispose() { this.stop(this.timer); }

  get repositories() { return [...this.repositoriesByRoot.values()]; }

  refresh(operation = {}) {
    const generation = this.generation;
    this.busy += 1;
    const step = this.queue.then(async () => {
      if (generation !== this.generation) throw new Error("Git workspace changed");
      const answer = await this.request({ kind: "nativeGit", folders: [...this.opened], ...operation });
      if (generation !== this.generation) return;
      this.apply(Array.isArray(answer) ? answer : []);
    }).finally(() => { this.busy -= 1; });
    this.queue = step.catch(() => {});
    return step;
  }

  apply(snapshots) {
    const roots = new Set(snapshots.map((snapshot) => snapshot?.root).filter((root) => typeof root === "string"));
    for (const [root, repository] of this.repositoriesByRoot) {
      if (roots.has(root)) continue;
      this.repositoriesByRoot.delete(root);
      this.closes.fire(repository);
    }
    for (const snapshot of snapshots) {
      if (typeof snapshot?.root !== "string") continue;
      let repository = this.repositoriesByRoot.get(snapshot.root);
      const created = !repository;
      if (created) {
        repository = new FallbackRepository(this, snapshot.root);
        this.repositoriesByRoot.set(snapshot.root, repository);
      }
      repository.update(snapshot);
      if (created) this.opens.fire(repository);
    }
  }

  // The workspace folders changed: answers on their way belong to the old workspace.
  foldersChanged(firstFolder) {
    this.generation += 1;
    this.opened.clear();
    const path = firstFolder?.uri?.scheme === "file" ? firstFolder.uri.fsPath : undefined;
    for (const [root, repository] of this.repositoriesByRoot) {
      if (path !== undefined && inside(root, path)) continue;
      this.repositoriesByRoot.delete(root);
      this.closes.fire(repository);
    }
    return this.refresh().catch((error) => this.warn(`Git refresh failed: ${error?.message ?? error}`));
  }

  getRepository(uri) {
    if (!(uri instanceof Uri) || uri.scheme !== "file") return null;
    return containing(this.repositories, uri.fsPath);
  }

  async openRepository(uri) {
    if (!(uri instanceof Uri) || uri.scheme !== "file") return null;
    this.opened.add(uri.fsPath);
    await this.refresh();
    return this.getRepository(uri);
  }

  buildApi() {
    const service = this;
    return {
      refresh: () => service.refresh(),
      get ready() { return service.queue; },
      state: "initialized",
      onDidChangeState: new EventEmitter().event,
      git: { path: "git" },
      onDidOpenRepository: service.opens.event,
      onDidCloseRepository: service.closes.event,
      get repositories() { return service.repositories; },
      getRepository: (uri) => service.getRepository(uri),
      openRepository: (uri) => service.openRepository(uri),
      getRepositoryRoot: async (uri) => (await service.openRepository(uri))?.rootUri ?? null,
      registerRemoteSourceProvider: (provider) => service.baseApi.registerRemoteSourceProvider(provider),
    };
  }
}

class GitBaseService {
  constructor({ pick, ask }) {
    this.providers = new Set();
    this.pick = pick;
    this.ask = ask;
  }

  registerRemoteSourceProvider(provider) {
    this.providers.add(provider);
    return new Disposable(() => this.providers.delete(provider));
  }

  async getRemoteSourceActions(url) {
    const actions = [];
    for (const provider of this.providers) {
      if (typeof provider?.getRemoteSourceActions !== "function") continue;
      actions.push(...((await provider.getRemoteSourceActions(url)) ?? []));
    }
    return actions;
  }

  async pickRemoteSource(options = {}) {
    const providers = [...this.providers];
    let provider;
    let url;
    if (options.providerName !== undefined) {
      provider = providers.find((item) => item?.name === options.providerName);
    } else {
      const label = (item) => (typeof options.providerLabel === "function" ? options.providerLabel(item) : item.label ?? item.name);
      const items = providers.map((item) => ({ label: String(label(item)), provider: item }));
      const urlItem = { label: typeof options.urlLabel === "string" ? options.urlLabel : "Enter repository URL…", enterUrl: true };
      items.push(urlItem);
      if (options.showRecentSources === true) {
        for (const item of providers) {
          for (const source of (await item.getRecentRemoteSources?.()) ?? [])
            items.push({ label: String(source?.name ?? ""), url: source?.url });
        }
      }
      const chosen = await this.pick(items, { title: options.title, placeHolder: options.placeholder });
      if (!chosen) return undefined;
      if (chosen.enterUrl) {
        url = await this.ask({ title: options.title, prompt: urlItem.label });
        if (!url) return undefined;
      } else if (chosen.provider) {
        provider = chosen.provider;
      } else {
        url = chosen.url;
      }
    }
    if (provider && url === undefined) {
      let query;
      if (provider.supportsQuery) {
        query = await this.ask({ title: options.title, placeHolder: provider.placeholder ?? options.placeholder });
        if (query === undefined) return undefined;
      }
      const sources = (await provider.getRemoteSources?.(query)) ?? [];
      const chosen = await this.pick(sources.map((source) => ({ label: String(source?.name ?? ""), source })), {
        title: options.title, placeHolder: options.placeholder,
      });
      if (!chosen) return undefined;
      url = chosen.source.url;
    }
    if (Array.isArray(url)) {
      if (url.length > 1) {
        const chosen = await this.pick(url.map((item) => ({ label: String(item) })), { title: options.title });
        if (!chosen) return undefined;
        url = chosen.label;
      } else {
        url = url[0];
      }
    }
    if (!url || !options.branch) return url;
    const branches = (await provider?.getBranches?.(url)) ?? [];
    if (branches.length === 0) return { url };
    const chosen = await this.pick(branches.map((branch) => ({ label: String(branch) })), { placeHolder: "Select a branch" });
    return chosen ? { url, branch: chosen.label } : undefined;
  }

  api() {
    return {
      registerRemoteSourceProvider: (provider) => this.registerRemoteSourceProvider(provider),
      getRemoteSourceActions: (url) => this.getRemoteSourceActions(url),
      pickRemoteSource: (options) => this.pickRemoteSource(options),
    };
  }
}

// One host's pair of stand-ins. `request` sends a `nativeGit` request and resolves with the
// window's answer; `setting` reads the host's configuration; `metadata` finds an extension the
// way `vscode.extensions.getExtension` does (an installed package before the stand-in).
export class GitFallback {
  constructor({ request, setting, metadata, pick, ask, warn = () => {}, timers = {} }) {
    this.request = request;
    this.setting = setting;
    this.metadata = metadata;
    this.pick = pick;
    this.ask = ask;
    this.warn = warn;
    this.timers = timers;
    this.objects = new Map();
    this.enabledNow = new Map();
    this.enablement = new Map();
  }

  available() { return this.setting("ostrel.git.enabled", true) !== false; }

  enabled(id) { return id === GIT_BASE_ID || this.setting("git.enabled", true) !== false; }

  // The stand-in for an id, or nothing while the program's Git support is off for hosts.
  extension(id) {
    const key = String(id ?? "").toLowerCase();
    if ((key !== GIT_ID && key !== GIT_BASE_ID) || !this.available()) return undefined;
    let object = this.objects.get(key);
    if (!object) {
      object = this.makeExtension(key);
      this.objects.set(key, object);
      this.enabledNow.set(key, this.enabled(key));
    }
    return object;
  }

  makeExtension(id) {
    const fallback = this;
    const emitter = new EventEmitter();
    this.enablement.set(id, emitter);
    let activation;
    const object = {
      id,
      extensionKind: 2,
      extensionPath: "",
      extensionUri: Uri.parse(`ostrel:/${id}`),
      packageJSON: { publisher: "vscode", name: id === GIT_ID ? "git" : "git-base", version: "1.0.0", isBuiltin: true },
      isActive: false,
      exports: undefined,
      activate() {
        activation ??= fallback.build(id, emitter).then((exports) => {
          object.exports = exports;
          object.isActive = true;
          return exports;
        }, (error) => {
          activation = undefined;
          throw error;
        });
        return activation;
      },
    };
    return object;
  }

  async build(id, emitter) {
    const fallback = this;
    const gate = (service) => (version) => {
      if (!fallback.enabled(id)) throw new Error(`${id} is disabled`);
      if (version !== 1) throw new Error(`Unsupported Git API version ${version}`);
      return service;
    };
    if (id === GIT_BASE_ID) {
      const base = new GitBaseService({ pick: this.pick, ask: this.ask });
      return {
        get enabled() { return fallback.enabled(id); },
        onDidChangeEnablement: emitter.event,
        getAPI: gate(base.api()),
      };
    }
    const baseExtension = this.metadata(GIT_BASE_ID);
    const baseExports = await baseExtension?.activate();
    const baseApi = baseExports?.getAPI?.(1);
    const service = new GitService({ request: this.request, warn: this.warn, baseApi, ...this.timers });
    this.service = service;
    await service.refresh();
    return {
      get enabled() { return fallback.enabled(id); },
      onDidChangeEnablement: emitter.event,
      getAPI: gate(service.api),
      getGitPath: async () => "git",
      getRepositories: async () => service.repositories,
    };
  }

  // Tested on every configuration change of the host.
  configurationChanged() {
    for (const [id, before] of this.enabledNow) {
      const now = this.enabled(id);
      if (now === before) continue;
      this.enabledNow.set(id, now);
      this.enablement.get(id)?.fire(now);
    }
  }

  foldersChanged(firstFolder) { return this.service?.foldersChanged(firstFolder); }

  dispose() { this.service?.dispose(); }

  // Whether the host answers a command itself: only while nobody else can.
  offers(command, { installed, registered, remote }) {
    const owner = fallbackCommands[command];
    return owner !== undefined && this.available() && !installed(owner) && !registered(command) && !remote(command);
  }

  async gitApi() {
    const exports = await this.metadata(GIT_ID)?.activate();
    const api = exports?.getAPI?.(1);
    if (!api) throw new Error(`${GIT_ID} is disabled`);
    await api.ready;
    return api;
  }

  async runCommand(command, args) {
    if (command === "git.api.getRemoteSources") return { forward: "git-base.api.getRemoteSources" };
    if (command === "git-base.api.getRemoteSources") {
      const exports = await this.metadata(GIT_BASE_ID)?.activate();
      return { value: await exports.getAPI(1).pickRemoteSource(args[0]) };
    }
    const api = await this.gitApi();
    switch (command) {
      case "git.refresh": await api.refresh(); return { value: undefined };
      case "git.api.getRepositories": return { value: api.repositories.map((repository) => repository.rootUri.toString()) };
      case "git.api.getRepositoryState": {
        const uri = typeof args[0] === "string" ? Uri.parse(args[0]) : args[0];
        const repository = uri instanceof Uri ? api.getRepository(uri) : null;
        if (!repository) return { value: null };
        const state = repository.state;
        const change = (item) => ({
          uri: item.uri.toString(), originalUri: item.originalUri.toString(),
          renameUri: item.renameUri?.toString(), status: statusNames[item.status],
        });
        const ref = (item) => ({ ...item, type: refTypeNames[item?.type] ?? item?.type });
        return {
          value: {
            HEAD: state.HEAD === undefined ? undefined : ref(state.HEAD),
            refs: state.refs.map(ref),
            remotes: state.remotes,
            submodules: state.submodules,
            mergeChanges: state.mergeChanges.map(change),
            indexChanges: state.indexChanges.map(change),
            workingTreeChanges: state.workingTreeChanges.map(change),
          },
        };
      }
      case "git.stage":
      case "git.unstage": {
        const targets = args.flat(Infinity).map((item) => (item instanceof Uri ? item : item?.resourceUri));
        if (targets.length === 0) throw new Error("Specify files to change");
        const groups = new Map();
        for (const uri of targets) {
          const repository = uri instanceof Uri ? api.getRepository(uri) : null;
          if (!repository) throw new Error("Select a file in an open Git repository");
          if (!groups.has(repository)) groups.set(repository, []);
          groups.get(repository).push(uri.fsPath);
        }
        for (const [repository, paths] of groups) {
          if (command === "git.stage") await repository.add(paths);
          else await repository.revert(paths);
        }
        return { value: undefined };
      }
      default:
        throw new Error(`Unsupported command ${command}`);
    }
  }
}
