// Comment threads of extensions and the comment tokens of their language configurations. The
// thread objects stay here; the window gets each thread's display copy under a handle
// ("review" events) and sends the user's actions back, which run the extension's commands with
// the real thread and comment objects. A reply that went through is confirmed ("reviewSent").
import { Disposable } from "./values.mjs";

export const CommentMode = Object.freeze({ Editing: 0, Preview: 1 });
export const CommentThreadCollapsibleState = Object.freeze({ Collapsed: 0, Expanded: 1 });
export const CommentThreadState = Object.freeze({ Unresolved: 0, Resolved: 1 });

const position = (value) => ({ line: value?.line ?? 0, character: value?.character ?? 0 });
const rangeJson = (range) => (range ? { start: position(range.start), end: position(range.end) } : undefined);

function commentJson(comment) {
  const body = comment?.body;
  const out = {
    author: typeof comment?.author?.name === "string" ? comment.author.name : "",
    body: typeof body === "string" ? body : typeof body?.value === "string" ? body.value : "",
    markdown: typeof body !== "string",
  };
  if (typeof comment?.contextValue === "string") out.context = comment.contextValue;
  return out;
}

// `send(event)` a window event; `owner()` the calling extension; `run(owner, fn)` runs in its
// context; `execute(id, args)` runs a command of this host; `showError(owner, text)` shows a
// failure to the user.
export class Comments {
  constructor({ send, owner, run, execute, showError }) {
    Object.assign(this, { send, owner, run, execute, showError });
    this.threads = new Map();
    this.nextThread = 0;
    this.nextRule = 0;
  }

  createCommentController(id, label) {
    const comments = this;
    const owner = this.owner() ?? "";
    const threads = new Set();
    let disposed = false;
    const controller = {
      id, label,
      options: undefined,
      commentingRangeProvider: undefined,
      reactionHandler: undefined,
      createCommentThread(uri, range, list) {
        if (disposed) throw new Error("Comment controller disposed");
        return comments.makeThread(controller, owner, threads, uri, range, list);
      },
      dispose() {
        if (disposed) return;
        disposed = true;
        for (const thread of [...threads]) thread.dispose();
      },
    };
    return controller;
  }

  makeThread(controller, owner, threads, uri, range, list) {
    const handle = ++this.nextThread;
    const props = { range, comments: list ?? [], canReply: true, collapsibleState: 0, label: undefined, contextValue: undefined, state: undefined };
    let queued = false;
    const publish = () => {
      queued = false;
      if (!threads.has(thread)) return;
      const state = props.state !== null && typeof props.state === "object" ? props.state.resolved : props.state;
      this.send({ kind: "review", handle, value: {
        owner,
        controller: controller.id,
        label: typeof props.label === "string" && props.label !== "" ? props.label : controller.label,
        uri: uri.toString(),
        range: rangeJson(props.range),
        context: typeof props.contextValue === "string" ? props.contextValue : undefined,
        reply: props.canReply !== false,
        resolved: state === 1,
        expanded: props.collapsibleState === 1,
        comments: [...(props.comments ?? [])].map(commentJson),
      } });
    };
    const schedule = () => {
      if (queued) return;
      queued = true;
      queueMicrotask(publish);
    };
    const methods = {
      uri,
      dispose: () => {
        if (!threads.delete(thread)) return;
        this.threads.delete(handle);
        this.send({ kind: "review", handle });
      },
    };
    const thread = new Proxy(props, {
      get: (target, key) => (Object.hasOwn(methods, key) ? methods[key] : target[key]),
      set: (target, key, value) => {
        if (Object.hasOwn(methods, key)) return true;
        target[key] = value;
        schedule();
        return true;
      },
    });
    threads.add(thread);
    this.threads.set(handle, { thread, owner });
    publish();
    return thread;
  }

  // The window's "review" action on a thread.
  async reviewAction(event) {
    const entry = this.threads.get(Number(event?.handle));
    if (!entry) return;
    const { thread, owner } = entry;
    if (typeof event.expand === "boolean") {
      thread.collapsibleState = event.expand ? 1 : 0;
      return;
    }
    if (typeof event.command !== "string") return;
    let comment;
    if (Number.isInteger(event.index)) {
      comment = thread.comments?.[event.index];
      if (comment === undefined) return;
    }
    const text = typeof event.text === "string" ? event.text : undefined;
    const argument = text !== undefined ? { thread, text } : comment !== undefined ? { thread, comment } : thread;
    await this.run(owner, async () => {
      try {
        await this.execute(event.command, [argument]);
        if (text !== undefined) this.send({ kind: "reviewSent", handle: Number(event.handle), text });
      } catch (error) {
        this.showError(owner, String(error?.message ?? error));
      }
    });
  }

  // `languages.setLanguageConfiguration`: the comment tokens go to the window's comment toggling.
  setLanguageConfiguration(language, configuration) {
    if (configuration?.comments === undefined || configuration?.comments === null) return new Disposable(() => {});
    const handle = ++this.nextRule;
    this.send({ kind: "commentRule", handle, language, comments: configuration.comments });
    let live = true;
    return new Disposable(() => {
      if (!live) return;
      live = false;
      this.send({ kind: "commentRule", handle, language });
    });
  }
}
