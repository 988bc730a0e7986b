// The host's mirror of the window: focus and colour theme (windowState events), the documents
// it was sent snapshots of, and the tab groups, tabs and visible editors of the editors event.
// The window stays the authority for text: an editor's edit asks it with the revision of the
// snapshot the host holds, and the answer's snapshot becomes the document's text.
import { URI } from "vscode-uri";
import { TextDocument } from "./text_document.mjs";
import { EventEmitter, Position, Range, Selection, ColorThemeKind, TabInputText, TabInputCustom, TabInputWebview } from "./values.mjs";

const toPosition = (p) => new Position(p?.line ?? 0, p?.character ?? 0);
const toSelection = (s) => new Selection(toPosition(s?.anchor), toPosition(s?.active));
const toRange = (r) => new Range(toPosition(r?.start), toPosition(r?.end));
const wirePosition = (p) => ({ line: p.line, character: p.character });
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

export class WindowMirror {
  // `request(event)`: a window request (a promise of its answer); `decorate(type, document,
  // entries)`: an editor's decorations of one type.
  constructor({ request, decorate }) {
    this.request = request;
    this.decorate = decorate;
    this.state = Object.freeze({ focused: false, active: false });
    this.theme = Object.freeze({ kind: ColorThemeKind.Dark });
    this.themeName = undefined;
    let settle;
    this.initialWindow = new Promise((resolve) => { settle = resolve; });
    this.settleInitialWindow = settle;
    this.windowChanges = new EventEmitter();
    this.themeChanges = new EventEmitter();

    this.documents = new Map(); // uri text → TextDocument
    this.revisions = new WeakMap(); // document → revision of its last snapshot
    this.tabDocuments = new Set();
    this.documentOpened = new EventEmitter();
    this.documentClosed = new EventEmitter();
    this.documentChanged = new EventEmitter();
    this.documentSaved = new EventEmitter();
    this.nextUntitled = 1;
    this.contentProviders = new Map(); // scheme → {owner, provider}

    this.groups = [];
    this.liveTabs = new Map(); // tab id → {tab, flags, editor, selection, ranges, options}
    this.liveEditors = undefined; // {visible, active}
    this.emitters = {
      groups: new EventEmitter(), tabs: new EventEmitter(), visible: new EventEmitter(), active: new EventEmitter(),
      selection: new EventEmitter(), ranges: new EventEmitter(), options: new EventEmitter(), column: new EventEmitter(),
      diff: new EventEmitter(),
    };
    const mirror = this;
    this.tabGroups = {
      get all() { return [...mirror.groups]; },
      get activeTabGroup() { return mirror.groups.find((group) => group.isActive) ?? mirror.groups[0]; },
      onDidChangeTabs: this.emitters.tabs.event,
      onDidChangeTabGroups: this.emitters.groups.event,
      close: async () => false,
    };
  }

  // ---- window state

  updateWindowState(event) {
    const focused = event.focused === true;
    const active = event.active === true;
    const stateChanged = focused !== this.state.focused || active !== this.state.active;
    const kind = Object.hasOwn(ColorThemeKind, event.themeKind) && typeof event.themeKind === "number" ? event.themeKind : this.theme.kind;
    const themeChanged = kind !== this.theme.kind || event.theme !== this.themeName;
    if (stateChanged) this.state = Object.freeze({ focused, active });
    if (kind !== this.theme.kind) this.theme = Object.freeze({ kind });
    this.themeName = typeof event.theme === "string" ? event.theme : this.themeName;
    this.settleInitialWindow();
    if (stateChanged) this.windowChanges.fire(this.state);
    if (themeChanged) this.themeChanges.fire(this.theme);
  }

  // ---- documents

