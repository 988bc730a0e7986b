// The reference side of the highlighting benchmark: vscode-textmate on vscode-oniguruma
// tokenizing a whole file, line by line from the state before. Prints the seconds it took,
// grammar loading included, the WebAssembly start excluded.
//   node textmate_reference.mjs NODE_MODULES SCOPE FILE
import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

const [modules, scope, file] = process.argv.slice(2);
const require = createRequire(join(modules, "x.js"));
const textmate = require("vscode-textmate");
const oniguruma = require("vscode-oniguruma");
await oniguruma.loadWASM(readFileSync(join(modules, "vscode-oniguruma/release/onig.wasm")).buffer);

const folder = join(modules, "tm-grammars/grammars");
const byScope = new Map();
const injections = new Map();
for (const name of readdirSync(folder)) {
  const grammar = JSON.parse(readFileSync(join(folder, name), "utf8"));
  byScope.set(grammar.scopeName, grammar);
  for (const target of grammar.injectTo ?? []) {
    if (!injections.has(target)) injections.set(target, []);
    injections.get(target).push(grammar.scopeName);
  }
}
const lines = readFileSync(file, "utf8").split("\n");
const started = performance.now();
const registry = new textmate.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async (s) => byScope.get(s) ?? null,
  getInjections: (s) => injections.get(s),
});
const grammar = await registry.loadGrammar(scope);
let state = textmate.INITIAL;
let tokens = 0;
for (const line of lines) {
  const result = grammar.tokenizeLine(line, state);
  tokens += result.tokens.length;
  state = result.ruleStack;
}
const seconds = (performance.now() - started) / 1000;
process.stdout.write(`${seconds} ${tokens}\n`);
