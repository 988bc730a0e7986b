// How well a document selector fits a document: 10 for an exact language or scheme, 5 for
// "*", 0 for no match; a pattern decides alone once the filters passed.
import { globMatcher } from "./glob.cjs";

const patternMatches = (pattern, path) => {
  if (typeof pattern === "string") return globMatcher(pattern, { dot: true })(path) || globMatcher(`**/${pattern}`, { dot: true })(path);
  if (pattern && typeof pattern.pattern === "string") {
    const base = typeof pattern.baseUri === "object" ? pattern.baseUri.fsPath ?? pattern.baseUri.path : pattern.base;
    const prefix = String(base ?? "").replace(/\/+$/, "");
    return path.startsWith(`${prefix}/`) && globMatcher(pattern.pattern, { dot: true })(path.slice(prefix.length + 1));
  }
  return false;
};

export function documentScore(selector, document) {
  if (!selector) return 0;
  if (Array.isArray(selector)) return Math.max(0, ...selector.map((item) => documentScore(item, document)));
  if (typeof selector === "string") return selector === document.languageId ? 10 : selector === "*" ? 5 : 0;
  let score = 0;
  for (const [filter, value] of [["language", document.languageId], ["scheme", document.uri.scheme]]) {
    const wanted = selector[filter];
    if (wanted === undefined || wanted === null) continue;
    if (wanted === value) score = Math.max(score, 10);
    else if (wanted === "*") score = Math.max(score, 5);
    else return 0;
  }
  if (selector.pattern !== undefined) return patternMatches(selector.pattern, document.fileName) ? 10 : 0;
  return score;
}
