// File operations the program is about to make or has made, offered to the extension: the
// will-events whose listeners add text edits through waitUntil, the did-events, and the
// listener flags the program reads to know whether to ask at all.
import { URI } from "vscode-uri";
import { EventEmitter, WorkspaceEdit } from "./values.mjs";
import { takeBaseline, workspaceFiles } from "./workspace_edit.mjs";

export class FileEvents {
  constructor(session) {
    this.session = session;
    const changed = () => this.#announce();
    for (const name of ["willCreate", "willDelete", "willRename", "didCreate", "didDelete", "didRename"])
      this[name] = new EventEmitter(changed);
    this.last = { active: false, create: false, delete: false };
  }

  // Sent when the first listener of a kind comes or the last one goes.
  #announce() {
    const now = {
      active: this.willRename.listenerCount + this.didRename.listenerCount > 0,
      create: this.willCreate.listenerCount + this.didCreate.listenerCount > 0,
      delete: this.willDelete.listenerCount + this.didDelete.listenerCount > 0,
    };
    if (now.active === this.last.active && now.create === this.last.create && now.delete === this.last.delete) return;
    this.last = now;
    this.session.send({ method: "ostrel/renameListener", params: now });
  }

  // The will-event for `files`: each listener may add workspace edits of text only, during its
  // own call; the file records of all of them against one baseline.
  async prepare(emitter, files, token) {
    if (emitter.listenerCount === 0 || token.isCancellationRequested) return [];
    const baseline = takeBaseline(this.session.documents);
    const waits = [];
    for (const { listener, thisArg } of emitter.listeners()) {
      let during = true;
      const event = { files, token, waitUntil: (thenable) => {
        if (!during) throw new Error("waitUntil must be called during file event dispatch");
        waits.push(Promise.resolve(thenable));
      } };
      try {
        listener.call(thisArg, event);
      } catch (error) {
        console.error(error);
      } finally {
        during = false;
      }
    }
    const settled = await Promise.allSettled(waits);
    if (token.isCancellationRequested) return [];
    const out = [];
    for (const result of settled) {
      if (result.status === "rejected") {
        console.error(result.reason);
        continue;
      }
      const edit = result.value;
      if (!(edit instanceof WorkspaceEdit)) continue;
      if (edit.operations().some((operation) => operation.kind !== "text"))
        throw new Error("File event participants must return text edits");
      out.push(...await workspaceFiles(edit, this.session.documents, baseline, this.session.expandSnippet));
    }
    return out;
  }
}

export const uris = (list) => (list ?? []).map((value) => URI.parse(value));
export const renames = (list) => (list ?? []).map(({ oldUri, newUri }) => ({ oldUri: URI.parse(oldUri), newUri: URI.parse(newUri) }));
