// The extension host script the program runs under Node.js. With OSTREL_VSCODE_LANGUAGE
// exactly "1" it is a language host speaking framed JSON-RPC on its standard streams;
// otherwise a command host speaking one JSON object per line.
import { runCommandHost } from "./command_host.mjs";
import { LanguageSession } from "./language_session.mjs";
import "./features.mjs";
import { takeHostIdentity } from "./vscode_api.mjs";

function runLanguageHost() {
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
  });
  session.identity = takeHostIdentity();
  process.stdout.on("error", () => session.disconnect());
  process.stdin.on("data", (chunk) => session.receive(chunk));
  process.stdin.on("end", () => session.disconnect());
  process.stdin.on("error", () => session.disconnect());
  process.on("unhandledRejection", (error) => console.error(error));
}

if (process.env.OSTREL_VSCODE_LANGUAGE === "1") {
  runLanguageHost();
} else {
  runCommandHost(takeHostIdentity());
}
// This script's compiled code, kept for the next start even when no activation completes (one
// that does flushes again): a host is killed rather than let exit, and Node keeps its cache on exit.
setImmediate(() => process.getBuiltinModule("node:module").flushCompileCache?.());
