// Status bar items of extensions. The item objects stay in this process; the window gets only
// their display values under an opaque handle ("status" window events) and sends clicks back
// ("statusClick"), so command arguments and callbacks never leave the host. Every change made
// in one turn of the event loop is published once.
import { Disposable } from "./values.mjs";

export const StatusBarAlignment = Object.freeze({ Left: 1, Right: 2 });
export const LanguageStatusSeverity = Object.freeze({ Information: 0, Warning: 1, Error: 2 });

const commandId = /^[A-Za-z0-9_.-]+$/;

// Which commands a tooltip's links may run: true (all), a list of ids, or none (an empty list).
export function statusLinkTrust(tooltip) {
  if (typeof tooltip?.value !== "string") return [];
  const trust = tooltip.isTrusted;
  if (trust === true) return true;
  if (Array.isArray(trust?.enabledCommands)) return trust.enabledCommands.filter((id) => typeof id === "string");
  return [];
}

const trusts = (trust, id) => trust === true || (Array.isArray(trust) && trust.includes(id));

export class StatusItems {
  // send(event): a window event; owner(): the calling extension; run(owner, fn): runs fn in an
  // extension's context; execute(id, args): runs a command; error(text): the host's error output.
  constructor({ send, owner, run, execute, error }) {
    this.send = send;
    this.owner = owner;
    this.run = run;
    this.execute = execute;
    this.error = error;
    this.nextHandle = 0;
    this.clicks = new Map();
  }

  createStatusBarItem(...args) {
    let id;
    if (typeof args[0] === "string") id = args.shift();
    const owner = this.owner() ?? "";
    const alignment = args[0] ?? StatusBarAlignment.Left;
    const priority = args[1] ?? 0;
    return this.make({ id: id ?? owner, owner, alignment, priority, visible: false });
  }

  createLanguageStatusItem(id, selector) {
    return this.make({ id, owner: this.owner() ?? "", alignment: StatusBarAlignment.Right, priority: 0, selector, visible: true });
  }

  // Source control repositories place their items with a root of their own.
  createRepositoryItem(root, alignment, priority) {
    return this.make({ id: this.owner() ?? "", owner: this.owner() ?? "", alignment, priority, repositoryRoot: root, visible: false });
  }

  setStatusBarMessage(text, timeout) {
    const item = this.createStatusBarItem();
    item.text = text;
    item.show();
    if (typeof timeout === "number") {
      const timer = setTimeout(() => item.dispose(), timeout);
      timer.unref?.();
      return new Disposable(() => {
        clearTimeout(timer);
        item.dispose();
      });
    }
    if (typeof timeout?.then === "function") {
      const end = () => item.dispose();
      timeout.then(end, end);
    }
    return item;
  }

  make({ id, owner, alignment, priority, selector, repositoryRoot, visible }) {
    const handle = ++this.nextHandle;
    const state = { visible, disposed: false, queued: false, revision: 0 };
    const props = { text: "", severity: 0, selector };
    const publish = () => {
      state.queued = false;
      if (state.disposed) return;
      this.send({ kind: "status", handle, value: state.visible && props.text !== "" && props.text !== undefined && props.text !== null ? value() : undefined });
    };
    const schedule = () => {
      if (state.queued || state.disposed) return;
      state.queued = true;
      queueMicrotask(publish);
    };
    const value = () => {
      const source = props.tooltip ?? props.detail ?? props.name;
      const markdown = typeof source?.value === "string";
      return {
        repositoryRoot: repositoryRoot ?? undefined,
        text: String(props.text),
        tooltip: markdown ? source.value : source === undefined || source === null ? "" : String(source),
        markdown,
        icons: markdown && source.supportThemeIcons === true,
        commands: statusLinkTrust(source),
        revision: ++state.revision,
        alignment: alignment === StatusBarAlignment.Left ? 1 : 2,
        priority: Number(priority) || 0,
        selector: props.selector ?? undefined,
        severity: [0, 1, 2].includes(props.severity) ? props.severity : 0,
        busy: props.busy === true,
        clickable: props.command !== undefined && props.command !== null && props.command !== "",
      };
    };
    const methods = {
      id, alignment, priority,
      show() { state.visible = true; schedule(); },
      hide() { state.visible = false; schedule(); },
      dispose: () => {
        if (state.disposed) return;
        state.disposed = true;
        this.clicks.delete(handle);
        this.send({ kind: "status", handle });
      },
    };
    const item = new Proxy(props, {
      get: (target, key) => (Object.hasOwn(methods, key) ? methods[key] : target[key]),
      set: (target, key, given) => {
        if (Object.hasOwn(methods, key)) return true; // fixed at creation
        target[key] = given;
        schedule();
        return true;
      },
    });
    this.clicks.set(handle, (click) => this.run(owner, () => this.click(click, state, props)));
    return item;
  }

  // The window's "statusClick" of the item it showed at `revision`.
  receiveClick(event) {
    this.clicks.get(Number(event?.handle))?.(event);
  }

  async click(event, state, props) {
    if (!state.visible || state.disposed) return;
    try {
      if (typeof event.link === "string") {
        if (event.revision !== state.revision || !event.link.startsWith("command:")) return;
        const url = new URL(event.link);
        const id = url.pathname;
        if (!commandId.test(id) || !trusts(statusLinkTrust(props.tooltip ?? props.detail ?? props.name), id)) return;
        let args = [];
        if (url.search) {
          const parsed = JSON.parse(decodeURIComponent(url.search.slice(1)));
          args = Array.isArray(parsed) ? parsed : [parsed];
        }
        await this.execute(id, args);
        return;
      }
      const command = props.command;
      if (command === undefined || command === null || command === "") return;
      if (typeof command === "string") await this.execute(command, []);
      else await this.execute(command.command, command.arguments ?? []);
    } catch (error) {
      this.error(`Status action failed: ${error?.stack ?? error}`);
    }
  }
}
