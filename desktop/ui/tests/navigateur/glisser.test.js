// Drag and drop with real pointer gestures: press, moves, release, in
// Chromium. The preview is read at the moment of the drop.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { chromiumAbsent, ouvrirPage, fermerNavigateur, sessionsFictives } = require("./banc.js");

test.after(fermerNavigateur);

const P = (id, session) => ({ t: "p", id, session });
const V = (id) => ({ t: "v", id });
const ligne = (...e) => ({ t: "d", sens: "ligne", parts: e.map(() => 1), enfants: e });
const colonne = (...e) => ({ t: "d", sens: "colonne", parts: e.map(() => 1), enfants: e });
const organisation = (onglets, lateral = false) => ({
  "quor.espace.v2": { version: 2, onglets, ongletActif: onglets[0].id, lateral, profilDefaut: "powershell", largeurLateral: null },
});
const forme = (b) => b.page.evaluate(() => etat.onglets.map((o) => [o.id, QuorDispo.cases(o.racine).map((c) => (c.t === "p" ? c.id : "v"))]));
const boite = (b, sel) => b.page.locator(sel).first().boundingBox();
const apercu = (b) => b.page.evaluate(() => {
  const a = document.getElementById("apercu-depot");
  return !a || a.hidden ? null : { type: a.dataset.type, libelle: a.textContent };
});

// Presses at `de`, moves to `a` in steps, lets a frame run, reads the preview,
// then releases (or presses Escape first).
async function glisser(b, de, a, { escape = false, pas = 6, capture = null } = {}) {
  await b.page.mouse.move(de.x, de.y);
  await b.page.mouse.down();
  await b.page.mouse.move(a.x, a.y, { steps: pas });
  await b.avancer(40);
  const vu = await apercu(b);
  if (capture) await b.capture("apercu-" + capture);
  if (escape) await b.page.keyboard.press("Escape");
  await b.page.mouse.up();
  await b.avancer(20);
  return vu;
}
const entete = async (b, id) => {
  const r = await boite(b, `.panneau[data-id="${id}"] .entete .titre`);
  return { x: r.x + 10, y: r.y + r.height / 2 };
};
const ligneDe = async (b, session) => {
  const r = await boite(b, `.session[data-session="${session}"] .ouvrir-session`);
  return { x: r.x + 20, y: r.y + r.height / 2 };
};
const point = async (b, id, fx, fy) => {
  const r = await boite(b, `.panneau[data-id="${id}"]`);
  return { x: r.x + fx * r.width, y: r.y + fy * r.height };
};

