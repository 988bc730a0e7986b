// The "vscode.execute…Provider" commands of a language host: extension code asks the providers
// registered in this host with (uri, position or range or query, option, resolve count) and
// gets the API's own values back. A document that is not open answers an empty list (workspace
// symbols need none; completion answers an empty completion list, signature help nothing).
import { CompletionList, CodeActionKind, Range } from "./values.mjs";

// Every matching provider, at the same time; failures are logged unless all of them failed.
export async function allResults(entries, call) {
  const settled = await Promise.allSettled(entries.map(async (entry) => call(entry)));
  const failed = settled.filter((result) => result.status === "rejected");
  if (settled.length > 0 && failed.length === settled.length) throw failed[0].reason;
  for (const failure of failed) console.error(failure.reason);
  return settled.filter((result) => result.status === "fulfilled").map((result) => result.value);
}

const flat = (results) => results.flatMap((result) => (result === null || result === undefined ? [] : Array.isArray(result) ? result : [result]));
const token = () => ({ isCancellationRequested: false, onCancellationRequested: () => ({ dispose() {} }) });

export function providerCommands(session) {
  const documentOf = (uri) => session.documents.get(uri?.toString());
  const matching = (kind, document) => session.matching(kind, document);
  // A command over the matching providers of an open document.
  const over = (kind, empty, run) => async (uri, ...rest) => {
    const document = documentOf(uri);
    if (!document) return empty();
    return run(document, matching(kind, document), ...rest);
  };
  const navigation = (kind, method) => over(kind, () => [], async (document, entries, position) =>
    flat(await allResults(entries, (entry) => entry.provider[method](document, position, token()))));
  return new Map([
    ["vscode.executeHoverProvider", over("Hover", () => [], async (document, entries, position) =>
      flat(await allResults(entries, (entry) => entry.provider.provideHover(document, position, token()))))],
    ["vscode.executeDefinitionProvider", navigation("Definition", "provideDefinition")],
    ["vscode.executeImplementationProvider", navigation("Implementation", "provideImplementation")],
    ["vscode.executeDeclarationProvider", navigation("Declaration", "provideDeclaration")],
    ["vscode.executeTypeDefinitionProvider", navigation("TypeDefinition", "provideTypeDefinition")],
    ["vscode.executeReferenceProvider", over("Reference", () => [], async (document, entries, position) =>
      flat(await allResults(entries, (entry) => entry.provider.provideReferences(document, position, { includeDeclaration: true }, token()))))],
    ["vscode.executeCompletionItemProvider", over("CompletionItem", () => new CompletionList([]),
      async (document, entries, position, triggerCharacter, resolveCount = 0) => {
        const context = triggerCharacter ? { triggerKind: 1, triggerCharacter } : { triggerKind: 0 };
        const lists = await allResults(entries, async (entry) => {
          const asked = context.triggerKind === 1 && !entry.triggerCharacters.includes(triggerCharacter) ? { triggerKind: 0 } : context;
          const result = await entry.provider.provideCompletionItems(document, position, token(), asked);
          const items = Array.isArray(result) ? result : result?.items ?? [];
          return { entry, items, incomplete: Boolean(result?.isIncomplete) };
        });
        const items = [];
        for (const { entry, items: listed } of lists) {
          for (const item of listed) {
            const resolved = items.length < resolveCount && typeof entry.provider.resolveCompletionItem === "function"
              ? (await entry.provider.resolveCompletionItem(item, token())) ?? item : item;
            items.push(resolved);
          }
        }
        return new CompletionList(items, lists.some((list) => list.incomplete));
      })],
    ["vscode.executeCodeActionProvider", over("CodeActions", () => [], async (document, entries, range, kind, resolveCount = 0) => {
      const where = range instanceof Range ? range : new Range(range, range);
      const only = typeof kind === "string" && kind ? new CodeActionKind(kind) : undefined;
      const diagnostics = session.diagnostics.of(document.uri.toString()).filter((d) => d.range.intersection(where) !== undefined);
      const out = [];
      for (const entry of entries) {
        if (only && entry.codeActionKinds.length > 0 && !entry.codeActionKinds.some((declared) => declared.intersects(only))) continue;
        for (let action of (await entry.provider.provideCodeActions(document, where, { diagnostics, only, triggerKind: 1 }, token())) ?? []) {
          if (!action) continue;
          if (out.length < resolveCount && typeof action.command !== "string" && typeof entry.provider.resolveCodeAction === "function")
            action = (await entry.provider.resolveCodeAction(action, token())) ?? action;
          out.push(action);
        }
      }
      return out;
    })],
    ["vscode.executeInlayHintProvider", over("InlayHints", () => [], async (document, entries, range) =>
      flat(await allResults(entries, (entry) => entry.provider.provideInlayHints(document, range, token()))))],
    ["vscode.executeSignatureHelpProvider", over("SignatureHelp", () => undefined, async (document, entries, position, triggerCharacter) => {
      for (const entry of entries) {
        const help = await entry.provider.provideSignatureHelp(document, position, token(),
          { triggerKind: triggerCharacter ? 2 : 1, triggerCharacter, isRetrigger: false, activeSignatureHelp: undefined });
        if (help?.signatures?.length) return help;
      }
      return undefined;
    })],
    ["vscode.executeDocumentSymbolProvider", over("DocumentSymbol", () => [], async (document, entries) =>
      flat(await allResults(entries, (entry) => entry.provider.provideDocumentSymbols(document, token()))))],
    ["vscode.executeWorkspaceSymbolProvider", async (query) =>
      flat(await allResults([...(session.providers.get("WorkspaceSymbol") ?? [])],
        (entry) => entry.provider.provideWorkspaceSymbols(String(query ?? ""), token())))],
    ["vscode.executeFormatDocumentProvider", over("DocumentFormattingEdit", () => [], async (document, entries, options) => {
      const entry = entries[0];
      return entry ? (await entry.provider.provideDocumentFormattingEdits(document, options ?? {}, token())) ?? [] : [];
    })],
    ["vscode.executeFormatRangeProvider", over("DocumentRangeFormattingEdit", () => [], async (document, entries, range, options) => {
      const entry = entries[0];
      return entry ? (await entry.provider.provideDocumentRangeFormattingEdits(document, range, options ?? {}, token())) ?? [] : [];
    })],
  ]);
}
