// Fixture extensions written against npm packages (vscode-languageclient, its server side)
// are bundled into a temporary folder at test set-up, as their publishers bundle them.
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { FIXTURES } from "./host_client.mjs";

const ESBUILD = process.env.OSTREL_ESBUILD
  ?? fileURLToPath(new URL("../../../node_modules/@esbuild/linux-x64/bin/esbuild", import.meta.url));

// Returns the folder of the bundled extension: its package.json and dist/ with one bundle per
// source file.
export function bundleFixture(name) {
  const source = join(FIXTURES, name);
  const folder = mkdtempSync(join(tmpdir(), `fixture-${name}-`));
  copyFileSync(join(source, "package.json"), join(folder, "package.json"));
  for (const file of readdirSync(source).filter((f) => f.endsWith(".js"))) {
    const built = spawnSync(ESBUILD, [join(source, file), "--bundle", "--platform=node", "--format=cjs", "--target=node22",
      "--external:vscode", "--log-level=warning", `--outfile=${join(folder, "dist", file)}`], { encoding: "utf8" });
    if (built.status !== 0) throw new Error(`bundling ${name}/${file} failed: ${built.stderr}`);
  }
  return folder;
}
