// Value classes of the interface that extensions build for features the program answers in
// part or not at all (semantic tokens, tests and coverage, debugging, notebooks, telemetry):
// extensions construct them at activation, so they exist with the interface's constructors.
import { SemanticTokens } from "./values.mjs";

const frozenEnum = (entries) => {
  const out = {};
  for (const [name, value] of Object.entries(entries)) {
    out[name] = value;
    out[value] = name;
  }
  return Object.freeze(out);
};

export const SyntaxTokenType = frozenEnum({ Other: 0, Comment: 1, String: 2, RegEx: 3 });
export const NotebookEditorRevealType = frozenEnum({ Default: 0, InCenter: 1, InCenterIfOutsideViewport: 2, AtTop: 3 });
export const NotebookControllerAffinity = frozenEnum({ Default: 1, Preferred: 2 });
export const NotebookCellStatusBarAlignment = frozenEnum({ Left: 1, Right: 2 });

// Semantic tokens pushed in any order, built into the protocol's relative encoding: five numbers
// per token (line delta, start delta, length, type, modifier bits), sorted by position.
export class SemanticTokensBuilder {
  #tokens = [];
  #types;
  #modifiers;

  constructor(legend) {
    if (legend) {
      this.#types = new Map(legend.tokenTypes.map((name, index) => [name, index]));
      this.#modifiers = new Map(legend.tokenModifiers.map((name, index) => [name, index]));
    }
  }

