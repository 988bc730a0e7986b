// The background work of a language host on its open documents: folding ranges go to the
// window as "folds" events, colours are painted with their contrast rule and links underlined
// as decorations. A document is asked 50 ms after it opens or changes, and again when providers
// of these kinds come or go; what arrives after the document changed again is dropped. When an
// editor's caret moves, its document highlights are painted 100 ms later.
import { CancellationTokenSource, Position } from "./values.mjs";

const KINDS = ["FoldingRange", "Color", "DocumentLink"];
const DELAY_MS = 50;
const HIGHLIGHT_DELAY_MS = 100;

const channel = (value) => Math.round(value * 255).toString(16).padStart(2, "0");

// "#rrggbbaa" of a colour whose channels all lie in 0 to 1, else undefined.
export function colourText(colour) {
  const channels = [colour?.red, colour?.green, colour?.blue, colour?.alpha];
  if (!channels.every((value) => typeof value === "number" && value >= 0 && value <= 1)) return undefined;
  return `#${channels.map(channel).join("")}`;
}

// The decoration of one colour: its background, and black or white text on it once it is
// opaque enough to decide the contrast.
export function colourStyle(colour) {
  const style = { backgroundColor: colourText(colour) };
  if (colour.alpha > 0.6) style.color = 0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue > 0.5 ? "#000000" : "#ffffff";
  return style;
}

export class Interactions {
  #work = new Map(); // URI text to { version, source, timer, styles, folds }
  #highlights = new Map(); // URI text to { at, version, source, timer, style }

  // `session`: the language session, whose providers, decorations and window events this uses.
  constructor(session) { this.session = session; }

  #services() { return this.session.api() && this.session.services; }

  // A document opened or changed (`force`: the providers changed).
  schedule(document, force = false) {
    const uri = document.uri.toString();
    const previous = this.#work.get(uri);
    if (!force && previous?.version === document.version) return;
    if (!previous && !KINDS.some((kind) => this.session.matching(kind, document).length > 0)) return;
    this.#cancel(previous);
    const entry = { version: document.version, source: new CancellationTokenSource(), styles: previous?.styles ?? [],
      folds: previous?.folds ?? false };
    entry.timer = setTimeout(() => this.#run(document, uri, entry).catch((error) => console.error(error)), DELAY_MS);
    this.#work.set(uri, entry);
  }

  // Every open document again, after a registration of one of the kinds.
  providersChanged(kind) {
    if (!KINDS.includes(kind)) return;
    for (const document of this.session.documents.values()) this.schedule(document, true);
  }

  // The window's editors: the caret of each editor of an open document of this host.
  editorsChanged(event) {
    for (const pane of Array.isArray(event?.panes) ? event.panes : []) {
      for (const item of Array.isArray(pane) ? pane : []) {
        const active = Array.isArray(item?.selections) ? item.selections[0]?.active : undefined;
        const document = typeof item?.uri === "string" ? this.session.documents.get(item.uri) : undefined;
        if (document && Number.isInteger(active?.line) && Number.isInteger(active?.character))
          this.caretMoved(document, new Position(active.line, active.character));
      }
    }
  }

  // The caret of `document` is at `position`: 100 ms later, the first DocumentHighlight provider
  // that finds something there paints it with the selection's colour; none clears it.
  caretMoved(document, position) {
    const uri = document.uri.toString();
    const previous = this.#highlights.get(uri);
    if (previous && previous.at.isEqual(position) && previous.version === document.version) return;
    if (!previous && this.session.matching("DocumentHighlight", document).length === 0) return;
    this.#cancel(previous);
    const entry = { at: position, version: document.version, source: new CancellationTokenSource(), style: previous?.style };
    entry.timer = setTimeout(() => this.#highlight(document, uri, entry).catch((error) => console.error(error)), HIGHLIGHT_DELAY_MS);
    this.#highlights.set(uri, entry);
  }

  async #highlight(document, uri, entry) {
    const token = entry.source.token;
    let found = [];
    for (const registration of this.session.matching("DocumentHighlight", document)) {
      try {
        const result = await registration.provider.provideDocumentHighlights(document, entry.at, token);
        if (Array.isArray(result) && result.length > 0) {
          found = result;
          break;
        }
      } catch (error) {
        console.error(error);
      }
    }
    if (token.isCancellationRequested || this.#highlights.get(uri) !== entry || document.isClosed || document.version !== entry.version) return;
    const services = this.#services();
    const ranges = found.filter((highlight) => highlight?.range).map((highlight) => ({ range: document.validateRange(highlight.range) }));
    if (!entry.style && ranges.length === 0) return;
    entry.style ??= services.createDecorationType({ backgroundColor: { id: "editor.selectionBackground" } });
    services.setDecorations(entry.style, document, ranges);
  }

  // A document closed: its work stops, its decorations and folds go.
  forget(document) {
    const uri = document.uri.toString();
    const highlight = this.#highlights.get(uri);
    if (highlight) {
      this.#highlights.delete(uri);
      this.#cancel(highlight);
      highlight.style?.dispose();
    }
    const entry = this.#work.get(uri);
    if (!entry) return;
    this.#work.delete(uri);
    this.#cancel(entry);
    for (const type of entry.styles) type.dispose();
    if (entry.folds) this.session.windowEvent({ kind: "folds", uri, ranges: [] });
  }

  #cancel(entry) {
    if (!entry) return;
    clearTimeout(entry.timer);
    entry.source.cancel();
    entry.source.dispose();
  }

  // Every matching provider of `kind` in turn, their results together; failures are logged.
  async #ask(kind, document, call) {
    const out = [];
    for (const registration of this.session.matching(kind, document)) {
      try {
        const result = await call(registration.provider);
        if (Array.isArray(result)) out.push(...result);
      } catch (error) {
        console.error(error);
      }
    }
    return out;
  }

