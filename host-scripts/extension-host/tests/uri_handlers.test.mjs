// URI handlers and callback delivery, command hovers and edit-session identities, with the
// host's context replaced by a small table of extensions.
import { test } from "node:test";
import assert from "node:assert/strict";
import { UriHandlers, EditSessionIdentityMatch } from "../uri_handlers.mjs";
import { CancellationTokenSource, Position, Uri } from "../values.mjs";
import { TextDocument } from "../text_document.mjs";

function services({ activations = {} } = {}) {
  let current = "acme.tool";
  const warnings = [];
  const handlers = new UriHandlers({
    owner: () => current,
    run: (owner, fn) => { const before = current; current = owner; try { return fn(); } finally { current = before; } },
    activate: (id) => (activations[id] ? Promise.resolve(activations[id](handlers, (owner) => { current = owner; })) : undefined),
    openDocument: async (uri) => new TextDocument({ uri, languageId: uri.path.endsWith(".ts") ? "typescript" : "plaintext", version: 1, text: "x" }),
    folders: () => [{ uri: Uri.file("/w"), name: "w", index: 0 }],
    warn: (text) => warnings.push(text),
  });
  return { handlers, warnings, as: (owner) => { current = owner; } };
}

test("callback URIs reach the handler of the extension they name, activating it first when it has none", async () => {
  const seen = [];
  const { handlers, as, warnings } = services({
    activations: { "lazy.one": (h, as) => { as("lazy.one"); h.registerUriHandler({ handleUri: (uri) => seen.push(`lazy ${uri.path}`) }); } },
  });
  const first = handlers.registerUriHandler({ handleUri: (uri) => seen.push(`acme ${uri.path}`) });
  assert.throws(() => handlers.registerUriHandler({ handleUri() {} }), { message: "URI handler already registered for acme.tool" });
  const cases = [
    ["acme.tool", "ostrel://Acme.Tool/path", true], ["acme.tool", "ostrel://other/path", false], ["acme.tool", "vscode://acme.tool/x", false],
    ["lazy.one", "ostrel://lazy.one/late", true], ["missing.one", "ostrel://missing.one/x", false],
  ];
  for (const [extension, uri, delivered] of cases) assert.equal(await handlers.deliverCallback(extension, uri, true), delivered, uri);
  assert.deepEqual(seen, ["acme /path", "lazy /late"]);
  first.dispose();
  as("acme.tool");
  handlers.registerUriHandler({ handleUri() { throw new Error("boom"); } });
  assert.equal(await handlers.deliverCallback("acme.tool", "ostrel://acme.tool/x", false), false);
  assert.deepEqual(warnings, ["Extension URI delivery failed: boom"]);
});

test("command hovers ask the providers whose selector fits, in the owner's context", async () => {
  const { handlers, as } = services();
  const owners = [];
  as("a.one");
  handlers.registerCommandHover("typescript", { provideHover: () => { owners.push(handlers.owner()); return { contents: ["ts"] }; } });
  as("b.two");
  const other = handlers.registerCommandHover({ language: "plaintext" }, { provideHover: () => ({ contents: ["plain"] }) });
  handlers.registerCommandHover("*", { provideHover: () => undefined });
  const hovers = await handlers.commandHoverResults(Uri.file("/w/a.ts"), new Position(0, 0));
  assert.deepEqual(hovers, [{ contents: ["ts"] }]);
  assert.deepEqual(owners, ["a.one"]);
  other.dispose();
  assert.deepEqual(await handlers.commandHoverResults(Uri.file("/w/a.txt"), new Position(0, 0)), []);
});

test("edit-session identities come from the folder's scheme, with listeners first and matches against the previous one", async () => {
  const { handlers } = services();
  let matched = 0;
  handlers.registerIdentity("FILE", {
    provideEditSessionIdentity: async (folder) => `id:${folder.name}`,
    provideEditSessionIdentityMatch: async () => { matched++; return EditSessionIdentityMatch.Partial; },
  });
  assert.throws(() => handlers.registerIdentity("file", {}), { message: "Identity provider already registered for file" });
  const order = [];
  const subscriptions = [];
  handlers.beforeIdentity(function (event) {
    order.push(this.name);
    event.waitUntil(new Promise((resolve) => setTimeout(() => { order.push("waited"); resolve(); }, 5)));
  }, { name: "listener" }, subscriptions);
  assert.equal(subscriptions.length, 1);
  assert.equal(await handlers.requestIdentity(), "id:w");
  assert.deepEqual(order, ["listener", "waited"]);
  assert.equal(await handlers.requestIdentity(undefined, "id:w"), EditSessionIdentityMatch.Complete);
  assert.equal(matched, 0);
  assert.equal(await handlers.requestIdentity(undefined, "id:old"), EditSessionIdentityMatch.Partial);
  assert.equal(EditSessionIdentityMatch[50], "Partial");
  const source = new CancellationTokenSource();
  source.cancel();
  await assert.rejects(handlers.requestIdentity(undefined, undefined, source.token), { name: "Canceled" });
});
