// The command host script the program runs under Node.js: one JSON object per line on its
// standard streams. It carries none of the language host's session, which it never runs, so
// that Node.js has less to compile at every start.
import { runCommandHost } from "./command_host.mjs";
import { takeHostIdentity } from "./vscode_api.mjs";

runCommandHost(takeHostIdentity());
// This script's compiled code, kept for the next start even when no extension loads (each load
// flushes again): a host is killed rather than let exit, and Node keeps its cache on exit.
setImmediate(() => process.getBuiltinModule("node:module").flushCompileCache?.());
