// node --test: the layout module and the tree primitives beside it.
import test from "node:test";
import assert from "node:assert/strict";
import D from "../disposition.mjs";

const P = (id) => ({ t: "p", id, session: "s-" + id });
const V = (id) => ({ t: "v", id });
const ids = (n) => D.cases(n).map((c) => c.id);
function compteur() {
  let i = 0;
  return () => "v" + ++i;
}

test("the seventeen layouts in order, with grids stacked by rows", () => {
  assert.equal(D.MODELES.length, 17);
  assert.deepEqual(D.MODELES.map((m) => m.id),
    ["1", "2c", "2l", "3c", "g+2", "g+3", "h+2", "h+3", "2x2", "2x3", "3x2", "3x3", "4x2", "2x4", "3x4", "4x3", "4x4"]);
  const g = D.modele("4x2");
  assert.equal(g.court, "4 \u00d7 2");
  assert.equal(g.nom, "Grille 4 \u00d7 2 (4 colonnes, 2 lignes)");
  assert.equal(g.modele.sens, "colonne");
  assert.equal(g.modele.enfants.length, 2);
  assert.equal(g.modele.enfants[0].enfants.length, 4);
  assert.equal(D.cellules(D.modele("g+3").modele), 4);
  assert.equal(D.modele("5x5"), null);
});

test("appliquer fills cells in reading order and refuses too many panels", () => {
  const m = D.modele("2x2").modele;
  const r = D.appliquer(m, [P("a"), P("b"), P("c")], compteur());
  assert.deepEqual(D.cases(r).map((c) => c.t + c.id), ["pa", "pb", "pc", "vv1"]);
  assert.deepEqual(r.parts, [1, 1]);
  assert.throws(() => D.appliquer(m, ["a", "b", "c", "d", "e"].map(P), compteur()),
    { message: "5 panneaux pour 4 cellules" });
});

test("decaler redistributes cases over the same shape", () => {
  const racine = D.appliquer(D.modele("2x2").modele, [P("A"), P("B"), P("C")], compteur());
  const avant = JSON.stringify(racine);
  assert.deepEqual(ids(D.decaler(racine, P("D"), 1)), ["A", "D", "B", "C"]);
  const c0 = D.decaler(racine, P("C"), 0);
  assert.deepEqual(ids(c0), ["C", "A", "B", "v1"]);
  assert.equal(D.cases(c0)[3].t, "v");
  const plein = D.appliquer(D.modele("2x2").modele, ["A", "B", "C", "E"].map(P), compteur());
  assert.equal(D.decaler(plein, P("D"), 2), null);
  assert.equal(JSON.stringify(racine), avant, "input tree untouched");
  // no empty cell after k: the last one before it goes
  const r2 = D.appliquer(D.modele("2x2").modele, [P("A")], compteur());
  assert.deepEqual(ids(D.decaler(r2, P("D"), 4)), ["A", "v1", "v2", "D"]);
});

test("simplifier merges same-direction divisions with scaled parts", () => {
  const o = { racine: { t: "d", sens: "colonne", parts: [1, 1],
    enfants: [P("a"), { t: "d", sens: "colonne", parts: [1, 3], enfants: [P("b"), P("c")] }] } };
  D.simplifier(o);
  assert.deepEqual(o.racine.parts, [1, 0.25, 0.75]);
  assert.deepEqual(ids(o.racine), ["a", "b", "c"]);
  const o2 = { racine: { t: "d", sens: "ligne", parts: [1, 1], enfants: [P("a"), P("b")] } };
  D.retirerFeuille(o2, "a");
  assert.deepEqual(o2.racine, P("b"));
  D.retirerFeuille(o2, "b");
  assert.equal(o2.racine, null);
});

