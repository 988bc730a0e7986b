// Semantic tokens of a language host: the provider that serves a document (the best-scoring
// one, a range provider before a full one on equal score), the mode the window is told of,
// and the answer to "ostrel/semanticTokens" with its legend and language, so that the window
// needs no legend of its own. A full provider's last result is kept per document, so that a
// provider that offers edits is asked only for what changed.
import { documentScore } from "./selector.mjs";
import { Position, Range } from "./values.mjs";

const kinds = [["DocumentRangeSemanticTokens", "range"], ["DocumentSemanticTokens", "full"]];

// { entry, mode } of the provider that serves the document, or null.
export function semanticProvider(session, document) {
  let best = null;
  for (const [kind, mode] of kinds) {
    for (const entry of session.providers.get(kind) ?? []) {
      const score = documentScore(entry.selector, document);
      if (score > 0 && (!best || score > best.score)) best = { entry, mode, score };
    }
  }
  return best;
}

// The generation the window asks at: it moves when a provider says its tokens changed.
export function semanticGeneration(session) {
  return session.semanticTokenGeneration ?? 0;
}

// A provider's change event makes every document's tokens worth asking for again.
export function watchSemanticProvider(session, provider) {
  if (typeof provider?.onDidChangeSemanticTokens !== "function") return;
  provider.onDidChangeSemanticTokens(() => {
    session.semanticTokenGeneration = semanticGeneration(session) + 1;
    session.semanticTokenCache?.clear();
    session.publishEditorProviders();
  });
}

const legendOf = (entry) => {
  const legend = entry.legend ?? {};
  return { tokenTypes: [...(legend.tokenTypes ?? [])], tokenModifiers: [...(legend.tokenModifiers ?? [])] };
};

function applyEdits(data, edits) {
  const out = [...data];
  // From the back, so that earlier offsets stay where they were.
  for (const edit of [...edits].sort((a, b) => b.start - a.start))
    out.splice(edit.start, edit.deleteCount, ...(edit.data ?? []));
  return out;
}

const toRange = (r) => new Range(new Position(r.start.line, r.start.character), new Position(r.end.line, r.end.character));

// The answer to "ostrel/semanticTokens" {textDocument, version, generation, range}: null unless
// the version and generation are still the document's.
export async function semanticTokensAnswer(params, token) {
  const uri = params.textDocument?.uri;
  const document = this.documents.get(uri);
  if (!document) return null;
  const chosen = semanticProvider(this, document);
  const generation = semanticGeneration(this);
  if (!chosen || params.version !== document.version || (params.generation ?? 0) !== generation) return null;
  this.semanticTokenCache ??= new Map();
  const full = chosen.mode === "full";
  const request = {};
  if (full) this.semanticTokenLatest = { ...(this.semanticTokenLatest ?? {}), [uri]: request };
  const stale = () => token.isCancellationRequested || this.documents.get(uri) !== document || document.version !== params.version
    || semanticGeneration(this) !== generation || (full && this.semanticTokenLatest?.[uri] !== request);
  const provider = chosen.entry.provider;
  let data = null;
  if (!full) {
    const result = await provider.provideDocumentRangeSemanticTokens(document, toRange(params.range), token);
    data = result ? [...(result.data ?? [])] : null;
  } else {
    const cached = this.semanticTokenCache.get(uri);
    if (cached && cached.provider === provider && cached.generation === generation
        && typeof provider.provideDocumentSemanticTokensEdits === "function") {
      try {
        const result = await provider.provideDocumentSemanticTokensEdits(document, cached.resultId, token);
        if (result?.edits) data = applyEdits(cached.data, result.edits);
        else if (result?.data) data = [...result.data];
        if (result) cached.next = result.resultId;
      } catch (error) {
        console.error(error);
      }
    }
    let resultId = cached?.next;
    if (data === null) {
      const result = await provider.provideDocumentSemanticTokens(document, token);
      data = result ? [...(result.data ?? [])] : null;
      resultId = result?.resultId;
    }
    if (data !== null && typeof resultId === "string" && data.length % 5 === 0)
      this.semanticTokenCache.set(uri, { provider, generation, resultId, data });
    else this.semanticTokenCache.delete(uri);
  }
  if (stale() || data === null) return null;
  return { language: document.languageId, legend: legendOf(chosen.entry), data };
}
