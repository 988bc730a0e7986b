// Webview panels of extensions: `window.createWebviewPanel`, panel serializers and sidebar
// webview views. A panel asks the window to embed it as a pane tab ("open"); when the window
// answers "fallback" it runs in the webview process (`OSTREL_WEBVIEW_EXE --extension-webview`),
// which reads the panel's configuration and commands as JSON lines and writes its events back
// the same way. Every handler runs under the owning extension's identity.
import { randomUUID } from "./crypto.mjs";
import { Disposable, EventEmitter, Uri, CancellationTokenSource } from "./values.mjs";

// The icon form the window reads: a theme icon by name, or light and dark paths.
function iconForm(iconPath) {
  if (!iconPath) return undefined;
  if (typeof iconPath.id === "string") return { name: iconPath.id };
  const path = (value) => (value instanceof Uri ? value.fsPath : typeof value?.fsPath === "string" ? value.fsPath : undefined);
  if (path(iconPath)) return { light: path(iconPath), dark: path(iconPath) };
  const light = path(iconPath.light);
  const dark = path(iconPath.dark);
  return light || dark ? { light, dark } : undefined;
}

export class WebviewPanels {
  // `host`: windowEvent(event), currentExtension(), run(owner, fn) (under the extension's identity),
  // extensionRoot(id), resourceFolders() (the workspace folders when trusted), showError(text),
  // registerCommand(id, fn), viewName(owner, id), env.
  constructor(host) {
    this.host = host;
    this.panels = new Map(); // panel id -> receiver
    this.serializers = new Map(); // view type -> { owner, serializer }
    this.serializerListeners = new Set();
  }

  // {kind:"webview", host: panel id, data} from the window.
  receive(event) {
    const receiver = this.panels.get(String(event.host));
    if (receiver) receiver(event.data ?? {});
  }

