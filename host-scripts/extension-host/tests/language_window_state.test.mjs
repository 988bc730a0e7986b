// The window's pushes to a language host: focus and theme, the shell and log level, and the
// registry of the window's extensions reach the extension's interface with their events;
// the editors and folders pushes are taken without disturbing the host's own documents.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { HostClient, fileUri } from "./host_client.mjs";

test("a language host mirrors the window's state, environment and registry from its pushes", async () => {
  const folder = mkdtempSync(join(tmpdir(), "language-window-"));
  const host = new HostClient();
  try {
    await host.initialize("window-state", folder);
    const uri = fileUri(join(folder, "a.txt"));
    host.open(uri, "text\n");
    await host.waitFor((m) => m.method === "ostrel/documentReady" && m.params.uri === uri, "documentReady");
    const report = async () => JSON.parse((await host.result("ostrel/executeCommand", { textDocument: { uri }, command: "windowState.report", arguments: [] })).message);

    const before = await report();
    assert.deepEqual([before.focused, before.theme, before.logLevel, before.extensions], [false, 2, 3, []]);

    const push = (event) => host.notify("ostrel/window", event);
    push({ kind: "environment", values: { "ostrel.shell": "/bin/zsh", "ostrel.extensionLogLevel": "debug" } });
    push({ kind: "registry", entries: [{ id: "pub.other", root: "/ext/pub.other", packageJSON: { main: "./x.js", version: "1.0.0" } }] });
    push({ kind: "folders", root: folder, folders: null, grants: [] });
    push({ kind: "windowState", focused: true, active: true, themeKind: 1, theme: "light" });
    // An editors push names no documents of this host's own: its document stays open.
    push({ kind: "editors", active: 0, panes: [[], []] });
    push({ kind: "windowState", focused: true, active: true, themeKind: 1, theme: "light" }); // no change: no event

    const after = await report();
    assert.deepEqual(after, {
      focused: true, active: true, theme: 1, shell: "/bin/zsh", logLevel: 2, extensions: ["pub.other"], other: "/ext/pub.other",
      heard: { state: 1, theme: 1, shell: 1, extensions: 1 },
    });
    push({ kind: "environment", values: { "ostrel.shell": null, "ostrel.extensionLogLevel": null } });
    const reset = await report();
    assert.deepEqual([reset.shell === "/bin/zsh", reset.logLevel], [false, 3]);
  } finally {
    await host.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
