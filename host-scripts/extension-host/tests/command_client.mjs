// Runs the host script as the program runs a command host (a child without the language
// switch) and talks to it in JSON lines, collecting every reply.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { DatabaseSync } from "node:sqlite";

export const SCRIPT = process.env.OSTREL_COMMAND_HOST_SCRIPT ?? fileURLToPath(new URL("../command_main.mjs", import.meta.url));
export const COMMAND_FIXTURES = fileURLToPath(new URL("./fixtures/commands/", import.meta.url));

// The program creates the memento table; tests stand in for it.
export function stateDatabase(folder) {
  const path = join(folder, "state.sqlite3");
  const db = new DatabaseSync(path);
  db.exec("PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS extension_state (extension TEXT NOT NULL, scope TEXT NOT NULL, "
    + "key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(extension, scope, key)) WITHOUT ROWID;");
  db.close();
  return path;
}

export function commandPackage(folder, id, packageJson, bundle) {
  const localization = { locale: "en", packageJson };
  if (bundle) localization.bundle = bundle;
  return { extension: id, root: realpathSync(join(COMMAND_FIXTURES, folder)), main: packageJson.main, localization };
}

export class CommandClient {
  replies = [];
  stderr = "";
  #waiters = [];

  constructor(env = {}) {
    this.folder = mkdtempSync(join(tmpdir(), "ostrel-command-host-"));
    const childEnv = { ...process.env, ...env };
    delete childEnv.OSTREL_VSCODE_LANGUAGE;
    this.child = spawn(process.execPath, [SCRIPT], { env: childEnv, stdio: ["pipe", "pipe", "pipe"], cwd: this.folder });
    let buffered = "";
    this.child.stdout.on("data", (chunk) => {
      buffered += chunk;
      let feed;
      while ((feed = buffered.indexOf("\n")) >= 0) {
        this.replies.push(JSON.parse(buffered.slice(0, feed)));
        buffered = buffered.slice(feed + 1);
        this.onReply?.(this.replies.at(-1));
        this.#wake();
      }
    });
    this.child.stderr.on("data", (chunk) => { this.stderr += chunk; });
    this.exited = new Promise((resolve) => this.child.on("exit", (code, signal) => resolve({ code, signal })));
    this.child.stdin.on("error", () => {});
  }

  send(message) { this.child.stdin.write(`${JSON.stringify(message)}\n`); }

  #wake() {
    for (const waiter of [...this.#waiters]) {
      const index = this.replies.findIndex((reply, i) => i >= waiter.from && waiter.accept(reply));
      if (index >= 0) {
        this.#waiters.splice(this.#waiters.indexOf(waiter), 1);
        clearTimeout(waiter.timer);
        waiter.resolve(this.replies[index]);
      }
    }
  }

  // The first reply from `from` on that `accept` takes.
  waitFor(accept, what = "a reply", from = 0, bound = 20000) {
    const found = this.replies.find((reply, i) => i >= from && accept(reply));
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const waiter = { accept, resolve, from };
      waiter.timer = setTimeout(() => reject(new Error(`no ${what} in time; stderr: ${this.stderr}`)), bound);
      this.#waiters.push(waiter);
    });
  }

  // A window event reply of `kind`.
  event(kind, accept = () => true, from = 0) {
    return this.waitFor((reply) => reply.type === "window" && reply.event.kind === kind && accept(reply.event), `a ${kind} event`, from);
  }

  initialize(packages, extra = {}) {
    this.database = stateDatabase(this.folder);
    this.send({
      type: "initialize", stateDatabase: this.database, packages, isTrusted: true, restrictedConfigurations: [],
      configuration: {}, overrides: {}, ...extra,
    });
    this.send({ type: "workspace", directory: this.folder, values: extra.workspaceValues ?? {} });
  }

  async run(id, extension, command, { args, editor = null } = {}) {
    const message = { type: "run", id, extension, command, editor };
    if (args !== undefined) message.args = args;
    this.send(message);
  }

  done(id, from = 0) { return this.waitFor((reply) => reply.type === "done" && reply.id === id, `done ${id}`, from); }

  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(timer);
    rmSync(this.folder, { recursive: true, force: true });
  }
}
