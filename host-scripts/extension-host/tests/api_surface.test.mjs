// The command host's `vscode` interface against the published declarations (npm @types/vscode,
// read with the TypeScript parser): every enumeration we offer has the declared numbers, and
// every member of a namespace we offer is one the declarations name.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { CommandHost } from "../command_host.mjs";

const require = createRequire(import.meta.url);
const ts = require("typescript-6");
const declarations = require.resolve("@types/vscode/index.d.ts");

function declaredSurface() {
  const source = ts.createSourceFile("index.d.ts", readFileSync(declarations, "utf8"), ts.ScriptTarget.Latest, true);
  const enums = new Map();
  const namespaces = new Map();
  const visit = (node) => {
    if (ts.isEnumDeclaration(node)) {
      let next = 0;
      const members = new Map();
      for (const member of node.members) {
        let value = next;
        const init = member.initializer;
        if (init && ts.isNumericLiteral(init)) value = Number(init.text);
        else if (init && ts.isPrefixUnaryExpression(init) && ts.isNumericLiteral(init.operand)) value = -Number(init.operand.text);
        members.set(member.name.getText(source), value);
        next = value + 1;
      }
      enums.set(node.name.text, members);
    } else if (ts.isModuleDeclaration(node) && node.name.kind === ts.SyntaxKind.Identifier && node.body && ts.isModuleBlock(node.body)) {
      const names = new Set();
      for (const statement of node.body.statements) {
        if (ts.isFunctionDeclaration(statement) && statement.name) names.add(statement.name.text);
        if (ts.isVariableStatement(statement)) for (const d of statement.declarationList.declarations) names.add(d.name.getText(source));
      }
      namespaces.set(node.name.text, names);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return { enums, namespaces };
}

test("enumerations carry the declared names and numbers", () => {
  const { enums } = declaredSurface();
  const api = new CommandHost({ send: () => {} }).api;
  let checked = 0;
  for (const [name, members] of enums) {
    if (!Object.hasOwn(api, name)) continue;
    for (const [member, value] of members) {
      assert.equal(api[name][member], value, `${name}.${member}`);
      checked++;
    }
  }
  assert.ok(checked > 60, `only ${checked} enumeration members compared`);
});

test("namespace members are declared ones", () => {
  const { namespaces } = declaredSurface();
  const api = new CommandHost({ send: () => {} }).api;
  // Members the program offers beyond the published declarations (the edit-session identity
  // pair and the diff information of editors are proposed interfaces that extensions use where
  // they exist).
  const ours = ["commands.registerDiffInformationCommand", "window.onDidChangeTextEditorDiffInformation",
    "workspace.registerEditSessionIdentityProvider", "workspace.onWillCreateEditSessionIdentity", "env.isAppPortable"];
  const undeclared = [];
  for (const name of ["commands", "window", "workspace", "env", "extensions", "l10n", "languages", "lm", "chat"]) {
    const declared = namespaces.get(name);
    assert.ok(declared, `namespace ${name} is declared`);
    for (const member of Object.keys(api[name])) if (!declared.has(member)) undeclared.push(`${name}.${member}`);
  }
  assert.deepEqual(undeclared, ours);
  assert.equal(api.version, "1.105.0");
});
