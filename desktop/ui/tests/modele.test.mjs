// node --test: the workspace model without a document: its operations and
// their refusals, the undo history, and saving and restoring the tabs,
// corrupt and older saved states included.
import test from "node:test";
import assert from "node:assert/strict";
import D from "../disposition.mjs";
import * as M from "../modele.mjs";

const { etat } = M;
const P = (id, session = "s-" + id) => ({ t: "p", id, session });
const V = (id) => ({ t: "v", id });
const ligne = (...e) => ({ t: "d", sens: "ligne", parts: e.map(() => 1), enfants: e });
const onglet = (id, racine, extra = {}) => Object.assign({ id, titre: "", racine, actif: D.feuilles(racine)[0]?.id ?? null, agrandi: null, grille: null }, extra);
const forme = () => etat.onglets.map((o) => [o.id, D.cases(o.racine).map((c) => (c.t === "p" ? c.id : "v"))]);

// A workspace of `onglets` whose panels are plain records of their session.
function espace(...onglets) {
  M.viderHistorique();
  M.prendreRestauration();
  etat.onglets = onglets;
  etat.panneaux = new Map();
  for (const o of onglets) for (const f of D.feuilles(o.racine)) etat.panneaux.set(f.id, { id: f.id, session: f.session });
  etat.ongletActif = onglets.length ? onglets[0].id : null;
  etat.actif = onglets.length ? onglets[0].actif : null;
  etat.sessions = [];
}

// n panels p<debut>.. filling a 4 x 4 layout's cases in reading order
function grille(n, debut = 1) {
  const f = [];
  for (let i = 0; i < n; i++) f.push(P("p" + (debut + i)));
  let k = 0;
  return D.appliquer(D.modele("4x4").modele, f, () => "v" + k++);
}