test("panel drags: click below the threshold, self, separator band, centre and edges", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    mouvementReduit: true, largeur: 1400, hauteur: 800, sessions: sessionsFictives(3),
    stockage: organisation([{ id: "o1", titre: "", grille: null, actif: "pa",
      racine: ligne(P("pa", "t-1"), P("pb", "t-2"), P("pc", "t-3")) }]),
  });
  await b.avancer(50);
  const f0 = await forme(b);
  // 5 pixels: a click that gives the panel the input
  const e = await entete(b, "pb");
  assert.equal(await glisser(b, e, { x: e.x + 3, y: e.y + 4 }), null);
  assert.deepEqual(await forme(b), f0);
  assert.equal(await b.page.evaluate(() => etat.actif), "pb");
  assert.equal(await b.page.evaluate(() => document.activeElement.closest(".panneau").dataset.id), "pb");
  // onto itself: nothing
  assert.equal(await glisser(b, e, await point(b, "pb", 0.5, 0.5)), null);
  assert.deepEqual(await forme(b), f0);
  // 10 pixels from the separator between pb and pc: insertion; 13: a split of the panel under it
  const sep = await b.page.locator(".division.ligne > .separateur").nth(1).boundingBox();
  const cx = sep.x + sep.width / 2;
  const ea = await entete(b, "pa");
  assert.deepEqual(await glisser(b, ea, { x: cx + 10, y: sep.y + 300 }, { escape: true, capture: "insertion" }),
    { type: "insertion", libelle: "Insérer ici, entre ces deux cases" });
  const treize = await glisser(b, ea, { x: cx + 13, y: sep.y + 300 }, { escape: true });
  assert.equal(treize.type, "division");
  assert.equal(treize.libelle, "Diviser : à gauche de « Terminal 3 »");
  assert.deepEqual(await forme(b), f0);
  // 45 % x 55 %: swap; 10 % x 50 %: split on the left; equal distances: top or bottom
  const cas = [
    [0.45, 0.55, "echange", "Échanger avec « Terminal 3 »"],
    [0.1, 0.5, "division", "Diviser : à gauche de « Terminal 3 »"],
    // equal distances to a side and to the top (as fractions): top or bottom
    [0.1, 0.1, "division", "Diviser : au-dessus de « Terminal 3 »"],
    [0.5, 0.95, "division", "Diviser : en dessous de « Terminal 3 »"],
  ];
  for (const [fx, fy, type, libelle] of cas) {
    const vu = await glisser(b, ea, await point(b, "pc", fx, fy), { escape: true, capture: fx === 0.1 && fy === 0.5 ? "division" : fx === 0.45 ? "echange" : null });
    assert.deepEqual(vu, { type, libelle }, fx + " x " + fy);
  }
  assert.deepEqual(await forme(b), f0);
  // a real swap, then its undo from the notice
  await glisser(b, ea, await point(b, "pc", 0.5, 0.5));
  assert.deepEqual(await forme(b), [["o1", ["pc", "pb", "pa"]]]);
  await b.capture("glisser-apres-echange");
  await b.page.locator(".notification").getByText("Annuler (Ctrl+Maj+Z)").click();
  assert.deepEqual(await forme(b), f0);
  // no view was touched
  const noms = (await b.appels()).map((a) => a.nom);
  assert.equal(noms.filter((n) => n === "rattacher").length, 3);
  assert.ok(!noms.includes("detacher") && !noms.includes("saisir"), noms.join(","));
  await b.verifierPropre();
  await b.fermer();
});

test("tab drags and the bar: halves of the next tab, free space, a panel to a new tab", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    mouvementReduit: true, largeur: 1400, hauteur: 800, sessions: sessionsFictives(3),
    stockage: organisation([
      { id: "o1", titre: "Un", grille: null, actif: "pa", racine: ligne(P("pa", "t-1"), P("pb", "t-2")) },
      { id: "o2", titre: "Deux", grille: null, actif: "pc", racine: P("pc", "t-3") },
      { id: "o3", titre: "Trois", grille: null, actif: "pd", racine: P("pd", "t-1") },
    ]),
  });
  await b.avancer(50);
  const t1 = await boite(b, '.onglet[data-id="o1"]');
  const t2 = await boite(b, '.onglet[data-id="o2"]');
  const de = { x: t1.x + 20, y: t1.y + t1.height / 2 };
  assert.equal(await glisser(b, de, { x: t2.x + t2.width * 0.25, y: t2.y + 10 }, { escape: true }), null);
  assert.deepEqual(await glisser(b, de, { x: t2.x + t2.width * 0.75, y: t2.y + 10 }, { escape: true, capture: "ordre" }),
    { type: "ordre", libelle: "Placer après « Deux »" });
  const libre = await boite(b, "#barre .espaceur");
  assert.equal(await glisser(b, de, { x: libre.x + 40, y: libre.y + 10 }, { escape: true }), null);
  // the real reorder
  await glisser(b, de, { x: t2.x + t2.width * 0.75, y: t2.y + 10 });
  assert.deepEqual(await b.page.evaluate(() => etat.onglets.map((o) => o.id)), ["o2", "o1", "o3"]);
  // a panel onto the bar's free space: a new tab
  await b.page.evaluate(() => choisirOnglet("o1"));
  await b.avancer(10);
  const vu = await glisser(b, await entete(b, "pb"), { x: libre.x + 40, y: libre.y + 10 }, { capture: "nouvel-onglet" });
  assert.deepEqual(vu, { type: "nouvel-onglet", libelle: "Placer dans un nouvel onglet" });
  const f = await forme(b);
  assert.equal(f.length, 4);
  assert.deepEqual(f[3][1], ["pb"]);
  assert.equal(await b.page.evaluate(() => etat.ongletActif), f[3][0]);
  await b.verifierPropre();
  await b.fermer();
});

