// The stand-ins for the built-in Git extensions, in a host whose window side answers the
// `nativeGit` requests with repository snapshots the way the program's Git worker writes them.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { CommandHost, commandLog } from "../command_host.mjs";
import { GitFallback } from "../git_fallback.mjs";
import { Uri } from "../values.mjs";

const tick = () => new Promise((resolve) => setImmediate(resolve));

const snapshot = (root, extra = {}) => ({
  root,
  HEAD: { type: 0, name: "main", commit: "abc" },
  refs: [
    { type: 0, name: "main" }, { type: 0, name: "feature/a" }, { type: 1, name: "origin/feature/b" },
    { type: 2, name: "feature-tag" }, { type: 0, name: "other" },
  ],
  remotes: [{ name: "origin", fetchUrl: "https://example.invalid/r.git" }],
  submodules: [],
  files: [
    { path: "new.txt", previous: "old.txt", group: "indexChanges", status: "INDEX_RENAMED" },
    { path: "src/a.c", group: "workingTreeChanges", status: "MODIFIED" },
    { path: "both.c", group: "mergeChanges", status: "BOTH_MODIFIED" },
  ],
  ...extra,
});

// A host with a window side that records every `nativeGit` request and answers from `answer`.
function gitHost({ overrides = {}, answer = () => [snapshot("/repo")] } = {}) {
  const requests = [];
  const sent = [];
  let host;
  const window = { answer, hold: false, held: [] };
  const reply = (message, value) => host.receive({ type: "filesystem", message: { op: "result", id: message.id, ...value } });
  host = new CommandHost({
    send: (message) => {
      sent.push(message);
      if (message.type !== "filesystem" || message.message.op !== "request") return;
      requests.push(message.message.params);
      const respond = () => {
        try {
          reply(message.message, { value: window.answer(message.message.params) });
        } catch (error) {
          reply(message.message, { error: error.message });
        }
      };
      if (window.hold) window.held.push(respond);
      else setImmediate(respond);
    },
  });
  host.configuration = { overrides };
  return { host, requests, sent, window };
}

