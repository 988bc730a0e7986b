// The window services as extensions call them: dialogs become pickPaths requests, callback
// links get the host's route, and text goes through transcode as Base64.
import { test } from "node:test";
import assert from "node:assert/strict";
import { URI } from "vscode-uri";
import { windowServices } from "../window_services.mjs";

function fakeHost(answers) {
  const sent = [];
  return {
    sent,
    windowRequest: async (event) => {
      sent.push(event);
      return answers.shift();
    },
  };
}

test("open and save dialogs ask for paths and answer file URIs, or undefined when cancelled", async () => {
  const host = fakeHost([["/w/a.txt", "/w/b.txt"], null, ["/w/new.txt"]]);
  const services = windowServices(host);
  const chosen = await services.showOpenDialog({ canSelectMany: true, defaultUri: URI.file("/w"), filters: { Text: ["txt"], Bad: "x" }, title: "Pick" });
  assert.deepEqual(chosen.map((uri) => uri.fsPath), ["/w/a.txt", "/w/b.txt"]);
  assert.deepEqual(host.sent[0], {
    kind: "document", action: "pickPaths", save: false, directory: "/w", filters: { Text: ["txt"] }, title: "Pick", files: true,
    folders: false, multiple: true,
  });
  assert.equal(await services.showOpenDialog({ canSelectFolders: true }), undefined);
  assert.equal(host.sent[1].folders, true);
  assert.equal((await services.showSaveDialog({ saveLabel: "Keep" })).fsPath, "/w/new.txt");
  assert.equal(host.sent[2].save, true);
  assert.equal(host.sent[2].title, "Keep");
});

test("only links of the program's scheme get a route", async () => {
  const host = fakeHost(["7.abc"]);
  const services = windowServices(host);
  const web = URI.parse("https://example.com/x");
  assert.equal(await services.asExternalUri(web, "pub.ext"), web);
  const routed = await services.asExternalUri(URI.parse("ostrel://pub.ext/done?code=1"), "pub.ext");
  assert.equal(routed.query, "code=1&_ostrelRoute=7.abc");
  assert.deepEqual(host.sent, [{ kind: "document", action: "callbackRoute", extension: "pub.ext" }]);
});

test("encode and decode carry bytes as Base64", async () => {
  const host = fakeHost(["aOk=", "hé"]);
  const services = windowServices(host);
  assert.deepEqual([...(await services.encode("hé", { encoding: "latin1" }))], [0x68, 0xe9]);
  assert.equal(host.sent[0].content, "hé");
  assert.equal(await services.decode(new Uint8Array([0x68, 0xe9]), { encoding: "latin1", uri: URI.file("/w/a") }), "hé");
  assert.deepEqual(host.sent[1], { kind: "document", action: "transcode", encode: false, content: "aOk=", encoding: "latin1", uri: "file:///w/a" });
});