test("side-list drags: a shown terminal swaps its writer view; one not shown previews the refusal and opens a view on an edge", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    mouvementReduit: true, largeur: 1400, hauteur: 800, sessions: sessionsFictives(3),
    stockage: organisation([{ id: "o1", titre: "", grille: null, actif: "pa",
      racine: ligne(P("pa", "t-1"), P("pb", "t-2"), P("pa2", "t-1")) }], true),
  });
  await b.avancer(50);
  // t-1 is shown twice: the writer view (pa) moves, never a copy
  assert.deepEqual(await b.page.evaluate(() => ["pa", "pa2"].map((i) => etat.panneaux.get(i).role)), ["writer", "observer"]);
  await glisser(b, await ligneDe(b, "t-1"), await point(b, "pb", 0.5, 0.5));
  assert.deepEqual(await forme(b), [["o1", ["pb", "pa", "pa2"]]]);
  // t-3 is not shown: the centre refuses, an edge opens a view
  const centre = await glisser(b, await ligneDe(b, "t-3"), await point(b, "pb", 0.5, 0.5), { escape: true, capture: "aucune" });
  assert.deepEqual(centre, { type: "aucune", libelle: "Échange impossible : ce terminal n’est pas affiché ; visez un bord ou une cellule libre" });
  const avant = (await b.appels("rattacher")).length;
  await glisser(b, await ligneDe(b, "t-3"), await point(b, "pb", 0.05, 0.5));
  const r = await b.appels("rattacher");
  assert.equal(r.length, avant + 1);
  assert.deepEqual([r[r.length - 1].args.session, r[r.length - 1].args.ecrivain], ["t-3", true]);
  const f = await forme(b);
  assert.equal(f[0][1].length, 4);
  assert.ok(!(await b.appels("creer_session")).length);
  await b.avancer(20);
  // Ctrl+Maj+Z removes that view again; the session continues
  await b.page.keyboard.press("Control+Shift+Z");
  await b.avancer(20);
  assert.deepEqual(await forme(b), [["o1", ["pb", "pa", "pa2"]]]);
  const d = await b.appels("detacher");
  assert.equal(d.length, 1);
  assert.ok(!(await b.appels("fermer_session")).length);
  await b.verifierPropre();
  await b.fermer();
});

test("Escape during a drag changes nothing and reaches no terminal", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    sessions: sessionsFictives(2),
    stockage: organisation([{ id: "o1", titre: "", grille: null, actif: "pa", racine: ligne(P("pa", "t-1"), P("pb", "t-2")) }]),
  });
  await b.avancer(50);
  await b.page.evaluate(() => etat.panneaux.get("pa").focus());
  const f0 = await forme(b);
  const vu = await glisser(b, await entete(b, "pa"), await point(b, "pb", 0.5, 0.5), { escape: true });
  assert.equal(vu.type, "echange");
  assert.deepEqual(await forme(b), f0);
  assert.equal(await b.page.evaluate(() => historique.length), 0);
  assert.deepEqual(await b.appels("saisir"), []);
  assert.equal(await b.page.evaluate(() => document.body.classList.contains("glisse")), false);
  await b.verifierPropre();
  await b.fermer();
});

