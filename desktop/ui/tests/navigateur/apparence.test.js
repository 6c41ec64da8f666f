// Terminal backgrounds and the interface variant in Chromium, with a
// screenshot of each choice.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { chromiumAbsent, ouvrirPage, fermerNavigateur, sessionsFictives } = require("./banc.js");

test.after(fermerNavigateur);

const PERSO = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "..", "themes", "personnalisation.json"), "utf8"));
const organisation = {
  "quor.espace.v2": { version: 2, onglets: [{ id: "o1", titre: "", grille: null, actif: "pa", racine: { t: "p", id: "pa", session: "t-1" } }], ongletActif: "o1", lateral: true, profilDefaut: "powershell", largeurLateral: null },
};
const etatVisuel = (b) => b.page.evaluate(() => {
  const racine = getComputedStyle(document.documentElement);
  const p = etat.panneaux.get("pa");
  return {
    fond: p.term.options.theme.background,
    terminal: racine.getPropertyValue("--terminal").trim(),
    surface: racine.getPropertyValue("--surface").trim(),
    poses: [...document.documentElement.style].filter((k) => k !== "--terminal").sort(),
  };
});
const itemsFond = (b) => b.page.evaluate(async () => {
  menuPlus(document.getElementById("bouton-plus"));
  const menu = [...document.querySelectorAll("#menu > *")];
  const i = menu.findIndex((e) => e.textContent === "Fond des terminaux");
  const r = menu.slice(i + 1, i + 4).map((e) => [e.textContent, e.disabled]);
  fermerMenu(false);
  return r;
});

test("three backgrounds: tokens of the variant set then removed, one tick, bold red and colour 196 untouched", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({ sessions: sessionsFictives(1), stockage: organisation });
  await b.avancer(50);
  await b.page.evaluate(() => window.__pont.octets(etat.panneaux.get("pa").vue,
    "\x1b[1;31mgras rouge\x1b[0m \x1b[38;5;196mcouleur 196\x1b[0m \x1b[32mvert\x1b[0m \x1b[1;34mbleu gras\x1b[0m\r\n"
    + "quortest@vm:~$ ls --color\r\n\x1b[01;34mdocuments\x1b[0m  \x1b[01;32mscript.sh\x1b[0m  notes.txt\r\nquortest@vm:~$ "));
  await b.avancer(30);
  const base = await etatVisuel(b);
  assert.deepEqual(base, { fond: "#0C111A", terminal: "#0C111A", surface: "#1f2229", poses: [] });
  await b.capture("fond-assombri");
  const couleurs = () => b.page.evaluate(() => {
    const spans = [...document.querySelectorAll('.panneau[data-id="pa"] .xterm-rows span')];
    const de = (t) => { const s = spans.find((x) => x.textContent.includes(t)); return s ? getComputedStyle(s).color : null; };
    return [de("gras rouge"), de("couleur 196")];
  });
  for (const [choix, attendu, capture] of [["kali", "#23252E", "fond-kali"], ["nuit", "#000000", "fond-nuit"]]) {
    await b.page.evaluate((c) => choisirFond(c), choix);
    await b.avancer(30);
    const v = await etatVisuel(b);
    assert.equal(v.fond, attendu);
    assert.equal(v.terminal, attendu);
    assert.deepEqual(await couleurs(), ["rgb(212, 25, 25)", "rgb(255, 0, 0)"], choix);
    const items = await itemsFond(b);
    assert.equal(items.filter(([l]) => l.endsWith(" ✓")).length, 1);
    await b.capture(capture);
    if (choix === "nuit") {
      assert.equal(v.surface, "#131B28");
      assert.deepEqual(v.poses, ["--bord", "--fond", "--surface", "--surface-2", "--surface-3"]);
      assert.deepEqual(items.map((x) => x[0]), ["Assombri (#0C111A)", "Kali Dark d’origine (#23252E)", "Interface bleu nuit, terminaux noirs (essai) ✓"]);
    }
  }
  await b.page.evaluate(() => choisirFond("assombri"));
  assert.deepEqual(await etatVisuel(b), base);
  assert.deepEqual(await b.page.evaluate(() => JSON.parse(localStorage.getItem("quor.apparence.v1"))), { version: 1, fond: "assombri" });
  // the choice survives a reload
  await b.page.evaluate(() => choisirFond("kali"));
  await b.page.reload();
  await b.page.waitForFunction(() => window.quor && window.quor.pret);
  assert.equal(await b.page.evaluate(() => etat.apparence), "kali");
  await b.verifierPropre();
  await b.fermer();
});

test("bad tokens are ignored; no customisation gives its notice and a greyed item; an unknown stored choice is the default", async (t) => {
  if (chromiumAbsent(t)) return;
  const perso = JSON.parse(JSON.stringify(PERSO));
  perso.variantes.nuit.interface = { "--Fond": "#111111", "--surface": "#12345", "--bord": "#33415C", "--texte": "red" };
  const b = await ouvrirPage({ sessions: sessionsFictives(1), stockage: Object.assign({ "quor.apparence.v1": { version: 1, fond: "nuit" } }, organisation),
    fichiers: { "themes/personnalisation.json": perso } });
  await b.avancer(50);
  assert.deepEqual((await etatVisuel(b)).poses, ["--bord"]);
  await b.fermer();

  // The start-up notice lives 6 s of real time before the clock is paused:
  // on a loaded machine it may be gone by then, so every notice is noted.
  const noterAvis = () => {
    window.__avis = [];
    new MutationObserver((l) => {
      for (const m of l) for (const n of m.addedNodes) if (n.classList && n.classList.contains("notification")) window.__avis.push([n.className, n.textContent]);
    }).observe(document, { childList: true, subtree: true });
  };
  const c = await ouvrirPage({ sessions: sessionsFictives(1), stockage: Object.assign({ "quor.apparence.v1": { version: 1, fond: "nuit" } }, organisation),
    fichiers: { "themes/personnalisation.json": null }, avantPage: noterAvis });
  await c.avancer(50);
  assert.equal(await c.page.evaluate(() => etat.apparence), "assombri");
  assert.equal((await etatVisuel(c)).fond, "#23252E");
  const avis = await c.page.evaluate(() => window.__avis);
  assert.ok(avis.some(([k, x]) => k.includes("attention") && x.startsWith("Personnalisation du fond illisible : fond Kali Dark d’origine utilisé.")), JSON.stringify(avis));
  const items = await itemsFond(c);
  assert.deepEqual(items, [["Assombri (indisponible) ✓", true], ["Kali Dark d’origine (#23252E)", false], ["Variante bleu nuit", true]]);
  await c.fermer();

  const d = await ouvrirPage({ sessions: sessionsFictives(1), stockage: Object.assign({ "quor.apparence.v1": { version: 1, fond: "rose" } }, organisation),
    fichiers: { "themes/personnalisation.json": Object.assign({}, PERSO, { fond_terminal: "#0C111" }) }, avantPage: noterAvis });
  await d.avancer(50);
  assert.equal(await d.page.evaluate(() => etat.apparence), "assombri");
  assert.equal((await etatVisuel(d)).fond, "#23252E");
  const avis2 = await d.page.evaluate(() => window.__avis.map(([, texte]) => texte.replace(/\u00a0/g, " ")));
  assert.ok(avis2.includes("fond personnalisé invalide : #0C111 : fond Kali Dark d’origine utilisé."), avis2.join("|"));
  await d.verifierPropre();
  await d.fermer();
});