  documentFromSnapshot(snapshot, existing) {
    const uri = snapshot.uri ? URI.parse(snapshot.uri) : URI.file(snapshot.fileName);
    const key = uri.toString();
    let document = existing ?? this.documents.get(key);
    const created = !document;
    if (!document) document = new TextDocument({ uri, languageId: snapshot.languageId, version: snapshot.version, text: snapshot.text ?? "" });
    if (typeof snapshot.encoding === "string") document.encoding = snapshot.encoding;
    if (snapshot.revision !== undefined) this.revisions.set(document, snapshot.revision);
    const switching = !created && snapshot.languageId !== undefined && snapshot.languageId !== document.languageId;
    if (switching) this.documentClosed.fire(document);
    const oldText = document.getText();
    const text = typeof snapshot.text === "string" ? snapshot.text : oldText;
    const saved = document.isDirty && snapshot.isDirty === false;
    const changed = !created && text !== oldText;
    const range = changed ? new Range(new Position(0, 0), document.positionAt(oldText.length)) : undefined;
    if (text !== oldText) document.setText(text);
    if (typeof snapshot.version === "number") document.version = snapshot.version;
    document.uri = uri;
    if (snapshot.languageId) document.languageId = snapshot.languageId;
    document.isUntitled = uri.scheme === "untitled";
    if (typeof snapshot.isDirty === "boolean") document.isDirty = snapshot.isDirty;
    document.isClosed = false;
    if (changed) {
      this.documentChanged.fire({ document, contentChanges: [{ range, rangeOffset: 0, rangeLength: oldText.length, text }], reason: undefined });
    }
    if (saved) this.documentSaved.fire(document);
    if (!Object.hasOwn(document, "save")) document.save = () => this.save(document.uri, false, document).then(Boolean);
    if (this.documents.get(key) !== document) {
      this.documents.set(key, document);
      if (!switching) this.documentOpened.fire(document);
    }
    if (switching) this.documentOpened.fire(document);
    return document;
  }

  // A path, a URI, or options of a new untitled document; a content provider of the URI's
  // scheme answers instead of the window.
  async openTextDocument(value, options) {
    let uri;
    let content;
    let language;
    if (typeof value === "string") uri = URI.file(value);
    else if (value instanceof URI || (value && typeof value.scheme === "string" && typeof value.with === "function")) uri = value;
    else {
      uri = URI.from({ scheme: "untitled", path: `Untitled-${this.nextUntitled++}`, query: String(process.pid) });
      content = value?.content;
      language = value?.language;
    }
    const provided = this.contentProviders.get(uri.scheme);
    if (provided) {
      const text = await provided.provider.provideTextDocumentContent(uri, { isCancellationRequested: false, onCancellationRequested: () => ({ dispose() {} }) });
      return new TextDocument({ uri, languageId: "plaintext", version: 1, text: String(text ?? "") });
    }
    const answer = await this.request({
      kind: "document", action: "open", uri: uri.toString(), content, language, encoding: options?.encoding ?? value?.encoding,
    });
    return this.documentFromSnapshot(answer);
  }

  async showTextDocument(target, options, preserveFocus) {
    const document = typeof target?.getText === "function" ? target : await this.openTextDocument(target);
    const shown = typeof options === "number" ? { viewColumn: options, preserveFocus } : options ?? {};
    const selection = shown.selection ? { start: wirePosition(shown.selection.start), end: wirePosition(shown.selection.end) } : undefined;
    const answer = await this.request({
      kind: "document", action: "show", uri: document.uri.toString(), column: shown.viewColumn ?? -1,
      preview: shown.preview !== false, preserveFocus: shown.preserveFocus === true, selection,
    });
    this.documentFromSnapshot(answer, document);
    const visible = this.liveEditors?.visible.find((editor) => editor.document.uri.toString() === document.uri.toString()
      && editor.viewColumn === answer.column);
    if (visible) return visible;
    const editor = this.makeEditor(document, answer, answer.column);
    if (answer.anchor && answer.active) {
      editor.selection = toSelection(answer);
      editor.selections = [editor.selection];
    }
    return editor;
  }

  // Only local files and untitled documents are saved; the answer's URI differs when the
  // document was saved under another name.
  async save(uri, saveAs, source) {
    if (uri?.scheme !== "file" && uri?.scheme !== "untitled") return undefined;
    const answer = await this.request({ kind: "document", action: "save", uri: uri.toString(), saveAs: saveAs === true });
    if (!answer) return undefined;
    const saved = answer.uri ? URI.parse(answer.uri) : URI.file(answer.fileName);
    if (saved.toString() !== uri.toString()) {
      this.closeDocument(uri.toString(), this.documents.get(uri.toString()));
      return this.documentFromSnapshot(answer).uri;
    }
    return this.documentFromSnapshot(answer, source ?? this.documents.get(uri.toString())).uri;
  }

  async saveAll(includeUntitled) {
    const dirty = await this.request({ kind: "document", action: "dirty", includeUntitled: includeUntitled === true });
    let all = true;
    for (const uri of Array.isArray(dirty) ? dirty : []) if (!(await this.save(URI.parse(uri), false))) all = false;
    return all;
  }

  getLanguages() { return this.request({ kind: "document", action: "languages" }); }

  async setTextDocumentLanguage(document, language) {
    if (document.isClosed) throw new Error("Document is closed");
    const answer = await this.request({ kind: "document", action: "setLanguage", uri: document.uri.toString(), language });
    return this.documentFromSnapshot(answer, document);
  }

