// Runs the host script as the program does (a child process in language mode) and talks to
// it over framed JSON-RPC, collecting what it sends.
import { spawn } from "node:child_process";
import { fileURLToPath, pathToFileURL } from "node:url";
import { FrameReader, encodeFrame } from "../framing.mjs";

// OSTREL_HOST_SCRIPT points at the bundle when the build runs the tests; the sources serve otherwise.
export const SCRIPT = process.env.OSTREL_HOST_SCRIPT ?? fileURLToPath(new URL("../language_main.mjs", import.meta.url));
export const FIXTURES = fileURLToPath(new URL("./fixtures/", import.meta.url));
export const fileUri = (path) => pathToFileURL(path).href;

export class HostClient {
  messages = [];
  #waiters = [];
  #next = 1;

  constructor(env = {}) {
    this.child = spawn(process.execPath, [SCRIPT], { env: { ...process.env, OSTREL_VSCODE_LANGUAGE: "1", ...env },
      stdio: ["pipe", "pipe", "pipe"] });
    this.stderr = "";
    const reader = new FrameReader();
    this.child.stdout.on("data", (chunk) => {
      for (const message of reader.feed(chunk)) {
        this.messages.push(message);
        this.onMessage?.(message);
        this.#wake();
      }
    });
    this.child.stderr.on("data", (chunk) => {
      this.stderr += chunk;
      this.#wake();
    });
    this.exited = new Promise((resolve) => this.child.on("exit", (code, signal) => resolve({ code, signal })));
    this.child.stdin.on("error", () => {});
  }

  #wake() {
    for (const waiter of [...this.#waiters]) {
      const found = waiter.stderr ? (waiter.stderr.test(this.stderr) ? this.stderr : undefined) : this.messages.find(waiter.accept);
      if (found) {
        this.#waiters.splice(this.#waiters.indexOf(waiter), 1);
        clearTimeout(waiter.timer);
        waiter.resolve(found);
      }
    }
  }

  // The first message (already received or still to come) that `accept` takes.
  waitFor(accept, what = "a message", bound = 20000) {
    const found = this.messages.find(accept);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const waiter = { accept, resolve };
      waiter.timer = setTimeout(() => reject(new Error(`no ${what} within ${bound} ms; stderr: ${this.stderr}`)), bound);
      this.#waiters.push(waiter);
    });
  }

  // Standard error once it matches `pattern`: it comes on its own pipe, in its own time.
  waitForStderr(pattern, bound = 20000) {
    if (pattern.test(this.stderr)) return Promise.resolve(this.stderr);
    return new Promise((resolve, reject) => {
      const waiter = { stderr: pattern, resolve };
      waiter.timer = setTimeout(() => reject(new Error(`standard error never matched ${pattern}: ${this.stderr}`)), bound);
      this.#waiters.push(waiter);
    });
  }

  raw(bytes) { this.child.stdin.write(bytes); }
  reply(id, result) { this.raw(encodeFrame({ id, result })); }
  notify(method, params) { this.raw(encodeFrame({ method, params })); }
  request(method, params) {
    const id = this.#next++;
    this.raw(encodeFrame({ id, method, params }));
    return this.waitFor((m) => m.id === id && m.method === undefined, `reply to ${method}`);
  }
  async result(method, params) {
    const reply = await this.request(method, params);
    if (reply.error) throw new Error(reply.error.message);
    return reply.result;
  }

  // `root` and `main` default to the fixture folder of that name and its extension.js.
  async initialize(extension, folder, { root = `${FIXTURES}${extension}`, main = "./extension.js", configuration = {}, trusted = true } = {}) {
    const reply = await this.result("initialize", { processId: process.pid, rootUri: fileUri(folder),
      workspaceFolders: [{ uri: fileUri(folder), name: "work" }],
      initializationOptions: { extension: `ostrel-tests.${extension}`, root, main, dependencies: [],
        configuration, configurationOverrides: {}, isTrusted: trusted } });
    this.notify("initialized", {});
    return reply;
  }

  // Initialises with `extension`, opens "open.txt" of `folder` (which must exist) so that the
  // extension activates, and answers a runner of its commands on that document, each
  // resolving with the JSON its status message holds.
  async startOnDocument(extension, folder, options) {
    await this.initialize(extension, folder, options);
    const document = fileUri(`${folder}/open.txt`);
    this.open(document, "open\n");
    await this.waitFor((m) => m.method === "ostrel/documentReady", "documentReady");
    return async (command, args = []) => {
      const reply = await this.request("ostrel/executeCommand", { textDocument: { uri: document }, command, arguments: args });
      if (reply.error) throw new Error(`${command}: ${JSON.stringify(reply.error)}`);
      return JSON.parse(reply.result.message);
    };
  }

  open(uri, text, version = 1, languageId = "plaintext") {
    this.notify("textDocument/didOpen", { textDocument: { uri, languageId, version, text } });
  }

  change(uri, version, contentChanges) {
    this.notify("textDocument/didChange", { textDocument: { uri, version }, contentChanges });
  }

  async close() {
    this.child.stdin.end();
    return this.exited;
  }
}
