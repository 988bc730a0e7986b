// Workspace folders in the command host: the project root alone, then the list an extension
// asked for once the window confirms it, with real folders in a temporary directory.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, mkdirSync, realpathSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { CommandHost } from "../command_host.mjs";
import { Uri } from "../values.mjs";

const tick = () => new Promise((resolve) => setImmediate(resolve));

function folderHost({ trusted = false } = {}) {
  const base = realpathSync(mkdtempSync(join(tmpdir(), "ostrel-folders-")));
  for (const name of ["root", "root/sub", "extra", "granted", "granted/inner"]) mkdirSync(join(base, name));
  symlinkSync(join(base, "extra"), join(base, "link"));
  const requests = [];
  const host = new CommandHost({
    send: (message) => {
      if (message.type === "window" && message.event.kind === "document") requests.push(message.event);
    },
  });
  host.configuration = { isTrusted: trusted };
  const changes = [];
  host.api.workspace.onDidChangeWorkspaceFolders((change) => changes.push({
    added: change.added.map((folder) => folder.name), removed: change.removed.map((folder) => folder.name),
  }));
  host.setWorkspace(join(base, "root"), {});
  const answer = (request, value) => host.receive({ type: "window", event: { kind: "documentResponse", id: request.id, value } });
  return { base, host, requests, changes, answer, workspace: host.api.workspace, cleanup: () => rmSync(base, { recursive: true, force: true }) };
}

test("one folder at first; a change goes to the window and applies once it answers", async () => {
  const { base, host, requests, changes, answer, workspace, cleanup } = folderHost();
  try {
    assert.deepEqual(changes, [{ added: ["root"], removed: [] }]);
    assert.equal(workspace.name, "root");
    assert.equal(workspace.rootPath, join(base, "root"));
    assert.equal(workspace.asRelativePath(join(base, "root/sub/a.txt")), "sub/a.txt");
    assert.equal(workspace.asRelativePath(join(base, "root/sub/a.txt"), true), "root/sub/a.txt");
    assert.equal(workspace.asRelativePath("/elsewhere/a.txt"), "/elsewhere/a.txt");

    // Refused without a word to the window: nothing changes, bad counts, a missing folder, a repeat.
    const refused = [
      [0, 0],
      [-1, 0, { uri: Uri.file(join(base, "extra")) }],
      [0, 2],
      [1, 0, { uri: Uri.file(join(base, "missing")) }],
      [1, 0, { uri: Uri.file(join(base, "link")) }, { uri: Uri.file(join(base, "extra")) }],
      [1, 0, { uri: Uri.parse("memfs:/x") }],
    ];
    for (const args of refused) assert.equal(workspace.updateWorkspaceFolders(...args), false, JSON.stringify(args));
    assert.equal(requests.length, 0);

    assert.equal(workspace.updateWorkspaceFolders(1, 0, { uri: Uri.file(join(base, "link")), name: "Extra" }), true);
    assert.equal(workspace.updateWorkspaceFolders(0, 1), false); // one change at a time
    await tick();
    assert.deepEqual(requests[0], {
      kind: "document", action: "folders", root: join(base, "root"), id: requests[0].id,
      folders: [{ path: join(base, "root"), name: "root" }, { path: join(base, "extra"), name: "Extra" }],
    });
    answer(requests[0], { kind: "folders", root: join(base, "root"), folders: requests[0].folders, grants: [] });
    await tick();
    assert.deepEqual(changes.at(-1), { added: ["Extra"], removed: [] });
    assert.equal(workspace.name, "Untitled (Workspace)");
    assert.equal(workspace.getWorkspaceFolder(Uri.file(join(base, "extra/f"))).name, "Extra");
    assert.equal(workspace.getWorkspaceFolder(Uri.file(join(base, "root/sub/f"))).index, 0);
    assert.equal(workspace.asRelativePath(join(base, "extra/f")), "Extra/f");

    // The next change names the list it replaces; a folders event of another root is ignored.
    assert.equal(workspace.updateWorkspaceFolders(1, 1), true);
    await tick();
    assert.deepEqual(requests[1].previous, [{ path: join(base, "root"), name: "root" }, { path: join(base, "extra"), name: "Extra" }]);
    host.receive({ type: "window", event: { kind: "folders", root: "/other", folders: [], grants: [] } });
    assert.equal(workspace.workspaceFolders.length, 2);
    answer(requests[1], { kind: "folders", root: join(base, "root"), folders: null, grants: [] });
    await tick();
    assert.deepEqual(workspace.workspaceFolders.map((folder) => folder.name), ["root"]);
    assert.deepEqual(changes.at(-1), { added: [], removed: ["Extra"] });
  } finally {
    cleanup();
  }
});

test("in a trusted workspace only granted folders may join; a new root forgets the old list", async () => {
  const { base, host, requests, changes, workspace, cleanup } = folderHost({ trusted: true });
  try {
    assert.equal(workspace.updateWorkspaceFolders(1, 0, { uri: Uri.file(join(base, "granted/inner")) }), false);
    host.receive({ type: "window", event: { kind: "folders", root: join(base, "root"), folders: [{ path: join(base, "root") }], grants: [join(base, "granted")] } });
    assert.equal(workspace.updateWorkspaceFolders(1, 0, { uri: Uri.file(join(base, "granted/inner")) }), true);
    await tick();
    assert.deepEqual(requests[0].folders.map((folder) => folder.name), ["root", "inner"]);
    host.setWorkspace(join(base, "extra"), {});
    assert.deepEqual(workspace.workspaceFolders.map((folder) => folder.name), ["extra"]);
    assert.deepEqual(changes.at(-1), { added: ["extra"], removed: ["root"] });
    // The answer for the old root arrives late and changes nothing.
    host.receive({ type: "window", event: { kind: "documentResponse", id: requests[0].id, value: { kind: "folders", root: join(base, "root"), folders: [], grants: [] } } });
    await tick();
    assert.deepEqual(workspace.workspaceFolders.map((folder) => folder.name), ["extra"]);
    // Trust granted for another root is not this host's.
    host.configuration = { isTrusted: false };
    host.receive({ type: "window", event: { kind: "grantTrust", root: join(base, "root") } });
    assert.equal(workspace.isTrusted, false);
  } finally {
    cleanup();
  }
});
