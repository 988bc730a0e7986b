// Source control of extensions (`scm.createSourceControl`), shown without a view of its own:
// each repository is a status bar item (its label and number of changes, opening its tree when
// clicked) and a tree view whose rows edit the commit message, run the accept command and
// list the resource groups with their resources.
import { EventEmitter } from "./values.mjs";
import { TreeItem, TreeItemCollapsibleState } from "./tree_views.mjs";

// `statusItems` and `treeViews` are the host's; `registerCommand(id, fn)` registers a host
// command; `execute(id, args)` runs one; `askMessage(options)` shows an input box and settles
// with its value or undefined; `owner()` names the calling extension.
export class SourceControls {
  constructor({ statusItems, treeViews, registerCommand, execute, askMessage, owner }) {
    Object.assign(this, { statusItems, treeViews, registerCommand, execute, askMessage, owner });
    this.repositories = new Set();
    this.next = 0;
  }

  get inputBox() {
    const list = [...this.repositories];
    return (list.find((entry) => entry.repository.selected) ?? list[0])?.repository.inputBox;
  }

  // The repository a source-control progress of `owner` reports on: its repository whose tree
  // shows, else its only one.
  progressTarget(owner) {
    const own = [...this.repositories].filter((entry) => entry.owner === owner);
    return own.find((entry) => entry.repository.selected) ?? (own.length === 1 ? own[0] : undefined);
  }

  createSourceControl(id, label, rootUri) {
    const controls = this;
    const owner = this.owner() ?? "";
    const key = `ostrel.scm.${++this.next}`;
    const groups = [];
    const progress = new Map();
    const changed = new EventEmitter();
    const selection = new EventEmitter();
    let disposed = false;
    let ready = false;
    let selected = false;
    let count;
    let acceptInputCommand;
    let actionButton;
    let commandEntries = [];
    const commandItems = [];
    let message = "";
    const root = rootUri?.fsPath;
    const status = this.statusItems.createRepositoryItem(root, 1, 0);
    const inputBox = {
      enabled: true,
      visible: true,
      placeholder: "Commit message",
      validateInput: undefined,
      get value() { return message; },
      set value(text) { message = String(text ?? ""); refresh(); },
    };
    const total = () => count ?? groups.reduce((sum, group) => sum + (group.resourceStates?.length ?? 0), 0);
    const refresh = () => {
      if (disposed || !ready) return;
      const busy = [...progress.values()].at(-1);
      status.text = `${busy !== undefined ? "$(sync~spin) " : "$(source-control) "}${label} ${total()}`;
      status.tooltip = [root, busy].filter((part) => typeof part === "string" && part !== "").join(" · ");
      view.description = busy ?? root ?? "";
      changed.fire();
    };
    const acceptCommand = () => actionButton?.command ?? acceptInputCommand;

    const rows = () => {
      const out = [];
      if (inputBox.visible) {
        const item = new TreeItem(message || inputBox.placeholder);
        item.id = `${key}.message`;
        item.description = "Edit message";
        item.command = { command: `${key}.message`, title: "message" };
        out.push({ item });
      }
      if (acceptCommand()) {
        const item = new TreeItem(actionButton?.command?.title ?? acceptInputCommand?.title ?? "Commit");
        item.id = `${key}.accept`;
        item.command = { command: `${key}.accept`, title: "accept" };
        out.push({ item });
      }
      for (const group of groups) {
        const resources = group.resourceStates ?? [];
        if (group.hideWhenEmpty && resources.length === 0) continue;
        const item = new TreeItem(group.label, TreeItemCollapsibleState.Expanded);
        item.id = `${key}.group.${group.id}`;
        item.description = String(resources.length);
        out.push({ item, children: resources.map((state, index) => {
          const resource = new TreeItem(state.resourceUri);
          resource.id = `${key}.group.${group.id}.${index}`;
          if (typeof state.decorations?.tooltip === "string") resource.description = state.decorations.tooltip;
          if (state.decorations?.iconPath) resource.iconPath = state.decorations.iconPath;
          if (state.command) resource.command = state.command;
          return { item: resource };
        }) });
      }
      return out;
    };
    const view = this.treeViews.createTreeView(key, { treeDataProvider: {
      onDidChangeTreeData: changed.event,
      getChildren: (element) => (element ? element.children ?? [] : rows()),
      getTreeItem: (element) => element.item,
    } });
    view.title = label;
    const visibility = view.onDidChangeVisibility((event) => {
      selected = event.visible;
      selection.fire(selected);
    });
    const registrations = [
      this.registerCommand(`${key}.message`, async () => {
        if (!inputBox.enabled) return;
        const value = await this.askMessage({
          title: label, value: message, placeHolder: inputBox.placeholder,
          validateInput: async (text) => {
            const result = await inputBox.validateInput?.(text, text.length);
            return typeof result === "string" ? result : result?.message;
          },
        });
        if (value !== undefined) inputBox.value = value;
      }),
      this.registerCommand(`${key}.accept`, async () => {
        const command = acceptCommand();
        if (!command?.command || !inputBox.enabled || actionButton?.enabled === false) return;
        await this.execute(command.command, command.arguments ?? []);
      }),
      this.registerCommand(`${key}.open`, () => this.treeViews.opener(key)?.()),
    ];
    const setCommands = (list) => {
      if (disposed) return;
      commandEntries = Array.isArray(list) ? list : [];
      while (commandItems.length > commandEntries.length) commandItems.pop().dispose();
      commandEntries.forEach((entry, index) => {
        commandItems[index] ??= this.statusItems.createRepositoryItem(root, 1, -1 - index);
        const item = commandItems[index];
        item.text = entry?.title ?? "";
        item.tooltip = entry?.tooltip;
        item.command = entry?.command ? entry : undefined;
        item.show();
      });
    };
    const repository = {
      id, label, rootUri, inputBox,
      get selected() { return selected; },
      onDidChangeSelection: selection.event,
      get statusBarCommands() { return commandEntries; },
      set statusBarCommands(list) { setCommands(list); },
      get count() { return count; },
      set count(value) { count = value; refresh(); },
      get acceptInputCommand() { return acceptInputCommand; },
      set acceptInputCommand(value) { acceptInputCommand = value; refresh(); },
      get actionButton() { return actionButton; },
      set actionButton(value) { actionButton = value; refresh(); },
      createResourceGroup(groupId, groupLabel) {
        let states = [];
        let hide = false;
        const group = {
          id: groupId, label: groupLabel,
          get hideWhenEmpty() { return hide; },
          set hideWhenEmpty(value) { hide = value === true; refresh(); },
          get resourceStates() { return states; },
          set resourceStates(list) { states = Array.isArray(list) ? [...list] : []; refresh(); },
          dispose() {
            const at = groups.indexOf(group);
            if (at >= 0) groups.splice(at, 1);
            refresh();
          },
        };
        groups.push(group);
        refresh();
        return group;
      },
      dispose() {
        if (disposed) return;
        disposed = true;
        controls.repositories.delete(entry);
        status.dispose();
        for (const item of commandItems.splice(0)) item.dispose();
        visibility.dispose();
        view.dispose();
        groups.splice(0);
        changed.dispose();
        selection.dispose();
        for (const registration of registrations) registration?.dispose?.();
      },
    };
    const entry = {
      repository, owner, refresh,
      report: (progressId, text) => { progress.set(progressId, String(text ?? "")); refresh(); },
      end: (progressId) => { progress.delete(progressId); refresh(); },
    };
    this.repositories.add(entry);
    status.command = { command: `${key}.open`, title: "open" };
    ready = true;
    refresh();
    status.show();
    return repository;
  }
}

