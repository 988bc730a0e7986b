// The command host's parts for extensions that run things in the window, edit or keep
// accounts: terminals, tasks, workspace edits, will-save listeners and the accounts behind each
// extension's `authentication`; the interface object (api_module.mjs) calls them.
import { commandLog } from "./command_host.mjs";
import { showQuickPick } from "./quick_input.mjs";
import { Accounts } from "./secrets.mjs";
import { snippetExpander, takeBaseline, workspaceFiles } from "./workspace_edit.mjs";
import { SaveParticipants } from "./save_participants.mjs";
import { TextDocument } from "./text_document.mjs";
import { Uri } from "./values.mjs";
import { ExtensionTerminals } from "./terminals.mjs";
import { Tasks, taskVariable } from "./tasks.mjs";

export function installRunMembers(host) {
  host.terminals = new ExtensionTerminals({
    send: (event) => host.windowEvent(event),
    trusted: () => host.configuration.isTrusted === true,
    folder: () => host.workspaceDirectory,
    owner: () => host.currentExtension(),
    run: (owner, fn) => (owner ? commandLog.run(owner, fn) : fn()),
    warn: (text) => process.stderr.write(`${text}\n`),
    showError: (text) => { host.showMessage("error", text, []).catch(() => {}); },
  });
  const scopeFolder = (task) => (task.scope?.uri?.scheme === "file" ? task.scope.uri.fsPath : host.workspaceDirectory);
  host.tasks = new Tasks({
    terminals: host.terminals,
    trusted: () => host.configuration.isTrusted === true,
    scopePath: scopeFolder,
    variables: (task, name) => taskVariable(name, {
      folder: scopeFolder(task),
      folders: () => host.workspaceFolders(),
      editor: () => host.api.window.activeTextEditor,
      config: (key) => host.getConfiguration(undefined, task.scope?.uri).get(key),
    }),
    pick: (items, options) => showQuickPick(host.quickInputs, items, options),
  });
  // A profile's extension is activated when the window asks for a profile it has not registered.
  host.terminalProviderEvent = (event) => host.terminals.providerEvent(event, async (id) => {
    const owner = host.terminals.contributedProfiles.find((profile) => profile.id === id);
    const record = owner && host.extensions.get(owner.extension);
    if (record) await commandLog.run(record.id, () => host.activatePackage(record));
  }).catch((error) => process.stderr.write(`Terminal provider: ${error?.stack ?? error}\n`));
  const install = host.installPackages.bind(host);
  host.installPackages = (packages) => {
    install(packages);
    const contributed = [];
    for (const record of host.extensions.values()) {
      const profiles = record.request.localization?.packageJson?.contributes?.terminal?.profiles;
      for (const profile of Array.isArray(profiles) ? profiles : [])
        if (typeof profile?.id === "string")
          contributed.push({ id: profile.id, title: profile.title, extension: record.id, active: () => record.active === true });
    }
    host.terminals.contributedProfiles = contributed;
    if (contributed.length) host.terminals.publishProviders();
  };

  host.accounts = new Accounts({
    ask: (owner, text, buttons) => commandLog.run(owner, () => host.showMessage("info", text, buttons)),
    pick: (items, options) => showQuickPick(host.quickInputs, items, options),
    registerCommand: (owner, id, fn) => commandLog.run(owner, () => host.registerCommand(id, fn)),
    statusItem: (owner) => commandLog.run(owner, () => host.api.window.createStatusBarItem?.(2, 0)),
    run: (owner, fn) => commandLog.run(owner, fn),
  });
  // `workspace.applyEdit`: during an editor command through the window's all-or-nothing path
  // (`workspace_edit`, settled by its `ack`); outside one, text edits only as "workspaceText".
  host.applyWorkspaceEdit = (edit) => {
    const job = host.current;
    const applied = applyWorkspaceEdit(edit, job);
    // Counted at once: the command is not done while its edit is still being put together
    // (a snippet's variables come from the window first).
    if (job?.editor) job.transactions.push(applied);
    return applied;
  };
  const applyWorkspaceEdit = async (edit, job) => {
    const documents = new Map();
    for (const document of host.mirror.textDocuments(job?.editor?.document) ?? []) documents.set(document.uri.toString(), document);
    try {
      // A document that a text-based custom editor shows changes through that editor.
      const custom = host.customEditors?.textDocumentsIn(edit) ?? [];
      const single = new Set(edit.operations().map((operation) => operation.uri.toString())).size === 1;
      if (custom.length && (!job?.editor || single)) return await host.customEditors.applyText(edit);
      if (!job?.editor) {
        if (edit.operations().some((operation) => operation.kind !== "text")) return false;
        const files = await workspaceFiles(edit, documents, takeBaseline(documents), snippetExpander((event) => host.windowRequest(event)));
        if (!files.length) return true;
        return (await host.windowRequest({ kind: "document", action: "workspaceText", files })) === true;
      }
      const baseline = { ...takeBaseline(documents), started: job.started };
      const files = await workspaceFiles(edit, documents, baseline, snippetExpander((event) => host.windowRequest(event)));
      if (!files.length) return true;
      const editor = job.editor;
      const serial = ++host.nextEdit;
      const settled = new Promise((resolve) => {
        job.edits.set(serial, (answer) => {
          if (!answer) return resolve(false);
          host.takeEditAnswer(editor.document, answer);
          resolve(true);
        });
      });
      host.send({ type: "workspace_edit", id: job.id, serial, version: editor.document.version, files });
      return await settled;
    } catch (error) {
      process.stderr.write(`Workspace edit: ${error?.message ?? error}\n`);
      return false;
    }
  };

  // Will-save listeners: the window asks with `will_save` before it writes a document.
  host.saveParticipants = new SaveParticipants({
    publish: (active) => host.send({ type: "save_listeners", active }),
    warn: (text) => process.stderr.write(`${text}\n`),
  });
  host.willSave = async (message) => {
    const snapshot = message.editor ?? {};
    const document = new TextDocument({ uri: Uri.file(String(snapshot.fileName ?? "")), languageId: snapshot.languageId ?? "plaintext",
      version: snapshot.version ?? 0, text: String(snapshot.text ?? "") });
    document.isDirty = message.dirty === true;
    let batches = [];
    try {
      batches = await host.saveParticipants.collectSaveEdits(document);
    } finally {
      host.send({ type: "save_edits", id: message.id, batches });
    }
  };

}
