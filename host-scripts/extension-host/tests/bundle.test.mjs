// The bundles the program carries, when the build runs the tests on them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { SCRIPT } from "./host_client.mjs";
import { SCRIPT as COMMAND_SCRIPT } from "./command_client.mjs";

// Node decodes and parses an ASCII script as one-byte text, which every host start pays for;
// a single other character anywhere in it makes all of it two-byte.
test("the bundled host scripts are ASCII text", { skip: !process.env.OSTREL_HOST_SCRIPT && "runs on the bundles" }, () => {
  for (const script of [SCRIPT, COMMAND_SCRIPT]) {
    const text = readFileSync(script, "latin1");
    const at = text.search(/[^\x00-\x7f]/);
    assert.equal(at, -1, `${script} holds a character outside ASCII near: ${text.slice(Math.max(0, at - 60), at + 20)}`);
  }
});

// The program compiles the hosts' bundles as classic scripts: the code of each stays inside one
// function (no binding of it lands in the global scope the extensions share) and strict.
test("each host bundle is one strict function expression", { skip: !process.env.OSTREL_HOST_SCRIPT && "runs on the bundles" }, () => {
  for (const script of [SCRIPT, COMMAND_SCRIPT]) {
    const text = readFileSync(script, "latin1");
    assert.match(text.slice(0, 40), /^"use strict";\s*\(\(\)\s*=>\s*\{/, script);
    assert.match(text.slice(-40), /\}\)\(\);\s*$/, script);
  }
});
