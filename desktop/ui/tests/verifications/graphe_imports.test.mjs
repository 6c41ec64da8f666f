// The page's modules form a tree of floors: a module imports only from its
// own floor or the floors below, never in a circle, and a view imports no
// other view. Upward calls go through the table of named actions
// (actions.mjs): every name a module asks for with `agir("...")` is one that
// a module offers in its `ACTIONS`, and no name is offered twice.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");

// The floors, from the ground up. `voisins`: whether the modules of the
// floor may import one another (the graph stays a tree either way).
const ETAGES = [
  { nom: "fondations", voisins: true, modules: ["outils", "pont", "actions", "disposition", "theme", "mascotte",
    "quorlin_commun", "quorlin_rendu", "quorlin", "modele", "preferences", "noms", "ecriture", "frappes", "panneau"] },
  { nom: "elements", voisins: true, modules: ["avis", "bulles", "focus", "menu", "confirmation"] },
  { nom: "vues", voisins: false, modules: ["rendu", "onglets", "lateral", "menus", "aide", "historique_commandes",
    "apparence", "raccourcis"] },
  { nom: "actions", voisins: true, modules: ["operations", "sessions", "glisser", "lien_panneau"] },
  { nom: "demarrage", voisins: false, modules: ["demarrage"] },
];

function lireModules() {
  const modules = new Map();
  for (const f of fs.readdirSync(UI).filter((x) => x.endsWith(".mjs")).sort()) {
    modules.set(f.slice(0, -4), fs.readFileSync(path.join(UI, f), "utf8"));
  }
  return modules;
}

// The page modules a source imports (static imports and re-exports).
export function imports(source) {
  const l = [];
  const motif = /^\s*(?:import|export)\s+(?:[\w*${}\s,]*?\s+from\s+)?["']([^"']+)["']/gm;
  for (const m of source.matchAll(motif)) l.push(m[1]);
  return l;
}

// The keys of `export const ACTIONS = { ... }`, read at its top level.
export function actionsOffertes(source) {
  const debut = source.search(/export const ACTIONS\s*=\s*\{/);
  if (debut < 0) return [];
  let i = source.indexOf("{", debut) + 1;
  let profondeur = 0;
  let courant = "";
  const morceaux = [];
  for (; i < source.length; i++) {
    const c = source[i];
    if ("([{".includes(c)) profondeur++;
    if (")]}".includes(c)) {
      if (profondeur === 0) break;
      profondeur--;
    }
    if (c === "," && profondeur === 0) {
      morceaux.push(courant);
      courant = "";
    } else {
      courant += c;
    }
  }
  morceaux.push(courant);
  return morceaux.map((m) => m.replace(/\/\/.*$/gm, "").trim()).filter(Boolean).map((m) => m.match(/^(?:async\s+)?([A-Za-z_$][\w$]*)/)[1]);
}

export function actionsDemandees(source) {
  return [...source.matchAll(/\bagir\(\s*["']([^"']+)["']/g)].map((m) => m[1]);
}

const modules = lireModules();
const etage = new Map();
ETAGES.forEach((e, i) => e.modules.forEach((m) => etage.set(m, i)));

test("every page module has its floor, and every floor's module exists", () => {
  assert.deepEqual([...modules.keys()].filter((m) => !etage.has(m)), [], "modules sans étage");
  assert.deepEqual([...etage.keys()].filter((m) => !modules.has(m)), [], "étages nommant un module absent");
});

test("imports go to the same floor or below, views import no view, page modules only", () => {
  const fautes = [];
  for (const [m, source] of modules) {
    for (const cible of imports(source)) {
      const r = /^\.\/([\w]+)\.mjs$/.exec(cible);
      if (!r || !modules.has(r[1])) {
        fautes.push(m + " importe " + cible + " : pas un module de la page");
        continue;
      }
      const a = etage.get(m);
      const b = etage.get(r[1]);
      if (b > a) fautes.push(m + " (" + ETAGES[a].nom + ") importe " + r[1] + " (" + ETAGES[b].nom + ") : vers le haut");
      else if (a === b && !ETAGES[a].voisins) fautes.push(m + " importe " + r[1] + " : même étage " + ETAGES[a].nom);
    }
  }
  assert.deepEqual(fautes, []);
});

test("the import graph has no cycle", () => {
  const aretes = new Map([...modules].map(([m, s]) => [m, imports(s).map((c) => c.replace(/^\.\/|\.mjs$/g, "")).filter((c) => modules.has(c))]));
  const etat = new Map();
  const cycles = [];
  const visiter = (m, pile) => {
    etat.set(m, "en cours");
    for (const c of aretes.get(m)) {
      if (etat.get(c) === "en cours") cycles.push([...pile.slice(pile.indexOf(c)), c].join(" → "));
      else if (!etat.has(c)) visiter(c, [...pile, c]);
    }
    etat.set(m, "fini");
  };
  for (const m of modules.keys()) if (!etat.has(m)) visiter(m, [m]);
  assert.deepEqual(cycles, []);
});

test("every action asked for is offered once, by a module start-up registers", () => {
  const offertes = new Map();
  const doubles = [];
  for (const [m, source] of modules) {
    for (const nom of actionsOffertes(source)) {
      if (offertes.has(nom)) doubles.push(nom + " : " + offertes.get(nom) + " et " + m);
      offertes.set(nom, m);
    }
  }
  assert.deepEqual(doubles, []);
  const inconnues = [];
  for (const [m, source] of modules) for (const nom of actionsDemandees(source)) if (!offertes.has(nom)) inconnues.push(m + " : " + nom);
  assert.deepEqual(inconnues, []);
  // start-up registers every module that offers actions
  const proprietaires = new Set(offertes.values());
  const demarrage = modules.get("demarrage");
  const enregistres = new Set([...demarrage.matchAll(/definirActions\(\s*["'](\w+)["']/g)].map((x) => x[1]));
  assert.deepEqual([...proprietaires].filter((m) => !enregistres.has(m)).sort(), []);
  assert.deepEqual([...enregistres].filter((m) => !proprietaires.has(m)).sort(), []);
});

test("the readers of imports and actions read what the page writes", () => {
  assert.deepEqual(imports('import D from "./disposition.mjs";\nimport { a,\n  b } from "./modele.mjs";\nexport { x } from "./y.mjs";\nconst s = "import z from \'./w.mjs\'";'),
    ["./disposition.mjs", "./modele.mjs", "./y.mjs"]);
  assert.deepEqual(actionsOffertes("export const ACTIONS = {\n  rendre,\n  // a comment\n  adapter: (o = f(1, 2)) => { g({ a: 1 }); },\n  async ouvrir(x) { return [x]; },\n};"),
    ["rendre", "adapter", "ouvrir"]);
  assert.deepEqual(actionsDemandees('agir("rendre"); agir( "ouvrirVue", s); pasagir("x")'), ["rendre", "ouvrirVue"]);
});
