// Will-save listeners of the command host: a save the window is about to write asks them for
// edits, one batch per listener, each listener seeing the document as the batches before it
// left it. They share 1.5 s; a listener that failed three times is skipped from then on.
import { Disposable } from "./values.mjs";
import { TextDocument } from "./text_document.mjs";

export const saveDeadline = 1500;

const isPosition = (p, document) => Number.isInteger(p?.line) && Number.isInteger(p?.character) && p.line >= 0 && p.line < document.lineCount
  && p.character >= 0 && p.character <= document.lineAt(p.line).text.length;

export class SaveParticipants {
  // publish(active): tells the window whether any listener is registered; warn(text) logs.
  constructor({ publish, warn = () => {}, deadline = saveDeadline }) {
    this.publish = publish;
    this.warn = warn;
    this.deadline = deadline;
    this.listeners = [];
    this.saveListenerFailures = new WeakMap();
  }

  onWillSave(listener, receiver, subscriptions) {
    const entry = { listener, receiver };
    this.listeners.push(entry);
    this.publish(true);
    const handle = new Disposable(() => {
      const index = this.listeners.indexOf(entry);
      if (index < 0) return;
      this.listeners.splice(index, 1);
      this.publish(this.listeners.length > 0);
    });
    if (Array.isArray(subscriptions)) subscriptions.push(handle);
    return handle;
  }

  async collectSaveEdits(start) {
    const batches = [];
    if (!this.listeners.length) return batches;
    const until = Date.now() + this.deadline;
    let document = start;
    for (const entry of [...this.listeners]) {
      if (!this.listeners.includes(entry) || (this.saveListenerFailures.get(entry) ?? 0) >= 3) continue;
      if (Date.now() >= until) break;
      const version = document.version;
      try {
        const collected = [];
        let open = true;
        const event = {
          document,
          reason: 1,
          waitUntil: (value) => {
            if (!open) throw new Error("waitUntil must be called during onWillSaveTextDocument dispatch");
            collected.push(Promise.resolve(value));
          },
        };
        try {
          const returned = entry.listener.call(entry.receiver, event);
          if (returned && typeof returned.then === "function") returned.then(undefined, (error) => this.warn(`onWillSaveTextDocument: ${error?.message ?? error}`));
        } finally {
          open = false;
        }
        let timer;
        const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error("Save listener timed out")), Math.max(0, until - Date.now())); });
        const results = await Promise.race([Promise.all(collected), late]).finally(() => clearTimeout(timer));
        if (document.version !== version) return [];
        const edits = results.filter(Array.isArray).flat();
        if (!edits.length) continue;
        const resolved = edits.map((edit) => {
          const range = edit?.range;
          if (!isPosition(range?.start, document) || !isPosition(range?.end, document)) throw new Error("Invalid save edit position");
          return { start: document.offsetAt(range.start), end: document.offsetAt(range.end), edit };
        }).sort((a, b) => a.start - b.start || a.end - b.end);
        let previous = 0;
        for (const { start, end, edit } of resolved) {
          if (typeof edit.newText !== "string" || start < previous || end < start) throw new Error("Invalid or overlapping save edits");
          previous = end;
        }
        batches.push(resolved.map(({ edit }) => ({
          range: { start: { line: edit.range.start.line, character: edit.range.start.character }, end: { line: edit.range.end.line, character: edit.range.end.character } },
          newText: edit.newText,
        })));
        let text = document.getText();
        for (const { start, end, edit } of [...resolved].reverse()) text = text.slice(0, start) + edit.newText + text.slice(end);
        const next = new TextDocument({ uri: document.uri, languageId: document.languageId, version: document.version + 1, text });
        next.isDirty = true;
        document = next;
      } catch (error) {
        this.saveListenerFailures.set(entry, (this.saveListenerFailures.get(entry) ?? 0) + 1);
        this.warn(`onWillSaveTextDocument: ${error?.message ?? error}`);
      }
    }
    return batches;
  }
}
