// The value classes of the VS Code extension interface that the hosts hand to extensions and
// read back from them: positions, ranges, edits, provider results, events and cancellation.
import { URI, Utils } from "vscode-uri";

export const Uri = URI;
// The interface has it as a static member; the library keeps it among its helpers.
if (!Object.hasOwn(URI, "joinPath")) URI.joinPath = (uri, ...parts) => Utils.joinPath(uri, ...parts);

const isIndex = (value) => Number.isSafeInteger(value) && value >= 0;

// Names to numbers from `first` on, and the numbers back to their names.
function enumValues(names, first = 0) {
  const out = {};
  names.forEach((name, i) => {
    out[name] = first + i;
    out[first + i] = name;
  });
  return Object.freeze(out);
}

export class Position {
  constructor(line, character) {
    if (!isIndex(line) || !isIndex(character)) throw new RangeError("Invalid position");
    this.line = line;
    this.character = character;
  }
  isBefore(other) { return this.compareTo(other) < 0; }
  isBeforeOrEqual(other) { return this.compareTo(other) <= 0; }
  isAfter(other) { return this.compareTo(other) > 0; }
  isAfterOrEqual(other) { return this.compareTo(other) >= 0; }
  isEqual(other) { return this.compareTo(other) === 0; }
  compareTo(other) { return Math.sign(this.line - other.line || this.character - other.character); }
  translate(lineDelta = 0, characterDelta = 0) {
    if (typeof lineDelta === "object") ({ lineDelta = 0, characterDelta = 0 } = lineDelta);
    return new Position(this.line + lineDelta, this.character + characterDelta);
  }
  with(line = this.line, character = this.character) {
    if (typeof line === "object") ({ line = this.line, character = this.character } = line);
    return new Position(line, character);
  }
  toJSON() { return { line: this.line, character: this.character }; }
}

const toPosition = (value) => (value instanceof Position ? value : new Position(value.line, value.character));

export class Range {
  constructor(a, b, c, d) {
    let start = typeof a === "number" ? new Position(a, b) : toPosition(a);
    let end = typeof a === "number" ? new Position(c, d) : toPosition(b);
    if (start.isAfter(end)) [start, end] = [end, start];
    this.start = start;
    this.end = end;
  }
  get isEmpty() { return this.start.isEqual(this.end); }
  get isSingleLine() { return this.start.line === this.end.line; }
  contains(value) {
    if (value instanceof Range) return this.contains(value.start) && this.contains(value.end);
    return this.start.isBeforeOrEqual(value) && this.end.isAfterOrEqual(value);
  }
  isEqual(other) { return this.start.isEqual(other.start) && this.end.isEqual(other.end); }
  intersection(other) {
    const start = this.start.isAfter(other.start) ? this.start : other.start;
    const end = this.end.isBefore(other.end) ? this.end : other.end;
    return start.isAfter(end) ? undefined : new Range(start, end);
  }
  union(other) {
    return new Range(this.start.isBefore(other.start) ? this.start : other.start, this.end.isAfter(other.end) ? this.end : other.end);
  }
  with(start = this.start, end = this.end) {
    if (start && !(start instanceof Position) && typeof start === "object") ({ start = this.start, end = this.end } = start);
    return new Range(start, end);
  }
  toJSON() { return { start: this.start.toJSON(), end: this.end.toJSON() }; }
}

export class Selection extends Range {
  constructor(anchorOrLine, activeOrCharacter, activeLine, activeCharacter) {
    const anchor = typeof anchorOrLine === "number" ? new Position(anchorOrLine, activeOrCharacter) : toPosition(anchorOrLine);
    const active = typeof anchorOrLine === "number" ? new Position(activeLine, activeCharacter) : toPosition(activeOrCharacter);
    super(anchor, active);
    this.anchor = anchor;
    this.active = active;
  }
  get isReversed() { return this.anchor.isAfter(this.active); }
}

export class Location {
  constructor(uri, rangeOrPosition) {
    this.uri = uri;
    this.range = rangeOrPosition instanceof Position ? new Range(rangeOrPosition, rangeOrPosition) : rangeOrPosition;
  }
}

