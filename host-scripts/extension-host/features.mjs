// The language requests the session answers with the extension's providers, converted to
// protocol form.
import { URI } from "vscode-uri";
import { LanguageSession, wireRange, toPosition, toRange, markdownOf, patternText } from "./language_session.mjs";
import { documentScore } from "./selector.mjs";
import { takeBaseline, workspaceFiles } from "./workspace_edit.mjs";
import { semanticTokensAnswer } from "./semantic_tokens.mjs";
import { showQuickPick } from "./quick_input.mjs";
import { allResults as allOf } from "./provider_commands.mjs";
import { MarkdownString, SnippetString, Location, CodeActionKind, WorkspaceEdit, Range } from "./values.mjs";

const documentOf = (session, params) => session.documents.get(params.textDocument?.uri);

const wireLocation = (value) => {
  if (value instanceof Location || (value?.uri && value?.range)) return { uri: value.uri.toString(), range: wireRange(value.range) };
  const out = { targetUri: value.targetUri.toString(), targetRange: wireRange(value.targetRange),
    targetSelectionRange: wireRange(value.targetSelectionRange ?? value.targetRange) };
  if (value.originSelectionRange) out.originSelectionRange = wireRange(value.originSelectionRange);
  return out;
};

const wireDocumentation = (value) => (value instanceof MarkdownString || (value && typeof value === "object" && "value" in value)
  ? { kind: "markdown", value: value.value } : value);

function wireCompletionItem(item) {
  const label = typeof item.label === "object" ? item.label.label : item.label;
  const snippet = item.insertText instanceof SnippetString;
  const insertText = snippet ? item.insertText.value : item.insertText;
  const out = { label };
  if (typeof item.label === "object") {
    const details = {};
    for (const member of ["detail", "description"]) if (typeof item.label[member] === "string") details[member] = item.label[member];
    if (Object.keys(details).length) out.labelDetails = details;
  }
  if (item.kind !== undefined) out.kind = item.kind + 1;
  if (item.detail !== undefined) out.detail = item.detail;
  if (item.documentation !== undefined) out.documentation = wireDocumentation(item.documentation);
  if (insertText !== undefined) out.insertText = insertText;
  out.insertTextFormat = snippet ? 2 : 1;
  for (const member of ["sortText", "filterText", "preselect", "commitCharacters"]) if (item[member] !== undefined) out[member] = item[member];
  const newText = insertText ?? label;
  if (item.textEdit) out.textEdit = { range: wireRange(item.textEdit.range), newText: item.textEdit.newText };
  else if (item.range?.inserting) out.textEdit = { insert: wireRange(item.range.inserting), replace: wireRange(item.range.replacing), newText };
  else if (item.range) out.textEdit = { range: wireRange(item.range), newText };
  if (item.additionalTextEdits) out.additionalTextEdits = item.additionalTextEdits.map((e) => ({ range: wireRange(e.range), newText: e.newText }));
  return out;
}

const kindValue = (kind) => (kind === undefined ? undefined : kind.value ?? String(kind));

