// Quick picks and input boxes of extensions: the extension's objects stay here, the window gets
// a display copy in which every item and button is an integer key, and its events name keys.
// Assignments of one turn go out as one update.
import { EventEmitter, CancellationTokenSource } from "./values.mjs";

export const QuickInputButtons = Object.freeze({ Back: Object.freeze({ iconPath: { id: "arrow-left" }, tooltip: "Back" }) });
export const InputBoxValidationSeverity = Object.freeze({ Info: 1, Warning: 2, Error: 3 });
export const QuickInputButtonLocation = Object.freeze({ Title: 1, Inline: 2, Input: 3 });

export class ThemeIcon {
  constructor(id, color) {
    this.id = id;
    this.color = color;
  }
}
ThemeIcon.File = new ThemeIcon("file");
ThemeIcon.Folder = new ThemeIcon("folder");

const stateKeys = {
  both: ["title", "step", "totalSteps", "enabled", "busy", "ignoreFocusOut", "value", "placeholder", "prompt", "buttons"],
  pick: ["items", "activeItems", "selectedItems", "canSelectMany", "matchOnDescription", "matchOnDetail", "keepScrollPosition"],
  input: ["password", "valueSelection", "validationMessage"],
};
const initial = {
  enabled: true, busy: false, ignoreFocusOut: false, value: "", buttons: [], items: [], activeItems: [], selectedItems: [],
  canSelectMany: false, matchOnDescription: false, matchOnDetail: false, keepScrollPosition: false, password: false,
};

const pathOf = (value) => {
  if (typeof value === "string") return value;
  if (value && typeof value === "object" && value.scheme === "file") return value.fsPath;
  return undefined;
};

export function quickIcon(icon) {
  if (!icon) return undefined;
  const out = {};
  if (typeof icon.id === "string") out.name = icon.id;
  const light = pathOf(icon.light) ?? pathOf(icon);
  const dark = pathOf(icon.dark) ?? pathOf(icon);
  if (light !== undefined) out.light = light;
  if (dark !== undefined) out.dark = dark;
  return out;
}

const sameList = (a, b) => a.length === b.length && a.every((item, i) => item === b[i]);

// The host's quick inputs: the visible one and the id counter. `transmit` sends a
// QuickInputRequest; `context` gives {command, activating} of the request being served;
// `bind` binds a function to the current asynchronous context.
export class QuickInputs {
  visible = null;
  next = 0;
  constructor({ transmit, context, bind }) {
    this.transmit = transmit;
    this.context = context;
    this.bind = bind ?? ((fn) => fn);
  }
  create(kind) { return new ExtensionQuickInput(this, kind); }
  // A prompt_event from the window.
  receive(event) { this.visible?.receiver?.(event); }
}

export class ExtensionQuickInput {
  #inputs;
  #state = {};
  #changed = new Set();
  #keys = new Map();
  #nextKey = 0;
  #emitters = {};

  constructor(inputs, kind) {
    this.#inputs = inputs;
    this.kind = kind;
    this.id = undefined;
    this.owner = undefined;
    this.disposed = false;
    this.simple = false;
    this.managedValidation = false;
    const keys = [...stateKeys.both, ...stateKeys[kind]];
    this.stateKeys = keys;
    for (const key of keys) {
      this.#state[key] = initial[key];
      Object.defineProperty(this, key, {
        enumerable: true,
        get: () => this.#state[key],
        set: (value) => this.#assign(key, value),
      });
    }
    const names = ["DidHide", "DidAccept", "DidChangeValue", "DidTriggerButton"];
    if (kind === "pick") names.push("DidChangeActive", "DidChangeSelection", "DidTriggerItemButton");
    for (const name of names) {
      this.#emitters[name] = new EventEmitter();
      this[`on${name}`] = this.#emitters[name].event;
    }
  }

  fire(name, value) { this.#emitters[name]?.fire(value); }

  #assign(key, value) {
    if (this.disposed || this.#state[key] === value) return;
    const previous = this.#state[key];
    this.#state[key] = value;
    if (this.id !== undefined) this.#schedule(key);
    if (key === "value") this.fire("DidChangeValue", value);
    if (this.id !== undefined && (key === "activeItems" || key === "selectedItems")
      && !sameList(previous ?? [], value ?? [])) this.fire(key === "activeItems" ? "DidChangeActive" : "DidChangeSelection", value);
  }

  #schedule(key) {
    const empty = this.#changed.size === 0;
    this.#changed.add(key);
    if (!empty) return;
    const id = this.id;
    queueMicrotask(() => {
      if (this.id === id && this.#changed.size !== 0) this.#publish("update");
    });
  }

  #key(object) {
    if (!this.#keys.has(object)) this.#keys.set(object, ++this.#nextKey);
    return this.#keys.get(object);
  }

  #button(button) {
    const out = {
      id: this.#key(button),
      label: button.tooltip ?? (typeof button.iconPath?.id === "string" ? button.iconPath.id : "Action"),
      back: button === QuickInputButtons.Back,
      icon: quickIcon(button.iconPath),
    };
    if (button.toggle) out.toggled = !!button.toggle.checked;
    if (button.location !== undefined) out.location = button.location;
    return out;
  }