  createWebviewPanel(viewType, title, column, options = {}, restoration) {
    const host = this.host;
    const owner = host.currentExtension();
    const ownerRoot = owner ? host.extensionRoot(owner) : undefined;
    const id = randomUUID().replaceAll("-", "");
    const origin = `ostrel://${id}`;
    const custom = options?.ostrelCustom;
    let webviewOptions = { ...(options ?? {}) };
    delete webviewOptions.ostrelCustom;
    const state = {
      title: String(title ?? ""), html: "", savedState: restoration?.state, embedded: true, launched: false, ready: false,
      disposed: false, visible: true, active: false, queue: [], child: undefined, iconPath: undefined,
      viewColumn: typeof column === "object" && column !== null ? column.viewColumn : column,
      focused: false,
    };
    const emitters = { message: new EventEmitter(), dispose: new EventEmitter(), view: new EventEmitter() };
    const scripts = () => webviewOptions.enableScripts === true;
    const inOwner = (fn) => (owner ? host.run(owner, fn) : fn());
    const send = (action, fields = {}) => host.windowEvent({ kind: "webview", host: id, action, ...fields });
    let panel;

    const roots = () => {
      const given = webviewOptions.localResourceRoots;
      const list = Array.isArray(given) ? given : [ownerRoot ? Uri.file(ownerRoot) : undefined, ...host.resourceFolders()];
      return list.filter((uri) => uri && uri.scheme === "file").map((uri) => uri.fsPath);
    };
    const config = () => ({
      host: id, savedState: state.savedState, custom: custom !== undefined, title: state.title, html: state.html,
      scripts: scripts(), roots: roots(),
    });
    const serializable = () => owner !== undefined && this.serializers.get(viewType)?.owner === owner;

    const write = (item) => {
      if (state.embedded) {
        if (!state.launched) return;
        const { kind, ...fields } = item;
        send(kind, fields);
      } else if (state.child?.stdin.writable) {
        state.child.stdin.write(`${JSON.stringify(item)}\n`);
      }
    };

    const startProcess = () => {
      const exe = host.env.OSTREL_WEBVIEW_EXE;
      let child;
      const failed = () => {
        if (state.child !== child || state.disposed) return;
        host.showError(`Could not open webview: ${state.title}`);
        panel.dispose();
      };
      try {
        if (!exe) throw new Error("no webview program");
        // Loaded here: most hosts never open a webview process, and the module costs every start.
        child = process.getBuiltinModule("node:child_process").spawn(exe, ["--extension-webview"], { stdio: ["pipe", "pipe", "ignore"] });
      } catch {
        child = undefined;
        state.child = undefined;
        queueMicrotask(() => { if (!state.disposed) { host.showError(`Could not open webview: ${state.title}`); panel.dispose(); } });
        return;
      }
      state.child = child;
      child.stdin.on("error", () => {});
      child.on("error", failed);
      child.on("exit", (code) => {
        if (code === 0) {
          if (state.child === child && !state.disposed) panel.dispose();
        } else {
          failed();
        }
      });
      process.getBuiltinModule("node:readline").createInterface({ input: child.stdout }).on("line", (line) => {
        if (state.child !== child || state.disposed) return;
        let event;
        try {
          event = JSON.parse(line);
        } catch {
          return;
        }
        receiver(event);
      });
      child.stdin.write(`${JSON.stringify(config())}\n`);
    };

    const launch = () => {
      if (state.disposed || state.launched) return;
      state.launched = true;
      if (state.embedded) {
        send("open", {
          owner, restore: restoration?.restore, serializable: serializable(), config: config(), icon: iconForm(state.iconPath),
          viewType, column: state.viewColumn, customHandle: custom,
        });
      } else {
        startProcess();
      }
    };

    const changeView = (next) => {
      const changed = Object.entries(next).some(([key, value]) => state[key] !== value);
      Object.assign(state, next);
      if (changed) inOwner(() => emitters.view.fire({ webviewPanel: panel }));
    };

    const receiver = (event) => {
      if (state.disposed || !event || typeof event !== "object") return;
      switch (event.event) {
        case "saveState":
          if (!scripts()) return;
          state.savedState = event.value;
          if (state.embedded) send("saveState", { value: event.value });
          return;
        case "closed": panel.dispose(); return;
        case "fallback":
          state.embedded = false;
          state.launched = false;
          launch();
          return;
        case "state":
          changeView({ active: event.active === true, visible: event.visible === true, viewColumn: event.column });
          return;
        case "requestClose":
          if (typeof panel.requestClose === "function") inOwner(() => panel.requestClose());
          return;
        case "ready": {
          state.ready = true;
          const queued = state.queue.splice(0);
          for (const item of queued) write(item);
          return;
        }
        case "message":
          if (scripts()) inOwner(() => emitters.message.fire(event.value));
          return;
        case "focus":
          changeView({ active: event.active === true });
          return;
        default:
      }
    };

    const webview = {
      cspSource: origin,
      get options() { return webviewOptions; },
      set options(value) {
        webviewOptions = { ...(value ?? {}) };
        if (!state.launched) return;
        state.child?.stdin.end();
        state.launched = false;
        state.child = undefined;
        state.ready = false;
        launch();
      },
      get html() { return state.html; },
      set html(value) {
        state.html = String(value ?? "");
        if (!state.launched) return;
        state.ready = false;
        write({ kind: "html", value: state.html });
      },
      asWebviewUri(uri) {
        if (uri?.scheme !== "file") return uri;
        return Uri.parse(`${origin}/resource${uri.toString().slice("file://".length)}`);
      },
      onDidReceiveMessage: emitters.message.event,
      postMessage: async (value) => {
        if (state.disposed || !scripts()) return false;
        const item = { kind: "post", value: value === undefined ? null : JSON.parse(JSON.stringify(value) ?? "null") };
        if (state.ready) write(item);
        else state.queue.push(item);
        return true;
      },
    };

    const serializerListener = () => {
      if (!state.embedded || !state.launched || state.disposed || !owner) return;
      send("serializer", { owner, serializable: serializable(), value: state.savedState });
    };

    panel = {
      viewType,
      webview,
      get options() { return webviewOptions; },
      get iconPath() { return state.iconPath; },
      set iconPath(value) {
        if (state.disposed) return;
        state.iconPath = value;
        if (state.embedded && state.launched) send("icon", { value: iconForm(value) });
      },
      get title() { return state.title; },
      set title(value) {
        state.title = String(value ?? "");
        write({ kind: "title", value: state.title });
      },
      get visible() { return state.visible && !state.disposed; },
      get active() { return state.active; },
      get viewColumn() { return state.viewColumn; },
      onDidDispose: emitters.dispose.event,
      onDidChangeViewState: emitters.view.event,
      reveal(revealColumn, preserveFocus) {
        if (state.disposed) return;
        if (!state.embedded && revealColumn !== undefined) state.viewColumn = revealColumn;
        launch();
        write({ kind: "reveal", preserveFocus: preserveFocus === true });
      },
      dispose: () => {
        if (state.disposed) return;
        state.disposed = true;
        state.active = false;
        state.queue = [];
        this.serializerListeners.delete(serializerListener);
        if (this.panels.get(id) === receiver) this.panels.delete(id);
        if (state.embedded && state.launched) send("dispose");
        state.child?.stdin.end();
        inOwner(() => emitters.dispose.fire());
        for (const emitter of Object.values(emitters)) emitter.dispose();
      },
      requestClose: undefined,
    };

    this.serializerListeners.add(serializerListener);
    this.panels.set(id, receiver);
    queueMicrotask(() => inOwner(launch));
    return panel;
  }