LanguageSession.prototype.features = {
  async "textDocument/hover"(params, token) {
    const document = documentOf(this, params);
    if (!document) return null;
    for (const entry of this.matching("Hover", document)) {
      const hover = await entry.provider.provideHover(document, toPosition(params.position), token);
      if (hover === null || hover === undefined) continue;
      const contents = Array.isArray(hover.contents) ? hover.contents : [hover.contents];
      const out = { contents: { kind: "markdown", value: contents.map(markdownOf).join("\n\n") } };
      if (hover.range) out.range = wireRange(hover.range);
      return out;
    }
    return null;
  },

  async "textDocument/completion"(params, token) {
    const document = documentOf(this, params);
    if (!document) return null;
    const uri = params.textDocument.uri;
    this.completionLists.delete(uri);
    const triggerKind = (params.context?.triggerKind ?? 1) - 1;
    const triggerCharacter = params.context?.triggerCharacter;
    for (const entry of this.matching("CompletionItem", document)) {
      const context = triggerKind === 1 && !entry.triggerCharacters.includes(triggerCharacter) ? { triggerKind: 0 }
        : { triggerKind, triggerCharacter };
      const result = await entry.provider.provideCompletionItems(document, toPosition(params.position), token, context);
      if (result === null || result === undefined) continue;
      const items = Array.isArray(result) ? result : result.items ?? [];
      const resolvable = typeof entry.provider.resolveCompletionItem === "function";
      const list = resolvable ? this.nextList++ : undefined;
      if (resolvable) this.completionLists.set(uri, { id: list, provider: entry.provider, items, resolved: new Map() });
      return { isIncomplete: Boolean(result.isIncomplete), items: items.map((item, index) => {
        const out = wireCompletionItem(item);
        if (resolvable) out.data = { uri, list, index };
        return out;
      }) };
    }
    return null;
  },

  async "completionItem/resolve"(params, token) {
    const { uri, list, index } = params.data ?? {};
    const cached = this.completionLists.get(uri);
    if (!cached || cached.id !== list || !(index in cached.items)) return null;
    if (!cached.resolved.has(index)) {
      const resolving = Promise.resolve(cached.provider.resolveCompletionItem(cached.items[index], token)).then((v) => v ?? cached.items[index]);
      resolving.catch(() => cached.resolved.delete(index));
      cached.resolved.set(index, resolving);
    }
    const resolved = await cached.resolved.get(index);
    if (this.completionLists.get(uri) !== cached || token.isCancellationRequested) return null;
    return { ...wireCompletionItem(resolved), data: params.data };
  },

  async "textDocument/definition"(params, token) {
    const document = documentOf(this, params);
    if (!document) return null;
    const version = document.version;
    const position = toPosition(params.position);
    // A document link under the cursor goes to its target first.
    for (const entry of this.matching("DocumentLink", document)) {
      const links = await entry.provider.provideDocumentLinks(document, token);
      for (let link of links ?? []) {
        if (!link?.range?.contains(position) || link.range.end.isEqual(position)) continue;
        if (!link.target && typeof entry.provider.resolveDocumentLink === "function") link = (await entry.provider.resolveDocumentLink(link, token)) ?? link;
        if (!link.target || token.isCancellationRequested || document.version !== version) return null;
        const nowhere = { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } };
        return [{ originSelectionRange: wireRange(link.range), targetUri: link.target.toString(), targetRange: nowhere, targetSelectionRange: nowhere }];
      }
    }
    for (const entry of this.matching("Definition", document)) {
      const result = await entry.provider.provideDefinition(document, toPosition(params.position), token);
      if (result === null || result === undefined) continue;
      return Array.isArray(result) ? result.map(wireLocation) : wireLocation(result);
    }
    return null;
  },

  async "textDocument/references"(params, token) {
    const document = documentOf(this, params);
    if (!document) throw new Error("Navigation requires an open document");
    for (const entry of this.matching("Reference", document)) {
      const result = await entry.provider.provideReferences(document, toPosition(params.position),
        { includeDeclaration: params.context?.includeDeclaration ?? true }, token);
      if (result) return result.map(wireLocation);
    }
    throw new Error("No references provider for this symbol");
  },

  async "textDocument/prepareRename"(params, token) {
    const document = documentOf(this, params);
    if (!document) return null;
    const entry = this.matching("Rename", document)[0];
    if (!entry) throw new Error("This symbol cannot be renamed");
    if (typeof entry.provider.prepareRename !== "function") {
      const word = document.getWordRangeAtPosition(toPosition(params.position));
      return word ? document.getText(word) : null;
    }
    const result = await entry.provider.prepareRename(document, toPosition(params.position), token);
    if (!result) return null;
    if (typeof result.placeholder === "string") return result.placeholder;
    return document.getText(result.range ?? result);
  },

  async "ostrel/renameSymbol"(params, token) {
    const document = documentOf(this, params);
    if (!document) throw new Error("This symbol cannot be renamed");
    for (const entry of this.matching("Rename", document)) {
      const baseline = takeBaseline(this.documents);
      const edit = await entry.provider.provideRenameEdits(document, toPosition(params.position), params.newName, token);
      if (edit) return workspaceFiles(edit, this.documents, baseline, this.expandSnippet);
    }
    throw new Error("This symbol cannot be renamed");
  },

  async "textDocument/codeAction"(params, token) {
    const uri = params.textDocument?.uri;
    const document = this.documents.get(uri);
    // The program sends the version it asked for; actions for another text are useless.
    const version = params.version ?? params.textDocument?.version;
    if (!document || version !== document.version) return [];
    const range = toRange(params.range);
    const only = params.context?.only?.[0] ? new CodeActionKind(params.context.only[0]) : undefined;
    const diagnostics = this.diagnostics.of(uri).filter((d) => d.range.intersection(range) !== undefined);
    const baseline = takeBaseline(this.documents);
    const kept = [];
    for (const entry of this.matching("CodeActions", document)) {
      if (only && entry.codeActionKinds.length > 0 && !entry.codeActionKinds.some((kind) => kind.intersects(only))) continue;
      const actions = await entry.provider.provideCodeActions(document, range, { diagnostics, only, triggerKind: 1 }, token);
      if (token.isCancellationRequested || document.version !== version) return [];
      for (const action of actions ?? []) {
        if (!action?.title || action.disabled) continue;
        if (!action.edit && !action.command && typeof entry.provider.resolveCodeAction !== "function") continue;
        if (only && !(action.kind && only.contains(action.kind))) continue;
        kept.push({ action, provider: entry.provider });
      }
    }
    // Lists of one version add to what is remembered: the window asks for the cursor's fixes
    // on its own, and that list must not take away one the user is about to run.
    let remembered = this.codeActions.get(uri);
    if (!remembered || remembered.version !== version) {
      remembered = new RememberedActions(version);
      this.codeActions.set(uri, remembered);
    }
    const out = kept.map(({ action, provider }) => {
      const id = this.nextAction++;
      remembered.set(id, { action, provider, baseline });
      return { title: action.title, kind: kindValue(action.kind), isPreferred: Boolean(action.isPreferred), data: { uri, version, id } };
    });
    for (const id of remembered.keys()) {
      if (remembered.size <= REMEMBERED_ACTIONS) break;
      remembered.delete(id);
    }
    return out;
  },

  async "textDocument/formatting"(params, token) {
    const document = documentOf(this, params);
    if (!document) throw new Error("Formatting requires an open document");
    const whole = this.matching("DocumentFormattingEdit", document)[0];
    if (whole) return ((await whole.provider.provideDocumentFormattingEdits(document, params.options ?? {}, token)) ?? [])
      .map((e) => ({ range: wireRange(e.range), newText: e.newText }));
    return this.features["textDocument/rangeFormatting"].call(this, { ...params,
      range: wireRange(new Range(0, 0, document.lineCount, 0)) }, token);
  },

  async "textDocument/rangeFormatting"(params, token) {
    const document = documentOf(this, params);
    if (!document) throw new Error("Formatting requires an open document");
    const entry = this.matching("DocumentRangeFormattingEdit", document)[0];
    if (!entry) throw new Error("No matching formatter for this document");
    const edits = await entry.provider.provideDocumentRangeFormattingEdits(document, document.validateRange(toRange(params.range)),
      params.options ?? {}, token);
    return (edits ?? []).map((e) => ({ range: wireRange(e.range), newText: e.newText }));
  },
};