  #publish(op) {
    const fields = op === "show" ? [...this.stateKeys] : [...this.#changed];
    this.#changed.clear();
    const s = this.#state;
    if (this.kind === "pick" && (op === "show" || fields.includes("items"))) {
      // Objects that left the input give their keys up; the rest keep theirs.
      const keep = new Set([...(s.items ?? []), ...(s.buttons ?? [])]);
      for (const item of s.items ?? []) for (const button of item?.buttons ?? []) keep.add(button);
      for (const object of [...this.#keys.keys()]) if (!keep.has(object)) this.#keys.delete(object);
    }
    const state = {
      kind: this.kind, title: s.title, prompt: s.prompt, placeholder: s.placeholder, step: s.step, totalSteps: s.totalSteps,
      value: s.value, enabled: s.enabled, busy: s.busy, ignoreFocusOut: s.ignoreFocusOut,
    };
    if (this.kind === "input") {
      state.password = s.password;
      if (s.valueSelection) state.valueSelection = s.valueSelection;
      const message = s.validationMessage;
      if (typeof message === "string" && message) state.validation = { severity: 3, message };
      else if (message && typeof message === "object") state.validation = message;
    } else {
      Object.assign(state, {
        canSelectMany: s.canSelectMany, matchOnDetail: s.matchOnDetail, matchOnDescription: s.matchOnDescription,
        keepScrollPosition: s.keepScrollPosition,
      });
    }
    state.active = this.kind === "pick" ? (s.activeItems ?? []).map((item) => this.#key(item)) : [];
    state.selected = this.kind === "pick" ? (s.selectedItems ?? []).map((item) => this.#key(item)) : [];
    state.buttons = (s.buttons ?? []).map((button) => this.#button(button));
    // A tree view's pick names its view, whose title actions the window adds.
    if (typeof this.viewId === "string") state.view = this.viewId;
    if (this.kind === "pick" && (op === "show" || fields.includes("items"))) {
      state.rows = (s.items ?? []).map((item) => this.#row(item));
    }
    const owner = this.owner ?? {};
    this.#inputs.transmit({ id: this.id, op, command: owner.command, activating: owner.activating ?? false, fields, state });
  }

  #row(item) {
    const resource = item?.resourceUri?.path;
    const segments = resource ? resource.split("/").filter(Boolean) : [];
    const label = typeof item === "string" ? item : item?.label ?? segments.at(-1) ?? "";
    const row = { resource, id: this.#key(item), label, icon: quickIcon(item?.iconPath) };
    const description = item?.description ?? (resource ? resource.slice(0, resource.lastIndexOf("/")) || "/" : undefined);
    if (description !== undefined) row.description = description;
    if (item?.detail !== undefined) row.detail = item.detail;
    row.alwaysShow = !!item?.alwaysShow;
    row.separator = item?.kind === -1;
    row.buttons = this.simple ? [] : (item?.buttons ?? []).map((button) => this.#button(button));
    // A tree row's context value, which the window's row menus match as `viewItem`.
    if (!this.simple && typeof item?.contextValue === "string") row.context = item.contextValue;
    return row;
  }

  show() {
    if (this.disposed || this.id !== undefined) return;
    const inputs = this.#inputs;
    this.id = ++inputs.next;
    this.owner = inputs.context();
    this.receiver = inputs.bind((event) => this.handle(event));
    const previous = inputs.visible;
    inputs.visible = this;
    previous?.hide();
    if (inputs.visible === this) this.#publish("show");
  }

  hide() {
    if (this.id === undefined) return;
    this.#inputs.transmit({ id: this.id, op: "hide" });
    this.id = undefined;
    if (this.#inputs.visible === this) this.#inputs.visible = null;
    this.#changed.clear();
    this.fire("DidHide");
  }

  dispose() {
    if (this.disposed) return;
    this.hide();
    this.disposed = true;
    for (const emitter of Object.values(this.#emitters)) emitter.dispose();
    this.#keys.clear();
  }

  #byKeys(ids) {
    const byKey = new Map((this.#state.items ?? []).map((item) => [this.#keys.get(item), item]));
    return (ids ?? []).map((id) => byKey.get(id)).filter((item) => item !== undefined);
  }

  handle(event) {
    if (!event || event.id !== this.id) return;
    const s = this.#state;
    if (event.kind === "hide") return this.hide();
    if (!s.enabled) return;
    switch (event.kind) {
      case "value":
        if (typeof event.value === "string" && event.value !== s.value) {
          s.value = event.value;
          this.fire("DidChangeValue", event.value);
        }
        break;
      case "active":
      case "selection": {
        const key = event.kind === "active" ? "activeItems" : "selectedItems";
        const list = this.#byKeys(event.ids);
        if (!sameList(list, s[key] ?? [])) {
          s[key] = list;
          this.fire(event.kind === "active" ? "DidChangeActive" : "DidChangeSelection", list);
        }
        break;
      }
      case "viewAction": {
        // An action of the view this pick shows (set by the tree view): of its title, or of
        // the row `item` names; a row that has left the pick runs nothing.
        if (typeof event.command !== "string") break;
        const row = event.item === null || event.item === undefined ? undefined : this.#byKeys([event.item])[0];
        if (event.item !== null && event.item !== undefined && !row) break;
        this.viewAction?.(event.command, row);
        break;
      }
      case "accept": {
        const message = s.validationMessage;
        if (!this.managedValidation && ((typeof message === "string" && message) || message?.severity === 3)) return;
        this.fire("DidAccept");
        break;
      }
      case "button": {
        const item = event.item === null || event.item === undefined ? undefined : this.#byKeys([event.item])[0];
        if (event.item !== null && event.item !== undefined && !item) return;
        const buttons = item ? item.buttons ?? [] : s.buttons ?? [];
        const button = buttons.find((candidate) => this.#keys.get(candidate) === event.button);
        if (!button) return;
        if (button.toggle) {
          button.toggle.checked = !button.toggle.checked;
          this.#schedule(item ? "items" : "buttons");
        }
        if (item) this.fire("DidTriggerItemButton", { item, button });
        else this.fire("DidTriggerButton", button);
        break;
      }
      default:
        break;
    }
  }
}

// Shows `input` and settles once: with what `accept` yields on accept, or undefined when it
// hides or the token is cancelled.
function quickInputResult(input, token, prepare, accept) {
  if (token?.isCancellationRequested) {
    input.dispose();
    return Promise.resolve(undefined);
  }
  return new Promise((resolve, reject) => {
    let settled = false;
    let subscription;
    const settle = (fn, value) => {
      if (settled) return;
      settled = true;
      subscription?.dispose();
      input.dispose();
      fn(value);
    };
    subscription = token?.onCancellationRequested?.(() => settle(resolve, undefined));
    input.onDidHide(() => settle(resolve, undefined));
    input.onDidAccept(async () => {
      try {
        const result = await accept();
        if (result) settle(resolve, result.value);
      } catch (error) {
        settle(reject, error);
      }
    });
    input.show();
    queueMicrotask(async () => {
      try {
        await prepare();
      } catch (error) {
        settle(reject, error);
      }
    });
  });
}

export function showInputBox(inputs, options = {}, token) {
  const input = inputs.create("input");
  input.managedValidation = true;
  input.title = options.title;
  input.placeholder = options.placeHolder;
  input.prompt = options.prompt;
  input.value = options.value ?? "";
  input.valueSelection = options.valueSelection;
  input.password = options.password ?? false;
  input.ignoreFocusOut = options.ignoreFocusOut ?? false;
  let revision = 0;
  let pending = Promise.resolve();
  const validate = () => {
    const mine = ++revision;
    const value = input.value;
    pending = new Promise((done) => queueMicrotask(async () => {
      try {
        const answer = options.validateInput ? await options.validateInput(value) : undefined;
        if (mine === revision && !input.disposed) input.validationMessage = answer || undefined;
      } catch (error) {
        if (mine === revision && !input.disposed) input.validationMessage = error?.message ?? String(error);
      }
      done();
    }));
    return pending;
  };
  input.onDidChangeValue(() => { validate(); });
  return quickInputResult(input, token, validate, async () => {
    const mine = revision;
    await pending;
    if (mine !== revision) return undefined;
    const message = input.validationMessage;
    if ((typeof message === "string" && message) || message?.severity === 3) return undefined;
    return { value: input.value };
  });
}

export function showQuickPick(inputs, items, options = {}, token) {
  const pick = inputs.create("pick");
  pick.simple = true;
  pick.busy = true;
  pick.title = options.title;
  pick.placeholder = options.placeHolder;
  pick.prompt = options.prompt;
  pick.canSelectMany = !!options.canPickMany;
  pick.matchOnDetail = !!options.matchOnDetail;
  pick.matchOnDescription = !!options.matchOnDescription;
  pick.ignoreFocusOut = !!options.ignoreFocusOut;
  const wrapped = new Map();
  const unwrap = (item) => (wrapped.has(item) ? wrapped.get(item) : item);
  pick.onDidChangeActive((active) => {
    if (active.length && typeof options.onDidSelectItem === "function") options.onDidSelectItem(unwrap(active[0]));
  });
  return quickInputResult(pick, token, async () => {
    const list = await items;
    if (pick.disposed) return;
    const objects = (list ?? []).map((item) => {
      if (typeof item !== "string") return item;
      const object = { label: item };
      wrapped.set(object, item);
      return object;
    });
    pick.items = objects;
    if (options.canPickMany) pick.selectedItems = objects.filter((item) => item.picked === true);
    pick.busy = false;
  }, () => {
    if (pick.busy) return undefined;
    const chosen = pick.selectedItems.map(unwrap);
    if (options.canPickMany) return { value: chosen };
    return chosen.length ? { value: chosen[0] } : undefined;
  });
}

export { CancellationTokenSource };