  // push(line, character, length, tokenType, tokenModifiers?) with numbers, or
  // push(range, tokenType, tokenModifiers?) with the legend's names.
  push(...args) {
    if (typeof args[0] === "number") {
      const [line, character, length, type, modifiers = 0] = args;
      if (![line, character, length, type, modifiers].every((value) => Number.isInteger(value) && value >= 0))
        throw new TypeError("Illegal argument: tokens are non-negative integers");
      this.#tokens.push([line, character, length, type, modifiers]);
      return;
    }
    const [range, typeName, modifierNames = []] = args;
    if (!this.#types) throw new Error("Legend must be provided in constructor");
    if (!range || range.start.line !== range.end.line) throw new Error("`range` cannot span multiple lines");
    const type = this.#types.get(typeName);
    if (type === undefined) throw new TypeError("Illegal argument: tokenType");
    let modifiers = 0;
    for (const name of modifierNames) {
      const index = this.#modifiers.get(name);
      if (index === undefined) throw new TypeError("Illegal argument: tokenModifier");
      modifiers = (modifiers | (1 << index)) >>> 0;
    }
    this.#tokens.push([range.start.line, range.start.character, range.end.character - range.start.character, type, modifiers]);
  }

  build(resultId) {
    const sorted = [...this.#tokens].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    const data = new Uint32Array(sorted.length * 5);
    let line = 0;
    let character = 0;
    sorted.forEach(([tokenLine, tokenCharacter, length, type, modifiers], index) => {
      const start = tokenLine === line ? tokenCharacter - character : tokenCharacter;
      data.set([tokenLine - line, start, length, type, modifiers], index * 5);
      line = tokenLine;
      character = tokenCharacter;
    });
    return new SemanticTokens(data, resultId);
  }
}

export class TelemetryTrustedValue {
  constructor(value) { this.value = value; }
}

// --- tests and coverage ---------------------------------------------------------------------

export class TestTag {
  constructor(id) { this.id = id; }
}

export class TestRunRequest {
  constructor(include, exclude, profile, continuous = false, preserveFocus = true) {
    Object.assign(this, { include, exclude, profile, continuous, preserveFocus });
  }
}

export class TestMessageStackFrame {
  constructor(label, uri, position) { Object.assign(this, { label, uri, position }); }
}

export class TestMessage {
  constructor(message) { this.message = message; }
  static diff(message, expected, actual) {
    const out = new TestMessage(message);
    out.expectedOutput = expected;
    out.actualOutput = actual;
    return out;
  }
}

export class TestCoverageCount {
  constructor(covered, total) { Object.assign(this, { covered, total }); }
}

export class StatementCoverage {
  constructor(executed, location, branches = []) { Object.assign(this, { executed, location, branches }); }
}

export class BranchCoverage {
  constructor(executed, location, label) { Object.assign(this, { executed, location, label }); }
}

export class DeclarationCoverage {
  constructor(name, executed, location) { Object.assign(this, { name, executed, location }); }
}

export class FileCoverage {
  constructor(uri, statementCoverage, branchCoverage, declarationCoverage, includesTests = []) {
    Object.assign(this, { uri, statementCoverage, branchCoverage, declarationCoverage, includesTests });
  }
  // Counts of the details: a statement or declaration counts as covered when it ran at least
  // once (or `true`); branches are those of the statements.
  static fromDetails(uri, details) {
    const ran = (executed) => (typeof executed === "number" ? executed > 0 : Boolean(executed));
    const count = (items) => new TestCoverageCount(items.filter((item) => ran(item.executed)).length, items.length);
    const statements = details.filter((detail) => detail instanceof StatementCoverage);
    const declarations = details.filter((detail) => detail instanceof DeclarationCoverage);
    const branches = statements.flatMap((statement) => statement.branches ?? []);
    return new FileCoverage(uri, count(statements), branches.length ? count(branches) : undefined,
      declarations.length ? count(declarations) : undefined);
  }
}

// --- debugging ------------------------------------------------------------------------------

export class DebugAdapterExecutable {
  constructor(command, args = [], options) { Object.assign(this, { command, args, options }); }
}

export class DebugAdapterServer {
  constructor(port, host) { Object.assign(this, { port, host }); }
}

export class DebugAdapterNamedPipeServer {
  constructor(path) { this.path = path; }
}

export class DebugAdapterInlineImplementation {
  constructor(implementation) { this.implementation = implementation; }
}

let nextBreakpoint = 0;

export class Breakpoint {
  constructor(enabled = true, condition, hitCondition, logMessage) {
    this.id = `breakpoint-${++nextBreakpoint}`;
    Object.assign(this, { enabled, condition, hitCondition, logMessage });
  }
}

export class SourceBreakpoint extends Breakpoint {
  constructor(location, enabled, condition, hitCondition, logMessage) {
    super(enabled, condition, hitCondition, logMessage);
    this.location = location;
  }
}

export class FunctionBreakpoint extends Breakpoint {
  constructor(functionName, enabled, condition, hitCondition, logMessage) {
    super(enabled, condition, hitCondition, logMessage);
    this.functionName = functionName;
  }
}

export class DebugThread {
  constructor(session, threadId) { Object.assign(this, { session, threadId }); }
}

export class DebugStackFrame {
  constructor(session, threadId, frameId) { Object.assign(this, { session, threadId, frameId }); }
}

// --- notebooks and tabs ---------------------------------------------------------------------

export class NotebookRange {
  constructor(start, end) {
    if (!Number.isInteger(start) || !Number.isInteger(end) || start < 0 || end < 0) throw new TypeError("Illegal argument");
    this.start = Math.min(start, end);
    this.end = Math.max(start, end);
  }
  get isEmpty() { return this.start === this.end; }
  with(change = {}) { return new NotebookRange(change.start ?? this.start, change.end ?? this.end); }
}

const encodeText = (text) => new TextEncoder().encode(text);

export class NotebookCellOutputItem {
  constructor(data, mime) { Object.assign(this, { data, mime }); }
  static text(value, mime = "text/plain") { return new NotebookCellOutputItem(encodeText(value), mime); }
  static json(value, mime = "text/x-json") { return new NotebookCellOutputItem(encodeText(JSON.stringify(value, undefined, "\t")), mime); }
  static stdout(value) { return NotebookCellOutputItem.text(value, "application/vnd.code.notebook.stdout"); }
  static stderr(value) { return NotebookCellOutputItem.text(value, "application/vnd.code.notebook.stderr"); }
  static error(value) {
    return NotebookCellOutputItem.json({ name: value?.name, message: value?.message, stack: value?.stack }, "application/vnd.code.notebook.error");
  }
  static binary(value, mime) { return new NotebookCellOutputItem(value, mime); }
}

export class NotebookCellOutput {
  constructor(items, metadata) { Object.assign(this, { items, metadata }); }
}

export class NotebookCellData {
  constructor(kind, value, languageId) { Object.assign(this, { kind, value, languageId }); }
}

export class NotebookData {
  constructor(cells) { this.cells = cells; }
}

export class NotebookCellStatusBarItem {
  constructor(text, alignment) { Object.assign(this, { text, alignment }); }
}

export class NotebookEdit {
  constructor(range, newCells) { Object.assign(this, { range, newCells }); }
  static replaceCells(range, newCells) { return new NotebookEdit(range, newCells); }
  static insertCells(index, newCells) { return new NotebookEdit(new NotebookRange(index, index), newCells); }
  static deleteCells(range) { return new NotebookEdit(range, []); }
  static updateCellMetadata(index, newCellMetadata) {
    const edit = new NotebookEdit(new NotebookRange(index, index), []);
    edit.newCellMetadata = newCellMetadata;
    return edit;
  }
  static updateNotebookMetadata(newNotebookMetadata) {
    const edit = new NotebookEdit(new NotebookRange(0, 0), []);
    edit.newNotebookMetadata = newNotebookMetadata;
    return edit;
  }
}

export class TabInputNotebookDiff {
  constructor(original, modified, notebookType) { Object.assign(this, { original, modified, notebookType }); }
}

export class TabInputTerminal {}