test("operations: what each changes, and the refusals that change nothing", () => {
  const cas = [
    {
      nom: "the only panel of a tab moves beside another: its tab goes",
      avant: () => espace(onglet("o1", P("p1")), onglet("o2", ligne(P("p2"), P("p3")))),
      faire: () => M.deplacer("p1", { cibleId: "p3", cote: "droite" }),
      donne: true, forme: [["o2", ["p2", "p3", "p1"]]], montre: ["o2", "p1"],
    },
    {
      nom: "a swap across tabs shows the second tab",
      avant: () => espace(onglet("o1", ligne(P("p1"), P("p2"))), onglet("o2", P("p3"))),
      faire: () => M.echanger("p1", "p3"),
      donne: true, forme: [["o1", ["p3", "p2"]], ["o2", ["p1"]]], montre: ["o2", "p1"],
    },
    {
      nom: "no move into a full 16-case layout",
      avant: () => espace(onglet("o1", grille(16), { grille: "4x4" }), onglet("o2", P("x"))),
      faire: () => M.deplacer("x", { cibleId: "p1", cote: "bas" }),
      donne: M.REFUS_PLEIN, forme: null, montre: ["o1", "p1"],
    },
    {
      nom: "an insertion into a predefined layout without a free cell",
      avant: () => espace(onglet("o1", grille(16), { grille: "4x4" }), onglet("o2", P("x"))),
      faire: () => M.inserer("x", { ongletId: "o1", division: etat.onglets[0].racine, indice: 1 }),
      donne: /^Aucune cellule libre/, forme: null, montre: ["o1", "p1"],
    },
    {
      nom: "an insertion into a predefined layout shifts the next panels by one case",
      avant: () => espace(onglet("o1", grille(3), { grille: "4x4" }), onglet("o2", P("x"))),
      faire: () => M.inserer("x", { ongletId: "o1", division: etat.onglets[0].racine, indice: 1 }),
      donne: true, montre: ["o1", "x"],
      forme: [["o1", ["p1", "p2", "p3", "v", "x", ...Array(11).fill("v")]]],
    },
    {
      nom: "a layout too small for the tab's panels",
      avant: () => espace(onglet("o1", ligne(P("p1"), P("p2"), P("p3")))),
      faire: () => M.appliquerDisposition("2c"),
      donne: /^« .* » impossible \(.*\) : fermez des panneaux/, forme: null, montre: ["o1", "p1"],
    },
    {
      nom: "a tab of 3 refused beside a panel of a tab of 14",
      avant: () => espace(onglet("o1", grille(14), { grille: "4x4" }), onglet("o2", ligne(P("a"), P("b"), P("c")))),
      faire: () => M.ancrerOnglet("o2", { cibleId: "p1", cote: "droite" }),
      donne: M.REFUS_PLEIN, forme: null, montre: ["o1", "p1"],
    },
    {
      nom: "a tab anchored into an empty cell takes its place",
      avant: () => espace(onglet("o1", ligne(P("p1"), V("v1"))), onglet("o2", ligne(P("a"), P("b")))),
      faire: () => M.ancrerOnglet("o2", { celluleId: "v1" }),
      donne: true, forme: [["o1", ["p1", "a", "b"]]], montre: ["o1", "a"],
    },
    {
      nom: "a tab moves before another",
      avant: () => espace(onglet("o1", P("p1")), onglet("o2", P("p2")), onglet("o3", P("p3"))),
      faire: () => M.reordonnerOnglet("o3", "o1", true),
      donne: true, forme: [["o3", ["p3"]], ["o1", ["p1"]], ["o2", ["p2"]]], montre: ["o1", "p1"],
    },
    {
      nom: "a panel onto itself",
      avant: () => espace(onglet("o1", ligne(P("p1"), P("p2")))),
      faire: () => M.deplacer("p1", { cibleId: "p1" }),
      donne: false, forme: null, montre: ["o1", "p1"],
    },
  ];
  for (const c of cas) {
    c.avant();
    const avant = forme();
    const versions = M.historiqueVersion;
    const r = c.faire();
    if (c.donne instanceof RegExp) assert.match(String(r), c.donne, c.nom);
    else assert.equal(r, c.donne, c.nom);
    // a refusal leaves the tabs and the history as they were
    assert.deepEqual(forme(), c.forme || avant, c.nom);
    assert.equal(M.historiqueVersion - versions, r === true ? 1 : 0, c.nom);
    assert.equal(M.peutAnnuler(), r === true, c.nom);
    assert.deepEqual([etat.ongletActif, etat.actif], c.montre, c.nom);
  }
});

test("hiding a panel: a predefined layout keeps an empty cell, free form closes the tab and shows the last one", () => {
  espace(onglet("o1", ligne(P("p1"), P("p2")), { grille: "2c" }), onglet("o2", P("p3")), onglet("o3", P("p4")));
  M.equilibrer("colonnes", etat.onglets[2]);
  assert.ok(M.peutAnnuler());
  assert.equal(M.retirerPanneau("p1").session, "s-p1");
  assert.deepEqual(forme()[0], ["o1", ["v", "p2"]]);
  assert.equal(etat.onglets[0].actif, "p2");
  // a hidden view cannot come back: the history is gone
  assert.equal(M.peutAnnuler(), false);
  M.choisirOnglet("o2");
  M.retirerPanneau("p3");
  assert.deepEqual(forme().map((o) => o[0]), ["o1", "o3"]);
  assert.deepEqual([etat.ongletActif, etat.actif, etat.panneaux.has("p3")], ["o3", "p4", false]);
});

