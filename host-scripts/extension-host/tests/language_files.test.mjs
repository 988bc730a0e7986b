// The language host's file systems: local files in the host itself, the window asked for the
// rest over "ostrel/filesystem" (the test answers as the window does), file search, watchers
// and the command list.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { HostClient, fileUri } from "./host_client.mjs";

async function started(folder, options) {
  const host = new HostClient();
  return { host, run: await host.startOnDocument("language-files", folder, options) };
}

test("workspace.fs and findFiles in a language host work on local files in the host itself", async () => {
  const folder = mkdtempSync(join(tmpdir(), "language-files-"));
  writeFileSync(join(folder, "open.txt"), "open\n");
  const { host, run } = await started(folder);
  try {
    const seen = await run("languageFiles.local");
    assert.deepEqual(seen, {
      read: "alpha",
      type: 2,
      listed: [["er", 2]],
      // A folder with files in it stays without `recursive`; an empty one goes.
      fullFolder: [false, "ENOTEMPTY"],
      emptyGone: [true, "FileNotFound"],
      found: ["deep/er/a.txt", "open.txt"],
      limited: 1,
      writable: [true, null],
      trash: [true, "Unavailable"],
    });
    assert.equal(readFileSync(join(folder, "deep", "er", "a.txt"), "utf8"), "alpha");
    // Nothing of this went to the window.
    assert.equal(host.messages.filter((m) => m.method === "ostrel/filesystem" && m.params.op === "request").length, 0);
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("what the host cannot serve goes to the window, and its answers and errors come back as file-system values", async () => {
  const folder = mkdtempSync(join(tmpdir(), "language-files-"));
  writeFileSync(join(folder, "open.txt"), "open\n");
  const { host, run } = await started(folder);
  const asked = [];
  // The window's side: renames local files, serves "mem:" and knows nothing of "mem:/gone".
  const serve = async () => {
    for (;;) {
      const request = await host.waitFor((m) => m.method === "ostrel/filesystem" && m.params.op === "request"
        && !asked.includes(m.params), "a file-system request").catch(() => undefined);
      if (!request) return;
      asked.push(request.params);
      const { id, params } = request.params;
      if (params.method === "rename") {
        renameSync(fileURLToPath(params.uri), fileURLToPath(params.target));
        host.notify("ostrel/filesystem", { op: "result", id, value: null });
      } else if (params.uri === "mem:/note.txt") {
        host.notify("ostrel/filesystem", { op: "result", id, value: Buffer.from("from the window").toString("base64") });
      } else {
        host.notify("ostrel/filesystem", { op: "result", id, error: params.uri, code: "FileNotFound" });
      }
    }
  };
  try {
    await run("languageFiles.local");
    const window = serve();
    const seen = await run("languageFiles.window");
    assert.deepEqual(seen, { remote: "from the window", missing: [true, "FileNotFound"], across: [true, "Unavailable"] });
    assert.equal(readFileSync(join(folder, "b.txt"), "utf8"), "alpha");
    assert.deepEqual(asked.map(({ params }) => [params.method, params.uri, params.target ?? null]), [
      ["rename", fileUri(join(folder, "deep", "er", "a.txt")), fileUri(join(folder, "b.txt"))],
      ["readFile", "mem:/note.txt", null],
      ["stat", "mem:/gone", null],
    ]);
    // Requests are numbered by the host's one counter, in order.
    const ids = asked.map(({ id }) => id);
    assert.deepEqual(ids, [...ids].sort((a, b) => a - b));
    void window;
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("a language host's watcher reports local changes, and a workspace edit of a closed file as a change", async () => {
  const folder = mkdtempSync(join(tmpdir(), "language-files-"));
  writeFileSync(join(folder, "open.txt"), "open\n");
  writeFileSync(join(folder, "notes.md"), "notes\n");
  writeFileSync(join(folder, "old.md"), "old\n");
  const { host, run } = await started(folder);
  const told = (text) => host.waitFor((m) => m.method === "ostrel/showMessage" && m.params.message === text, text);
  try {
    await run("languageFiles.watch");
    writeFileSync(join(folder, "new.md"), "new\n");
    await told("create new.md");
    // Node's watcher may miss a file deleted right after it appeared: delete one that was there.
    rmSync(join(folder, "old.md"));
    await told("delete old.md");

    // The program writes an edited file that is not open through a temporary file and a
    // rename; the watcher was told beforehand, so the existing file shows as changed.
    const edit = run("languageFiles.edit", ["notes.md"]);
    const request = await host.waitFor((m) => m.method === "ostrel/workspaceEdit", "the workspace edit");
    assert.deepEqual(request.params.files.map((file) => file.uri), [fileUri(join(folder, "notes.md"))]);
    writeFileSync(join(folder, ".notes.md.tmp"), "more notes\n");
    renameSync(join(folder, ".notes.md.tmp"), join(folder, "notes.md"));
    host.reply(request.id, []);
    assert.deepEqual(await edit, { applied: true });
    await told("change notes.md");
    assert.equal(host.messages.some((m) => m.method === "ostrel/showMessage" && m.params.message === "create notes.md"), false);
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("getCommands of a language host lists the Git stand-ins' commands beside its own, and leaves out hidden ones on request", async () => {
  const folder = mkdtempSync(join(tmpdir(), "language-files-"));
  writeFileSync(join(folder, "open.txt"), "open\n");
  const { host, run } = await started(folder);
  try {
    const ids = ["git.stage", "git.unstage", "git.api.getRepositories", "languageFiles.local", "_languageFiles.hidden", "remote.only"];
    assert.deepEqual(await run("languageFiles.commands", [ids]), {
      "git.stage": true, "git.unstage": true, "git.api.getRepositories": true, "languageFiles.local": true,
      "_languageFiles.hidden": false, "remote.only": false,
    });
    // Commands other hosts announce are listed too.
    host.notify("ostrel/window", { kind: "remoteCommands", names: ["remote.only"] });
    assert.equal((await run("languageFiles.commands", [["remote.only"]]))["remote.only"], true);
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
