// The commands the host script answers itself in both modes, in the order they are tried:
// walkthroughs, custom editors, tasks, views, comparisons, opening documents and context keys.
// Each host hands in what the rows need (`BuiltInHost` below); the command host tries its
// edit-session identity, Git and chat rows before these, the language host its own built-in
// commands (Git stand-ins, provider commands, navigation) and its extension's registrations.
//
// BuiltInHost: owner() the calling extension; manifest(owner) its package.json;
// pick(items, options) a quick pick; execute(id, args) any command; registered(id) whether an
// extension registered it here; customEditors, treeViews, tasks; showText(target, options) a
// text editor; windowRequest(event); setContext(key, value) sends the key to the window.
import { Uri } from "./values.mjs";
import { customCommandPrefix } from "./custom_editors.mjs";
import { walkthroughPick } from "./walkthroughs.mjs";

const VIEW = "ostrel.view.";
const TASK = "ostrel.task.";

const ROWS = [
  [(id) => id === "workbench.action.openWalkthrough", async (host, _id, [target]) => {
    const owner = host.owner();
    const pick = walkthroughPick(owner, host.manifest(owner), target);
    const chosen = await host.pick(pick.items, { title: pick.title, placeHolder: pick.placeHolder, matchOnDetail: true });
    if (chosen?.command) await host.execute(chosen.command, []);
  }],
  [(id, host) => id.startsWith(customCommandPrefix) && !host.registered(id), (host, id, [target = {}]) =>
    host.customEditors.open(id.slice(customCommandPrefix.length), Uri.file(String(target.path ?? "")), {
      viewColumn: target.column, preview: target.preview, oppositeSource: target.oppositeSource ?? undefined,
    })],
  // "default" is the text editor, as in "workbench.editorAssociations".
  [(id) => id === "vscode.openWith", async (host, _id, [uri, type, options]) => {
    if (type === "default") return host.showText(uri, options);
    await host.customEditors.open(String(type), uri, options);
    return undefined;
  }],
  [(id, host) => id.startsWith(TASK) && !host.registered(id), (host, id) => host.tasks.runPicker(id.slice(TASK.length))],
  [(id, host) => id.startsWith(VIEW) && !host.registered(id), (host, id) => {
    const view = id.slice(VIEW.length);
    if (host.registered(`${view}.focus`)) return host.execute(`${view}.focus`, []);
    const open = host.treeViews.opener(view);
    if (open) return open();
    throw new Error("This view is unavailable in the current workspace.");
  }],
  [(id) => id === "vscode.diff", async (host, _id, [original, modified, title, options]) => {
    await host.showText(original, { viewColumn: 1, preview: options?.preview !== false });
    await host.showText(modified, { viewColumn: 2, preview: options?.preview !== false });
    return host.windowRequest({ kind: "document", action: "compare", original: original.toString(), modified: modified.toString(),
      title: title ?? "Compare" });
  }],
  [(id) => id === "vscode.open", (host, _id, [uri, options]) => host.showText(uri, options)],
  [(id) => id === "setContext", (host, _id, [key, value]) => {
    if (typeof key !== "string" || !key) throw new TypeError("setContext expects a context key");
    host.setContext(key, value);
    return undefined;
  }],
];

// The ids of the exact rows, for `getCommands`.
export const BUILT_IN_IDS = ["setContext", "vscode.diff", "vscode.open", "workbench.action.openWalkthrough"];

// The runner of `id` when a row answers it, else undefined.
export function builtInCommand(id, host) {
  const row = ROWS.find(([matches]) => matches(id, host));
  if (!row) return undefined;
  return (args) => row[1](host, id, args ?? []);
}

// The prefixed commands the host's registrations give: one per custom editor provider, task
// provider type and tree view, in that order, for the command catalog.
export function providedCommandIds(host) {
  const types = new Set([...host.tasks.taskProviders.keys()].map((entry) => entry.type));
  return [...host.customEditors.commandIds(), ...[...types].map((type) => `${TASK}${type}`),
    ...[...host.treeViews.views.keys()].map((view) => `${VIEW}${view}`)];
}
