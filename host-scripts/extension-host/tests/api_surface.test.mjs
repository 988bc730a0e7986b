// The `vscode` interface of both host modes against the published declarations (npm
// @types/vscode, read with the TypeScript parser): every enumeration we offer has the declared
// numbers, every member of a namespace we offer is one the declarations name, and every declared
// member of those namespaces is offered or left out for a reason.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { CommandHost } from "../command_host.mjs";
import { LanguageSession } from "../language_session.mjs";
import "../features.mjs";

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
  // The names the `vscode` module itself declares: its classes, enumerations, namespaces and values.
  const module = source.statements.find((statement) => ts.isModuleDeclaration(statement) && statement.name.text === "vscode");
  const topLevel = new Set();
  for (const statement of module.body.statements) {
    if ((ts.isClassDeclaration(statement) || ts.isEnumDeclaration(statement) || ts.isModuleDeclaration(statement)
      || ts.isFunctionDeclaration(statement)) && statement.name) topLevel.add(statement.name.text);
    if (ts.isVariableStatement(statement)) for (const d of statement.declarationList.declarations) topLevel.add(d.name.getText(source));
  }
  return { enums, namespaces, topLevel };
}

// The `vscode` module an extension imports, in each host mode.
function modes() {
  const host = new CommandHost({ send: () => {} });
  const session = new LanguageSession({ write: () => {}, exit: () => {} });
  return [
    ["command host", host.extensionApi({ id: "ostrel-tests.surface", request: { root: "/", localization: {} } })],
    ["language host", session.api()],
  ];
}

// The namespaces both hosts offer.
const NAMESPACES = ["commands", "window", "workspace", "env", "extensions", "l10n", "languages", "lm", "chat", "comments", "scm", "tasks",
  "authentication", "debug", "tests"];

// Declared members left out, each with its reason.
const LEFT_OUT = {
  "window.visibleNotebookEditors": "cannot run here: Ostrel has no notebook editor",
  "window.activeNotebookEditor": "cannot run here: Ostrel has no notebook editor",
  "window.onDidChangeVisibleNotebookEditors": "cannot run here: Ostrel has no notebook editor",
  "window.onDidChangeActiveNotebookEditor": "cannot run here: Ostrel has no notebook editor",
  "window.onDidChangeNotebookEditorSelection": "cannot run here: Ostrel has no notebook editor",
  "window.onDidChangeNotebookEditorVisibleRanges": "cannot run here: Ostrel has no notebook editor",
  "window.showNotebookDocument": "cannot run here: Ostrel has no notebook editor",
};

// Members offered beyond the published declarations: the edit-session identity pair, the
// timeline providers and the diff information of editors are proposed interfaces that
// extensions use where they exist.
const BEYOND = ["commands.registerDiffInformationCommand", "window.onDidChangeTextEditorDiffInformation",
  "workspace.registerEditSessionIdentityProvider", "workspace.onWillCreateEditSessionIdentity",
  "workspace.registerTimelineProvider", "workspace.registerWorkspaceTimelineProvider", "env.isAppPortable"];

test("enumerations carry the declared names and numbers in both hosts", () => {
  const { enums } = declaredSurface();
  for (const [mode, api] of modes()) {
    let checked = 0;
    for (const [name, members] of enums) {
      if (!Object.hasOwn(api, name)) continue;
      for (const [member, value] of members) {
        assert.equal(api[name][member], value, `${mode}: ${name}.${member}`);
        checked++;
      }
    }
    assert.ok(checked > 60, `${mode}: only ${checked} enumeration members compared`);
  }
});

test("both hosts offer every declared member of their namespaces and nothing undeclared", () => {
  const { namespaces } = declaredSurface();
  for (const [mode, api] of modes()) {
    const undeclared = [];
    const missing = [];
    for (const name of NAMESPACES) {
      const declared = namespaces.get(name);
      assert.ok(declared, `namespace ${name} is declared`);
      assert.ok(api[name] && typeof api[name] === "object", `${mode} offers ${name}`);
      for (const member of Object.keys(api[name])) if (!declared.has(member)) undeclared.push(`${name}.${member}`);
      for (const member of declared) {
        const key = `${name}.${member}`;
        if (!(member in api[name]) && !Object.hasOwn(LEFT_OUT, key)) missing.push(key);
      }
    }
    assert.deepEqual(undeclared, BEYOND, `${mode}: members beyond the declarations`);
    assert.deepEqual(missing, [], `${mode}: declared members neither offered nor left out`);
    for (const key of Object.keys(LEFT_OUT)) {
      const [name, member] = key.split(".");
      assert.ok(namespaces.get(name).has(member), `${key} is declared`);
      assert.equal(member in api[name], false, `${mode}: ${key} is left out but offered`);
    }
    assert.equal(api.version, "1.105.0", mode);
  }
});

// Module members beyond the published declarations: proposed interfaces the program offers
// (editor change kinds, timelines, edit-session identities, quick input button locations) and
// the data parts of language model messages.
const TOP_BEYOND = ["LanguageModelDataPart", "TextEditorChangeKind", "TimelineItem", "TimelineTriggerKind", "EditSessionIdentityMatch",
  "QuickInputButtonLocation"];

// Names the module declares and leaves out on purpose, each with its reason.
const TOP_LEFT_OUT = {
  notebooks: "cannot run here: Ostrel has no notebook editor, so no controller or serializer would ever be called",
};

