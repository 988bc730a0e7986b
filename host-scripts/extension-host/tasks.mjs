// The `tasks` namespace: task providers, fetching and running tasks, each run as a window
// terminal made from the task's execution. Task objects stay here; the window only sees the
// terminal. Only non-interactive variables of a custom execution's definition are resolved.
import { EventEmitter, CancellationTokenSource } from "./values.mjs";
import { shellQuote } from "./terminals.mjs";

export const TaskScope = Object.freeze({ Global: 1, Workspace: 2 });
export const TaskRevealKind = Object.freeze({ Always: 1, Silent: 2, Never: 3 });
export const TaskPanelKind = Object.freeze({ Shared: 1, Dedicated: 2, New: 3 });
export const ShellQuoting = Object.freeze({ Escape: 1, Strong: 2, Weak: 3 });

export class TaskGroup {
  constructor(id, label) {
    this.id = id;
    this.label = label;
  }
  static Build = new TaskGroup("build", "Build");
  static Test = new TaskGroup("test", "Test");
  static Clean = new TaskGroup("clean", "Clean");
  static Rebuild = new TaskGroup("rebuild", "Rebuild");
}

export class Task {
  constructor(definition, scopeOrName, nameOrSource, sourceOrExecution, executionOrMatchers, problemMatchers) {
    this.definition = definition;
    if (typeof scopeOrName === "string") {
      // The older form without a scope.
      this.scope = TaskScope.Workspace;
      this.name = scopeOrName;
      this.source = nameOrSource;
      this.execution = sourceOrExecution;
      problemMatchers = executionOrMatchers;
    } else {
      this.scope = scopeOrName;
      this.name = nameOrSource;
      this.source = sourceOrExecution;
      this.execution = executionOrMatchers;
    }
    this.problemMatchers = problemMatchers === undefined ? [] : Array.isArray(problemMatchers) ? problemMatchers : [problemMatchers];
    this.isBackground = false;
    this.presentationOptions = {};
    this.runOptions = {};
  }
}

export class ProcessExecution {
  constructor(process, argsOrOptions, options) {
    this.process = process;
    if (Array.isArray(argsOrOptions)) {
      this.args = argsOrOptions;
      this.options = options;
    } else {
      this.args = [];
      this.options = argsOrOptions;
    }
  }
}

export class ShellExecution {
  constructor(commandOrLine, argsOrOptions, options) {
    if (Array.isArray(argsOrOptions)) {
      this.command = commandOrLine;
      this.args = argsOrOptions;
      this.options = options;
    } else {
      this.commandLine = commandOrLine;
      this.options = argsOrOptions;
    }
  }
}

export class CustomExecution {
  constructor(callback) { this.callback = callback; }
}

const isPowerShell = (path) => /(^|[\\/])(pwsh|powershell)(\.exe)?$/i.test(path);
const textOf = (value) => (value !== null && typeof value === "object" ? value.value : value);

// The terminal options of a process or shell execution.
export function taskOptions(task, { platform = process.platform, scopePath } = {}) {
  const run = task.execution;
  const o = run?.options ?? {};
  let shellPath;
  let shellArgs;
  if (run instanceof ProcessExecution) {
    shellPath = run.process;
    shellArgs = run.args ?? [];
  } else if (run instanceof ShellExecution) {
    shellPath = o.executable ?? (platform === "win32" ? "powershell.exe" : "/bin/sh");
    const power = typeof shellPath === "string" && isPowerShell(shellPath);
    const quote = power ? (text) => `'${String(text).replaceAll("'", "''")}'` : shellQuote;
    let line;
    if (run.commandLine !== undefined) {
      line = run.commandLine;
    } else {
      const parts = [run.command, ...(run.args ?? [])].map(textOf);
      if (parts.some((part) => typeof part !== "string")) throw new Error("Invalid task command");
      line = parts.map(quote).join(" ");
      if (power) line = `& ${line}`;
    }
    shellArgs = [...(o.shellArgs ?? (power ? ["-NoProfile", "-Command"] : ["-c"])), line];
  } else {
    throw new Error("This task needs a process or shell execution");
  }
  if (typeof shellPath !== "string" || !shellPath || !Array.isArray(shellArgs) || shellArgs.some((arg) => typeof arg !== "string"))
    throw new Error("Invalid task command");
  return { name: task.name, shellPath, shellArgs, cwd: o.cwd ?? scopePath, env: o.env };
}