const navigation = (kind, method) => async function (params, token) {
  const document = documentOf(this, params);
  if (!document) throw new Error("Navigation requires an open document");
  const results = await allOf(this.matching(kind, document), (entry) => entry.provider[method](document, toPosition(params.position), token));
  if (token.isCancellationRequested) return [];
  return results.flatMap((result) => (result ? (Array.isArray(result) ? result : [result]) : [])).map((target) => (target.targetUri
    ? { uri: target.targetUri.toString(), range: wireRange(target.targetSelectionRange ?? target.targetRange) }
    : { uri: target.uri.toString(), range: wireRange(target.range) }));
};

Object.assign(LanguageSession.prototype.features, {
  "textDocument/implementation": navigation("Implementation", "provideImplementation"),
  "textDocument/declaration": navigation("Declaration", "provideDeclaration"),
  "textDocument/typeDefinition": navigation("TypeDefinition", "provideTypeDefinition"),

  async "textDocument/signatureHelp"(params, token) {
    const document = documentOf(this, params);
    if (!document) return null;
    const triggerKind = params.context?.triggerKind ?? 1;
    const character = params.context?.triggerCharacter;
    const retrigger = Boolean(params.context?.isRetrigger);
    const entries = this.matching("SignatureHelp", document)
      .map((entry, index) => ({ entry, index, score: documentScore(entry.selector, document) }))
      .sort((a, b) => b.score - a.score || a.index - b.index);
    this.signatureHelp ??= new Map();
    for (const { entry } of entries) {
      // While help shows, a trigger character retriggers it as well as a retrigger character does.
      const characters = retrigger ? [...entry.triggerCharacters, ...(entry.retriggerCharacters ?? [])] : entry.triggerCharacters;
      if (triggerKind === 2 && !characters.includes(character)) continue;
      const context = { triggerKind, triggerCharacter: character, isRetrigger: retrigger,
        activeSignatureHelp: retrigger ? this.signatureHelp.get(params.textDocument.uri) : undefined };
      const help = await entry.provider.provideSignatureHelp(document, toPosition(params.position), token, context);
      if (!help || !(help.signatures?.length > 0)) continue;
      this.signatureHelp.set(params.textDocument.uri, help);
      const signature = help.signatures[help.activeSignature ?? 0] ?? help.signatures[0];
      const parameter = signature.parameters?.[signature.activeParameter ?? help.activeParameter ?? 0];
      return { label: signature.label, highlight: highlightOf(signature.label, parameter?.label) };
    }
    return null;
  },

  async "textDocument/inlayHint"(params, token) {
    const document = documentOf(this, params);
    if (!document) return [];
    const range = toRange(params.range);
    const results = await allOf(this.matching("InlayHints", document), (entry) => entry.provider.provideInlayHints(document, range, token));
    if (token.isCancellationRequested) return [];
    return results.flat().filter((hint) => hint && range.contains(hint.position))
      .sort((a, b) => a.position.compareTo(b.position))
      .map((hint) => ({ position: { line: hint.position.line, character: hint.position.character }, kind: hint.kind,
        label: typeof hint.label === "string" ? hint.label : hint.label.map((part) => part.value).join(""),
        paddingLeft: Boolean(hint.paddingLeft), paddingRight: Boolean(hint.paddingRight) }));
  },

  async "ostrel/documentSymbols"(params, token) {
    const document = documentOf(this, params);
    if (!document) return [];
    const results = await allOf(this.matching("DocumentSymbol", document), (entry) => entry.provider.provideDocumentSymbols(document, token));
    const rows = [];
    const walk = (symbols, parents) => {
      for (const symbol of symbols ?? []) {
        const position = symbol.selectionRange?.start ?? symbol.range?.start ?? symbol.location?.range?.start;
        if (position) rows.push({ name: symbol.name, container: symbol.containerName || parents.join("."),
          uri: (symbol.location?.uri ?? document.uri).toString(), position: { line: position.line, character: position.character } });
        walk(symbol.children, [...parents, symbol.name]);
      }
    };
    for (const result of results) walk(result, []);
    return rows;
  },
});

