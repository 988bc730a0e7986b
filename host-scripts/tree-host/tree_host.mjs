// The tree host of "TypeScript 7 (Archive)": run by Node.js over a workspace that lies inside
// an archive or on a remote connection, it serves hover, definition, completion and pulled
// diagnostics from the TypeScript checker of the extension's package and asks the desktop for
// every file of the workspace. One module: the main thread and, as a worker, the analysis.
import { isMainThread, workerData } from 'node:worker_threads';

import { startAnalysis } from './analysis.mjs';
import { runHost } from './host.mjs';

if (isMainThread) runHost({ input: process.stdin, output: process.stdout, exit: (code) => process.exit(code), workerUrl: new URL(import.meta.url) });
else startAnalysis(workerData);
