// Secrets through the window and accounts inside the host: the fixture extension "terminals" in
// the real command host answered as the window answers, then the account rules in process with
// an extension's own provider.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { Accounts } from "../secrets.mjs";
import { EventEmitter } from "../values.mjs";
import { CommandClient, commandPackage, COMMAND_FIXTURES } from "./command_client.mjs";

const manifest = JSON.parse(readFileSync(join(COMMAND_FIXTURES, "terminals", "package.json"), "utf8"));

describe("extension secrets", () => {
  test("store, read back and delete go to the window one request at a time, with change events", async () => {
    const client = new CommandClient();
    const kept = new Map();
    const seen = [];
    // The window's side: a store keyed by extension and key.
    const answer = async (from) => {
      const request = await client.event("secret", () => true, from);
      const { id, extension, key, action, value } = request.event;
      seen.push([action, key, extension]);
      let result = null;
      if (action === "get") result = kept.get(`${extension}/${key}`) ?? null;
      else if (action === "store") kept.set(`${extension}/${key}`, value);
      else result = kept.delete(`${extension}/${key}`);
      client.send({ type: "window", event: { kind: "documentResponse", id, value: result } });
      return client.replies.indexOf(request) + 1;
    };
    try {
      client.initialize([commandPackage("terminals", "fixture.terminals", manifest)]);
      client.run(1, "fixture.terminals", "terminals.secrets");
      let from = 0;
      for (let i = 0; i < 3; ++i) from = await answer(from);
      assert.deepEqual((await client.done(1)).error, null);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "secret.json"), "utf8")), { before: null, after: "s3cr3t ✓", changes: ["token"] });

      client.run(2, "fixture.terminals", "terminals.forget");
      for (let i = 0; i < 4; ++i) from = await answer(from);
      assert.deepEqual((await client.done(2)).error, null);
      assert.deepEqual(JSON.parse(readFileSync(join(client.folder, "forgotten.json"), "utf8")),
        { found: "s3cr3t ✓", removed: null, again: null, after: null, changes: ["token"] });
      assert.deepEqual(seen.map(([action]) => action), ["get", "store", "get", "get", "delete", "delete", "get"]);
      assert.ok(seen.every(([, key, extension]) => key === "token" && extension === "fixture.terminals"));
    } finally {
      await client.close();
    }
  });

  test("a refusal of the window rejects the extension's call with its text", async () => {
    const client = new CommandClient();
    try {
      client.initialize([commandPackage("terminals", "fixture.terminals", manifest)]);
      client.run(1, "fixture.terminals", "terminals.secrets");
      const request = await client.event("secret");
      client.send({ type: "window", event: { kind: "documentResponse", id: request.event.id, error: "Extension credential storage is unavailable or access was denied" } });
      assert.equal((await client.done(1)).error?.message, "Extension credential storage is unavailable or access was denied");
    } finally {
      await client.close();
    }
  });
});

describe("accounts", () => {
  // An extension's provider with one account whose sessions carry the scopes asked for.
  function provider() {
    const changes = new EventEmitter();
    const calls = [];
    const session = (scopes) => ({ id: `s-${scopes.join("+")}`, account: { id: "ann", label: "Ann" }, scopes });
    return {
      calls,
      changes,
      onDidChangeSessions: changes.event,
      async getSessions(scopes) {
        calls.push(["getSessions", scopes]);
        return scopes ? [session(scopes)] : [session(["a"])];
      },
      async createSession(scopes) { calls.push(["createSession", scopes]); return session(scopes); },
      async removeSession(id) { calls.push(["removeSession", id]); },
    };
  }
  const accounts = (answers) => {
    const asked = [];
    const registered = new Map();
    const items = [];
    const store = new Accounts({
      ask: async (owner, text, buttons) => { asked.push([owner, text, buttons]); return answers.shift(); },
      pick: async (items) => items[0],
      registerCommand: (owner, id, fn) => { registered.set(id, fn); return { dispose: () => registered.delete(id) }; },
      statusItem: () => { const item = { shown: false, show() { item.shown = true; }, dispose() { item.disposed = true; } }; items.push(item); return item; },
    });
    return { store, asked, registered, items };
  };

  test("a session is asked for once with sorted scopes, granted, and asked again after a change", async () => {
    const { store, asked, registered, items } = accounts(["Allow", "Allow"]);
    const owned = provider();
    store.register("acme.auth", "acme", "Acme", owned);
    assert.ok(registered.has("ostrel.accounts.acme"));
    assert.deepEqual([items[0].text, items[0].tooltip, items[0].alignment, items[0].shown], ["$(account) Acme", "Manage accounts", 2, true]);

    const first = await store.getSession("other.ext", "acme", ["b", "a", "a"]);
    assert.equal(first.id, "s-a+b");
    assert.deepEqual(owned.calls[0], ["getSessions", ["a", "b"]]);
    assert.deepEqual(asked, [["other.ext", "Allow other.ext to use Acme (acme.auth) as Ann? Permissions: a, b", ["Allow", "Cancel"]]]);
    assert.equal((await store.getSession("other.ext", "acme", ["a", "b"])).id, "s-a+b");
    assert.equal(asked.length, 1, "a granted session is given without asking");

    owned.changes.fire({});
    assert.equal((await store.getSession("other.ext", "acme", ["a", "b"])).id, "s-a+b");
    assert.equal(asked.length, 2, "a change of sessions takes the grants back");
  });

  test("refusals and unknown providers", async () => {
    const { store } = accounts(["Cancel", "Cancel"]);
    store.register("acme.auth", "acme", "Acme", provider());
    assert.throws(() => store.register("x", "acme", "Again", provider()), { message: "Authentication provider already registered: acme" });
    await assert.rejects(store.getSession("e", "nobody", []), { message: "No authentication provider for nobody" });
    assert.equal(await store.getSession("e", "nobody", [], { silent: true }), undefined);
    assert.equal(await store.getSession("e", "acme", ["a"], { silent: true }), undefined);
    assert.equal(await store.getSession("e", "acme", ["a"]), undefined, "a cancelled grant without createIfNone");
    await assert.rejects(store.getSession("e", "acme", ["a"], { forceNewSession: true }), { message: "Sign-in cancelled" });
    assert.deepEqual(await store.getAccounts("acme"), [{ id: "ann", label: "Ann" }]);
  });
});
