// Loading a VS Code extension: its CommonJS (or ES) entry module, with `require("vscode")`
// answered by the host's API object, and the activate / deactivate calls around it.
import Module, { createRequire } from "node:module";
import { isAbsolute, join } from "node:path";
import { pathToFileURL } from "node:url";

let currentApi = null;
let hooked = false;

// Every extension of one host shares the one API object: a host runs for one extension and
// the packages it depends on.
function hookVscodeModule(api) {
  currentApi = api;
  if (hooked) return;
  hooked = true;
  const load = Module._load;
  Module._load = function (request, parent, isMain) {
    if (request === "vscode") return currentApi;
    return load.call(this, request, parent, isMain);
  };
}

export async function loadExtensionModule(api, root, main) {
  hookVscodeModule(api);
  const entry = isAbsolute(main) ? main : join(root, main);
  const require = createRequire(join(root, "package.json"));
  let resolved;
  try {
    resolved = require.resolve(entry);
  } catch {
    resolved = entry;
  }
  if (resolved.endsWith(".mjs")) return import(pathToFileURL(resolved).href);
  return require(resolved);
}

// Activates one extension module: its exports' activate(context), awaited.
export async function activateModule(module, context) {
  const activate = module?.activate ?? module?.default?.activate;
  if (typeof activate !== "function") return undefined;
  return activate.call(module, context);
}

export async function deactivateModule(module) {
  const deactivate = module?.deactivate ?? module?.default?.deactivate;
  if (typeof deactivate === "function") await deactivate.call(module);
}
