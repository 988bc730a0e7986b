// Waiting for a file a fixture extension writes: it is created empty and then filled, so a
// file that exists may not hold its text yet. Resolves with the text, or "" after `ms`.
import { readFileSync, statSync } from "node:fs";

export async function fileWritten(path, ms = 10000) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((resolve) => setTimeout(resolve, 20))) {
    try {
      if (statSync(path).size > 0) return readFileSync(path, "utf8");
    } catch {
      // not there yet
    }
  }
  return "";
}