test("undo: each change comes back in turn, titles renamed since stay, views opened by a change close", () => {
  espace(onglet("o1", ligne(P("p1"), P("p2"), P("p3"))), onglet("o2", P("p4")));
  const etapes = [forme()];
  assert.equal(M.echanger("p1", "p3"), true);
  etapes.push(forme());
  assert.equal(M.appliquerDisposition("2x2"), true);
  etapes.push(forme());
  assert.equal(M.deplacer("p4", { ongletId: "o1", celluleId: D.cases(etat.onglets[0].racine)[3].id }), true);
  M.nommerOnglet(etat.onglets[0], "  renommé ");
  // a change that opened a view: the undo closes it and hands it back
  const snap = M.memoriser();
  etat.panneaux.set("n1", { id: "n1", session: "s-n" });
  M.placerFeuille("n1", "s-n", null);
  M.noterCree("n1");
  const ferme = M.annuler();
  assert.deepEqual(ferme.map((p) => p.id), ["n1"]);
  assert.equal(etat.panneaux.has("n1"), false);
  assert.equal(snap.crees[0], "n1");
  for (const attendu of etapes.reverse()) {
    assert.deepEqual(M.annuler(), []);
    assert.deepEqual(forme(), attendu);
    assert.equal(etat.onglets[0].titre, "renommé");
  }
  assert.equal(M.annuler(), "Aucune réorganisation à annuler.");
});

test("undo refused when a view was opened or closed since; at most twenty steps; a change that did not happen is forgotten", () => {
  espace(onglet("o1", ligne(P("p1"), P("p2"))));
  M.echanger("p1", "p2");
  etat.panneaux.set("autre", { id: "autre", session: "s" });
  const avant = forme();
  assert.match(M.annuler(), /^Annulation impossible/);
  assert.deepEqual(forme(), avant);
  assert.equal(M.peutAnnuler(), false);

  espace(onglet("o1", ligne(P("p1"), P("p2"))));
  for (let i = 0; i < 25; i++) M.echanger("p1", "p2");
  let n = 0;
  while (Array.isArray(M.annuler())) n++;
  assert.equal(n, M.HISTORIQUE_DISPO);

  const v = M.historiqueVersion;
  const s = M.memoriser();
  M.oublierInstantane(s);
  assert.equal(M.historiqueVersion, v);
  assert.equal(M.peutAnnuler(), false);
});

test("save and restore: a round trip keeps tabs, layouts and the shown tab; gone sessions leave empty cells only in a chosen layout", () => {
  espace(
    onglet("o1", ligne(P("p1", "a"), P("p2", "b")), { titre: "deux" }),
    onglet("o2", ligne(P("p3", "a"), P("p4", "b"), V("v9")), { grille: "3c", actif: "p4" }),
    onglet("o3", P("p5", "b")),
  );
  M.choisirOnglet("o2");
  const stocke = JSON.parse(JSON.stringify(M.sauvegarde()));
  assert.deepEqual(Object.keys(stocke), ["version", "onglets", "ongletActif", "lateral", "profilDefaut", "largeurLateral"]);
  espace();
  etat.sessions = [{ session: "a", vivant: true }, { session: "b", vivant: false }];
  const r = M.lireSauvegarde(stocke, null);
  assert.equal(r.avis, null);
  const crees = M.restaurerEspace(r.etat);
  assert.deepEqual(crees.map((f) => [f.id, f.session]), [["p1", "a"], ["p3", "a"]]);
  assert.deepEqual(forme(), [["o1", ["p1"]], ["o2", ["p3", "v", "v"]]]);
  assert.deepEqual(etat.onglets.map((o) => [o.titre, o.grille, o.actif]), [["deux", null, "p1"], ["", "3c", "p3"]]);
  assert.deepEqual([etat.ongletActif, etat.actif], ["o2", "p3"]);
});

