// Workspace edits of an extension command: the fixture extension "edits" in the real command
// host, answered as the window answers.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Uri } from "../values.mjs";
import { CommandClient, commandPackage, COMMAND_FIXTURES } from "./command_client.mjs";

describe("workspace edits of a command", () => {
  const editsManifest = JSON.parse(readFileSync(join(COMMAND_FIXTURES, "edits", "package.json"), "utf8"));
  const sha = (text) => [...createHash("sha256").update(text, "utf8").digest()];

  test("an editor command's edit of two files goes to the window once and settles with its answer", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("edits", "fixture.edits", editsManifest)]);
      writeFileSync(join(client.folder, "other.txt"), "other text\n");
      const editor = { fileName: join(client.folder, "a.txt"), languageId: "plaintext", version: 5, text: "body\n", anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
      client.run(1, "fixture.edits", "edits.apply", { editor });
      const sent = await client.waitFor((reply) => reply.type === "workspace_edit", "the workspace edit");
      assert.equal(sent.version, 5);
      assert.deepEqual(sent.files, [
        { uri: Uri.file(editor.fileName).toString(), digest: sha("body\n"), edits: [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, newText: "first " }] },
        { uri: Uri.file(join(client.folder, "other.txt")).toString(), digest: sha("other text\n"), edits: [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 5 } }, newText: "OTHER" }] },
      ]);
      client.send({ type: "ack", id: 1, serial: sent.serial, editor: { ...editor, version: 6, text: "first body\n" } });
      assert.equal((await client.done(1)).error, null);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "applied.json"), "utf8")), { applied: true, text: "first body\n" });
    } finally {
      await client.close();
    }
  });

  test("a refused edit answers false, and a file operation outside an editor command sends nothing", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("edits", "fixture.edits", editsManifest)]);
      writeFileSync(join(client.folder, "other.txt"), "other text\n");
      const editor = { fileName: join(client.folder, "a.txt"), languageId: "plaintext", version: 5, text: "body\n", anchor: { line: 0, character: 0 }, active: { line: 0, character: 0 } };
      client.run(1, "fixture.edits", "edits.apply", { editor });
      const sent = await client.waitFor((reply) => reply.type === "workspace_edit", "the workspace edit");
      client.send({ type: "ack", id: 1, serial: sent.serial, editor: null });
      await client.done(1);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "applied.json"), "utf8")), { applied: false, text: "body\n" });
      const before = client.replies.length;
      client.run(2, "fixture.edits", "edits.rename");
      await client.done(2);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "applied.json"), "utf8")), { applied: false });
      assert.ok(!client.replies.slice(before).some((reply) => reply.type === "workspace_edit" || reply.event?.action === "workspaceText"));
    } finally {
      await client.close();
    }
  });
});