  closeDocument(key, document) {
    this.documents.delete(key);
    if (document && !document.isClosed) {
      document.isClosed = true;
      document.isDirty = false;
      this.documentClosed.fire(document);
    }
  }

  textDocuments(extra) {
    const out = [...this.documents.values()];
    if (extra && !out.some((document) => document.uri.toString() === extra.uri.toString())) out.push(extra);
    return out;
  }

  // ---- editors

  makeEditor(document, item, column) {
    const mirror = this;
    const editor = {
      document,
      viewColumn: column,
      selection: new Selection(0, 0, 0, 0),
      selections: [new Selection(0, 0, 0, 0)],
      visibleRanges: [],
      diffInformation: undefined,
      options: { ...(item.options ?? { tabSize: 4, insertSpaces: true }) },
      async edit(callback) {
        const edits = collectEdits(document, callback);
        if (!edits.length) return true;
        const answer = await mirror.request({
          kind: "document", action: "edit", uri: document.uri.toString(), revision: mirror.revisions.get(document), edits,
        });
        if (!answer) return false;
        mirror.documentFromSnapshot(answer, document);
        return true;
      },
      async insertSnippet() { return false; },
      revealRange(range, revealType = 0) {
        mirror.request({ kind: "document", action: "reveal", uri: document.uri.toString(), range: { start: wirePosition(range.start), end: wirePosition(range.end) }, alignment: revealType })
          .catch((error) => process.stderr.write(`${error?.message ?? error}\n`));
      },
      setDecorations(type, entries) { mirror.decorate?.(type, document, entries); },
      show() {},
      hide() {},
    };
    return editor;
  }