// A deep copy of `definition` with its variable references replaced; `lookup(name)` gives a
// value or undefined (left as written) and throws for interactive ones.
export function resolveDefinition(definition, lookup) {
  const walk = (value) => {
    if (typeof value === "string") return value.replace(/\$\{([^}]+)\}/g, (whole, name) => lookup(name) ?? whole);
    if (Array.isArray(value)) return value.map(walk);
    if (value !== null && typeof value === "object") return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, walk(item)]));
    return value;
  };
  return walk(definition);
}

export class Tasks {
  // terminals: ExtensionTerminals; trusted(); variables(task): the lookup of `resolveDefinition`;
  // scopePath(task): the folder a task runs in; pick(items): the quick pick.
  constructor({ terminals, trusted, variables, scopePath, pick, onProvidersChanged = () => {} }) {
    this.terminals = terminals;
    this.trusted = trusted;
    this.variables = variables;
    this.scopePath = scopePath;
    this.pick = pick;
    this.onProvidersChanged = onProvidersChanged;
    this.taskProviders = new Map();
    this.runningTasks = new Map();
    this.taskOwners = new WeakMap();
    this.taskEvents = {
      StartTask: new EventEmitter(), EndTask: new EventEmitter(), StartTaskProcess: new EventEmitter(), EndTaskProcess: new EventEmitter(),
    };
    terminals.emitters.open.event((terminal) => this.opened(terminal));
    terminals.emitters.close.event((terminal) => this.closed(terminal));
  }

  taskTrust() {
    if (!this.trusted()) throw new Error("Tasks require a trusted workspace");
  }

  async withToken(call) {
    const source = new CancellationTokenSource();
    try {
      return await call(source.token);
    } finally {
      source.dispose();
    }
  }

  registerTaskProvider(type, provider) {
    const entry = { type, provider };
    this.taskProviders.set(entry, provider);
    this.onProvidersChanged();
    return {
      dispose: () => {
        if (this.taskProviders.delete(entry)) this.onProvidersChanged();
      },
    };
  }

  async fetchTasks(filter) {
    this.taskTrust();
    const out = [];
    for (const entry of [...this.taskProviders.keys()]) {
      if (filter?.type !== undefined && entry.type !== filter.type) continue;
      const tasks = await this.withToken((token) => entry.provider.provideTasks(token));
      if (!this.taskProviders.has(entry)) continue;
      for (const task of tasks ?? []) {
        this.taskOwners.set(task, entry);
        out.push(task);
      }
    }
    return out;
  }

  async executeTask(task) {
    this.taskTrust();
    let resolved = task;
    if (!task.execution) {
      const owner = this.taskOwners.get(task);
      for (const entry of [...this.taskProviders.keys()]) {
        if (entry.type !== task.definition?.type || (owner && owner !== entry) || typeof entry.provider.resolveTask !== "function") continue;
        const candidate = await this.withToken((token) => entry.provider.resolveTask(task, token));
        if (candidate?.execution && this.taskProviders.has(entry)) {
          resolved = candidate;
          break;
        }
      }
    }
    this.taskTrust();
    let options;
    let pty;
    if (resolved.execution instanceof CustomExecution) {
      const definition = resolveDefinition(resolved.definition, (name) => this.variables(resolved, name));
      pty = await resolved.execution.callback(definition);
      try {
        this.taskTrust();
      } catch (error) {
        pty?.close?.();
        throw error;
      }
      options = { name: resolved.name, pty, cwd: this.scopePath(resolved) };
    } else {
      options = taskOptions(resolved, { scopePath: this.scopePath(resolved) });
    }
    let terminal;
    try {
      terminal = this.terminals.createTerminal(options);
    } catch (error) {
      pty?.close?.();
      throw error;
    }
    const execution = {
      task: resolved,
      terminate: () => {
        if (this.runningTasks.get(terminal) === execution) terminal.dispose();
      },
    };
    this.runningTasks.set(terminal, execution);
    this.taskEvents.StartTask.fire({ execution });
    if (resolved.presentationOptions?.reveal !== TaskRevealKind.Never) terminal.show(true);
    return execution;
  }