// The active parameter's span as UTF-8 byte offsets into the label: a text is looked for after
// the first "(", a [start, end] pair is used as it is.
function highlightOf(label, parameter) {
  if (Array.isArray(parameter)) return parameter;
  if (typeof parameter !== "string") return undefined;
  const open = label.indexOf("(");
  const at = label.indexOf(parameter, open < 0 ? 0 : open + 1);
  if (at < 0) return undefined;
  const start = Buffer.byteLength(label.slice(0, at));
  return [start, start + Buffer.byteLength(parameter)];
}

// The code actions listed for one version of a document, oldest first; the oldest go once
// there are more than REMEMBERED_ACTIONS.
class RememberedActions extends Map {
  constructor(version) {
    super();
    this.version = version;
  }
}
const REMEMBERED_ACTIONS = 256;

LanguageSession.prototype.nextList = 1;
LanguageSession.prototype.nextAction = 1;

// Runs a listed code action: it must still be listed for the same version.
LanguageSession.prototype.performCodeAction = async function (data, document, token) {
  const entry = this.codeActions.get(data?.uri)?.get(data?.id);
  if (!entry || data.version !== document.version) throw new Error("Code action expired. Open Code Actions again.");
  let { action } = entry;
  if (!action.edit && (!action.command || typeof action.command === "string") && typeof entry.provider.resolveCodeAction === "function")
    action = (await entry.provider.resolveCodeAction(action, token)) ?? action;
  if (action.disabled || token.isCancellationRequested || data.version !== document.version) throw new Error("Code action expired");
  if (!action.edit && !action.command) throw new Error("The provider returned no edit or command");
  if (action.edit) {
    this.commandRequest.baseline = entry.baseline;
    await this.applyWorkspaceEdit(action.edit);
  }
  if (action.command && typeof action.command === "object")
    await this.commands.execute(action.command.command, action.command.arguments ?? []);
};