test("the module's own names: every one offered is declared, every declared one is offered or left out for a reason", () => {
  const { topLevel } = declaredSurface();
  for (const [mode, api] of modes()) {
    assert.deepEqual(Object.keys(api).filter((name) => !topLevel.has(name)).sort(), [...TOP_BEYOND].sort(), mode);
    assert.deepEqual([...topLevel].filter((name) => !(name in api) && !Object.hasOwn(TOP_LEFT_OUT, name)).sort(), [],
      `${mode}: declared names neither offered nor left out`);
    for (const name of Object.keys(TOP_LEFT_OUT)) {
      assert.ok(topLevel.has(name), `${name} is declared`);
      assert.equal(name in api, false, `${mode}: ${name} is left out but offered`);
    }
  }
});

test("semantic tokens built in any order come out sorted and relative, by number or by the legend's names", () => {
  for (const [mode, api] of modes()) {
    const legend = new api.SemanticTokensLegend(["keyword", "variable"], ["readonly", "static"]);
    const builder = new api.SemanticTokensBuilder(legend);
    builder.push(new api.Range(2, 4, 2, 7), "variable", ["static", "readonly"]);
    builder.push(0, 1, 3, 0);
    builder.push(2, 0, 2, 0, 1);
    const built = builder.build("r1");
    assert.ok(built instanceof api.SemanticTokens, mode);
    assert.deepEqual([...built.data], [0, 1, 3, 0, 0, 2, 0, 2, 0, 1, 0, 4, 3, 1, 3], mode);
    assert.equal(built.resultId, "r1", mode);
    assert.throws(() => builder.push(new api.Range(0, 0, 1, 0), "keyword"), /cannot span multiple lines/, mode);
    assert.throws(() => builder.push(new api.Range(0, 0, 0, 1), "nope"), /tokenType/, mode);
    assert.throws(() => new api.SemanticTokensBuilder().push(new api.Range(0, 0, 0, 1), "keyword"), /Legend must be provided/, mode);
  }
});

test("both hosts give the version the Extensions page advertises", () => {
  const header = readFileSync(new URL("../../../app/packages/release_features.hpp", import.meta.url), "utf8");
  const advertised = header.match(/advertised_vscode_version = "([^"]+)"/)?.[1];
  assert.ok(advertised, "the advertised version is found");
  for (const [mode, api] of modes()) assert.equal(api.version, advertised, mode);
});

test("the interface's own table of members is there in both hosts, with its numbers", () => {
  for (const [mode, api] of modes()) {
    assert.deepEqual([api.DecorationRangeBehavior.OpenOpen, api.DecorationRangeBehavior.ClosedClosed, api.DecorationRangeBehavior.OpenClosed,
      api.DecorationRangeBehavior.ClosedOpen], [0, 1, 2, 3], mode);
    assert.deepEqual([api.OverviewRulerLane.Left, api.OverviewRulerLane.Center, api.OverviewRulerLane.Right, api.OverviewRulerLane.Full],
      [1, 2, 4, 7], mode);
    assert.deepEqual([api.TextEditorChangeKind.Addition, api.TextEditorChangeKind.Deletion, api.TextEditorChangeKind.Modification],
      [1, 2, 3], mode);
    assert.equal(api.LogLevel[3], "Info", mode);
    for (const name of ["ThemeIcon", "ThemeColor", "DataTransfer", "TreeItem", "FileDecoration", "TimelineItem", "Task", "TabInputText",
      "CancellationError", "RelativePattern", "FileSystemError", "TerminalProfile", "EditSessionIdentityMatch"])
      assert.ok(api[name] !== undefined, `${mode}: ${name}`);
    assert.equal(new api.ThemeColor("editor.foreground").id, "editor.foreground");
    // A line many extensions run at activation.
    const type = api.window.createTextEditorDecorationType({ rangeBehavior: api.DecorationRangeBehavior.ClosedClosed });
    assert.equal(typeof type.dispose, "function", mode);
    const document = { uri: api.Uri.file("/tmp/a.py"), languageId: "python", fileName: "/tmp/a.py" };
    assert.equal(api.languages.match({ language: "python" }, document), 10, mode);
    assert.equal(api.languages.match({ language: "python", scheme: "file" }, document), 10, mode);
    assert.equal(api.languages.match("typescript", document), 0, mode);
    for (const register of ["registerCodeLensProvider", "registerDocumentLinkProvider", "registerSignatureHelpProvider"])
      api.languages[register]({ language: "python" }, {}).dispose();
  }
});

test("external URIs: callback links need a plain authority, local links stay, other schemes are refused", async () => {
  for (const [mode, api] of modes()) {
    for (const text of ["ostrel://ostrel-tests.surface:8080/x", "ostrel://user@ostrel-tests.surface/x", "ostrel:///x"])
      await assert.rejects(api.env.asExternalUri(api.Uri.parse(text)), { message: "Invalid callback authority" }, `${mode}: ${text}`);
    for (const text of ["https://example.com/a?b=1", "http://example.com/", "mailto:a@example.com", "file:///tmp/a"]) {
      const uri = api.Uri.parse(text);
      assert.equal(await api.env.asExternalUri(uri), uri, `${mode}: ${text}`);
    }
    const routed = api.Uri.parse("ostrel://ostrel-tests.surface/back?_ostrelRoute=3");
    assert.equal(await api.env.asExternalUri(routed), routed, mode);
    await assert.rejects(api.env.asExternalUri(api.Uri.parse("vscode://a.b/c")), { message: "Cannot forward URI scheme vscode" }, mode);
  }
});