// The page renders the tab strip and the side list again whenever a panel
// is activated. Here that happens during the next press, before the pressed
// element's own handler runs: the focus leaves panel `id`'s terminal and
// comes back, and its focus handler activates the panel. `fermer`: the
// panel is closed there instead, taking its header out of the page.
const rendreDansLAppui = (b, id, { fermer = false } = {}) => b.page.evaluate(([i, f]) => {
  document.addEventListener("pointerdown", () => {
    if (f) {
      fermerPanneau(i);
      return;
    }
    const entree = etat.panneaux.get(i).term.textarea;
    entree.blur();
    entree.focus();
  }, { capture: true, once: true });
}, [id, fermer]);
const cliquer = async (b, sel) => {
  const r = await boite(b, sel);
  await b.page.mouse.click(r.x + r.width / 2, r.y + r.height / 2);
  await b.avancer(20);
};
// What the strip marks and what the workspace shows.
const montre = (b) => b.page.evaluate(() => ({
  bande: document.querySelector("#onglets .onglet.actif").dataset.id,
  onglet: etat.ongletActif,
  panneaux: [...document.querySelectorAll("#espace .panneau:not(.invisible)")].map((p) => p.dataset.id).sort(),
}));
const glisseVivante = (b) => b.page.evaluate(() => !!interaction.glisse);
// Tab o1 holds pa and pb, o2 pc, o3 pd; `lateral`: the side list shown.
async function ouvrirTroisOnglets(lateral) {
  const b = await ouvrirPage({ mouvementReduit: true, largeur: 1400, hauteur: 800, sessions: sessionsFictives(4), stockage: organisation([
    { id: "o1", titre: "Un", grille: null, actif: "pa", racine: ligne(P("pa", "t-1"), P("pb", "t-2")) },
    { id: "o2", titre: "Deux", grille: null, actif: "pc", racine: P("pc", "t-3") },
    { id: "o3", titre: "Trois", grille: null, actif: "pd", racine: P("pd", "t-4") },
  ], lateral) });
  await b.avancer(50);
  return b;
}

test("a tab pressed while the page builds the strip again: the click acts, no drag stays armed, the strip follows", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirTroisOnglets(false);
  await b.page.evaluate(() => etat.panneaux.get("pa").focus());
  await b.avancer(20);
  await rendreDansLAppui(b, "pa");
  await cliquer(b, '.onglet[data-id="o2"]');
  assert.equal(await glisseVivante(b), false);
  assert.deepEqual(await montre(b), { bande: "o2", onglet: "o2", panneaux: ["pc"] });
  for (const [o, panneaux] of [["o3", ["pd"]], ["o1", ["pa", "pb"]], ["o2", ["pc"]], ["o1", ["pa", "pb"]]]) {
    await cliquer(b, `.onglet[data-id="${o}"]`);
    assert.deepEqual(await montre(b), { bande: o, onglet: o, panneaux }, o);
  }
  // tabs and headers still drag
  const t1 = await boite(b, '.onglet[data-id="o1"]');
  const t3 = await boite(b, '.onglet[data-id="o3"]');
  await glisser(b, { x: t1.x + 20, y: t1.y + t1.height / 2 }, { x: t3.x + t3.width * 0.75, y: t3.y + 10 });
  assert.deepEqual(await b.page.evaluate(() => etat.onglets.map((o) => o.id)), ["o2", "o3", "o1"]);
  assert.deepEqual(await b.page.evaluate(() => [...document.querySelectorAll("#onglets .onglet")].map((e) => e.dataset.id)), ["o2", "o3", "o1"]);
  await glisser(b, await entete(b, "pa"), await point(b, "pb", 0.9, 0.5));
  assert.deepEqual(await forme(b), [["o2", ["pc"]], ["o3", ["pd"]], ["o1", ["pb", "pa"]]]);
  assert.equal(await glisseVivante(b), false);
  await b.verifierPropre();
  await b.fermer();
});

