// Runs the page's browser tests against an assembled page folder:
//   node lancer.js <page folder> <csp file> [--sans-webgl] [test files...]
// Without test files, every *.test.js beside this script runs.
"use strict";
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

const args = process.argv.slice(2);
const sansWebgl = args.includes("--sans-webgl");
const reste = args.filter((a) => a !== "--sans-webgl");
const [dossier, csp, ...fichiers] = reste;
if (!dossier || !csp) {
  console.error("usage : node lancer.js <dossier de la page> <fichier CSP> [--sans-webgl] [essais...]");
  process.exit(2);
}
const essais = fichiers.length ? fichiers.map((f) => path.resolve(f))
  : fs.readdirSync(__dirname).filter((f) => f.endsWith(".test.js")).sort().map((f) => path.join(__dirname, f));
const r = spawnSync(process.execPath, ["--test", "--test-concurrency=1", ...essais], {
  stdio: "inherit",
  env: {
    ...process.env,
    QV_DOSSIER_PAGE: path.resolve(dossier),
    QV_FICHIER_CSP: path.resolve(csp),
    QV_WEBGL: sansWebgl ? "0" : "1",
  },
});
process.exit(r.status === null ? 1 : r.status);