export class MarkdownString {
  constructor(value = "", supportThemeIcons = false) {
    this.value = value;
    this.supportThemeIcons = supportThemeIcons;
    this.isTrusted = undefined;
  }
  appendText(text) { this.value += text.replace(/[\\`*_{}[\]()#+\-.!<>~]/g, "\\$&"); return this; }
  appendMarkdown(text) { this.value += text; return this; }
  appendCodeblock(code, language = "") { this.value += `\n\`\`\`${language}\n${code}\n\`\`\`\n`; return this; }
}

export class SnippetString {
  #next = 1;
  constructor(value = "") { this.value = value; }
  #number(given) { return given === undefined ? this.#next++ : given; }
  appendText(text) { this.value += text.replace(/[$}\\]/g, "\\$&"); return this; }
  appendTabstop(number) { this.value += `$${this.#number(number)}`; return this; }
  // A nested value given as a function fills a child snippet whose tab stops continue ours.
  #nested(value) {
    if (typeof value !== "function") return new SnippetString().appendText(String(value)).value;
    const child = new SnippetString();
    child.#next = this.#next;
    value(child);
    this.#next = child.#next;
    return child.value;
  }
  appendPlaceholder(value, number) {
    const n = this.#number(number);
    this.value += `\${${n}:${this.#nested(value)}}`;
    return this;
  }
  appendChoice(values, number) {
    const n = this.#number(number);
    this.value += `\${${n}|${values.map((value) => String(value).replace(/[\\,|]/g, "\\$&")).join(",")}|}`;
    return this;
  }
  appendVariable(name, fallback) {
    this.value += fallback === undefined ? `\${${name}}` : `\${${name}:${this.#nested(fallback)}}`;
    return this;
  }
}

export class Hover {
  constructor(contents, range) {
    this.contents = Array.isArray(contents) ? contents : [contents];
    this.range = range;
  }
}

export const CompletionItemKind = enumValues([
  "Text", "Method", "Function", "Constructor", "Field", "Variable", "Class", "Interface", "Module", "Property", "Unit", "Value",
  "Enum", "Keyword", "Snippet", "Color", "File", "Reference", "Folder", "EnumMember", "Constant", "Struct", "Event", "Operator",
  "TypeParameter", "User", "Issue",
]);
export const CompletionTriggerKind = enumValues(["Invoke", "TriggerCharacter", "TriggerForIncompleteCompletions"]);

export class CompletionItem {
  constructor(label, kind) {
    this.label = label;
    this.kind = kind;
  }
}

export class CompletionList {
  constructor(items = [], isIncomplete = false) {
    this.items = items;
    this.isIncomplete = isIncomplete;
  }
}

export class TextEdit {
  constructor(range, newText) {
    this.range = range;
    this.newText = newText;
  }
  static replace(range, newText) { return new TextEdit(range, newText); }
  static insert(position, newText) { return new TextEdit(new Range(position, position), newText); }
  static delete(range) { return new TextEdit(range, ""); }
  static setEndOfLine() { return new TextEdit(new Range(0, 0, 0, 0), ""); }
}