  registerWebviewPanelSerializer(viewType, serializer) {
    const owner = this.host.currentExtension();
    if (this.serializers.has(viewType)) throw new Error(`Webview serializer already registered for ${viewType}`);
    const entry = { owner, serializer };
    this.serializers.set(viewType, entry);
    this.#serializersChanged();
    return new Disposable(() => {
      if (this.serializers.get(viewType) !== entry) return;
      this.serializers.delete(viewType);
      this.#serializersChanged();
    });
  }

  // Removes the serializers of an extension whose activation failed.
  forgetSerializers(owner) {
    let changed = false;
    for (const [viewType, entry] of [...this.serializers]) {
      if (entry.owner !== owner) continue;
      this.serializers.delete(viewType);
      changed = true;
    }
    if (changed) this.#serializersChanged();
  }

  #serializersChanged() {
    for (const listener of [...this.serializerListeners]) listener();
  }

  // The window asks to recreate a panel of a restored session: {extension, viewType, title, column, state, restore}.
  async restorePanel(data, activate) {
    let panel;
    try {
      await activate(data.extension);
      const entry = this.serializers.get(data.viewType);
      if (!entry || entry.owner !== data.extension) throw new Error("No matching serializer");
      await this.host.run(data.extension, async () => {
        panel = this.createWebviewPanel(data.viewType, data.title, data.column, {}, data);
        await entry.serializer.deserializeWebviewPanel(panel, data.state);
      });
    } catch {
      this.host.windowEvent({ kind: "webview", host: String(data.restore ?? ""), action: "restoreFailed" });
      panel?.dispose();
    }
  }

  registerWebviewViewProvider(id, provider) {
    const owner = this.host.currentExtension();
    const contributed = () => this.host.viewName(owner, id) ?? id;
    let open;
    let source;
    const focus = async (options = {}) => {
      if (open) {
        open.panel.reveal(undefined, options?.preserveFocus === true);
        return;
      }
      const panel = this.createWebviewPanel(id, contributed(), { viewColumn: -1 }, {});
      const visibility = new EventEmitter();
      let title;
      let wasVisible = panel.visible;
      panel.onDidChangeViewState(() => {
        if (panel.visible !== wasVisible) {
          wasVisible = panel.visible;
          visibility.fire();
        }
      });
      const view = {
        viewType: id,
        webview: panel.webview,
        get title() { return title ?? contributed(); },
        set title(value) { title = value; panel.title = value ?? contributed(); },
        get visible() { return panel.visible; },
        onDidChangeVisibility: visibility.event,
        onDidDispose: panel.onDidDispose,
        show: (preserveFocus) => panel.reveal(undefined, preserveFocus === true),
      };
      open = { panel, view };
      source = new CancellationTokenSource();
      const token = source.token;
      panel.onDidDispose(() => {
        if (open?.panel === panel) open = undefined;
        source?.cancel();
      });
      try {
        await provider.resolveWebviewView(view, { state: undefined }, token);
      } catch (error) {
        panel.dispose();
        throw error;
      }
    };
    const command = this.host.registerCommand(`${id}.focus`, focus);
    return new Disposable(() => {
      command.dispose();
      open?.panel.dispose();
    });
  }
}