const INLINE_COMMANDS = 512;

// Whether a request's answer still fits the document it was asked about.
const stale = (session, document, version, token) => token.isCancellationRequested || document.version !== version
  || session.documents.get(document.uri.toString()) !== document;

Object.assign(LanguageSession.prototype.features, {
  async "textDocument/onTypeFormatting"(params, token) {
    const document = documentOf(this, params);
    if (!document) return null;
    const version = document.version;
    const options = { tabSize: params.options?.tabSize ?? 4, insertSpaces: params.options?.insertSpaces ?? true };
    for (const entry of this.matching("OnTypeFormattingEdit", document)) {
      if (!entry.triggerCharacters.includes(params.ch)) continue;
      const edits = await entry.provider.provideOnTypeFormattingEdits(document, toPosition(params.position), params.ch, options, token);
      if (stale(this, document, version, token)) return null;
      if (edits) return edits.map((edit) => ({ range: wireRange(edit.range), newText: edit.newText }));
    }
    return null;
  },

  async "textDocument/linkedEditingRange"(params, token) {
    const document = documentOf(this, params);
    if (!document) return null;
    const version = document.version;
    for (const entry of this.matching("LinkedEditingRange", document)) {
      const linked = await entry.provider.provideLinkedEditingRanges(document, toPosition(params.position), token);
      if (stale(this, document, version, token)) return null;
      if (linked) return { ranges: linked.ranges.map(wireRange), wordPattern: patternText(linked.wordPattern) };
    }
    return null;
  },

  // The chain of ranges around one position, innermost first.
  async "ostrel/selectionRanges"(params, token) {
    const document = documentOf(this, params);
    if (!document) return [];
    const version = document.version;
    for (const entry of this.matching("SelectionRange", document)) {
      const results = await entry.provider.provideSelectionRanges(document, [toPosition(params.position)], token);
      if (stale(this, document, version, token)) return [];
      const chain = [];
      const seen = new Set();
      for (let node = results?.[0]; node && !seen.has(node) && chain.length < 256; node = node.parent) {
        seen.add(node);
        chain.push(wireRange(node.range));
      }
      if (chain.length) return chain;
    }
    return [];
  },

  async "textDocument/inlineCompletion"(params, token) {
    const document = documentOf(this, params);
    if (!document) return [];
    const version = document.version;
    // The completion row the editor has selected, when it names one, is what the suggestion continues.
    const selected = params.context?.selectedCompletionInfo;
    const context = { triggerKind: Math.max(0, (params.context?.triggerKind ?? 1) - 1),
      selectedCompletionInfo: selected?.range && typeof selected.text === "string" ? { range: toRange(selected.range), text: selected.text } : undefined };
    const registrations = this.matching("InlineCompletionItem", document);
    const out = [];
    for (const entry of registrations) {
      if (!this.providers.get("InlineCompletionItem")?.has(entry)) continue;
      const result = await entry.provider.provideInlineCompletionItems(document, toPosition(params.position), context, token);
      if (stale(this, document, version, token)) return [];
      for (const item of (Array.isArray(result) ? result : result?.items) ?? []) {
        const snippet = item.insertText instanceof SnippetString;
        const wire = { insertText: snippet ? item.insertText.value : String(item.insertText ?? ""), insertTextFormat: snippet ? 2 : 1 };
        if (item.filterText !== undefined) wire.filterText = item.filterText;
        if (item.range) wire.range = wireRange(item.range);
        if (item.command) {
          this.inlineCommands ??= new Map();
          this.nextInline = (this.nextInline ?? 0) + 1;
          this.inlineCommands.set(this.nextInline, item.command);
          // The oldest suggestions' commands go once 512 are kept.
          if (this.inlineCommands.size > INLINE_COMMANDS) this.inlineCommands.delete(this.inlineCommands.keys().next().value);
          wire.command = { title: "", command: "ostrel.acceptInline", arguments: [this.nextInline] };
        }
        out.push(wire);
      }
    }
    return out;
  },

  // An accepted suggestion runs the command it carried, once; the editor waits for nothing it
  // answers.
  async "ostrel/acceptInline"(params) {
    const command = this.inlineCommands?.get(params.id);
    if (!command) return null;
    this.inlineCommands.delete(params.id);
    this.commands.execute(command.command, command.arguments ?? []).catch((error) => console.error(error));
    return null;
  },

  async "ostrel/workspaceSymbols"(params, token) {
    const entries = [...(this.providers.get("WorkspaceSymbol") ?? [])];
    const results = await allOf(entries, async (entry) => ({ entry, symbols: await entry.provider.provideWorkspaceSymbols(String(params.query ?? ""), token) }));
    const resolvable = new Map();
    const rows = [];
    for (const { entry, symbols } of results) {
      for (const symbol of symbols ?? []) {
        const uri = symbol?.location?.uri;
        if (!symbol || !uri) continue;
        const range = symbol.location.range;
        const row = { name: symbol.name, container: symbol.containerName || undefined, uri: uri.toString() };
        if ((!range || range.isEmpty) && typeof entry.provider.resolveWorkspaceSymbol === "function") {
          this.nextSymbol = (this.nextSymbol ?? 0) + 1;
          resolvable.set(this.nextSymbol, { entry, symbol });
          row.resolve = this.nextSymbol;
        } else if (range) {
          row.position = { line: range.start.line, character: range.start.character };
        } else {
          continue;
        }
        rows.push(row);
      }
    }
    if (!token.isCancellationRequested) this.resolvableSymbols = resolvable;
    return rows;
  },

  async "ostrel/resolveWorkspaceSymbol"(params, token) {
    const found = this.resolvableSymbols?.get(params.id);
    if (!found) throw new Error("Search results changed. Search again.");
    const resolved = (await found.entry.provider.resolveWorkspaceSymbol(found.symbol, token)) ?? found.symbol;
    const range = resolved?.location?.range;
    if (!range) throw new Error("The provider returned no symbol location");
    return { uri: resolved.location.uri.toString(), range: wireRange(range) };
  },
});