describe("the Git stand-ins", () => {
  test("switched off, neither extension nor its commands exist; a wrong version or disabled Git is refused", async () => {
    const off = gitHost({ overrides: { "ostrel.git.enabled": false } });
    assert.equal(off.host.api.extensions.getExtension("vscode.git"), undefined);
    assert.deepEqual(off.host.api.extensions.all.map((extension) => extension.id), []);
    off.host.publishCatalog();
    await tick();
    const catalog = off.sent.find((message) => message.event?.kind === "catalog").event.catalog;
    assert.ok(!catalog.commands.includes("git.refresh"));
    await assert.rejects(off.host.executeCommand("git.refresh", []), { message: "Unsupported command git.refresh" });

    const { host, sent } = gitHost({ overrides: { "git.enabled": false } });
    host.publishCatalog();
    await tick();
    const commands = sent.find((message) => message.event?.kind === "catalog").event.catalog.commands;
    assert.deepEqual(commands.filter((id) => id.startsWith("git")).sort(), [
      "git-base.api.getRemoteSources", "git.api.getRemoteSources", "git.api.getRepositories", "git.api.getRepositoryState",
      "git.refresh", "git.stage", "git.unstage",
    ]);
    const git = host.api.extensions.getExtension("VSCODE.GIT");
    assert.deepEqual(git.packageJSON, { publisher: "vscode", name: "git", version: "1.0.0", isBuiltin: true });
    assert.equal(git.extensionUri.toString(), "ostrel:/vscode.git");
    const exports = await git.activate();
    assert.equal(git.isActive, true);
    assert.equal(exports.enabled, false);
    assert.throws(() => exports.getAPI(1), { message: "vscode.git is disabled" });
    const base = await host.api.extensions.getExtension("vscode.git-base").activate();
    assert.throws(() => base.getAPI(2), { message: "Unsupported Git API version 2" });
    const seen = [];
    exports.onDidChangeEnablement((value) => seen.push(value));
    host.receive({ type: "user_configuration", overrides: { "git.enabled": true } });
    assert.deepEqual(seen, [true]);
    assert.equal(exports.getAPI(1).state, "initialized");
    assert.equal(await exports.getGitPath(), "git");
  });

  test("snapshots become repositories: renames, statuses, branches, and the deepest root for a path", async () => {
    const { host, requests, window } = gitHost({ answer: () => [snapshot("/repo"), snapshot("/repo/sub", { files: [] })] });
    const api = (await host.api.extensions.getExtension("vscode.git").activate()).getAPI(1);
    assert.deepEqual(requests[0], { kind: "nativeGit", folders: [] });
    assert.deepEqual(api.repositories.map((repository) => repository.rootUri.fsPath), ["/repo", "/repo/sub"]);
    const repository = api.getRepository(Uri.file("/repo/src/a.c"));
    assert.equal(repository.rootUri.fsPath, "/repo");
    assert.equal(api.getRepository(Uri.file("/repo/sub/x")).rootUri.fsPath, "/repo/sub");
    assert.equal(api.getRepository(Uri.file("/repository")), null);
    assert.equal(api.getRepository(Uri.parse("memfs:/repo/a")), null);

    const [renamed] = repository.state.indexChanges;
    assert.equal(renamed.renameUri.fsPath, "/repo/new.txt");
    assert.equal(renamed.uri.fsPath, "/repo/new.txt");
    assert.equal(renamed.originalUri.fsPath, "/repo/old.txt");
    assert.equal(renamed.status, 3);
    assert.equal(repository.state.workingTreeChanges[0].renameUri, undefined);
    assert.equal(repository.state.workingTreeChanges[0].originalUri.fsPath, "/repo/src/a.c");
    assert.equal(repository.state.mergeChanges[0].status, 18);

    const names = async (query) => (await repository.getBranches(query)).map((ref) => ref.name);
    assert.deepEqual(await names({ remote: true, pattern: ["feature", "origin/feature"] }), ["feature/a", "origin/feature/b"]);
    assert.deepEqual(await names({ pattern: "feature" }), ["feature/a"]);
    assert.deepEqual(await names({ count: 2 }), ["main", "feature/a"]);
    await assert.rejects(repository.getRefs({ contains: "abc" }), { message: "Unsupported Git ref query" });
    await assert.rejects(repository.getRefs({ sort: "committerdate" }), { message: "Unsupported Git ref query" });
    assert.equal((await repository.getBranch("main")).commit, "abc");
    await assert.rejects(repository.getBranch("feature-tag"), { message: "Unknown Git branch feature-tag" });
    await assert.rejects(repository.commit("message", { all: true }), { message: "Only staged commits are supported" });

    // A second snapshot tells the change and the checkout; a root missing from it is closed.
    const events = [];
    repository.state.onDidChange(() => events.push("change"));
    repository.onDidCheckout(() => events.push("checkout"));
    api.onDidCloseRepository((closed) => events.push(`close ${closed.rootUri.fsPath}`));
    window.answer = () => [snapshot("/repo", { HEAD: { type: 0, name: "other" } })];
    await repository.checkout("other");
    assert.deepEqual(requests.at(-1), { kind: "nativeGit", folders: [], root: "/repo", action: "checkout", branch: "other", current: "main" });
    assert.deepEqual(events, ["close /repo/sub", "change", "checkout"]);
    await api.refresh(); // the same snapshot again changes nothing
    assert.equal(events.length, 3);

    await repository.add(["src/a.c", Uri.file("/repo/b.c")]);
    assert.deepEqual(requests.at(-1).paths, ["/repo/src/a.c", "/repo/b.c"]);
    assert.equal((await api.openRepository(Uri.file("/elsewhere"))), null);
    assert.deepEqual(requests.at(-1).folders, ["/elsewhere"]);
    assert.equal(api.repositories.length, 1);
  });

  test("the host's own Git commands answer state, stage by repository, and refuse what no repository holds", async () => {
    const { host, requests } = gitHost();
    const run = (id, ...args) => host.executeCommand(id, args);
    assert.ok((await host.api.commands.getCommands(true)).includes("git.stage"));
    assert.deepEqual(await run("git.api.getRepositories"), ["file:///repo"]);
    const state = await run("git.api.getRepositoryState", "file:///repo/new.txt");
    assert.equal(state.HEAD.type, "Head");
    assert.deepEqual(state.refs.map((ref) => ref.type), ["Head", "Head", "RemoteHead", "Tag", "Head"]);
    assert.deepEqual(state.indexChanges, [{ uri: "file:///repo/new.txt", originalUri: "file:///repo/old.txt", renameUri: "file:///repo/new.txt", status: "INDEX_RENAMED" }]);
    assert.equal(await run("git.api.getRepositoryState", "file:///nowhere/x"), null);
    await run("git.stage", [Uri.file("/repo/a.c")], { resourceUri: Uri.file("/repo/b.c") });
    assert.deepEqual(requests.at(-1), { kind: "nativeGit", folders: [], root: "/repo", action: "stage", paths: ["/repo/a.c", "/repo/b.c"] });
    await assert.rejects(run("git.unstage"), { message: "Specify files to change" });
    await assert.rejects(run("git.unstage", Uri.file("/nowhere/x")), { message: "Select a file in an open Git repository" });
    await assert.rejects(run("git.stage", "not a uri"), { message: "Select a file in an open Git repository" });

    // An extension's own registration of the command wins over the stand-in.
    commandLog.run("acme.git", () => host.api.commands.registerCommand("git.refresh", () => "theirs"));
    assert.equal(await run("git.refresh"), "theirs");
  });

  test("answers from before a workspace change are dropped and queued operations of it fail", async () => {
    const { host, window } = gitHost();
    const api = (await host.api.extensions.getExtension("vscode.git").activate()).getAPI(1);
    assert.equal(api.repositories.length, 1);
    window.hold = true;
    window.answer = () => [snapshot("/stale")];
    const running = api.refresh();
    const queued = api.refresh();
    await tick();
    host.setWorkspace("/work", {}); // folders changed: a new generation
    window.answer = () => [snapshot("/work")];
    for (const respond of window.held.splice(0)) respond();
    await running;
    await assert.rejects(queued, { message: "Git workspace changed" });
    await tick();
    for (const respond of window.held.splice(0)) respond();
    await api.ready;
    assert.deepEqual(api.repositories.map((repository) => repository.rootUri.fsPath), ["/work"]);
  });

  test("a failed request rejects the operation and leaves the queue working", async () => {
    const { host, window } = gitHost();
    const api = (await host.api.extensions.getExtension("vscode.git").activate()).getAPI(1);
    window.answer = () => { throw new Error("Git changes require a trusted workspace"); };
    await assert.rejects(api.repositories[0].add(["a"]), { message: "Git changes require a trusted workspace" });
    window.answer = () => [];
    await api.refresh();
    assert.equal(api.repositories.length, 0);
  });

  test("picking a remote source: provider, its sources, then a branch", async () => {
    const picks = [];
    const choose = [1, 0];
    const fallback = new GitFallback({
      request: async () => [],
      setting: (key, value) => value,
      metadata: (id) => fallback.extension(id),
      pick: async (items, options) => { picks.push({ labels: items.map((item) => item.label), placeHolder: options?.placeHolder }); return items[choose.shift()]; },
      ask: async () => undefined,
    });
    const base = (await fallback.extension("vscode.git-base").activate()).getAPI(1);
    base.registerRemoteSourceProvider({
      name: "hub",
      getRemoteSources: async () => [{ name: "one", url: "https://h/one" }, { name: "two", url: "https://h/two" }],
      getBranches: async (url) => (url.endsWith("two") ? ["main", "dev"] : []),
      getRemoteSourceActions: async () => [{ label: "open" }],
    });
    base.registerRemoteSourceProvider({ name: "bare" });
    assert.deepEqual(await base.pickRemoteSource({ providerName: "hub", branch: true }), { url: "https://h/two", branch: "main" });
    assert.deepEqual(picks, [{ labels: ["one", "two"], placeHolder: undefined }, { labels: ["main", "dev"], placeHolder: "Select a branch" }]);
    assert.deepEqual(await base.getRemoteSourceActions("https://h/one"), [{ label: "open" }]);
    choose.push(2); // the URL row, then no URL typed
    assert.equal(await base.pickRemoteSource({}), undefined);
    assert.deepEqual(picks.at(-1).labels, ["hub", "bare", "Enter repository URL…"]);
  });
});
