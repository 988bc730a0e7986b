// The helper run as the program runs it: node --input-type=module --eval <script> -- <entry>
// <operation> <request> <limit>, against provider modules written by the test.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const script = readFileSync(new URL("./fs_helper.mjs", import.meta.url), "utf8");

const run = (provider, operation, limit = 1000) => {
  const folder = mkdtempSync(join(tmpdir(), "fs-helper-"));
  try {
    const entry = join(folder, "provider.mjs");
    writeFileSync(entry, provider);
    const request = JSON.stringify({ uri: "demo:/a", scheme: "demo", segments: ["a"] });
    const child = spawnSync(process.execPath,
      ["--input-type=module", "--eval", script, "--", entry, operation, request, String(limit)],
      { cwd: folder, timeout: 20000 });
    assert.equal(child.status, 0, child.stderr.toString());
    return { status: child.stdout[0], text: child.stdout.subarray(1).toString("utf8"), bytes: child.stdout.length - 1,
             stderr: child.stderr.toString() };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
};

test("answers with a status byte and the result, whatever the provider prints", () => {
  const listed = run(`export function readDirectory(request) { console.log("noise"); return [{ name: request.segments[0] }]; }`,
    "readDirectory");
  assert.deepEqual([listed.status, listed.text], [0, '[{"name":"a"}]']);
  assert.match(listed.stderr, /noise/);
  const read = run(`export default { readFile() { return new Uint8Array([104, 105]); } };`, "readFile");
  assert.deepEqual([read.status, read.text], [0, "hi"]);
});

test("refuses what breaks the contract with the failure frame", () => {
  const cases = [
    [`export const other = 1;`, "readFile", "Provider must export readFile"],
    [`export function readDirectory() { return {}; }`, "readDirectory", "readDirectory must return an array"],
    [`export function readFile() { return 5; }`, "readFile", "readFile must return a string or Uint8Array"],
    [`export async function readFile() { throw "plain"; }`, "readFile", "plain"],
    [`export function readFile() { return "x".repeat(1001); }`, "readFile", "Provider result exceeds the size limit"],
  ];
  for (const [provider, operation, text] of cases) {
    const answer = run(provider, operation);
    assert.deepEqual([answer.status, answer.text], [1, text], provider);
  }
  assert.equal(run(`export function readFile() { return "x".repeat(1000); }`, "readFile").status, 0);
  const long = run(`export function readFile() { throw new Error("é".repeat(5000)); }`, "readFile");
  assert.deepEqual([long.status, long.bytes], [1, 8192]);
});