test("corrupt and older saved states: nothing usable, dropped tabs counted, the older key read only when the newer is absent", () => {
  const bon = { version: 2, onglets: [onglet("o1", P("p1"))], ongletActif: "o1", lateral: true, profilDefaut: "cmd", largeurLateral: 300 };
  const v1 = { version: 1, onglets: [onglet("a", P("q1"))], ongletActif: "a", lateral: false, profilDefaut: "powershell" };
  const mauvais = (id) => ({ id, racine: { t: "d", sens: "diagonale", parts: [1, 1], enfants: [P("x"), P("y")] } });
  const cas = [
    [null, null, null, null],
    ["illisible", [], null, null],
    [{ version: 3, onglets: [] }, null, null, null],
    [bon, v1, ["o1"], null],
    [null, v1, ["a"], null],
    [{ version: 9 }, v1, ["a"], null],
    [Object.assign({}, bon, { onglets: [...bon.onglets, mauvais("m1")] }), null, ["o1"], "1 onglet enregistré illisible : ignoré (terminaux non affectés)."],
    [Object.assign({}, bon, { onglets: [mauvais("m1"), "x", ...bon.onglets] }), null, ["o1"], "2 onglets enregistrés illisibles : ignorés (terminaux non affectés)."],
  ];
  for (const [brut, brutV1, ids, avis] of cas) {
    const r = M.lireSauvegarde(brut, brutV1);
    assert.deepEqual(r.etat ? r.etat.onglets.map((o) => o.id) : null, ids, JSON.stringify(brut));
    assert.equal(r.avis, avis);
  }
  // a saved tab whose every session is gone is not restored
  espace();
  etat.sessions = [];
  assert.deepEqual(M.restaurerEspace(M.lireSauvegarde(bon, null).etat), []);
  assert.deepEqual([etat.onglets, etat.ongletActif, etat.actif], [[], null, null]);
});

test("a restore waiting for the manager keeps the stored tabs over the empty workspace until it is taken", () => {
  espace();
  const s = { version: 2, onglets: [onglet("o1", P("p1"))], ongletActif: "o1", lateral: false, profilDefaut: "powershell", largeurLateral: null };
  M.differerRestauration(s);
  assert.deepEqual(M.sauvegarde().onglets.map((o) => o.id), ["o1"]);
  assert.equal(M.prendreRestauration(), s);
  assert.deepEqual(M.sauvegarde().onglets, []);
});

test("a closed tab reopens with new leaf ids, holding only its live sessions", () => {
  espace(onglet("o1", P("p0", "a")));
  etat.sessions = [{ session: "a", vivant: true }];
  const copie = { id: "o9", titre: "t", racine: ligne(P("p1", "a"), P("p2", "b")), grille: null };
  const f = M.rouvrirOnglet(copie);
  assert.equal(f.length, 1);
  assert.equal(f[0].session, "a");
  assert.notEqual(f[0].id, "p1");
  assert.deepEqual([etat.onglets.length, etat.onglets[1].titre, etat.actif], [2, "t", f[0].id]);
  etat.sessions = [];
  assert.equal(M.rouvrirOnglet(copie), null);
});

test("commands kept per terminal: a repeated mark once, sensitive text masked, the oldest dropped past the limit, a clear", () => {
  etat.historiques = new Map();
  assert.equal(M.noterEntree("a", 1, "ls -la", 0), true);
  assert.equal(M.noterEntree("a", 1, "ls -la", 5), false);
  assert.equal(M.noterEntree("a", 2, "export API_KEY=x", 10), true);
  assert.equal(M.noterEntree("b", 1, "make", 20), true);
  const a = etat.historiques.get("a").entrees;
  assert.deepEqual([...a.values()].map((e) => [e.n, e.t, e.texte]), [[1, 0, "ls -la"], [2, 10, null]]);
  assert.match(a.get(1).heure, /^\d\d:\d\d:\d\d$/);
  for (let n = 3; n <= M.HISTORIQUE_MAX + 1; n++) M.noterEntree("a", n, "echo " + n, n);
  assert.deepEqual([a.size, a.keys().next().value], [M.HISTORIQUE_MAX, 2]);
  M.effacerHistoriqueDe("a");
  assert.deepEqual([etat.historiques.get("a").entrees.size, etat.historiques.get("a").efface], [0, true]);
  M.noterEntree("a", 5000, "pwd", 1);
  assert.deepEqual([etat.historiques.get("a").entrees.size, etat.historiques.get("a").efface, etat.historiques.get("b").entrees.size], [1, true, 1]);
});
