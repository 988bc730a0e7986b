// The window's state as a language host mirrors it, from the window's pushes: focus and
// colour theme ("windowState"), the shell and log level ("environment") and the extensions
// the window runs ("registry"). A language host keeps its documents and editors through its
// own protocol, so "editors" and "folders" are taken and change nothing here.
import { URI as Uri } from "vscode-uri";
import { EventEmitter } from "./values.mjs";
import { WindowMirror } from "./window_mirror.mjs";
import { LogLevel, logLevelOf } from "./api_module.mjs";


export class LanguageWindowState {
  constructor({ defaultShell = process.env.SHELL ?? "/bin/sh" } = {}) {
    // Only the window-state half of the mirror: it needs no requests or decorations.
    this.mirror = new WindowMirror({ request: async () => { throw new Error("No window requests from here"); }, decorate() {} });
    this.defaultShell = defaultShell;
    this.shell = defaultShell;
    this.logLevel = LogLevel.Info;
    this.shellChanged = new EventEmitter();
    this.logChanged = new EventEmitter();
    this.registry = new Map();
    this.registryChanged = new EventEmitter();
  }

  // Whether the event was one of the pushes.
  receive(event) {
    switch (event?.kind) {
      case "windowState": this.mirror.updateWindowState(event); return true;
      case "environment": this.#environment(event.values ?? {}); return true;
      case "registry": this.#registry(event.entries); return true;
      case "editors":
      case "folders": return true;
      default: return false;
    }
  }

  #environment(values) {
    const shell = typeof values["ostrel.shell"] === "string" && values["ostrel.shell"] ? values["ostrel.shell"] : this.defaultShell;
    const level = logLevelOf(values["ostrel.extensionLogLevel"]);
    const shellChanged = shell !== this.shell;
    const levelChanged = level !== this.logLevel;
    this.shell = shell;
    this.logLevel = level;
    if (shellChanged) this.shellChanged.fire();
    if (levelChanged) this.logChanged.fire(level);
  }

  #registry(entries) {
    const registry = new Map();
    for (const entry of Array.isArray(entries) ? entries : []) {
      const id = String(entry?.id ?? "").toLowerCase();
      if (!id) continue;
      const packageJSON = entry.packageJSON ?? {};
      registry.set(id, {
        id, packageJSON, extensionPath: entry.root, extensionUri: Uri.file(String(entry.root ?? "")), extensionKind: 2,
        isActive: false, exports: undefined,
        activate: async () => { if (packageJSON.main) throw new Error(`${id} is outside this extension host`); },
      });
    }
    const changed = JSON.stringify([...this.registry.keys()]) !== JSON.stringify([...registry.keys()]);
    this.registry = registry;
    if (changed) this.registryChanged.fire();
  }
}
