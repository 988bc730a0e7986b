// What extensions ask of the window beyond documents: its file choosers (open and save
// dialogs), callback links for URI handlers, and text encoding and decoding in the encodings
// the window knows. Each is one "document" request; the window answers it.
import { Uri } from "./values.mjs";

function dialogFilters(filters) {
  const out = {};
  if (filters && typeof filters === "object")
    for (const [name, extensions] of Object.entries(filters))
      if (Array.isArray(extensions)) out[name] = extensions.filter((e) => typeof e === "string");
  return out;
}

export function windowServices(host) {
  const request = (event) => host.windowRequest({ kind: "document", ...event });
  return {
    async showOpenDialog(options) {
      const folders = options?.canSelectFolders === true;
      const paths = await request({
        action: "pickPaths", save: false, directory: options?.defaultUri?.fsPath, filters: dialogFilters(options?.filters),
        title: options?.title ?? options?.openLabel, files: options?.canSelectFiles !== false, folders,
        multiple: options?.canSelectMany === true,
      });
      return Array.isArray(paths) ? paths.map((path) => Uri.file(path)) : undefined;
    },
    async showSaveDialog(options) {
      const paths = await request({
        action: "pickPaths", save: true, directory: options?.defaultUri?.fsPath, filters: dialogFilters(options?.filters),
        title: options?.title ?? options?.saveLabel, files: true, folders: false, multiple: false,
      });
      return Array.isArray(paths) && paths.length ? Uri.file(paths[0]) : undefined;
    },
    // A link of the program's own scheme gets the host's route, so that the callback comes back
    // to this host; other links stay as they are.
    async asExternalUri(uri, extension) {
      if (uri?.scheme !== "ostrel" || !extension) return uri;
      const route = await request({ action: "callbackRoute", extension });
      const query = uri.query ? `${uri.query}&_ostrelRoute=${route}` : `_ostrelRoute=${route}`;
      return uri.with({ query });
    },
    async decode(content, options) {
      const text = await request({
        action: "transcode", encode: false, content: Buffer.from(content ?? new Uint8Array()).toString("base64"),
        encoding: options?.encoding, uri: options?.uri?.toString(),
      });
      return text;
    },
    async encode(content, options) {
      const base64 = await request({
        action: "transcode", encode: true, content: String(content ?? ""), encoding: options?.encoding, uri: options?.uri?.toString(),
      });
      return new Uint8Array(Buffer.from(base64, "base64"));
    },
  };
}
