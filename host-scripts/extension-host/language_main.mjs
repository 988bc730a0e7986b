// The language host script the program runs under Node.js: framed JSON-RPC on its standard
// streams, for one extension and its dependencies. It carries none of the command host, which
// has its own script. The program runs its bundle as a classic script, which the directive
// keeps as strict as the module it is here.
"use strict";
import { LanguageSession } from "./language_session.mjs";
import "./features.mjs";
import { takeStartCodeOffer } from "./start_code.mjs";
import { takeHostIdentity } from "./vscode_api.mjs";

const protocol = process.stdout.write.bind(process.stdout);
// Whatever an extension prints must not corrupt the protocol stream.
process.stdout.write = process.stderr.write.bind(process.stderr);
console.log = console.error;
console.info = console.error;
const session = new LanguageSession({
  write: (frame) => {
    protocol(frame);
  },
  exit: (code) => process.exit(code),
  keepCode: takeStartCodeOffer(),
});
session.identity = takeHostIdentity();
process.stdout.on("error", () => session.disconnect());
process.stdin.on("data", (chunk) => session.receive(chunk));
process.stdin.on("end", () => session.disconnect());
process.stdin.on("error", () => session.disconnect());
process.on("unhandledRejection", (error) => console.error(error));
// What Node's compile cache holds (this script when Node runs it as a module, as the tests do),
// kept for the next start even when no activation completes (one that does flushes again): a
// host is killed rather than let exit, and Node keeps its cache on exit.
setImmediate(() => process.getBuiltinModule("node:module").flushCompileCache?.());
