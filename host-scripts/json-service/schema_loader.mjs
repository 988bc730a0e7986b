// Loading a JSON schema by URI for the service: local files only inside the permitted
// folders (the extensions' folders, and a trusted workspace), remote schemas only for a
// trusted workspace, over HTTPS, with every redirect checked, within 7 seconds and 5 MiB.
import { realpathSync, statSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const SCHEMA_LIMIT = 5 * 1024 * 1024;
export const SCHEMA_TIMEOUT_MS = 7000;
const MAX_REQUESTS = 6;
const REDIRECTS = new Set([301, 302, 303, 307, 308]);

function realOrSelf(folder) {
  try {
    return realpathSync(folder);
  } catch {
    return folder;
  }
}

export function insideFolder(file, folder) {
  const relative = path.relative(folder, file);
  return relative !== '..' && !relative.startsWith('..' + path.sep) && !path.isAbsolute(relative);
}

export function loadFileSchema(uri, permittedFolders) {
  let real;
  try {
    real = realpathSync(fileURLToPath(uri));
  } catch {
    throw new Error('Invalid schema file or schema exceeds 5 MiB');
  }
  if (!permittedFolders.some((folder) => insideFolder(real, realOrSelf(folder))))
    throw new Error('Schema is outside the permitted folders');
  const stat = statSync(real);
  if (!stat.isFile() || stat.size > SCHEMA_LIMIT) throw new Error('Invalid schema file or schema exceeds 5 MiB');
  return readFileSync(real, 'utf8');
}

async function readLimited(response) {
  const chunks = [];
  let total = 0;
  for await (const chunk of response.body) {
    total += chunk.length;
    if (total > SCHEMA_LIMIT) throw new Error('Schema exceeds 5 MiB');
    chunks.push(chunk);
  }
  return Buffer.concat(chunks.map((c) => Buffer.from(c))).toString('utf8');
}

export async function loadRemoteSchema(uri, { fetchImpl = fetch, timeoutMs = SCHEMA_TIMEOUT_MS } = {}) {
  let url = new URL(uri);
  if (url.protocol === 'http:') url.protocol = 'https:';
  if (url.protocol !== 'https:') throw new Error('Unsupported schema URL');
  // One deadline for the whole load, redirects included.
  const signal = AbortSignal.timeout(timeoutMs);
  for (let request = 1; request <= MAX_REQUESTS; request++) {
    const response = await fetchImpl(url, { redirect: 'manual', signal });
    if (REDIRECTS.has(response.status)) {
      await response.body?.cancel();
      if (request === MAX_REQUESTS) throw new Error('Too many schema redirects');
      const location = response.headers.get('location');
      if (!location) throw new Error('Missing schema redirect location');
      url = new URL(location, url);
      if (url.protocol !== 'https:') throw new Error('Schema redirect requires HTTPS');
      continue;
    }
    if (response.status < 200 || response.status > 299) {
      await response.body?.cancel();
      throw new Error(`Schema request failed (HTTP ${response.status})`);
    }
    return await readLimited(response);
  }
  throw new Error('Too many schema redirects');
}

// The schema request service of the JSON language service.
export function schemaRequestService({ permittedFolders, trusted, fetchImpl }) {
  return async (uri) => {
    if (uri.startsWith('file:')) return loadFileSchema(uri, permittedFolders);
    if (!trusted) throw new Error('Remote schemas require a trusted workspace');
    return loadRemoteSchema(uri, { fetchImpl });
  };
}
