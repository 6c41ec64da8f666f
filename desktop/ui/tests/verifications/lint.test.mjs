// The page's lint as a test: ESLint with the project's configuration
// (eslint.config.mjs at the top of the tree) over the page's modules and
// its node test files. Any finding, warning or error, fails; so does an
// ESLint that cannot be loaded (node_modules missing: run npm ci).
import test from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ESLint } from "eslint";

const racine = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "..");

test("the page's modules and tests pass the lint without a finding", async () => {
  const eslint = new ESLint({ cwd: racine, errorOnUnmatchedPattern: true });
  const resultats = await eslint.lintFiles(["desktop/ui"]);
  const lus = resultats.map((r) => path.relative(racine, r.filePath));
  // the configuration must reach the page's entry, or it lints nothing useful
  assert.ok(lus.includes(path.join("desktop", "ui", "demarrage.mjs")), "demarrage.mjs non examiné : " + lus.join(", "));
  const constats = resultats.flatMap((r) => r.messages.map((m) =>
    path.relative(racine, r.filePath) + ":" + m.line + ":" + m.column + " " + (m.ruleId || "analyse") + " : " + m.message));
  assert.deepEqual(constats, []);
});
