// The command host's pipes read and written with fs calls, in a real child process: what goes
// through the descriptor and what goes through Node's stream once one is made arrive whole and
// in order, also when the descriptor does not block (as it is once Node has made its stream),
// and an exit does not wait for input.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { closeSync, mkdtempSync, openSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const MODULE = new URL("../host_pipes.mjs", import.meta.url).href;

const source = (body) => `import { onStreamMade, pipeWriter, readPipe } from ${JSON.stringify(MODULE)};\n${body}`;

// Runs `body` in a child with host_pipes imported, its standard input and output pipes as the
// program's are (Node's own children get sockets); resolves with its standard output and error once it has
// ended. The parent reads nothing until `readAfter` (a promise) settles.
function child(body, { input = [], readAfter, env = {} } = {}) {
  const proc = spawn("sh", ["-c", 'cat | "$0" --input-type=module -e "$1" | cat', process.execPath, source(body)],
    { stdio: ["pipe", "pipe", "pipe"], env: { ...process.env, ...env } });
  if (readAfter) proc.stdout.pause();
  const chunks = [];
  const errors = [];
  proc.stdout.on("data", (chunk) => chunks.push(chunk));
  proc.stderr.on("data", (chunk) => errors.push(chunk));
  readAfter?.then(() => proc.stdout.resume());
  (async () => {
    for (const piece of input) {
      proc.stdin.write(piece);
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    proc.stdin.end();
  })();
  return new Promise((resolve, reject) => {
    proc.on("error", reject);
    proc.on("close", (code) => (code === 0
      ? resolve({ output: Buffer.concat(chunks).toString("utf8"), errors: Buffer.concat(errors).toString("utf8") })
      : reject(new Error(`child exited ${code}: ${Buffer.concat(errors)}`))));
  });
}

const big = "x".repeat(1 << 20);

test("writes reach the reader whole and in order, before and after the stream is made", async () => {
  const cases = [
    // The stream made halfway: what was written before it comes first.
    ["handed over", `
      const out = pipeWriter(1, () => process.stdout);
      onStreamMade("stdout", (stream) => out.handOver(stream.write.bind(stream)));
      out.write("one\\n");
      out.write("x".repeat(1 << 20) + "\\n");
      void process.stdout;
      out.write("two\\n");`, `one\n${big}\ntwo\n`],
    // A reader that waits: what the pipe has no room for goes through the stream, which queues
    // it, and so does every later write.
    ["a full pipe", `
      const out = pipeWriter(1, () => process.stdout);
      onStreamMade("stdout", (stream) => out.handOver(stream.write.bind(stream)));
      out.write("x".repeat(1 << 20) + "\\n");
      out.write("after\\n");
      process.stderr.write(String(out.write("last\\n")));`, `${big}\nafter\nlast\n`, new Promise((resolve) => setTimeout(resolve, 200))],
  ];
  for (const [name, body, expected, readAfter] of cases) {
    const { output } = await child(body, { readAfter });
    assert.equal(output.length, expected.length, name);
    assert.ok(output === expected, name);
  }
});

test("reads hand every chunk over in order and end once, leaving the worker threads they do not hold", async () => {
  // The environment as it was, and the worker threads besides the one the read holds.
  const echo = `
    const parts = [];
    readPipe(0, { chunk: (chunk) => parts.push(chunk), end: () => process.stdout.write(Buffer.concat(parts).toString() + "|end"), stream: () => process.stdin });
    const { readdirSync, readFileSync } = await import("node:fs");
    const workers = () => readdirSync("/proc/self/task").filter((task) => readFileSync(\`/proc/self/task/\${task}/comm\`, "utf8") === "libuv-worker\\n").length;
    await new Promise((resolve) => setTimeout(resolve, 0));
    process.stderr.write(JSON.stringify([process.env.UV_THREADPOOL_SIZE ?? null, workers()]) + "\\n");`;
  const cases = [
    ["blocking", echo, [null, 5]],
    ["blocking with a pool size given", echo, ["2", 3], { UV_THREADPOOL_SIZE: "2" }],
    // Node's stream made first: the descriptor no longer blocks and the stream reads it all.
    ["non-blocking", `void process.stdin;\n${echo}`, [null, 5]],
  ];
  for (const [name, body, pool, env] of cases) {
    const { output, errors } = await child(body, { input: ["a\nb", "c\r\n", big, "d"], env });
    assert.ok(output === `a\nbc\r\n${big}d|end`, name);
    assert.deepEqual(JSON.parse(errors), pool, name);
  }
});

test("an exit while a read waits for input ends the process", async () => {
  // A named pipe this test holds open for writing and never closes: only the exit can end the read.
  const folder = mkdtempSync(join(tmpdir(), "ostrel-pipes-"));
  const path = join(folder, "input");
  execFileSync("mkfifo", [path]);
  const fd = openSync(path, "r+");
  try {
    const cases = [
      ["process.exit", "process.exit(3);", 3],
      ["an uncaught error", 'throw new Error("boom");', 1],
    ];
    for (const [name, leave, expected] of cases) {
      const body = `readPipe(0, { chunk: () => setImmediate(() => { ${leave} }), end: () => {}, stream: () => process.stdin });`;
      const proc = spawn(process.execPath, ["--input-type=module", "-e", source(body)], { stdio: [fd, "ignore", "ignore"] });
      const exited = new Promise((resolve) => proc.on("exit", (code) => resolve(code)));
      writeSync(fd, "go\n");
      assert.equal(await exited, expected, name);
    }
  } finally {
    closeSync(fd);
    rmSync(folder, { recursive: true, force: true });
  }
});
