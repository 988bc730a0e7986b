// The host's copy of one open document: full text, version, line starts, end-of-line kind.
// Offsets and characters count UTF-16 code units, as protocol positions do.
import { URI } from "vscode-uri";
import { Position, Range } from "./values.mjs";

const splitLines = (text) => {
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) starts.push(i + 1);
  return starts;
};

export class TextDocument {
  #text = "";
  #starts = [0];

  constructor({ uri, languageId, version, text }) {
    this.uri = typeof uri === "string" ? URI.parse(uri) : uri;
    this.languageId = languageId ?? "plaintext";
    this.version = version ?? 0;
    this.isDirty = false;
    this.isClosed = false;
    this.isUntitled = this.uri.scheme === "untitled";
    this.encoding = "utf8";
    this.setText(text ?? "");
  }

  get fileName() { return this.uri.scheme === "file" ? this.uri.fsPath : this.uri.path; }
  get lineCount() { return this.#starts.length; }
  // 2 (CRLF) when the first line break is a carriage return and a line feed, else 1 (LF).
  get eol() {
    const lf = this.#text.indexOf("\n");
    return lf > 0 && this.#text[lf - 1] === "\r" ? 2 : 1;
  }

  getText(range) {
    if (!range) return this.#text;
    return this.#text.slice(this.offsetAt(range.start), this.offsetAt(range.end));
  }

  setText(text) {
    this.#text = text;
    this.#starts = splitLines(text);
  }

  #lineEnd(line) {
    if (line + 1 >= this.#starts.length) return this.#text.length;
    let end = this.#starts[line + 1] - 1; // the line feed
    if (end > this.#starts[line] && this.#text.charCodeAt(end - 1) === 13) end--;
    return end;
  }

  lineAt(lineOrPosition) {
    const line = typeof lineOrPosition === "number" ? lineOrPosition : lineOrPosition.line;
    if (line < 0 || line >= this.#starts.length) throw new Error("Illegal value for `line`");
    const start = this.#starts[line];
    const end = this.#lineEnd(line);
    const text = this.#text.slice(start, end);
    const nextStart = line + 1 < this.#starts.length ? this.#starts[line + 1] : end;
    const first = text.search(/\S/);
    return {
      lineNumber: line,
      text,
      range: new Range(line, 0, line, end - start),
      rangeIncludingLineBreak: new Range(this.positionAt(start), this.positionAt(nextStart)),
      firstNonWhitespaceCharacterIndex: first < 0 ? text.length : first,
      isEmptyOrWhitespace: first < 0,
    };
  }

  // Beyond the last line: the end of the text; beyond a line's end: that line's end.
  offsetAt(position) {
    const line = Math.max(0, position.line);
    if (line >= this.#starts.length) return this.#text.length;
    const start = this.#starts[line];
    return Math.min(start + Math.max(0, position.character), this.#lineEnd(line));
  }

  positionAt(offset) {
    const clamped = Math.max(0, Math.min(offset, this.#text.length));
    let low = 0;
    let high = this.#starts.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (this.#starts[mid] <= clamped) low = mid;
      else high = mid - 1;
    }
    return new Position(low, Math.min(clamped, this.#lineEnd(low)) - this.#starts[low]);
  }

  validatePosition(position) { return this.positionAt(this.offsetAt(position)); }
  validateRange(range) { return new Range(this.validatePosition(range.start), this.validatePosition(range.end)); }

  getWordRangeAtPosition(position, pattern = /[\w$]+/g) {
    const { text } = this.lineAt(position.line);
    const regex = new RegExp(pattern.source, pattern.flags.includes("g") ? pattern.flags : pattern.flags + "g");
    for (let match; (match = regex.exec(text));) {
      if (match[0].length === 0) { regex.lastIndex++; continue; }
      const start = match.index;
      const end = start + match[0].length;
      if (start <= position.character && position.character <= end) return new Range(position.line, start, position.line, end);
    }
    return undefined;
  }

  // Applies protocol content changes in order, each to the text the previous one left, and
  // returns the change events an extension sees.
  applyChanges(changes) {
    const events = [];
    for (const change of changes) {
      if (!change.range) {
        const rangeLength = this.#text.length;
        const range = new Range(new Position(0, 0), this.positionAt(rangeLength));
        this.setText(change.text);
        events.push({ text: change.text, range, rangeOffset: 0, rangeLength });
        continue;
      }
      const start = this.offsetAt(change.range.start);
      const end = Math.max(start, this.offsetAt(change.range.end));
      const range = new Range(this.positionAt(start), this.positionAt(end));
      this.setText(this.#text.slice(0, start) + change.text + this.#text.slice(end));
      events.push({ text: change.text, range, rangeOffset: start, rangeLength: end - start });
    }
    return events;
  }
}