// "editor.action.sourceAction" inside a command on the current editor: the source actions of
// its selection (options.kind, "source" by default), the preferred ones only when asked; the
// first, the only one, or the one the user picks is performed.
LanguageSession.prototype.sourceAction = async function (options = {}) {
  const command = this.commandRequest;
  const document = command?.document;
  if (!document || this.editor?.document !== document) return undefined;
  const kind = new CodeActionKind(typeof options.kind === "string" && options.kind ? options.kind : "source");
  let listed = [];
  if (CodeActionKind.Source.contains(kind)) {
    const selection = this.editor.selection;
    listed = await this.features["textDocument/codeAction"].call(this, { textDocument: { uri: document.uri.toString() }, version: document.version,
      range: wireRange(selection), context: { only: [kind.value] } }, command.token);
    if (options.preferred === true) listed = listed.filter((action) => action.isPreferred);
  }
  const none = () => { command.result = { type: "status", message: `No source actions available for ${kind.value}` }; };
  if (listed.length === 0) return none();
  const apply = String(options.apply ?? "").toLowerCase();
  let chosen;
  if (apply === "first" || (apply === "ifsingle" && listed.length === 1)) chosen = listed[0];
  else chosen = (await showQuickPick(this.quickInputs, listed.map((action) => ({ label: action.title, description: action.kind, action })),
    { placeHolder: "Select a source action" }))?.action;
  if (!chosen) return undefined;
  return this.performCodeAction(chosen.data, document, command.token);
};

LanguageSession.prototype.features["ostrel/semanticTokens"] = semanticTokensAnswer;

export { wireCompletionItem, URI, WorkspaceEdit };
