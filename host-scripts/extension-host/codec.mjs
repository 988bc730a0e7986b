// Values that cross between hosts (command arguments and results): packed into JSON that
// keeps the interface's value classes, so that they get their methods back on the other side.
import * as values from "./values.mjs";

const { Uri, Position, Range, Selection, TextEdit, WorkspaceEdit } = values;

export const missingCommand = Symbol("missingCommand");

// The provider value classes in declaration order: an object is named after the first one it
// is an instance of.
const valueClasses = Object.entries(values).filter(
  ([name, value]) => typeof value === "function" && /^[A-Z]/.test(name) && value.prototype
    && !["Uri", "Position", "Range", "Selection", "WorkspaceEdit", "TextEdit", "EventEmitter", "Disposable",
      "CancellationTokenSource", "CancellationError"].includes(name),
);

const unsupportedArgument = () => new TypeError("Unsupported extension command argument");
const unsupportedResult = () => new Error("Unsupported extension command result");

const isUri = (value) => value instanceof Uri || (value && typeof value === "object" && typeof value.scheme === "string"
  && typeof value.fsPath === "string" && typeof value.with === "function");

export function pack(value) {
  if (value === undefined) return { type: "undefined" };
  if (value === null || typeof value === "string" || typeof value === "boolean" || typeof value === "number") return value;
  if (typeof value !== "object") throw unsupportedArgument();
  if (isUri(value)) return { type: "uri", value: value.toString() };
  if (value instanceof Position) return { type: "position", value: [value.line, value.character] };
  if (value instanceof Selection) return { type: "selection", value: [pack(value.anchor), pack(value.active)] };
  if (value instanceof Range) return { type: "range", value: [pack(value.start), pack(value.end)] };
  if (value instanceof Uint8Array) return { type: "bytes", value: Buffer.from(value.buffer, value.byteOffset, value.byteLength).toString("base64") };
  if (Array.isArray(value)) return value.map(pack);
  if (value instanceof WorkspaceEdit) {
    const operations = value.operations().map((operation) =>
      operation.kind === "text" ? { entries: [[operation.uri, [operation.edit]]] } : operation);
    return { type: "workspaceEdit", value: pack(operations) };
  }
  const named = valueClasses.find(([, type]) => value instanceof type);
  const name = named ? named[0] : value instanceof TextEdit ? "TextEdit" : undefined;
  const pairs = Object.keys(value).map((key) => [key, pack(value[key])]);
  return name === undefined ? { type: "object", value: pairs } : { type: "object", name, value: pairs };
}

const position = (pair) => {
  if (!Array.isArray(pair) || pair.length !== 2) throw unsupportedResult();
  return new Position(pair[0], pair[1]);
};

export function unpack(value) {
  if (value === null || typeof value !== "object") return value;
  if (Array.isArray(value)) return value.map(unpack);
  switch (value.type) {
    case "undefined": return undefined;
    case "uri": return Uri.parse(value.value);
    case "position": return position(value.value);
    case "range": return new Range(unpack(value.value[0]), unpack(value.value[1]));
    case "selection": return new Selection(unpack(value.value[0]), unpack(value.value[1]));
    case "bytes": return new Uint8Array(Buffer.from(value.value, "base64"));
    case "workspaceEdit": {
      const edit = new WorkspaceEdit();
      for (const operation of unpack(value.value)) {
        if (operation && Array.isArray(operation.entries)) {
          for (const [uri, edits] of operation.entries)
            for (const textEdit of edits) edit.replace(uri, textEdit.range, textEdit.newText);
        } else if (operation?.kind === "create") {
          edit.createFile(operation.uri, operation.options);
        } else if (operation?.kind === "delete") {
          edit.deleteFile(operation.uri, operation.options);
        } else if (operation?.kind === "rename") {
          edit.renameFile(operation.uri, operation.newUri, operation.options);
        }
      }
      return edit;
    }
    case "object": {
      // No prototype while the members go in: a "__proto__" key is a member like any other.
      const object = Object.create(null);
      for (const pair of value.value ?? []) {
        if (!Array.isArray(pair) || typeof pair[0] !== "string") throw unsupportedResult();
        object[pair[0]] = unpack(pair[1]);
      }
      const type = value.name === "TextEdit" ? TextEdit
        : Object.hasOwn(values, value.name ?? "") && valueClasses.some(([name]) => name === value.name) ? values[value.name]
          : Object;
      Object.setPrototypeOf(object, type.prototype);
      return object;
    }
    default:
      throw unsupportedResult();
  }
}