test("placer on each side", () => {
  const cas = [
    ["droite", "ligne", ["a", "x"]],
    ["gauche", "ligne", ["x", "a"]],
    ["bas", "colonne", ["a", "x"]],
    ["haut", "colonne", ["x", "a"]],
  ];
  for (const [cote, sens, ordre] of cas) {
    const o = { racine: P("a") };
    D.placer(o, P("x"), "a", cote);
    assert.equal(o.racine.sens, sens, cote);
    assert.deepEqual(ids(o.racine), ordre, cote);
  }
  // same direction as the parent: the target's part is halved
  const o = { racine: { t: "d", sens: "ligne", parts: [2, 1], enfants: [P("a"), P("b")] } };
  D.placer(o, P("x"), "a", "droite");
  assert.deepEqual(ids(o.racine), ["a", "x", "b"]);
  assert.deepEqual(o.racine.parts, [1, 1, 1]);
  // unknown target: new root division, simplified
  const o3 = { racine: { t: "d", sens: "ligne", parts: [1, 1], enfants: [P("a"), P("b")] } };
  D.placer(o3, P("x"), "absent", "droite");
  assert.deepEqual(ids(o3.racine), ["a", "b", "x"]);
  assert.deepEqual(o3.racine.parts, [0.5, 0.5, 1]);
  const vide = { racine: null };
  D.placer(vide, P("x"), null, "droite");
  assert.deepEqual(vide.racine, P("x"));
});

function chaine(profondeur) {
  // each division holds a leaf and the next division: depth d puts leaves at d
  let n = P("fond");
  for (let i = profondeur; i > 0; i--) {
    n = { t: "d", sens: i % 2 ? "ligne" : "colonne", parts: [1, 1], enfants: [P("f" + i), n] };
  }
  return n;
}

test("valider: the depth operations build is kept, one more is not", () => {
  assert.equal(D.cases(chaine(15)).length, 16);
  assert.ok(D.valider(chaine(15)));
  assert.ok(!D.valider(chaine(16)));
});

test("migrer drops and counts bad tabs, keeps the good ones", () => {
  const bon = (id, racine, extra) => Object.assign({ id, titre: "T", racine, actif: null }, extra);
  const mauvais = [
    chaine(16),
    P("x".repeat(65)),
    { t: "p", id: "a", session: "s".repeat(129) },
    { t: "d", sens: "ligne", parts: [1], enfants: [P("a")] },
    { t: "d", sens: "ligne", parts: [1, 0], enfants: [P("a"), P("b")] },
    { t: "d", sens: "ligne", parts: [1, -1], enfants: [P("a"), P("b")] },
    { t: "d", sens: "ligne", parts: [1, 1], enfants: [P("a"), P("a")] },
    { t: "d", sens: "diagonale", parts: [1, 1], enfants: [P("a"), P("b")] },
  ];
  const onglets = [bon("o1", chaine(15), { grille: "2x2" }), ...mauvais.map((r, i) => bon("m" + i, r))];
  onglets.push(bon("o1", P("z")), "pas un onglet", bon("o2", null, { grille: "9x9" }));
  // a later tab repeating a leaf of a kept tab
  onglets.push(bon("o3", P("fond")));
  const r = D.migrer({ version: 2, onglets, ongletActif: "o1", lateral: 1, profilDefaut: "cmd", largeurLateral: 300 });
  assert.equal(r.source, 2);
  assert.equal(r.ecartes, mauvais.length + 3);
  assert.deepEqual(r.etat.onglets.map((o) => o.id), ["o1", "o2"]);
  assert.equal(r.etat.onglets[0].grille, "2x2");
  assert.equal(r.etat.onglets[1].grille, null);
  assert.equal(r.etat.lateral, true);
  assert.equal(r.etat.largeurLateral, 300);
});

test("migrer: format 1 refuses empty cells and ignores newer members; unknown versions are absent", () => {
  const r = D.migrer({
    version: 1, ongletActif: null, lateral: false, profilDefaut: "powershell", largeurLateral: 300,
    onglets: [
      { id: "a", titre: "x".repeat(80), racine: P("p1"), actif: "p1", grille: "2x2" },
      { id: "b", titre: 4, racine: { t: "d", sens: "ligne", parts: [1, 1], enfants: [P("p2"), V("v1")] }, actif: null },
    ],
  });
  assert.equal(r.ecartes, 1);
  assert.equal(r.etat.onglets[0].grille, null);
  assert.equal(r.etat.onglets[0].titre.length, 60);
  assert.equal(r.etat.largeurLateral, null);
  for (const s of [{ version: 3, onglets: [] }, null, "x", [], { version: 2, onglets: {} }]) {
    assert.deepEqual(D.migrer(s), { etat: null, ecartes: 0, source: null });
  }
});

test("tailleMin of a 4 x 4 grid", () => {
  const r = D.appliquer(D.modele("4x4").modele, [], compteur());
  assert.deepEqual(D.tailleMin(r, 340, 176), { l: 1378, h: 722 });
  assert.deepEqual(D.tailleMin(P("a"), 340, 176), { l: 340, h: 176 });
});
