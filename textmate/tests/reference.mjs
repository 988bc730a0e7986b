// The reference tokenizer for the comparison test: vscode-textmate on vscode-oniguruma, over the
// same grammar files the program carries. Prints, for a sample file, one JSON array per line
// of [start, end, scopes...] with UTF-8 byte offsets. With THEME (a "--theme=" argument naming a
// VS Code theme file) it prints the styled runs instead: [start, end, foreground, background,
// font style flags], the colours as vscode-textmate's colour map writes them.
//   node reference.mjs NODE_MODULES GRAMMAR_FOLDER SCOPE FILE [--theme=THEME] [EXCLUDED...]
import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

const [modules, folder, scope, file, ...rest] = process.argv.slice(2);
const themeArg = rest.find((a) => a.startsWith("--theme="));
const excluded = rest.filter((a) => !a.startsWith("--theme="));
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

if (themeArg) {
  const theme = JSON.parse(readFileSync(themeArg.slice("--theme=".length), "utf8"));
  registry.setTheme({ name: theme.name, settings: theme.tokenColors ?? theme.settings ?? [] });
}
const grammar = await registry.loadGrammar(scope);
const text = readFileSync(file, "utf8");
const lines = text.split("\n");
if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
const utf8 = (line, index) => Buffer.byteLength(line.slice(0, index), "utf8");
let state = textmate.INITIAL;
const out = [];
for (const raw of lines) {
  const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
  const row = [];
  const full = line + "\n";
  if (themeArg) {
    const result = grammar.tokenizeLine2(line, state);
    const colours = registry.getColorMap();
    const n = result.tokens.length / 2;
    for (let i = 0; i < n; i++) {
      const start = result.tokens[2 * i];
      const end = i + 1 < n ? result.tokens[2 * i + 2] : line.length;
      const meta = result.tokens[2 * i + 1];
      const font = (meta >>> 11) & 15;
      const fg = colours[(meta >>> 15) & 511];
      const bg = colours[(meta >>> 24) & 255];
      if (end > start) row.push([utf8(full, start), utf8(full, end), fg, bg, font]);
    }
    out.push(row);
    state = result.ruleStack;
    continue;
  }
  const result = grammar.tokenizeLine(line, state);
  for (const token of result.tokens)
    row.push([utf8(full, token.startIndex), utf8(full, token.endIndex), ...token.scopes]);
  out.push(row);
  state = result.ruleStack;
}
process.stdout.write(JSON.stringify(out));
