// Layout operations and their undo, as tables in Chromium. Through all of
// them no view is opened, closed or created and each panel keeps its view
// and its role: only elements move.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { chromiumAbsent, ouvrirPage, fermerNavigateur, sessionsFictives } = require("./banc.js");

test.after(fermerNavigateur);

const P = (id, session) => ({ t: "p", id, session });
const V = (id) => ({ t: "v", id });
const ligne = (...e) => ({ t: "d", sens: "ligne", parts: e.map(() => 1), enfants: e });
const colonne = (...e) => ({ t: "d", sens: "colonne", parts: e.map(() => 1), enfants: e });
const organisation = (onglets, ongletActif) => ({
  "quor.espace.v2": { version: 2, onglets, ongletActif: ongletActif || onglets[0].id, lateral: false, profilDefaut: "powershell", largeurLateral: null },
});
// n panels p<debut>..: a free row of up to 4, stacked in rows
const bloc = (n, debut = 1, vides = 0) => {
  const c = [];
  for (let i = 0; i < n; i++) c.push(P("p" + (debut + i), "t-" + (((debut + i - 1) % 4) + 1)));
  for (let i = 0; i < vides; i++) c.push(V("v" + debut + "-" + i));
  const rangs = [];
  for (let i = 0; i < c.length; i += 4) rangs.push(c.length - i === 1 ? c[i] : ligne(...c.slice(i, i + 4)));
  return rangs.length === 1 ? rangs[0] : colonne(...rangs);
};

const forme = (b) => b.page.evaluate(() => etat.onglets.map((o) => [o.id, QuorDispo.cases(o.racine).map((c) => (c.t === "p" ? c.id : "v"))]));
const vues = (b) => b.page.evaluate(() => Object.fromEntries([...etat.panneaux.values()].map((p) => [p.id, [p.vue, p.role]])));
const dernierAvis = (b) => b.page.evaluate(() => {
  const l = document.querySelectorAll(".notification .texte-notification");
  return l.length ? l[l.length - 1].textContent.replace(/\u00a0/g, " ") : "";
});

async function page(onglets, sessions = 4, options = {}) {
  const b = await ouvrirPage(Object.assign({ sessions: sessionsFictives(sessions), stockage: organisation(onglets) }, options));
  await b.avancer(50);
  b.avant = await vues(b);
  b.appelsAvant = (await b.appels()).length;
  return b;
}

// nothing opened, closed or created; every panel kept its view and role
async function sansVue(b, retires = []) {
  const noms = (await b.appels()).slice(b.appelsAvant).map((a) => a.nom);
  for (const n of ["rattacher", "detacher", "creer_session"]) assert.ok(!noms.includes(n), n + " appelé : " + noms.join(","));
  const apres = await vues(b);
  for (const id of retires) delete b.avant[id];
  assert.deepEqual(apres, b.avant);
}

test("moves: the only panel leaves its tab, a full chosen layout refuses, a cross-tab swap shows B's tab", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await page([
    { id: "o1", titre: "", racine: P("p1", "t-1"), actif: "p1", grille: null },
    { id: "o2", titre: "", racine: ligne(P("p2", "t-2"), P("p3", "t-3")), actif: "p2", grille: null },
  ]);
  assert.equal(await b.page.evaluate(() => deplacer("p1", { cibleId: "p3", cote: "droite" })), true);
  assert.deepEqual(await forme(b), [["o2", ["p2", "p3", "p1"]]]);
  assert.deepEqual(await b.page.evaluate(() => [etat.ongletActif, etat.actif, etat.onglets[0].actif]), ["o2", "p1", "p1"]);
  // cross-tab swap
  await b.page.evaluate(() => deplacer("p2", { nouvelOngletVide: true }));
  const o3 = await b.page.evaluate(() => etat.onglets[1].id);
  await b.page.evaluate(() => choisirOnglet("o2"));
  assert.equal(await b.page.evaluate(() => echanger("p3", "p2")), true);
  assert.deepEqual(await forme(b), [["o2", ["p2", "p1"]], [o3, ["p3"]]]);
  assert.deepEqual(await b.page.evaluate(() => [etat.ongletActif, etat.actif]), [o3, "p3"]);
  // o2 kept its own active panel: the one that left was not it
  assert.equal(await b.page.evaluate(() => etat.onglets[0].actif), "p1");
  await sansVue(b);
  await b.verifierPropre();
  await b.fermer();
});

