// The side list's mascot in the page, in Chromium: the framing choices, the
// animator's life (minimised window, lost context, failing shader), the
// postures that follow the selected terminal, and the stored choices.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { chromiumAbsent, ouvrirPage, fermerNavigateur, FIXTURES } = require("./banc.js");

test.after(fermerNavigateur);

const BASH = JSON.parse(fs.readFileSync(path.join(FIXTURES, "sortie-bash.json"), "utf8"));
const morceau = (i) => Buffer.from(BASH.morceaux[i], "hex").toString("latin1");
const organisation = { "quor.espace.v2": { version: 2, onglets: [], ongletActif: null, lateral: true, profilDefaut: "powershell", largeurLateral: null } };
const vue = (b) => b.page.evaluate(() => {
  const z = document.getElementById("illustration");
  const a = illustration.animateur;
  return {
    mode: z.dataset.mode, anime: z.dataset.anime, animateur: !!a,
    pause: a ? a.state.enPause : null, posture: mascotte.posture,
    image: document.getElementById("image-illustration").hidden ? null : document.getElementById("image-illustration").getAttribute("src"),
  };
});
const attendreAnime = (b, v) => b.attendre((x) => document.getElementById("illustration").dataset.anime === x, v);
const octets = (b, texte) => b.page.evaluate((t) => {
  const p = etat.panneaux.get(etat.actif);
  window.__pont.pousser(p.vue, Uint8Array.from(t, (c) => c.charCodeAt(0)).buffer);
}, texte);

test("whole figure animated, minimised pauses, Logo uniquement never animates, choices stored with ticks and greying", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({ stockage: organisation, horloge: false });
  await attendreAnime(b, "1");
  let v = await vue(b);
  assert.equal(v.mode, "entier");
  assert.equal(v.animateur, true);
  await b.page.evaluate(() => quor.fenetreReduite(true));
  assert.equal((await vue(b)).pause, true);
  await b.page.evaluate(() => quor.fenetreReduite(false));
  assert.equal((await vue(b)).pause, false);
  // logo only
  await b.page.evaluate(() => choisirMascotte("illustration", "logo"));
  v = await vue(b);
  assert.deepEqual([v.mode, v.animateur, v.anime, v.image], ["logo", false, "0", "images/logo-normal-compact.svg"]);
  assert.equal(await b.page.getAttribute("#image-illustration", "alt"), "Quorvane");
  await b.capture("mascotte-logo");
  // unknown keys and values are ignored
  await b.page.evaluate(() => { choisirMascotte("illustration", "geante"); choisirMascotte("couleur", "rouge"); });
  assert.deepEqual(await b.page.evaluate(() => JSON.parse(localStorage.getItem("quor.mascotte.v1"))),
    { version: 1, illustration: "logo", affichage: "animee", mode: "sol", intensite: "faible" });
  const items = () => b.page.evaluate(() => sectionMascotte().slice(1).map((i) => [i.libelle, !!i.desactive]));
  assert.deepEqual(await items(), [
    ["Personnage adaptatif", false], ["Logo uniquement ✓", false], ["Masquée", false],
    ["Animée ✓", true], ["Statique", true], ["Au sol ✓", true], ["En vol", true], ["Mouvements faibles ✓", true], ["Mouvements normaux", true],
  ]);
  // back to the character, created while minimised: it starts paused
  await b.page.evaluate(() => { quor.fenetreReduite(true); choisirMascotte("illustration", "personnage"); });
  assert.equal((await vue(b)).pause, true);
  await b.page.evaluate(() => quor.fenetreReduite(false));
  await b.page.evaluate(() => choisirMascotte("affichage", "statique"));
  assert.equal((await items())[5][1], true);
  await b.page.evaluate(() => { choisirMascotte("affichage", "animee"); choisirMascotte("mode", "vol"); });
  assert.deepEqual((await items()).slice(5, 7), [["Au sol", false], ["En vol ✓", false]]);
  await attendreAnime(b, "1");
  await b.capture("mascotte-vol");
  await b.verifierPropre();
  await b.fermer();
});

test("the postures follow the selected terminal's marks: an awaited answer, a 6 s command", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({ stockage: organisation });
  await b.avancer(50);
  await b.avancer(3100); // the application's welcome ends
  assert.equal((await vue(b)).posture, "gardien");
  for (const i of [0, 5, 6, 7]) await octets(b, morceau(i));
  await b.avancer(10);
  assert.equal((await vue(b)).posture, "vigilance");
  for (const i of [8, 9]) await octets(b, morceau(i));
  await b.avancer(1600);
  assert.equal((await vue(b)).posture, "gardien");
  // a long command: determination at 5 s
  await octets(b, morceau(1) + morceau(2));
  await b.avancer(4900);
  assert.equal((await vue(b)).posture, "gardien");
  await b.avancer(200);
  assert.equal((await vue(b)).posture, "determination");
  await b.verifierPropre();
  await b.fermer();
});

test("stored choices: the older key hides; a lost context shows the still image until restored; a failing shader keeps it for good", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({ stockage: Object.assign({ "quor.illustrations.v1": { actives: false } }, organisation) });
  await b.avancer(50);
  let v = await vue(b);
  assert.deepEqual([v.mode, v.image, v.animateur], ["aucune", null, false]);
  await b.fermer();
  if (process.env.QV_WEBGL === "0") return;

  const c = await ouvrirPage({ stockage: organisation, horloge: false });
  await attendreAnime(c, "1");
  await c.page.evaluate(() => { window.__ext = document.getElementById("mascotte").getContext("webgl2").getExtension("WEBGL_lose_context"); window.__ext.loseContext(); });
  await attendreAnime(c, "0");
  assert.equal((await vue(c)).image, "images/quorlin-entier-512.webp");
  await c.page.evaluate(() => window.__ext.restoreContext());
  await attendreAnime(c, "1");
  await c.verifierPropre();
  await c.fermer();

  const d = await ouvrirPage({ stockage: organisation, horloge: false });
  await d.page.evaluate(() => { WebGL2RenderingContext.prototype.getShaderParameter = () => false; });
  // the failure comes with the next animator: destroy it by hiding, then show again
  await d.page.evaluate(() => { choisirMascotte("illustration", "masquee"); choisirMascotte("illustration", "personnage"); });
  await d.attendre(() => illustration.echec === true);
  v = await vue(d);
  assert.deepEqual([v.anime, v.animateur, v.image], ["0", false, "images/quorlin-entier-512.webp"]);
  await d.page.evaluate(() => choisirMascotte("affichage", "animee"));
  assert.equal((await vue(d)).animateur, false);
  await d.fermer();
});
