// The language host's Git stand-ins against a window side that answers "nativeGit" requests
// over "ostrel/filesystem" as the program does.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { HostClient, fileUri } from "./host_client.mjs";

const snapshot = (root, files) => ({ root, HEAD: { type: 0, name: "main" }, refs: [{ type: 0, name: "main" }], remotes: [],
  submodules: [], files });

test("a language extension stages and commits through vscode.git, each change a request the window answers", async () => {
  const folder = mkdtempSync(join(tmpdir(), "language-git-"));
  const host = new HostClient();
  try {
    await host.initialize("language-git", folder);
    const uri = fileUri(join(folder, "a.txt"));
    const answered = new Set();
    // The window's side: every request once, in order, with what the "repository" holds then.
    const answer = async (check, reply) => {
      const request = await host.waitFor((m) => m.method === "ostrel/filesystem" && m.params.op === "request"
        && !answered.has(m.params.id), "a nativeGit request");
      answered.add(request.params.id);
      check(request.params.params);
      host.notify("ostrel/filesystem", { op: "result", id: request.params.id, ...reply });
    };
    host.open(uri, "text\n");
    await answer((params) => assert.deepEqual(params, { kind: "nativeGit", folders: [] }),
      { value: [snapshot(folder, [{ path: "a.txt", group: "workingTreeChanges", status: "UNTRACKED" }])] });
    await host.waitFor((m) => m.method === "ostrel/documentReady", "documentReady");

    const run = async (command, args, window) => {
      const reply = host.request("ostrel/executeCommand", { textDocument: { uri }, command, arguments: args });
      if (window) await answer(...window);
      const settled = await reply;
      assert.equal(settled.error, undefined, JSON.stringify(settled.error));
      return JSON.parse(settled.result.message);
    };
    const path = join(folder, "a.txt");
    assert.deepEqual(await run("languageGit.stage", [path], [
      (params) => assert.deepEqual(params, { kind: "nativeGit", folders: [], root: folder, action: "stage", paths: [path] }),
      { value: [snapshot(folder, [{ path: "a.txt", group: "indexChanges", status: "INDEX_ADDED" }])] },
    ]), { index: [path] });
    assert.deepEqual(await run("languageGit.commit", ["From a language host"], [
      (params) => assert.deepEqual([params.action, params.message], ["commit", "From a language host"]),
      { error: "Git changes require a trusted workspace" },
    ]), { error: "Git changes require a trusted workspace" });
    // The stand-in's own command, and the state it keeps between requests.
    assert.deepEqual(await run("languageGit.roots", []), { roots: [fileUri(folder)], head: "main" });
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