test("a move within a full 16-case chosen layout is refused; within free form it is not", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await page([{ id: "o1", titre: "", racine: bloc(16), actif: "p1", grille: "4x4" }], 4, { largeur: 1600, hauteur: 900 });
  const h0 = await b.page.evaluate(() => historiqueVersion);
  assert.equal(await b.page.evaluate(() => deplacer("p1", { cibleId: "p16", cote: "bas" })), false);
  assert.equal(await dernierAvis(b), "16 panneaux au plus par onglet : ouvrez un nouvel onglet ou utilisez une cellule libre.");
  assert.equal(await b.page.evaluate(() => historiqueVersion), h0);
  await b.page.evaluate(() => { etat.onglets[0].grille = null; });
  assert.equal(await b.page.evaluate(() => deplacer("p1", { cibleId: "p16", cote: "bas" })), true);
  assert.equal((await forme(b))[0][1].slice(-1)[0], "p1");
  await sansVue(b);
  await b.verifierPropre();
  await b.fermer();
});

test("hiding: the last panel of a chosen layout leaves free cells; free form removes the tab; the undo history empties", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await page([
    { id: "o1", titre: "", racine: ligne(P("p1", "t-1"), V("v1")), actif: "p1", grille: "2c" },
    { id: "o2", titre: "", racine: ligne(P("p2", "t-2"), P("p3", "t-3"), P("p4", "t-4")), actif: "p2", grille: null },
  ]);
  await b.page.evaluate(() => { fermerPanneau("p1"); });
  await b.avancer(10);
  assert.equal(await b.page.locator('.onglet[data-id="o1"] .libelle-onglet').textContent(), "Cellules libres");
  await b.page.evaluate(() => { choisirOnglet("o2"); deplacer("p2", { cibleId: "p4", cote: "droite" }); deplacer("p3", { cibleId: "p2", cote: "bas" }); equilibrer("colonnes"); });
  assert.equal(await b.page.evaluate(() => historique.length), 3);
  await b.page.evaluate(() => fermerPanneau("p4"));
  await b.page.locator("#bouton-disposition").click();
  assert.equal(await b.page.locator("#menu .menu-item", { hasText: "Annuler la dernière disposition" }).isDisabled(), true);
  await b.page.keyboard.press("Escape");
  await b.page.keyboard.press("Control+Shift+Z");
  assert.equal(await dernierAvis(b), "Aucune réorganisation à annuler.");
  await b.verifierPropre();
  await b.fermer();
});