test("a header whose panel leaves the page during its press, and a side-list entry built again during its press, leave no drag armed", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirTroisOnglets(true);
  await b.page.evaluate(() => etat.panneaux.get("pa").focus());
  await b.avancer(20);
  // A side-list entry: its click returns to its terminal (tab o2); the list follows.
  await rendreDansLAppui(b, "pa");
  await cliquer(b, '.session[data-session="t-3"] .ouvrir-session');
  assert.equal(await glisseVivante(b), false);
  assert.deepEqual(await montre(b), { bande: "o2", onglet: "o2", panneaux: ["pc"] });
  assert.equal(await b.page.evaluate(() => document.querySelector("#liste-sessions .session.courante").dataset.session), "t-3");
  await cliquer(b, '.onglet[data-id="o1"]');
  assert.deepEqual(await montre(b), { bande: "o1", onglet: "o1", panneaux: ["pa", "pb"] });
  // A header pressed as its panel is closed: the release ends the drag.
  await rendreDansLAppui(b, "pb", { fermer: true });
  const e = await entete(b, "pb");
  await glisser(b, e, await point(b, "pa", 0.1, 0.5));
  assert.equal(await glisseVivante(b), false);
  assert.deepEqual(await forme(b), [["o1", ["pa"]], ["o2", ["pc"]], ["o3", ["pd"]]]);
  // Drags from the three sources still work: a side-list entry shown elsewhere
  // (t-4 in o3) onto pa's right edge, a header, a tab.
  await glisser(b, await ligneDe(b, "t-4"), await point(b, "pa", 0.9, 0.5));
  assert.deepEqual(await forme(b), [["o1", ["pa", "pd"]], ["o2", ["pc"]]]);
  await glisser(b, await entete(b, "pd"), await point(b, "pa", 0.1, 0.5));
  assert.deepEqual(await forme(b), [["o1", ["pd", "pa"]], ["o2", ["pc"]]]);
  const t1 = await boite(b, '.onglet[data-id="o1"]');
  const t2 = await boite(b, '.onglet[data-id="o2"]');
  await glisser(b, { x: t1.x + 20, y: t1.y + t1.height / 2 }, { x: t2.x + t2.width * 0.75, y: t2.y + 10 });
  assert.deepEqual(await b.page.evaluate(() => etat.onglets.map((o) => o.id)), ["o2", "o1"]);
  assert.equal(await glisseVivante(b), false);
  await b.verifierPropre();
  await b.fermer();
});

test("a press whose release never reaches the page ends at the next move without a button", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirTroisOnglets(false);
  // The engine's own input, without the release a window may lose (a grab
  // elsewhere): the next move says no button is down.
  const cdp = await b.contexte.newCDPSession(b.page);
  const souris = (type, { x, y }, boutons) => cdp.send("Input.dispatchMouseEvent",
    { type, x, y, button: boutons ? "left" : "none", buttons: boutons, clickCount: 1 });
  const r = await boite(b, '.onglet[data-id="o1"]');
  const o1 = { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  const retenue = () => b.page.evaluate(() => [!!interaction.glisse, !!interaction.appui]);
  await souris("mousePressed", o1, 1);
  await souris("mouseMoved", { x: o1.x + 30, y: o1.y + 2 }, 1);
  assert.deepEqual(await retenue(), [true, true]);
  // meanwhile the strip follows the workspace in its states only
  await b.page.evaluate(() => choisirOnglet("o3"));
  await b.avancer(20);
  await souris("mouseMoved", { x: o1.x + 60, y: o1.y + 200 }, 0);
  await b.avancer(20);
  assert.deepEqual(await retenue(), [false, false]);
  assert.deepEqual(await montre(b), { bande: "o3", onglet: "o3", panneaux: ["pd"] });
  assert.deepEqual(await b.page.evaluate(() => etat.onglets.map((o) => o.id)), ["o1", "o2", "o3"]);
  // and the next press drags again
  const t3 = await boite(b, '.onglet[data-id="o3"]');
  await glisser(b, { x: t3.x + 20, y: t3.y + t3.height / 2 }, { x: r.x + r.width * 0.25, y: r.y + 10 });
  assert.deepEqual(await b.page.evaluate(() => etat.onglets.map((o) => o.id)), ["o3", "o1", "o2"]);
  await b.verifierPropre();
  await b.fermer();
});
