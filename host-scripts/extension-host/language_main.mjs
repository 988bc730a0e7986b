// The language host script the program runs under Node.js: framed JSON-RPC on its standard
// streams, for one extension and its dependencies. It carries none of the command host, which
// has its own script. The program runs its bundle as a classic script, which the directive
// keeps as strict as the module it is here.
"use strict";
import { onStreamMade, pipeWriter, readPipe } from "./host_pipes.mjs";
import { LanguageSession } from "./language_session.mjs";
import "./features.mjs";
import { takeStartCodeOffer } from "./start_code.mjs";
import { takeHostIdentity } from "./vscode_api.mjs";

// The pipes to the window are read and written with fs calls: Node's streams over them would
// load its net and stream modules at every start. An extension's stdout goes to stderr, made
// when first written, so that whatever it prints does not corrupt the protocol stream.
const protocol = pipeWriter(1, () => process.stdout);
let session;
onStreamMade("stdout", (stream) => {
  protocol.handOver(stream.write.bind(stream));
  stream.on("error", () => session.disconnect());
  stream.write = (...args) => process.stderr.write(...args);
});
console.log = console.error;
console.info = console.error;
session = new LanguageSession({
  write: (frame) => {
    protocol.write(frame);
  },
  exit: (code) => process.exit(code),
  keepCode: takeStartCodeOffer(),
});
session.identity = takeHostIdentity();
readPipe(0, {
  chunk: (chunk) => session.receive(chunk),
  end: () => session.disconnect(),
  stream: () => process.stdin.on("error", () => session.disconnect()),
});
process.on("unhandledRejection", (error) => console.error(error));
// What Node's compile cache holds (this script when Node runs it as a module, as the tests do),
// kept for the next start even when no activation completes (one that does flushes again): a
// host is killed rather than let exit, and Node keeps its cache on exit.
setImmediate(() => process.getBuiltinModule("node:module").flushCompileCache?.());
