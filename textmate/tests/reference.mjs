// The reference tokenizer for the comparison test: vscode-textmate on vscode-oniguruma, over the
// same grammar files the program carries. Prints, for a sample file, one JSON array per line
// of [start, end, scopes...] with UTF-8 byte offsets.
//   node reference.mjs NODE_MODULES GRAMMAR_FOLDER SCOPE FILE [EXCLUDED...]
import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

const [modules, folder, scope, file, ...excluded] = process.argv.slice(2);
const require = createRequire(join(modules, "x.js"));
const textmate = require("vscode-textmate");
const oniguruma = require("vscode-oniguruma");

const wasm = readFileSync(join(modules, "vscode-oniguruma/release/onig.wasm")).buffer;
await oniguruma.loadWASM(wasm);

const byScope = new Map();
const injections = new Map();
for (const name of readdirSync(folder)) {
  if (!name.endsWith(".json") || excluded.includes(name.slice(0, -5))) continue;
  const grammar = JSON.parse(readFileSync(join(folder, name), "utf8"));
  byScope.set(grammar.scopeName, grammar);
  for (const target of grammar.injectTo ?? []) {
    if (!injections.has(target)) injections.set(target, []);
    injections.get(target).push(grammar.scopeName);
  }
}
for (const list of injections.values()) list.sort();

const registry = new textmate.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async (s) => byScope.get(s) ?? null,
  getInjections: (s) => injections.get(s),
});

const grammar = await registry.loadGrammar(scope);
const text = readFileSync(file, "utf8");
const lines = text.split("\n");
if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
const utf8 = (line, index) => Buffer.byteLength(line.slice(0, index), "utf8");
let state = textmate.INITIAL;
const out = [];
for (const raw of lines) {
  const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
  const result = grammar.tokenizeLine(line, state);
  const row = [];
  const full = line + "\n";
  for (const token of result.tokens)
    row.push([utf8(full, token.startIndex), utf8(full, token.endIndex), ...token.scopes]);
  out.push(row);
  state = result.ruleStack;
}
process.stdout.write(JSON.stringify(out));
