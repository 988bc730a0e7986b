// Tree views of extensions, shown as a quick pick: the provider's elements stay here, the
// visible part of the tree is flattened into indented rows, and accepting a row opens or
// closes a branch or runs a leaf's command. A newer walk of the tree stops an older one at its
// next child, so a slow provider never overwrites fresher rows.
import { EventEmitter, Disposable } from "./values.mjs";

export const TreeItemCollapsibleState = Object.freeze({ None: 0, Collapsed: 1, Expanded: 2 });
export const TreeItemCheckboxState = Object.freeze({ Unchecked: 0, Checked: 1 });

export class TreeItem {
  constructor(labelOrUri, collapsibleState = TreeItemCollapsibleState.None) {
    if (labelOrUri && typeof labelOrUri === "object" && typeof labelOrUri.scheme === "string") this.resourceUri = labelOrUri;
    else this.label = labelOrUri;
    this.collapsibleState = collapsibleState;
  }
}

// The text a row shows after its indent and open mark.
export function treeItemLabel(item) {
  const label = item?.label;
  if (label && typeof label === "object" && typeof label.label === "string") return label.label;
  if (typeof label === "string") return label;
  const path = item?.resourceUri?.path;
  return path ? path.split("/").filter(Boolean).at(-1) ?? "" : "";
}

export function treeRowLabel(depth, branch, open, item) {
  const mark = branch ? (open ? "▾ " : "▸ ") : "  ";
  return `${"  ".repeat(depth)}${mark}${treeItemLabel(item)}`;
}

const sameElements = (a, b) => a.length === b.length && a.every((element, i) => element === b[i]);

class TreeView {
  constructor(views, id, options) {
    this.views = views;
    this.id = id;
    this.provider = options?.treeDataProvider;
    this.owner = views.owner() ?? "";
    this.pick = views.quickInputs.create("pick");
    this.pick.viewId = id;
    // The window runs the view's title and row actions here, in the view's own extension;
    // the view stays open. A row action gets the row's element, as the provider gave it.
    this.pick.viewAction = (command, shown) => {
      const row = shown && this.rows.get(shown);
      if (shown && !row) return;
      const args = row ? [row.element] : [];
      Promise.resolve(this.views.run(this.owner, () => this.views.execute(command, args)))
        .catch((error) => this.views.showError(this.owner, error));
    };
    this.expanded = new Map();
    this.generation = 0;
    this.disposed = false;
    this.isVisible = false;
    this.selected = [];
    this.heading = { title: id, description: "", message: "" };
    this.events = {};
    for (const name of ["ExpandElement", "CollapseElement", "ChangeSelection", "ChangeVisibility", "ChangeCheckboxState"])
      this.events[name] = new EventEmitter();
    this.rows = new Map(); // pick item -> display row
    this.listening = this.provider?.onDidChangeTreeData?.(() => this.refresh());
    this.pick.onDidAccept(() => this.accept());
    this.pick.onDidHide(() => {
      if (!this.isVisible) return;
      this.isVisible = false;
      this.generation++;
      this.events.ChangeVisibility.fire({ visible: false });
    });
  }

  api() {
    const view = this;
    const api = {
      get visible() { return view.isVisible; },
      get selection() { return [...view.selected]; },
      get title() { return view.heading.title; },
      set title(value) { view.heading.title = value; view.updateHeading(); },
      get description() { return view.heading.description; },
      set description(value) { view.heading.description = value; view.updateHeading(); },
      get message() { return view.heading.message; },
      set message(value) { view.heading.message = value; view.updateHeading(); },
      reveal: (element, options) => view.reveal(element, options),
      dispose: () => view.dispose(),
    };
    for (const [name, emitter] of Object.entries(this.events)) api[`onDid${name}`] = emitter.event;
    return api;
  }

  updateHeading() {
    const { title, description, message } = this.heading;
    this.pick.title = [title, description].filter((part) => typeof part === "string" && part !== "").join(" · ");
    this.pick.placeholder = typeof message?.value === "string" ? message.value : message ? String(message) : "";
  }

  show() {
    if (this.disposed) throw new Error(`View disposed: ${this.id}`);
    this.updateHeading();
    if (this.isVisible) return;
    this.isVisible = true;
    this.pick.show();
    this.events.ChangeVisibility.fire({ visible: true });
  }

  async keyOf(element) {
    const item = await this.provider.getTreeItem(element);
    return item?.id ?? element;
  }

