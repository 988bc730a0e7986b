// The program's own commands of a language host, run on the command's editor: browsing call
// and type hierarchies ("ostrel.hierarchy.{direction}") and choosing a colour presentation
// ("ostrel.colorPresentation").
import { showQuickPick } from "./quick_input.mjs";

const wirePosition = (p) => ({ line: p.line, character: p.character });
const wireRange = (r) => ({ start: wirePosition(r.start), end: wirePosition(r.end) });

const DIRECTIONS = {
  "incoming-calls": { kind: "CallHierarchy", prepare: "prepareCallHierarchy", expand: "provideCallHierarchyIncomingCalls", edge: "from",
    title: "Incoming calls" },
  "outgoing-calls": { kind: "CallHierarchy", prepare: "prepareCallHierarchy", expand: "provideCallHierarchyOutgoingCalls", edge: "to",
    title: "Outgoing calls" },
  supertypes: { kind: "TypeHierarchy", prepare: "prepareTypeHierarchy", expand: "provideTypeHierarchySupertypes", title: "Supertypes" },
  subtypes: { kind: "TypeHierarchy", prepare: "prepareTypeHierarchy", expand: "provideTypeHierarchySubtypes", title: "Subtypes" },
};

const list = (value) => (Array.isArray(value) ? value : value ? [value] : []);
const goTo = (uri, range) => ({ type: "goToLocation", location: { uri: uri.toString(), range: wireRange(range) } });

export function languageCommands(session) {
  const commands = new Map();
  for (const [direction, spec] of Object.entries(DIRECTIONS))
    commands.set(`ostrel.hierarchy.${direction}`, () => browseHierarchy(session, spec));
  commands.set("ostrel.colorPresentation", () => chooseColorPresentation(session));
  return commands;
}

async function browseHierarchy(session, spec) {
  const command = session.commandRequest;
  const document = command?.document;
  if (!document || session.editor?.document !== document) return undefined;
  const token = command.token;
  const position = session.editor.selection.active;
  const roots = [];
  for (const entry of session.matching(spec.kind, document))
    for (const item of list(await entry.provider[spec.prepare](document, position, token))) roots.push({ entry, item, sites: [] });
  if (roots.length === 0) return { type: "status", message: "No hierarchy at the cursor." };
  const pickRoot = async () => {
    if (roots.length === 1) return roots[0];
    const chosen = await showQuickPick(session.quickInputs, roots.map((root) => ({
      label: root.item.name, description: root.item.detail, detail: `${root.item.uri.fsPath}:${root.item.range.start.line + 1}`, root,
    })), { title: "Select a symbol" });
    return chosen?.root;
  };
  let root = await pickRoot();
  if (!root) return undefined;
  const pages = [root];
  for (;;) {
    const page = pages.at(-1);
    if (!session.providers.get(spec.kind)?.has(page.entry)) return undefined;
    const children = list(await page.entry.provider[spec.expand](page.item, token)).map((child) => {
      if (!spec.edge) return { entry: page.entry, item: child, sites: [] };
      // A call's ranges lie in the caller: the child for incoming calls, this item for outgoing ones.
      const caller = spec.edge === "from" ? child.from : page.item;
      return { entry: page.entry, item: child[spec.edge], sites: list(child.fromRanges).map((range) => ({ uri: caller.uri, range })) };
    }).filter((child) => child.item);
    const rows = [{ label: `Open ${page.item.name}`, open: goTo(page.item.uri, page.item.selectionRange ?? page.item.range) },
      ...page.sites.map((site) => ({ label: `Open call at line ${site.range.start.line + 1}`, open: goTo(site.uri, site.range) })),
      ...children.map((child) => ({ label: child.item.name, description: child.item.detail, child }))];
    if (pages.length > 1 || roots.length > 1) rows.push({ label: "Back", back: true });
    const chosen = await showQuickPick(session.quickInputs, rows, { title: `${spec.title} · ${page.item.name} (${children.length})` });
    if (!chosen) return undefined;
    if (chosen.open) return chosen.open;
    if (chosen.child) {
      pages.push(chosen.child);
    } else if (pages.length > 1) {
      pages.pop();
    } else {
      root = await pickRoot();
      if (!root) return undefined;
      pages.splice(0, 1, root);
    }
  }
}

async function chooseColorPresentation(session) {
  const command = session.commandRequest;
  const document = command?.document;
  const editor = session.editor;
  if (!document || editor?.document !== document) return undefined;
  const token = command.token;
  const cursor = editor.selection.active;
  const found = [];
  for (const entry of session.matching("Color", document)) {
    for (const information of list(await entry.provider.provideDocumentColors(document, token))) {
      if (!information?.range?.contains(cursor)) continue;
      const presentations = await entry.provider.provideColorPresentations(information.color, { document, range: information.range }, token);
      for (const presentation of list(presentations)) found.push({ information, presentation });
    }
  }
  if (found.length === 0) return { type: "status", message: "No color presentations at the cursor" };
  const chosen = await showQuickPick(session.quickInputs, found.map((entry) => ({ label: entry.presentation.label, entry })),
    { placeHolder: "Select a color presentation" });
  if (!chosen) return undefined;
  const { information, presentation } = chosen.entry;
  const edits = [presentation.textEdit ?? { range: information.range, newText: presentation.label }, ...list(presentation.additionalTextEdits)];
  await session.editorEdit(editor, edits.map((edit) => ({ range: edit.range, newText: edit.newText })));
  return undefined;
}
