// node --test: the page's choices in the model, read back from their stored
// forms (missing, older, foreign or damaged ones included) and changed, with
// the stored form each change returns.
import test from "node:test";
import assert from "node:assert/strict";
import { etat } from "../modele.mjs";
import * as P from "../preferences.mjs";

const SOURIS = { collerClicDroit: true, copierSelection: true, entreeClicCentral: true, ctrlVApplication: false };
const MASCOTTE = { illustration: "personnage", affichage: "animee", mode: "sol", intensite: "faible" };
const NUIT = { variantes: { nuit: { fond_terminal: "#000000" } }, fond_terminal: "#101010" };

function remettre() {
  Object.assign(etat, {
    souris: { ...SOURIS }, mascotte: { ...MASCOTTE }, apparence: "assombri", theme: null, personnalisation: null,
    lateral: false, largeurLateral: null, concentration: false, profils: [], profilDefaut: "powershell",
    sessions: [], gestionnaire: true,
  });
}

test("the stored background is read back, the night variant only while it is described", () => {
  const cas = [
    [NUIT, { version: 1, fond: "kali" }, "kali"],
    [NUIT, { version: 1, fond: "nuit" }, "nuit"],
    [{ fond_terminal: "#101010" }, { version: 1, fond: "nuit" }, "assombri"],
    [NUIT, { version: 1, fond: "rose" }, "assombri"],
    [NUIT, null, "assombri"],
    [NUIT, "kali", "assombri"],
  ];
  for (const [perso, stocke, attendu] of cas) {
    remettre();
    assert.equal(P.poserThemes({ fond: "#1c1c1c" }, perso), true);
    P.lireFond(stocke);
    assert.equal(etat.apparence, attendu, JSON.stringify([perso, stocke]));
  }
  remettre();
  for (const perso of [null, "texte", 3]) {
    assert.equal(P.poserThemes(null, perso), false);
    assert.equal(etat.personnalisation, null);
    assert.equal(P.varianteNuit(), null);
  }
  assert.deepEqual(P.fixerFond("kali"), { version: 1, fond: "kali" });
  assert.equal(etat.apparence, "kali");
  assert.equal(P.fixerFond("rose"), null);
  assert.equal(etat.apparence, "kali");
});

test("mouse gestures: stored values of the right type only, a toggle returns what to store", () => {
  remettre();
  P.lireSouris({ version: 1, collerClicDroit: false, copierSelection: "non", inconnu: true });
  assert.deepEqual(etat.souris, { ...SOURIS, collerClicDroit: false });
  for (const stocke of [null, { version: 2, collerClicDroit: false }, [false]]) {
    remettre();
    P.lireSouris(stocke);
    assert.deepEqual(etat.souris, SOURIS);
  }
  remettre();
  assert.deepEqual(P.basculerGesteSouris("ctrlVApplication"), { version: 1, ...SOURIS, ctrlVApplication: true });
  assert.equal(P.basculerGesteSouris("toString"), null);
  assert.equal(P.basculerGesteSouris("inconnu"), null);
  assert.deepEqual(etat.souris, { ...SOURIS, ctrlVApplication: true });
});

test("the mascot's choices: known values only, the older stores still honoured", () => {
  const cas = [
    [{ version: 1, illustration: "logo", mode: "vol", intensite: "forte" }, null, { ...MASCOTTE, illustration: "logo", mode: "vol" }],
    [{ version: 1, affichage: "masquee" }, null, { ...MASCOTTE, illustration: "masquee" }],
    [{ version: 1, affichage: "masquee", illustration: "logo" }, null, { ...MASCOTTE, illustration: "logo" }],
    [null, { actives: false }, { ...MASCOTTE, illustration: "masquee" }],
    [{ version: 1 }, { actives: false }, MASCOTTE],
    [null, { actives: true }, MASCOTTE],
  ];
  for (const [stocke, ancien, attendu] of cas) {
    remettre();
    P.lireMascotte(stocke, ancien);
    assert.deepEqual(etat.mascotte, attendu, JSON.stringify([stocke, ancien]));
  }
  remettre();
  assert.deepEqual(P.fixerMascotte("mode", "vol"), { version: 1, ...MASCOTTE, mode: "vol" });
  assert.equal(P.fixerMascotte("mode", "nage"), null);
  assert.equal(P.fixerMascotte("constructor", "sol"), null);
  assert.equal(etat.mascotte.mode, "vol");
});

test("side list, focus mode and default profile, restored from a saved workspace", () => {
  remettre();
  assert.equal(P.montrerLateral(), true);
  assert.equal(P.montrerLateral(true), true);
  assert.equal(P.fixerConcentration(), true);
  assert.equal(P.fixerConcentration(false), false);
  for (const [l, attendu] of [[100, 180], [300.6, 301], [9000, 480], [null, null], ["x", null]]) {
    assert.equal(P.fixerLargeurLateral(l), attendu, String(l));
    assert.equal(etat.largeurLateral, attendu);
  }
  P.poserProfils("pas une liste");
  assert.deepEqual(etat.profils, []);
  P.poserProfils([{ profil: "bash", disponible: true }, { profil: "sh", disponible: false }]);
  P.reprendrePreferences({ lateral: true, profilDefaut: "sh", largeurLateral: 50 });
  assert.deepEqual([etat.lateral, etat.profilDefaut, etat.largeurLateral], [true, "powershell", 180]);
  P.reprendrePreferences({ lateral: false, profilDefaut: "bash", largeurLateral: null });
  assert.deepEqual([etat.lateral, etat.profilDefaut, etat.largeurLateral], [false, "bash", 180]);
  assert.equal(P.choisirProfilDefaut("bash"), false);
  assert.equal(P.choisirProfilDefaut("sh"), true);
  assert.equal(etat.profilDefaut, "sh");
});

test("the manager's list: its return after an absence is reported once", () => {
  remettre();
  assert.equal(P.poserSessions([{ session: "a" }]), false);
  assert.equal(P.poserSessions(null), false);
  assert.equal(etat.gestionnaire, false);
  assert.deepEqual(etat.sessions, [{ session: "a" }], "the last known list stays while the manager is away");
  assert.equal(P.poserSessions("illisible"), true);
  assert.deepEqual([etat.gestionnaire, etat.sessions], [true, []]);
  assert.equal(P.poserSessions([]), false);
});

test("a session the manager stops listing keeps its name while a panel shows it, as stopped", () => {
  remettre();
  const panneaux = etat.panneaux;
  etat.panneaux = new Map([["p1", { session: "tuee" }]]);
  try {
    P.poserSessions([{ session: "tuee", nom: "Compilation", vivant: true }, { session: "cachee", vivant: true }]);
    P.poserSessions([]);
    assert.deepEqual(etat.sessions, [{ session: "tuee", nom: "Compilation", vivant: false }]);
    // listed again: the manager's entry wins
    P.poserSessions([{ session: "tuee", nom: "Autre", vivant: true }]);
    assert.deepEqual(etat.sessions, [{ session: "tuee", nom: "Autre", vivant: true }]);
    // once no panel shows it, it goes
    etat.panneaux = new Map();
    P.poserSessions([]);
    assert.deepEqual(etat.sessions, []);
  } finally {
    etat.panneaux = panneaux;
  }
});