  async opened(terminal) {
    const execution = this.runningTasks.get(terminal);
    if (!execution) return;
    const processId = await terminal.processId;
    if (processId !== undefined && this.runningTasks.get(terminal) === execution)
      this.taskEvents.StartTaskProcess.fire({ execution, processId });
  }

  closed(terminal) {
    const execution = this.runningTasks.get(terminal);
    if (!execution) return;
    this.runningTasks.delete(terminal);
    if (terminal.nativePid !== undefined) this.taskEvents.EndTaskProcess.fire({ execution, exitCode: terminal.exitStatus?.code });
    this.taskEvents.EndTask.fire({ execution });
  }

  // "ostrel.task." + type: the tasks of that type in a quick pick, the chosen one run.
  async runPicker(type) {
    const tasks = await this.fetchTasks({ type });
    const chosen = await this.pick(tasks.map((task) => ({ label: task.name, description: task.source, detail: task.detail, task })), { title: "Run Task" });
    if (chosen?.task) await this.executeTask(chosen.task);
  }

  namespace() {
    const self = this;
    return {
      registerTaskProvider: (type, provider) => self.registerTaskProvider(type, provider),
      fetchTasks: (filter) => self.fetchTasks(filter),
      executeTask: (task) => self.executeTask(task),
      get taskExecutions() { return [...self.runningTasks.values()]; },
      onDidStartTask: self.taskEvents.StartTask.event,
      onDidEndTask: self.taskEvents.EndTask.event,
      onDidStartTaskProcess: self.taskEvents.StartTaskProcess.event,
      onDidEndTaskProcess: self.taskEvents.EndTaskProcess.event,
    };
  }
}

// The value of one reference of a custom execution's definition, from the task's scope and the
// active editor: folder(task) gives the folder path, folders() the workspace folders, editor()
// the active text editor, config(key) a setting.
export function taskVariable(name, { folder, folders, editor, config, env = process.env, cwd = process.cwd() }) {
  if (name.startsWith("command:") || name.startsWith("input:")) throw new Error(`Interactive task variable unavailable: \${${name}}`);
  if (name.startsWith("env:")) return env[name.slice(4)] ?? "";
  if (name.startsWith("config:")) {
    const value = config(name.slice(7));
    return value === undefined ? undefined : String(value);
  }
  if (name.startsWith("workspaceFolder:")) return folders()?.find((entry) => entry.name === name.slice(16))?.uri.fsPath;
  const file = editor()?.document?.uri?.scheme === "file" ? editor().document.uri.fsPath : undefined;
  const base = file?.split("/").at(-1);
  const dot = base?.lastIndexOf(".") ?? -1;
  switch (name) {
    case "workspaceFolder": return folder;
    case "workspaceFolderBasename": return folder?.split("/").filter(Boolean).at(-1);
    case "cwd": return folder ?? cwd;
    case "pathSeparator":
    case "/": return "/";
    case "userHome": return env.HOME ?? env.USERPROFILE;
    case "file": return file;
    case "fileBasename": return base;
    case "fileDirname": return file ? file.slice(0, file.lastIndexOf("/")) || "/" : undefined;
    case "fileExtname": return base === undefined ? undefined : dot > 0 ? base.slice(dot) : "";
    case "fileBasenameNoExtension": return base === undefined ? undefined : dot > 0 ? base.slice(0, dot) : base;
    case "relativeFile":
      return file && folder && file.startsWith(`${folder}/`) ? file.slice(folder.length + 1) : file;
    case "lineNumber": {
      const line = editor()?.selection?.active?.line;
      return line === undefined ? undefined : String(line + 1);
    }
    case "selectedText": {
      const active = editor();
      return active?.selection ? active.document.getText(active.selection) : undefined;
    }
    default: return undefined;
  }
}