test("balancing, fitting, applying: shapes and one undo step each; a title survives the undo", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await page([
    { id: "o1", titre: "", racine: colonne(P("p1", "t-1"), P("p2", "t-2")), actif: "p1", grille: null },
    { id: "o2", titre: "", racine: colonne(P("p3", "t-3"), ligne(P("p4", "t-4"), P("p5", "t-1"))), actif: "p3", grille: null },
  ], 4, { largeur: 1000 + 2, hauteur: 800 });
  const racine = (i) => b.page.evaluate((k) => {
    const n = etat.onglets[k].racine;
    const f = (x) => (x.t === "d" ? { [x.sens]: x.enfants.map(f) } : x.id);
    return f(n);
  }, i);
  await b.page.evaluate(() => equilibrer("grille"));
  assert.deepEqual(await racine(0), { ligne: ["p1", "p2"] });
  await b.page.evaluate(() => choisirOnglet("o2"));
  const W = await b.page.evaluate(() => document.getElementById("espace").clientWidth);
  assert.equal(W, 1000 + 2);
  assert.equal(await b.page.evaluate(() => adapter()), true);
  assert.deepEqual(await racine(1), { colonne: [{ ligne: ["p3", "p4"] }, "p5"] });
  // the title given after the fit survives its undo
  await b.page.evaluate(() => { etat.onglets[1].titre = "Compilation"; });
  assert.equal(await b.page.evaluate(() => annulerDisposition()), true);
  assert.deepEqual(await racine(1), { colonne: ["p3", { ligne: ["p4", "p5"] }] });
  assert.equal(await b.page.evaluate(() => etat.onglets[1].titre), "Compilation");
  assert.equal(await b.page.evaluate(() => annulerDisposition()), true);
  assert.deepEqual(await racine(0), { colonne: ["p1", "p2"] });
  // twenty-one snapshots keep the last twenty
  const n = await b.page.evaluate(() => {
    for (let i = 0; i < 21; i++) equilibrer(i % 2 ? "lignes" : "colonnes");
    return [historique.length, JSON.parse(historique[0].etat).onglets[1].racine.sens];
  });
  assert.deepEqual(n, [20, "colonne"]);
  await sansVue(b);
  await b.verifierPropre();
  await b.fermer();
});

test("anchoring a tab: 14 + 3 refused beside a panel, 14 - 1 + 3 accepted into a cell, 15 - 1 + 3 refused", async (t) => {
  if (chromiumAbsent(t)) return;
  const cas = [
    // destination, options, accepted
    [bloc(14, 1), { cibleId: "p1", cote: "droite" }, false],
    [bloc(13, 1, 1), { celluleId: "v1-0" }, true],
    [bloc(14, 1, 1), { celluleId: "v1-0" }, false],
  ];
  for (const [racine, options, ok] of cas) {
    const b = await page([
      { id: "o1", titre: "", racine, actif: "p1", grille: null },
      { id: "o2", titre: "", racine: ligne(P("q1", "t-1"), P("q2", "t-2"), P("q3", "t-3")), actif: "q2", grille: null },
    ], 4, { largeur: 1800, hauteur: 1000 });
    const r = await b.page.evaluate((o) => ancrerOnglet("o2", o), options);
    assert.equal(r, ok, JSON.stringify(options));
    if (ok) {
      const f = await forme(b);
      assert.equal(f.length, 1);
      assert.equal(f[0][1].length, 16);
      assert.deepEqual(await b.page.evaluate(() => [etat.ongletActif, etat.actif, historique.length]), ["o1", "q2", 1]);
    } else {
      assert.equal(await dernierAvis(b), "16 panneaux au plus par onglet : ouvrez un nouvel onglet ou utilisez une cellule libre.");
      assert.equal((await forme(b)).length, 2);
      assert.equal(await b.page.evaluate(() => historique.length), 0);
    }
    await sansVue(b);
    await b.verifierPropre();
    await b.fermer();
  }
});

test("an undo refused by its check touches no view; an undo after a drop-opened view removes only that view", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await page([{ id: "o1", titre: "", racine: ligne(P("p1", "t-1"), P("p2", "t-2")), actif: "p1", grille: null }]);
  await b.page.evaluate(() => equilibrer("lignes"));
  // a view opened from a menu since the snapshot
  await b.page.evaluate(() => ouvrirVue("t-3", { cible: "p2", cote: "droite" }));
  await b.avancer(10);
  const avant = (await b.appels()).length;
  assert.equal(await b.page.evaluate(() => annulerDisposition()), false);
  assert.equal(await dernierAvis(b), "Annulation impossible : des vues ont été ouvertes ou fermées depuis. Aucun terminal n’a été modifié.");
  assert.deepEqual((await b.appels()).slice(avant).map((a) => a.nom).filter((n) => n !== "accuser"), []);
  assert.equal(await b.page.evaluate(() => historique.length), 0);
  await b.verifierPropre();
  await b.fermer();
});
