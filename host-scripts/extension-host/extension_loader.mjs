// Loading a VS Code extension: its CommonJS (or ES) entry module, with `require("vscode")`
// answered by the host's API object, and the activate / deactivate calls around it.
const Module = process.getBuiltinModule("node:module");
const { createRequire } = Module;
const { realpathSync } = process.getBuiltinModule("node:fs");
const { isAbsolute, join, relative, sep } = process.getBuiltinModule("node:path");
const { pathToFileURL } = process.getBuiltinModule("node:url");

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

// The real path of an extension's entry point, resolved as Node resolves it from the package:
// an empty entry, or one that leads out of the package (by "..", an absolute path or a link),
// is refused, so that a manifest cannot have a host run code from elsewhere.
export function extensionEntry(root, main) {
  if (typeof main !== "string" || main.trim() === "") throw new Error("Extension entry point is missing");
  const realRoot = realpathSync(root);
  const require = createRequire(join(realRoot, "package.json"));
  const entry = realpathSync(require.resolve(isAbsolute(main) ? main : join(realRoot, main)));
  const inside = relative(realRoot, entry);
  if (!inside || inside === ".." || inside.startsWith(`..${sep}`) || isAbsolute(inside)) throw new Error("Extension entry point is outside its package");
  return entry;
}

export async function loadExtensionModule(api, root, main) {
  hookVscodeModule(api);
  const resolved = extensionEntry(root, main);
  if (resolved.endsWith(".mjs")) return import(pathToFileURL(resolved).href);
  return createRequire(resolved)(resolved);
}

// A localisation bundle is read only from inside its extension's folder.
export function bundleInside(root, bundle) {
  if (!bundle?.path || !root) return bundle?.path ? undefined : bundle;
  try {
    const inside = relative(realpathSync(root), realpathSync(bundle.path));
    return inside && !inside.startsWith("..") && !isAbsolute(inside) ? bundle : undefined;
  } catch {
    return undefined;
  }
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