  // Walks the visible tree again; `target` is the key of the row to make active, with the
  // keys of its ancestors and how deep to expand it.
  async refresh(target) {
    if (!this.isVisible || this.disposed) return;
    const generation = ++this.generation;
    this.pick.busy = true;
    try {
      const rows = [];
      const visit = async (parent, depth, remaining) => {
        const children = (await this.provider.getChildren(parent)) ?? [];
        for (const element of children) {
          if (generation !== this.generation) return false;
          const item = await this.provider.getTreeItem(element);
          if (generation !== this.generation) return false;
          if (!item) continue;
          const key = item.id ?? element;
          const branch = (item.collapsibleState ?? 0) !== 0;
          const isTarget = target !== undefined && key === target.key;
          if (branch && this.expanded.get(key) !== true
            && ((target?.ancestors.has(key)) || (isTarget && target.expand > 0) || remaining > 0)) {
            this.expanded.set(key, true);
            this.events.ExpandElement.fire({ element });
          }
          const open = this.expanded.has(key) ? this.expanded.get(key) : item.collapsibleState === TreeItemCollapsibleState.Expanded;
          const row = { element, key, item, branch, open, iconPath: item.iconPath, resourceUri: item.resourceUri };
          const shown = { label: treeRowLabel(depth, branch, open, item), iconPath: item.iconPath };
          if (typeof item.description === "string") shown.description = item.description;
          if (typeof item.contextValue === "string") shown.contextValue = item.contextValue;
          rows.push([shown, row]);
          if (open && branch && (await visit(element, depth + 1, isTarget ? target.expand - 1 : remaining - 1)) === false) return false;
        }
        return true;
      };
      if ((await visit(undefined, 0, 0)) === false || generation !== this.generation) return;
      this.rows = new Map(rows);
      const items = rows.map(([shown]) => shown);
      this.pick.items = items;
      const targetRow = target ? rows.find(([, row]) => row.key === target.key)?.[0] : undefined;
      if (targetRow) this.pick.activeItems = [targetRow];
      let selected;
      if (targetRow && target.select !== false) selected = [targetRow];
      else selected = rows.filter(([, row]) => this.selected.includes(row.element)).map(([shown]) => shown);
      this.pick.selectedItems = selected;
      this.select(selected.map((shown) => this.rows.get(shown).element));
    } catch (error) {
      this.views.showError(this.owner, error);
    } finally {
      if (generation === this.generation) this.pick.busy = false;
    }
  }

  select(elements) {
    if (sameElements(elements, this.selected)) return;
    this.selected = elements;
    this.events.ChangeSelection.fire({ selection: [...elements] });
  }

  async accept() {
    const shown = this.pick.selectedItems[0] ?? this.pick.activeItems[0];
    const row = shown && this.rows.get(shown);
    if (!row) return;
    await this.views.run(this.owner, async () => {
      try {
        this.select([row.element]);
        if (row.branch) {
          this.expanded.set(row.key, !row.open);
          this.events[row.open ? "CollapseElement" : "ExpandElement"].fire({ element: row.element });
          await this.refresh({ key: row.key, ancestors: new Set(), expand: 0, select: true });
          return;
        }
        let item = row.item;
        if (typeof this.provider.resolveTreeItem === "function")
          item = (await this.provider.resolveTreeItem(item, row.element, { isCancellationRequested: false, onCancellationRequested: () => new Disposable(() => {}) })) ?? item;
        const command = item.command;
        if (command?.command) {
          this.pick.hide();
          await this.views.execute(command.command, command.arguments ?? []);
        } else if (item.resourceUri) {
          this.pick.hide();
          await this.views.execute("vscode.open", [item.resourceUri]);
        }
      } catch (error) {
        this.views.showError(this.owner, error);
      }
    });
  }

  async reveal(element, options = {}) {
    this.show();
    const key = await this.keyOf(element);
    const ancestors = new Set();
    const seen = new Set([key]);
    let parent = typeof this.provider.getParent === "function" ? await this.provider.getParent(element) : undefined;
    while (parent !== undefined && parent !== null) {
      const parentKey = await this.keyOf(parent);
      if (seen.has(parentKey)) throw new Error("Circular tree parent");
      seen.add(parentKey);
      ancestors.add(parentKey);
      parent = await this.provider.getParent(parent);
    }
    const expand = options.expand === true ? 1 : typeof options.expand === "number" ? options.expand : 0;
    await this.refresh({ key, ancestors, expand, select: options.select });
  }

  // The palette's "ostrel.view.<id>": shown until the user closes it.
  async open() {
    this.show();
    const hidden = new Promise((resolve) => {
      const subscription = this.events.ChangeVisibility.event((change) => {
        if (change.visible) return;
        subscription.dispose();
        resolve();
      });
    });
    try {
      await this.refresh();
      await hidden;
    } finally {
      this.pick.hide();
    }
  }

  dispose() {
    if (this.disposed) return;
    this.generation++;
    this.pick.hide();
    this.disposed = true;
    this.listening?.dispose?.();
    this.pick.dispose();
    for (const emitter of Object.values(this.events)) emitter.dispose();
    this.views.views.delete(this.id);
    this.views.changed();
  }
}

// The tree views of one host. `owner()` names the calling extension, `run(owner, fn)` runs in
// its context, `execute(id, args)` runs a command, `showError(owner, error)` shows a failure,
// `changed()` says the set of views changed (the language host republishes its commands).
export class TreeViews {
  constructor({ quickInputs, owner, run, execute, showError, changed = () => {} }) {
    Object.assign(this, { quickInputs, owner, run, execute, showError, changed });
    this.views = new Map();
  }

  createTreeView(id, options) {
    if (this.views.has(id)) throw new Error(`View already registered: ${id}`);
    const view = new TreeView(this, id, options);
    this.views.set(id, view);
    this.changed();
    return view.api();
  }

  registerTreeDataProvider(id, provider) {
    const view = this.createTreeView(id, { treeDataProvider: provider });
    return new Disposable(() => view.dispose());
  }

  // The open function of a view, or none.
  opener(id) {
    const view = this.views.get(id);
    return view ? () => view.open() : undefined;
  }
}
