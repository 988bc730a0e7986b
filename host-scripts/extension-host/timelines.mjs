// Timeline providers of extensions. The window's timeline view opens for a document (or the
// workspace) and every provider of this host fills it with display items under numeric keys
// ("timeline" events); paging cursors, the items themselves and command arguments stay here,
// and the window names a provider and an item key to page on or to run an item's command.
import { CancellationTokenSource, Disposable, Uri } from "./values.mjs";
import { quickIcon } from "./quick_input.mjs";

export const TimelineTriggerKind = Object.freeze({ Invoke: 1, Automatic: 2 });

export class TimelineItem {
  constructor(labelOrUri, timestamp) {
    if (labelOrUri && typeof labelOrUri === "object" && typeof labelOrUri.scheme === "string") this.resourceUri = labelOrUri;
    else this.label = labelOrUri;
    this.timestamp = timestamp;
  }
}

const pageSize = 50;

function itemJson(key, item) {
  const segments = item.resourceUri?.path?.split("/").filter(Boolean) ?? [];
  const out = {
    key,
    label: typeof item.label === "string" ? item.label : item.label?.label ?? segments.at(-1) ?? "",
    timestamp: item.timestamp,
  };
  if (typeof item.description === "string") out.description = item.description;
  const tooltip = typeof item.tooltip?.value === "string" ? item.tooltip.value : item.tooltip;
  if (typeof tooltip === "string") out.tooltip = tooltip;
  const icon = quickIcon(item.iconPath);
  if (icon) out.icon = icon;
  if (typeof item.contextValue === "string") out.context = item.contextValue;
  out.action = Boolean(item.command?.command);
  return out;
}

// `send(event)` a window event; `owner()` the calling extension; `run(owner, fn)` runs in its
// context; `execute(id, args)` runs a command; `showError(owner, text)` shows a failure.
export class Timelines {
  constructor({ send, owner, run, execute, showError }) {
    Object.assign(this, { send, owner, run, execute, showError });
    this.sources = new Map();
    this.nextHandle = 0;
    this.nextKey = 0;
    this.view = null;
  }

  // (schemes, provider) as extensions call it, or (id, label, schemes, provider).
  registerTimelineProvider(...args) {
    const [id, label, schemes, provider] = args.length >= 4 ? args : [args[1]?.id, args[1]?.label, args[0], args[1]];
    return this.register({ id, label, schemes: Array.isArray(schemes) ? schemes : [schemes], provider, workspace: false });
  }

  registerWorkspaceTimelineProvider(...args) {
    const [id, label, provider] = args.length >= 3 ? args : [args[0]?.id, args[0]?.label, args[0]];
    return this.register({ id, label, schemes: [], provider, workspace: true });
  }

  register({ id, label, schemes, provider, workspace }) {
    const source = {
      handle: ++this.nextHandle, id: String(id ?? ""), label: String(label ?? id ?? ""), schemes: schemes.map(String), provider, workspace,
      owner: this.owner() ?? "", items: new Map(), cursor: undefined, pending: null,
    };
    this.sources.set(source.handle, source);
    source.listening = provider?.onDidChange?.((change) => {
      if (!this.view) return;
      const uris = change?.uri ? [change.uri] : [];
      if (!source.workspace && uris.length && !uris.some((uri) => uri.toString() === this.view.uri)) return;
      this.read(source, false, TimelineTriggerKind.Automatic);
    });
    if (this.view) this.read(source, false, TimelineTriggerKind.Automatic);
    return new Disposable(() => {
      if (!this.sources.delete(source.handle)) return;
      source.pending?.cancel();
      source.pending = null;
      source.listening?.dispose?.();
      if (this.view) this.send({ kind: "timeline", view: this.view.id, handle: source.handle, remove: true });
    });
  }

  publish(source, fields) {
    if (!this.view) return;
    this.send({ kind: "timeline", view: this.view.id, handle: source.handle, label: source.label, source: source.id, ...fields });
  }

  async read(source, more, trigger) {
    const view = this.view;
    if (!view || source.workspace !== view.workspace) return;
    const scheme = view.uri ? Uri.parse(view.uri).scheme : undefined;
    if (!source.workspace && !source.schemes.includes("*") && !source.schemes.includes(scheme)) return;
    if (more && (source.pending || source.cursor === undefined)) return;
    source.pending?.cancel();
    const request = new CancellationTokenSource();
    source.pending = request;
    this.publish(source, { busy: true });
    const options = { limit: pageSize, cursor: more ? source.cursor : undefined, trigger };
    try {
      const { provider } = source;
      const ask = () => {
        if (!source.workspace) return provider.provideTimeline(Uri.parse(view.uri), options, request.token);
        if (typeof provider.provideWorkspaceTimeline === "function") return provider.provideWorkspaceTimeline(options, request.token);
        return provider.provideTimeline(undefined, options, request.token);
      };
      const result = await this.run(source.owner, ask);
      if (source.pending !== request || this.view !== view) return;
      source.pending = null;
      if (!more) source.items.clear();
      source.cursor = result?.paging?.cursor ?? undefined;
      for (const item of result?.items ?? []) {
        if (item?.id !== undefined)
          for (const [key, older] of [...source.items]) if (older.id === item.id) source.items.delete(key);
        source.items.set(++this.nextKey, item);
      }
      this.publish(source, { more: source.cursor !== undefined, items: [...source.items].map(([key, item]) => itemJson(key, item)) });
    } catch (error) {
      if (source.pending !== request || this.view !== view) return;
      source.pending = null;
      this.publish(source, { error: String(error?.message ?? error) });
    }
  }

  dropView() {
    this.view = null;
    for (const source of this.sources.values()) {
      source.pending?.cancel();
      source.pending = null;
      source.items.clear();
      source.cursor = undefined;
    }
  }

  // The window's "timeline" action.
  receiveHistory(event) {
    const action = event?.action;
    if (action === "open" || action === "close") {
      if (action === "close" && this.view?.id !== event.view) return;
      this.dropView();
      if (action === "open") {
        this.view = { id: event.view, workspace: event.workspace === true, uri: typeof event.uri === "string" ? event.uri : undefined };
        for (const source of this.sources.values()) this.read(source, false, TimelineTriggerKind.Invoke);
      }
      return;
    }
    if (!this.view || event.view !== this.view.id) return;
    const source = this.sources.get(Number(event.handle));
    if (!source) return;
    if (action === "more") {
      this.read(source, true, TimelineTriggerKind.Invoke);
      return;
    }
    const item = source.items.get(Number(event.key));
    if (!item) return;
    const given = typeof event.command === "string" ? event.command : undefined;
    const command = given ?? item.command?.command;
    if (!command) return;
    const args = given ? [item, this.view.uri ? Uri.parse(this.view.uri) : undefined, source.id] : item.command.arguments ?? [];
    return this.run(source.owner, async () => {
      try {
        await this.execute(command, args);
      } catch (error) {
        this.showError(source.owner, String(error?.message ?? error));
      }
    });
  }
}
