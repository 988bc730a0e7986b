// The interface's value classes as extensions use them: positions that refuse what is no
// position, ordered ranges and reversed selections, snippets with their tab-stop numbers,
// escaped Markdown, code-action kinds and enumerations with their reverse names.
import { test } from "node:test";
import assert from "node:assert/strict";
import { translate } from "../api_module.mjs";
import {
  CodeActionKind, CodeActionTriggerKind, ColorThemeKind, CompletionItemKind, InlineCompletionList, MarkdownString, Position,
  Range, Selection, SnippetString, SymbolKind, TextEditorCursorStyle,
} from "../values.mjs";

test("positions are whole non-negative numbers and compare by sign", () => {
  for (const [line, character] of [[-1, 0], [1.5, 0], [0, Number.NaN], [0, 2 ** 53]])
    assert.throws(() => new Position(line, character), { name: "RangeError", message: "Invalid position" }, `${line}, ${character}`);
  assert.throws(() => new Position(3, 4).translate(0, -5), { message: "Invalid position" });
  assert.deepEqual(new Position(3, 4).translate({ characterDelta: -4 }), new Position(3, 0));
  assert.equal(new Position(1, 9).compareTo(new Position(4, 0)), -1);
  assert.equal(new Position(4, 7).compareTo(new Position(4, 2)), 1);
  assert.equal(new Position(4, 2).compareTo(new Position(4, 2)), 0);
});

test("ranges order their ends, selections keep anchor and active", () => {
  const range = new Range(5, 0, 1, 0);
  assert.deepEqual([range.start, range.end], [new Position(1, 0), new Position(5, 0)]);
  assert.ok(range.contains(range.start) && range.contains(range.end));
  const selection = new Selection(5, 0, 1, 0);
  assert.deepEqual([selection.anchor, selection.active, selection.start], [new Position(5, 0), new Position(1, 0), new Position(1, 0)]);
  assert.equal(selection.isReversed, true);
  assert.deepEqual(new Range({ line: 2, character: 1 }, { line: 0, character: 3 }).start, new Position(0, 3));
});

test("snippets escape text and number their tab stops, nested ones continuing the outer count", () => {
  const snippet = new SnippetString().appendText("a$b").appendTabstop().appendPlaceholder("x").appendChoice(["p,q", "r"]);
  assert.equal(snippet.value, "a\\$b$1${2:x}${3|p\\,q,r|}");
  const nested = new SnippetString().appendPlaceholder((inner) => inner.appendTabstop().appendTabstop()).appendTabstop();
  assert.equal(nested.value, "${1:$2$3}$4");
  assert.equal(new SnippetString().appendVariable("TM_FILENAME", "none}").value, "${TM_FILENAME:none\\}}");
  assert.equal(new SnippetString().appendTabstop(7).appendTabstop().value, "$7$1");
});

test("markdown text is escaped and code blocks are fenced", () => {
  assert.equal(new MarkdownString().appendText("a*b_<c>~-1.").value, "a\\*b\\_\\<c\\>\\~\\-1\\.");
  assert.equal(new MarkdownString("x").appendCodeblock("let a", "ts").value, "x\n```ts\nlet a\n```\n");
});

test("code-action kinds contain their refinements and enumerations name their numbers", () => {
  assert.ok(CodeActionKind.Refactor.contains(CodeActionKind.RefactorExtract));
  assert.ok(!CodeActionKind.RefactorExtract.contains(CodeActionKind.Refactor));
  assert.ok(CodeActionKind.Empty.contains(CodeActionKind.Notebook));
  assert.ok(CodeActionKind.RefactorExtract.intersects(CodeActionKind.Refactor));
  assert.equal(CodeActionKind.Empty.append("quickfix").value, "quickfix");
  assert.equal(CodeActionKind.Source.append("").value, "source");
  assert.equal(CodeActionKind.Notebook.value, "notebook");
  const table = [
    [CodeActionTriggerKind, "Invoke", 1], [CodeActionTriggerKind, "Automatic", 2], [SymbolKind, "TypeParameter", 25],
    [CompletionItemKind, "TypeParameter", 24], [TextEditorCursorStyle, "UnderlineThin", 6], [ColorThemeKind, "HighContrastLight", 4],
  ];
  for (const [enumeration, name, number] of table) {
    assert.equal(enumeration[name], number, name);
    assert.equal(enumeration[number], name, name);
  }
  assert.deepEqual(new InlineCompletionList().items, []);
});

test("l10n.t reads a bundle entry given as its text or as {message, comment}, and fills the placeholders", () => {
  const bundle = { Hello: "Olá {name}", "Bye/farewell": { message: "Tchau {0}", comment: ["farewell"] } };
  assert.equal(translate(bundle, "Hello", { name: "Ana" }), "Olá Ana");
  assert.equal(translate(bundle, { message: "Bye", comment: ["farewell"], args: ["Rui"] }), "Tchau Rui");
  assert.equal(translate(bundle, "Missing {x}"), "Missing {x}");
});
