// Workspace edits of an extension as the file records the program applies: text edits of one
// file with the SHA-256 of the text they were computed against, and file operations. Edits
// against an open document that moved on, or a closed file written since the baseline, are
// refused rather than applied to text the extension never saw. A snippet edit is applied as
// the text the window's snippet engine expands it to.
import { URI } from "vscode-uri";
import { createHash } from "./crypto.mjs";
import { TextDocument } from "./text_document.mjs";
import { SnippetString } from "./values.mjs";

const { readFileSync, statSync } = process.getBuiltinModule("node:fs");
const { basename, dirname, extname } = process.getBuiltinModule("node:path");

const digest = (text) => [...createHash("sha256").update(text, "utf8").digest()];

const wireRange = (range) => ({
  start: { line: range.start.line, character: range.start.character },
  end: { line: range.end.line, character: range.end.character },
});

// A baseline: when the request began and the version of every open document then.
export function takeBaseline(documents) {
  const versions = new Map();
  for (const [uri, document] of documents) versions.set(uri, document.version);
  return { started: Date.now(), versions };
}

// Under `base` (the URI text itself or a path below it): the rest, else undefined.
function below(key, base) {
  if (key === base) return "";
  const prefix = base.endsWith("/") ? base : `${base}/`;
  return key.startsWith(prefix) ? key.slice(base.length) : undefined;
}

// What `key` stands for after the earlier operations, newest first: a rename's target maps
// back to its old URI; a created or edited file gives its bytes, a deleted one is gone.
function project(key, history) {
  for (let i = history.length - 1; i >= 0; i--) {
    const step = history[i];
    if (step.newUri !== undefined) {
      const rest = below(key, step.newUri);
      if (rest !== undefined) {
        key = step.uri + rest;
        continue;
      }
    }
    const rest = below(key, step.uri);
    if (rest === undefined || step.newUri !== undefined) continue;
    if (rest === "" && step.bytes !== undefined) return { key, bytes: step.bytes };
    return { key, gone: true };
  }
  return { key };
}

// The expansion of a snippet edit: the window's answer to "expandSnippet".
export const snippetExpander = (windowRequest) => (source, vars) => windowRequest({ kind: "document", action: "expandSnippet", source, vars });

// A `SnippetTextEdit`, or a text edit whose text is a snippet string.
const snippetOf = (edit) => (edit?.snippet instanceof SnippetString ? edit.snippet
  : edit?.newText instanceof SnippetString ? edit.newText : undefined);

// The variables of a snippet that replaces `range` of the document `uri` whose text is `text`.
function snippetVariables(uri, text, range, index) {
  const document = new TextDocument({ uri, languageId: "plaintext", version: 0, text });
  const path = uri.fsPath;
  const name = basename(path);
  return {
    TM_FILENAME: name,
    TM_FILENAME_BASE: name.slice(0, name.length - extname(name).length),
    TM_FILEPATH: path,
    TM_DIRECTORY: dirname(path),
    TM_LINE_INDEX: String(range.start.line),
    TM_LINE_NUMBER: String(range.start.line + 1),
    TM_CURRENT_LINE: range.start.line < document.lineCount ? document.lineAt(range.start.line).text : "",
    TM_SELECTED_TEXT: document.getText(range),
    CURSOR_INDEX: String(index),
    CURSOR_NUMBER: String(index + 1),
  };
}

// `expand` (source, variables) → the snippet's text; without it a snippet edit is refused.
export async function workspaceFiles(edit, documents, baseline, expand) {
  const files = [];
  const history = []; // {uri, newUri} of renames, {uri, bytes} of created or edited files, {uri} of deleted ones
  const sources = new Map(); // text record → the text its edits apply to, and its snippets so far
  const operations = edit.operations();
  for (const operation of operations) {
    const key = operation.uri.toString();
    if (operation.kind !== "text") {
      if (operation.uri.scheme !== "file" || (operation.newUri && operation.newUri.scheme !== "file"))
        throw new Error("File operations require local files");
      if (operation.options?.needsConfirmation) throw new Error("This file operation requires confirmation");
      const record = { kind: operation.kind, uri: key };
      if (operation.newUri) record.newUri = operation.newUri.toString();
      const { overwrite, ignoreIfExists, ignoreIfNotExists, recursive } = operation.options ?? {};
      record.options = Object.fromEntries(Object.entries({ overwrite, ignoreIfExists, ignoreIfNotExists, recursive })
        .filter(([, value]) => value !== undefined).map(([name, value]) => [name, Boolean(value)]));
      let contents;
      if (operation.kind === "create") {
        contents = operation.options?.contents;
        if (contents) record.contents = Buffer.from(contents).toString("base64");
      }
      files.push(record);
      const target = record.newUri ?? key;
      const projected = project(target, history);
      const exists = projected.bytes !== undefined || (!projected.gone && existsOnDisk(projected.key, documents));
      if (ignoreIfExists && !overwrite && exists) continue;
      if (operation.kind === "rename") history.push({ uri: key, newUri: record.newUri });
      else if (operation.kind === "create") history.push({ uri: key, bytes: contents ? Buffer.from(contents).toString("utf8") : "" });
      else history.push({ uri: key });
      continue;
    }
    if (operation.uri.scheme !== "file") throw new Error("Workspace edits require local files");
    // An edit the user would have to confirm first is not applied unasked.
    const snippet = snippetOf(operation.edit);
    if (operation.metadata?.needsConfirmation || operation.edit?.range === undefined
      || (typeof operation.edit?.newText !== "string" && !(snippet && expand)))
      throw new Error(`Unsupported workspace edit in ${operation.uri.fsPath}`);
    let record = files.find((file) => file.kind === undefined && file.uri === key);
    if (!record) {
      record = { uri: key, digest: [], edits: [] };
      files.push(record);
      const text = baseText(key, documents, baseline, history);
      sources.set(record, { text, snippets: 0 });
      record.digest = digest(text);
    }
    let newText = operation.edit.newText;
    if (snippet) {
      const source = sources.get(record);
      const vars = snippetVariables(operation.uri, source.text, operation.edit.range, source.snippets++);
      newText = await expand(snippet.value, vars);
      if (typeof newText !== "string") throw new Error(`Unsupported workspace edit in ${operation.uri.fsPath}`);
    }
    record.edits.push({ range: wireRange(operation.edit.range), newText });
  }
  return files;
}

function existsOnDisk(key, documents) {
  if (documents.has(key)) return true;
  try {
    statSync(URI.parse(key).fsPath);
    return true;
  } catch {
    return false;
  }
}

function baseText(key, documents, baseline, history) {
  const projected = project(key, history);
  if (projected.gone) throw new Error(`Workspace edit target no longer exists: ${key}`);
  if (projected.bytes !== undefined) return projected.bytes;
  const source = projected.key;
  const document = documents.get(source);
  if (document) {
    if (baseline.versions.has(source) && baseline.versions.get(source) !== document.version) throw new Error(`Document changed: ${source}`);
    return document.getText();
  }
  const path = URI.parse(source).fsPath;
  if (statSync(path).mtimeMs > baseline.started) throw new Error(`File changed: ${path}`);
  return readFileSync(path, "utf8");
}
