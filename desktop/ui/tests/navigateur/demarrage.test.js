// Start-up against the recorded manager: one live session and no stored
// organisation opens one view of it and creates no shell.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { chromiumAbsent, ouvrirPage, fermerNavigateur, LIGNES } = require("./banc.js");

test.after(fermerNavigateur);

test("start-up opens the newest live session without creating one", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage();
  await b.avancer(50);
  const noms = (await b.appels()).map((a) => a.nom);
  assert.deepEqual(noms.slice(0, 5), ["etat_administrateur", "detacher_tout", "assurer_gestionnaire", "lister_sessions", "lister_profils"]);
  assert.ok(!noms.includes("creer_session"));
  const r = await b.appels("rattacher");
  assert.equal(r.length, 1);
  assert.equal(r[0].args.session, JSON.parse(LIGNES.lister_un).result[0].session);
  assert.equal(r[0].args.ecrivain, true);
  await b.avancer(200);
  const e = await b.page.evaluate(() => [...etat.panneaux.values()].map((p) => p.ecran()));
  assert.equal(e.length, 1);
  assert.equal(e[0].role, "writer");
  // the configuration asked for is the one the engine runs
  const webgl2 = await b.page.evaluate(() => !!document.createElement("canvas").getContext("webgl2"));
  assert.equal(webgl2, process.env.QV_WEBGL !== "0");
  await b.capture("demarrage");
  await b.verifierPropre();
  await b.fermer();
});

test("display names, profile labels and manager replies", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage();
  const r = await b.page.evaluate(() => {
    const noms = [
      nomAffiche({ nom: "", generation: 3, libelle: "Bash 3" }),
      nomAffiche({ nom: "", generation: 0, libelle: "PowerShell 2" }),
      nomAffiche({ nom: "" }),
      nomAffiche(null),
      nomAffiche({ nom: "Compil", generation: 3 }),
    ];
    const profils = ["powershell", "cmd", "defaut", "inconnu"].map(libelleProfil);
    let refus = null;
    try { lireReponse('{"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"profil_inconnu"}}'); } catch (e) { refus = e.message; }
    return { noms, profils, refus, actuel: document.getElementById("profil-actuel").textContent };
  });
  assert.deepEqual(r.noms, ["Terminal 3", "PowerShell 2", "Terminal", "Terminal", "Compil"]);
  assert.deepEqual(r.profils, ["Bash", "sh", "Terminal", "inconnu"]);
  assert.equal(r.refus, "profil_inconnu");
  assert.equal(r.actuel, "Bash");
  await b.verifierPropre();
  await b.fermer();
});

// The page's globals of its pure modules are the objects its modules
// import: what a script outside the modules (the window, a diagnostic)
// reaches by name.
test("the page publishes QuorDispo, QuorTheme and QuorMascotte, the very objects its modules import", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage();
  const r = await b.page.evaluate(async () => {
    const globaux = {};
    for (const [nom, fichier] of [["QuorDispo", "disposition"], ["QuorTheme", "theme"], ["QuorMascotte", "mascotte"]]) {
      const d = Object.getOwnPropertyDescriptor(window, nom);
      const m = await import("/" + fichier + ".mjs");
      globaux[nom] = !!d && "value" in d && d.value === m.default;
    }
    return { globaux, modele: typeof QuorDispo.modele("2x2"), theme: typeof QuorTheme.options, creer: typeof QuorMascotte.creer };
  });
  assert.deepEqual(r, { globaux: { QuorDispo: true, QuorTheme: true, QuorMascotte: true }, modele: "object", theme: "function", creer: "function" });
  await b.verifierPropre();
  await b.fermer();
});