// Text edits per document and file operations, in the order the extension made them.
export class WorkspaceEdit {
  #entries = [];
  // `metadata`: the edit's WorkspaceEditEntryMetadata (label, needsConfirmation and the rest), kept with it.
  replace(uri, range, newText, metadata) { this.#entries.push({ kind: "text", uri, edit: new TextEdit(range, newText), metadata }); }
  insert(uri, position, newText, metadata) { this.replace(uri, new Range(position, position), newText, metadata); }
  delete(uri, range, metadata) { this.replace(uri, range, "", metadata); }
  set(uri, edits) {
    this.#entries = this.#entries.filter((entry) => entry.kind !== "text" || entry.uri.toString() !== uri.toString());
    for (const item of edits ?? []) {
      const [edit, metadata] = Array.isArray(item) ? item : [item, undefined];
      this.#entries.push({ kind: "text", uri, edit, metadata });
    }
  }
  has(uri) { return this.#entries.some((entry) => entry.uri.toString() === uri.toString()); }
  get(uri) { return this.#entries.filter((e) => e.kind === "text" && e.uri.toString() === uri.toString()).map((e) => e.edit); }
  createFile(uri, options = {}) { this.#entries.push({ kind: "create", uri, options }); }
  deleteFile(uri, options = {}) { this.#entries.push({ kind: "delete", uri, options }); }
  renameFile(oldUri, newUri, options = {}) { this.#entries.push({ kind: "rename", uri: oldUri, newUri, options }); }
  entries() {
    const grouped = new Map();
    for (const entry of this.#entries) {
      if (entry.kind !== "text") continue;
      const key = entry.uri.toString();
      if (!grouped.has(key)) grouped.set(key, [entry.uri, []]);
      grouped.get(key)[1].push(entry.edit);
    }
    return [...grouped.values()];
  }
  get size() { return this.entries().length; }
  // Every entry in order: {kind: "text", uri, edit, metadata} or a file operation.
  operations() { return [...this.#entries]; }
}

export class CodeActionKind {
  constructor(value) { this.value = value; }
  append(part) { return new CodeActionKind([this.value, part].filter((text) => text).join(".")); }
  intersects(other) { return this.contains(other) || other.contains(this); }
  contains(other) { return this.value === "" || other.value === this.value || other.value.startsWith(`${this.value}.`); }
}
CodeActionKind.Empty = new CodeActionKind("");
CodeActionKind.QuickFix = new CodeActionKind("quickfix");
CodeActionKind.Refactor = new CodeActionKind("refactor");
CodeActionKind.RefactorExtract = new CodeActionKind("refactor.extract");
CodeActionKind.RefactorInline = new CodeActionKind("refactor.inline");
CodeActionKind.RefactorMove = new CodeActionKind("refactor.move");
CodeActionKind.RefactorRewrite = new CodeActionKind("refactor.rewrite");
CodeActionKind.Source = new CodeActionKind("source");
CodeActionKind.SourceOrganizeImports = new CodeActionKind("source.organizeImports");
CodeActionKind.SourceFixAll = new CodeActionKind("source.fixAll");
CodeActionKind.Notebook = new CodeActionKind("notebook");
export const CodeActionTriggerKind = enumValues(["Invoke", "Automatic"], 1);

export class CodeAction {
  constructor(title, kind) {
    this.title = title;
    this.kind = kind;
  }
}

export const DiagnosticSeverity = enumValues(["Error", "Warning", "Information", "Hint"]);
export const DiagnosticTag = enumValues(["Unnecessary", "Deprecated"], 1);

export class Diagnostic {
  constructor(range, message, severity = DiagnosticSeverity.Error) {
    this.range = range;
    this.message = message;
    this.severity = severity;
  }
}

export class DiagnosticRelatedInformation {
  constructor(location, message) {
    this.location = location;
    this.message = message;
  }
}

export const TextDocumentSaveReason = Object.freeze({ Manual: 1, AfterDelay: 2, FocusOut: 3 });
export const EndOfLine = Object.freeze({ LF: 1, CRLF: 2 });

export class Disposable {
  #dispose;
  constructor(dispose) { this.#dispose = dispose; }
  static from(...items) { return new Disposable(() => { for (const item of items) item?.dispose?.(); }); }
  dispose() {
    const run = this.#dispose;
    this.#dispose = undefined;
    run?.();
  }
}

export class EventEmitter {
  #listeners = new Set();
  #disposed = false;
  constructor(onCountChange) {
    this.onCountChange = onCountChange;
    this.event = (listener, thisArg, disposables) => {
      const entry = { listener, thisArg };
      this.#listeners.add(entry);
      if (this.#listeners.size === 1) this.onCountChange?.(1);
      const handle = new Disposable(() => {
        if (this.#listeners.delete(entry) && this.#listeners.size === 0) this.onCountChange?.(0);
      });
      if (Array.isArray(disposables)) disposables.push(handle);
      return handle;
    };
  }
  get listenerCount() { return this.#listeners.size; }
  // Calls every listener; a listener that throws is reported and the rest still run.
  fire(value) {
    if (this.#disposed) return;
    for (const { listener, thisArg } of [...this.#listeners]) {
      try {
        listener.call(thisArg, value);
      } catch (error) {
        console.error(error);
      }
    }
  }
  listeners() { return [...this.#listeners]; }
  dispose() {
    this.#disposed = true;
    this.#listeners.clear();
  }
}

export class CancellationError extends Error {
  constructor() {
    super("Canceled");
    this.name = "Canceled";
  }
}

export class CancellationTokenSource {
  #emitter = new EventEmitter();
  constructor() {
    const emitter = this.#emitter;
    this.token = { isCancellationRequested: false, onCancellationRequested: emitter.event };
  }
  cancel() {
    if (this.token.isCancellationRequested) return;
    this.token.isCancellationRequested = true;
    this.#emitter.fire();
  }
  dispose() { this.#emitter.dispose(); }
}

// The remaining provider results and their kinds, as plain records with the interface's
// constructors.
const record = (names) => class {
  constructor(...args) { names.forEach((name, i) => { if (args[i] !== undefined) this[name] = args[i]; }); }
};

export const SymbolKind = enumValues([
  "File", "Module", "Namespace", "Package", "Class", "Method", "Property", "Field", "Constructor", "Enum", "Interface",
  "Function", "Variable", "Constant", "String", "Number", "Boolean", "Array", "Object", "Key", "Null", "EnumMember", "Struct",
  "Event", "Operator", "TypeParameter",
]);
export const SymbolTag = Object.freeze({ Deprecated: 1 });
export const CompletionItemTag = enumValues(["Deprecated"], 1);
export const SignatureHelpTriggerKind = enumValues(["Invoke", "TriggerCharacter", "ContentChange"], 1);
export const InlineCompletionTriggerKind = enumValues(["Invoke", "Automatic"]);
export const InlayHintKind = enumValues(["Type", "Parameter"], 1);
export const TextEditorCursorStyle = enumValues(["Line", "Block", "Underline", "LineThin", "BlockOutline", "UnderlineThin"], 1);
export const TextEditorLineNumbersStyle = enumValues(["Off", "On", "Relative", "Interval"]);
export const TextEditorRevealType = enumValues(["Default", "InCenter", "InCenterIfOutsideViewport", "AtTop"]);
export const ColorThemeKind = enumValues(["Light", "Dark", "HighContrast", "HighContrastLight"], 1);
export const ProgressLocation = Object.freeze({ SourceControl: 1, Window: 10, Notification: 15 });
export const NotebookCellKind = Object.freeze({ Markup: 1, Code: 2 });

export class SymbolInformation {
  constructor(name, kind, rangeOrContainer, locationOrUri, containerName) {
    this.name = name;
    this.kind = kind;
    if (rangeOrContainer instanceof Range) {
      this.location = new Location(locationOrUri, rangeOrContainer);
      this.containerName = containerName ?? "";
    } else {
      this.containerName = rangeOrContainer ?? "";
      this.location = locationOrUri;
    }
  }
}
export class DocumentSymbol {
  constructor(name, detail, kind, range, selectionRange) {
    Object.assign(this, { name, detail, kind, range, selectionRange, children: [] });
  }
}
export const CallHierarchyItem = record(["kind", "name", "detail", "uri", "range", "selectionRange"]);
export const CallHierarchyIncomingCall = record(["from", "fromRanges"]);
export const CallHierarchyOutgoingCall = record(["to", "fromRanges"]);
export const TypeHierarchyItem = record(["kind", "name", "detail", "uri", "range", "selectionRange"]);
export const CodeLens = class extends record(["range", "command"]) {
  get isResolved() { return Boolean(this.command); }
};
export const Color = record(["red", "green", "blue", "alpha"]);
export const ColorInformation = record(["range", "color"]);
export const ColorPresentation = record(["label"]);
export const DocumentHighlight = class extends record(["range", "kind"]) {
  constructor(range, kind = 0) { super(range, kind); }
};
export const DocumentLink = record(["range", "target"]);
export const FoldingRange = record(["start", "end", "kind"]);
export const InlayHint = record(["position", "label", "kind"]);
export const InlayHintLabelPart = record(["value"]);
export const InlineCompletionItem = record(["insertText", "range", "command"]);
export const InlineCompletionList = class {
  constructor(items = []) { this.items = items; }
};
export const InlineValueText = record(["range", "text"]);
export const InlineValueVariableLookup = record(["range", "variableName", "caseSensitiveLookup"]);
export const InlineValueEvaluatableExpression = record(["range", "expression"]);
export const EvaluatableExpression = record(["range", "expression"]);
export const LinkedEditingRanges = record(["ranges", "wordPattern"]);
export const ParameterInformation = record(["label", "documentation"]);
export const SignatureInformation = class extends record(["label", "documentation"]) {
  parameters = [];
};
export const SignatureHelp = class {
  signatures = [];
  activeSignature = 0;
  activeParameter = 0;
};
export const SelectionRange = record(["range", "parent"]);
export const SemanticTokens = record(["data", "resultId"]);
export const SemanticTokensEdit = record(["start", "deleteCount", "data"]);
export const SemanticTokensEdits = record(["edits", "resultId"]);
export class SemanticTokensLegend {
  constructor(tokenTypes, tokenModifiers = []) {
    this.tokenTypes = tokenTypes;
    this.tokenModifiers = tokenModifiers;
  }
}
export class SnippetTextEdit {
  constructor(range, snippet) {
    this.range = range;
    this.snippet = snippet;
  }
  static replace(range, snippet) { return new SnippetTextEdit(range, snippet); }
  static insert(position, snippet) { return new SnippetTextEdit(new Range(position, position), snippet); }
}
export class RelativePattern {
  constructor(base, pattern) {
    this.baseUri = typeof base === "string" ? URI.file(base) : base.uri ?? base;
    this.base = this.baseUri.fsPath;
    this.pattern = pattern;
  }
}
export const TabInputText = record(["uri"]);
export const TabInputTextDiff = record(["original", "modified"]);
export const TabInputCustom = record(["uri", "viewType"]);
export const TabInputNotebook = record(["uri", "notebookType"]);
export const TabInputWebview = record(["viewType"]);

export * from "./model_values.mjs";
export * from "./declared_values.mjs";
