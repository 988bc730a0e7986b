// Evaluated first in every extension context: the frozen `ostrel` object an extension sees and
// the three functions the host drives it through. Its state stays in this closure, out of the
// global object, so an extension cannot reach or replace it.
(() => {
  const commands = new Map();
  const contributions = [];
  const registered = new Set();
  const providers = new Set();
  let refresh = new Set();
  let timers = [];

  const record = (id, title, callback) => {
    if (typeof id !== "string" || id.length === 0 || typeof callback !== "function" || registered.has(id))
      throw new Error("Invalid or duplicate command: " + id);
    registered.add(id);
    commands.set(id, callback);
    contributions.push({ id, title: String(title), panel: false });
  };

  const ostrel = {
    apiVersion: 1,
    sleep(ms) {
      if (!Number.isInteger(ms) || ms < 0 || ms > 10000)
        throw new RangeError("Invalid delay");
      return new Promise((resolve) => timers.push({ at: Date.now() + ms, resolve }));
    },
    registerCommand(id, title, callback) {
      record(id, title, callback);
    },
    registerPanel(id, title, callback) {
      this.registerCommand(id, title, callback);
      contributions[contributions.length - 1].panel = true;
    },
    registerVirtualPanel(id, title, provider) {
      if (!provider || typeof provider.provideRows !== "function")
        throw new Error("Expected provideRows");
      this.registerPanel(id, title, async (context, event) => {
        const rows = await provider.provideRows(context, event || { type: "open", focused: null, selected: [] });
        if (!rows)
          throw new Error("Expected a virtual panel result");
        return { listing: rows };
      });
      providers.add(id);
    },
    refreshVirtualPanel(id) {
      if (!providers.has(id))
        throw new Error("Unknown virtual panel: " + id);
      refresh.add(id);
    },
    registerViewer(id, title, options) {
      if (typeof id !== "string" || id.length === 0 || registered.has(id))
        throw new Error("Invalid or duplicate viewer: " + id);
      if (!options || typeof options !== "object" || !Array.isArray(options.patterns))
        throw new Error("Invalid native viewer options");
      registered.add(id);
      contributions.push({ id, title: String(title), panel: false, viewer: options });
    },
  };
  Object.defineProperty(globalThis, "ostrel", { value: Object.freeze(ostrel), enumerable: true });

  globalThis.__list = () => JSON.stringify(contributions);

  globalThis.__invoke = async (id, context, event) => {
    const handler = commands.get(id);
    if (!handler)
      throw new Error("Unknown command: " + id);
    // Sleeps of an earlier callback that never finished must not wake into this one.
    refresh = new Set();
    timers = [];
    const result = await handler(JSON.parse(context), JSON.parse(event));
    const reply = Object.assign({}, result ?? {});
    reply.refresh = [...refresh];
    return JSON.stringify(reply);
  };

  globalThis.__wake = () => {
    const now = Date.now();
    let wait = Infinity;
    const waiting = [];
    for (const timer of timers) {
      wait = Math.min(wait, timer.at - now);
      if (timer.at <= now)
        timer.resolve();
      else
        waiting.push(timer);
    }
    timers = waiting;
    return wait === Infinity ? -1 : Math.max(0, wait);
  };
})();
