// The command host script the program runs under Node.js: one JSON object per line on its
// standard streams. It carries none of the language host's session, which it never runs, so
// that Node.js has less to compile at every start. The program runs its bundle as a classic
// script, which the directive keeps as strict as the module it is here.
"use strict";
import { runCommandHost } from "./command_host.mjs";
import { takeStartCodeOffer } from "./start_code.mjs";
import { takeHostIdentity } from "./vscode_api.mjs";

runCommandHost(takeHostIdentity(), takeStartCodeOffer());
// What Node's compile cache holds (this script when Node runs it as a module, as the tests do),
// kept for the next start even when no extension loads (each load flushes again): a host is
// killed rather than let exit, and Node keeps its cache on exit.
setImmediate(() => process.getBuiltinModule("node:module").flushCompileCache?.());