  async #run(document, uri, entry) {
    const token = entry.source.token;
    const current = () => !token.isCancellationRequested && this.#work.get(uri) === entry && !document.isClosed
      && document.version === entry.version;
    const foldingProviders = this.session.matching("FoldingRange", document).length > 0;
    const folds = await this.#ask("FoldingRange", document, (provider) => provider.provideFoldingRanges(document, {}, token));
    if (!current()) return;
    if (foldingProviders || entry.folds) {
      entry.folds = foldingProviders;
      const ranges = folds.filter((range) => Number.isInteger(range?.start) && Number.isInteger(range?.end) && range.start < range.end)
        .map((range) => [range.start, range.end]);
      this.session.windowEvent({ kind: "folds", uri, ranges });
    }
    const colours = await this.#ask("Color", document, (provider) => provider.provideDocumentColors(document, token));
    const links = await this.#ask("DocumentLink", document, (provider) => provider.provideDocumentLinks(document, token));
    if (!current()) return;
    this.#paint(document, entry, colours, links);
  }

  #paint(document, entry, colours, links) {
    const services = this.#services();
    for (const type of entry.styles) type.dispose();
    entry.styles = [];
    const byColour = new Map();
    for (const information of colours) {
      const text = colourText(information?.color);
      if (!text || !information.range) continue;
      if (!byColour.has(text)) byColour.set(text, { style: colourStyle(information.color), ranges: [] });
      byColour.get(text).ranges.push({ range: document.validateRange(information.range), hoverMessage: text });
    }
    for (const { style, ranges } of byColour.values()) {
      const type = services.createDecorationType(style);
      entry.styles.push(type);
      services.setDecorations(type, document, ranges);
    }
    const underlined = links.filter((link) => link?.range).map((link) => ({ range: document.validateRange(link.range),
      hoverMessage: typeof link.tooltip === "string" ? link.tooltip : undefined }));
    if (underlined.length) {
      const type = services.createDecorationType({ textDecoration: "underline", color: { id: "textLink.foreground" } });
      entry.styles.push(type);
      services.setDecorations(type, document, underlined);
    }
  }
}