  updateEditors(panes, active) {
    const opened = new Set();
    const changedGroups = new Set();
    let tabsChanged = false;
    const previousTabs = this.liveTabs;
    const nextTabs = new Map();
    const visible = [];
    const queued = [];
    (Array.isArray(panes) ? panes : []).forEach((items, index) => {
      let group = this.groups[index];
      if (!group) {
        group = { viewColumn: index + 1, tabs: [], activeTab: undefined, isActive: false };
        this.groups[index] = group;
        opened.add(group);
      }
      const before = group.tabs;
      const tabs = [];
      (Array.isArray(items) ? items : []).forEach((item, position) => {
        const previous = previousTabs.get(item.id);
        const tab = previous?.tab ?? { input: undefined, label: "", group, isActive: false, isDirty: false, isPreview: false, isPinned: false };
        const flags = [index, position, item.label, item.uri, item.viewType, item.webviewType, item.active === true, item.dirty === true, item.preview === true];
        if (!previous || !same(previous.flags, flags)) tabsChanged = true;
        if (item.webviewType !== undefined) {
          if (!(tab.input instanceof TabInputWebview) || tab.input.viewType !== item.webviewType) tab.input = new TabInputWebview(item.webviewType);
        } else if (tab.input?.uri?.toString() !== item.uri || tab.input?.viewType !== item.viewType) {
          const uri = typeof item.uri === "string" ? URI.parse(item.uri) : undefined;
          tab.input = uri ? (item.viewType !== undefined ? new TabInputCustom(uri, item.viewType) : new TabInputText(uri)) : undefined;
        }
        Object.assign(tab, { label: String(item.label ?? ""), group, isActive: item.active === true, isDirty: item.dirty === true, isPreview: item.preview === true, isPinned: false });
        tabs.push(tab);
        const entry = { tab, flags, editor: undefined, selection: undefined, ranges: undefined, options: undefined, diff: undefined };
        nextTabs.set(item.id, entry);
        if (!Array.isArray(item.selections)) return;
        const prior = previous?.editor;
        const priorDocument = prior && prior.document.uri.toString() === item.uri ? prior.document : undefined;
        const document = item.snapshot ? this.documentFromSnapshot(item.snapshot, priorDocument) : priorDocument ?? this.documents.get(item.uri);
        if (!document) return;
        if (typeof item.dirty === "boolean") document.isDirty = item.dirty;
        let editor = prior && prior.document === document ? prior : undefined;
        const fresh = !editor;
        if (!editor) editor = this.makeEditor(document, item, index + 1);
        else if (editor.viewColumn !== index + 1) {
          editor.viewColumn = index + 1;
          queued.push(["column", { textEditor: editor, viewColumn: editor.viewColumn }]);
        }
        entry.editor = editor;
        entry.options = item.options;
        if (item.options && !fresh && !same(item.options, previous.options)) {
          editor.options = { ...item.options };
          queued.push(["options", { textEditor: editor, options: { ...item.options } }]);
        }
        // A comparison the editor takes part in, with the version it was computed for.
        entry.diff = JSON.stringify([item.diff ?? null, item.revision ?? null]);
        if (entry.diff !== previous?.diff && (item.diff || editor.diffInformation)) {
          editor.diffInformation = item.diff ? [{
            ...item.diff, original: URI.parse(String(item.diff.original)), modified: URI.parse(String(item.diff.modified)),
            documentVersion: document.version,
          }] : undefined;
          queued.push(["diff", { textEditor: editor, diffInformation: editor.diffInformation }]);
        }
        entry.selection = item.selections;
        if (fresh || !same(item.selections, previous.selection)) {
          const selections = item.selections.map(toSelection);
          if (selections.length) {
            editor.selection = selections[0];
            editor.selections = selections;
          }
          queued.push(["selection", { textEditor: editor, selections: editor.selections, kind: undefined }]);
        }
        entry.ranges = item.ranges;
        if (Array.isArray(item.ranges) && (fresh || !same(item.ranges, previous.ranges))) {
          editor.visibleRanges = item.ranges.map(toRange);
          queued.push(["ranges", { textEditor: editor, visibleRanges: editor.visibleRanges }]);
        }
        visible.push(editor);
      });
      group.tabs = tabs;
      const activeTab = tabs.find((tab) => tab.isActive);
      const isActive = index === active;
      const listChanged = before.length !== tabs.length || before.some((tab, i) => tab !== tabs[i]);
      if (!opened.has(group) && (activeTab !== group.activeTab || isActive !== group.isActive || listChanged)) changedGroups.add(group);
      group.activeTab = activeTab;
      group.isActive = isActive;
    });
    for (const id of previousTabs.keys()) if (!nextTabs.has(id)) tabsChanged = true;
    this.liveTabs = nextTabs;
    this.tabDocuments = new Set();
    for (const group of this.groups) for (const tab of group?.tabs ?? []) {
      const uri = tab.input?.uri ?? tab.input?.modified;
      if (uri) this.tabDocuments.add(uri.toString());
    }
    for (const [key, document] of [...this.documents]) if (!this.tabDocuments.has(key)) this.closeDocument(key, document);
    const before = this.liveEditors;
    for (const editor of before?.visible ?? []) {
      if (visible.includes(editor) || !editor.diffInformation) continue;
      editor.diffInformation = undefined;
      queued.push(["diff", { textEditor: editor, diffInformation: undefined }]);
    }
    const activeEditor = visible.find((editor) => editor.viewColumn === active + 1);
    this.liveEditors = { visible, active: activeEditor };
    if (opened.size || changedGroups.size) this.emitters.groups.fire({ opened: [...opened], closed: [], changed: [...changedGroups] });
    if (tabsChanged || opened.size) this.emitters.tabs.fire({ opened: [], closed: [], changed: [] });
    const beforeVisible = before?.visible ?? [];
    if (beforeVisible.length !== visible.length || beforeVisible.some((editor, i) => editor !== visible[i])) this.emitters.visible.fire(visible);
    if (before?.active !== activeEditor) this.emitters.active.fire(activeEditor);
    for (const [name, value] of queued) this.emitters[name].fire(value);
  }
}

// The edits an edit builder collects, in the document's line-break style.
export function collectEdits(document, callback) {
  const edits = [];
  const text = (value) => {
    if (typeof value !== "string") throw new TypeError("Expected replacement text");
    return document.eol === 2 ? value.replace(/\r?\n/g, "\r\n") : value.replace(/\r\n/g, "\n");
  };
  const add = (range, value) => {
    const r = range instanceof Position ? new Range(range, range) : range;
    edits.push({ start: wirePosition(r.start), end: wirePosition(r.end), text: text(value) });
  };
  callback({ replace: add, insert: (position, value) => add(position, value), delete: (range) => add(range, ""), setEndOfLine() {} });
  return edits;
}

// Changes of a comparison in the older line form: an empty side names the line before it.
export function legacyChanges(changes) {
  const side = (range) => {
    const start = range?.startLineNumber ?? 0;
    const end = range?.endLineNumberExclusive ?? start;
    return start === end ? [start - 1, 0] : [start, end - 1];
  };
  return (changes ?? []).map((change) => {
    const [originalStartLineNumber, originalEndLineNumber] = side(change.original);
    const [modifiedStartLineNumber, modifiedEndLineNumber] = side(change.modified);
    return { originalStartLineNumber, originalEndLineNumber, modifiedStartLineNumber, modifiedEndLineNumber };
  });
}
