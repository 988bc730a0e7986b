// Workspace edits of an extension as the file records the program applies: text edits of one
// file with the SHA-256 of the text they were computed against, and file operations. Edits
// against an open document that moved on, or a closed file written since the baseline, are
// refused rather than applied to text the extension never saw.
import { createHash } from "node:crypto";
import { readFileSync, statSync } from "node:fs";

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

export function workspaceFiles(edit, documents, baseline) {
  const files = [];
  const created = new Map(); // uri text -> content the later text edits apply to
  for (const operation of edit.operations()) {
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
      if (operation.kind === "create") {
        const contents = operation.options?.contents;
        if (contents) record.contents = Buffer.from(contents).toString("base64");
        created.set(key, contents ? Buffer.from(contents).toString("utf8") : "");
      }
      if (operation.kind === "rename") created.set(operation.newUri.toString(), null);
      files.push(record);
      continue;
    }
    if (operation.uri.scheme !== "file") throw new Error("Workspace edits require local files");
    if (operation.edit?.range === undefined || typeof operation.edit?.newText !== "string")
      throw new Error(`Unsupported workspace edit in ${operation.uri.fsPath}`);
    let record = files.find((file) => file.kind === undefined && file.uri === key);
    if (!record) {
      record = { uri: key, digest: [], edits: [] };
      files.push(record);
      record.digest = digest(baseText(operation.uri, documents, baseline, created));
    }
    record.edits.push({ range: wireRange(operation.edit.range), newText: operation.edit.newText });
  }
  return files;
}

function baseText(uri, documents, baseline, created) {
  const key = uri.toString();
  if (created.has(key) && created.get(key) !== null) return created.get(key);
  const document = documents.get(key);
  if (document) {
    if (baseline.versions.has(key) && baseline.versions.get(key) !== document.version) throw new Error(`Document changed: ${key}`);
    return document.getText();
  }
  const path = uri.fsPath;
  try {
    if (statSync(path).mtimeMs > baseline.started) throw new Error(`File changed: ${path}`);
    return readFileSync(path, "utf8");
  } catch (error) {
    if (error.code === "ENOENT" && created.has(key)) return "";
    throw error;
  }
}
