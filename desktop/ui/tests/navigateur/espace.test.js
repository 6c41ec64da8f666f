// The workspace in Chromium: layouts, separators, overflow, tab states,
// renaming, restoring, menus, notices, tooltips and the confirmation.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { chromiumAbsent, ouvrirPage, fermerNavigateur, sessionsFictives, LIGNES } = require("./banc.js");

test.after(fermerNavigateur);

const P = (id, session) => ({ t: "p", id, session });
const V = (id) => ({ t: "v", id });
const ligne = (...e) => ({ t: "d", sens: "ligne", parts: e.map(() => 1), enfants: e });
const colonne = (...e) => ({ t: "d", sens: "colonne", parts: e.map(() => 1), enfants: e });
const organisation = (onglets, ongletActif) => ({
  "quor.espace.v2": { version: 2, onglets, ongletActif: ongletActif || onglets[0].id, lateral: false, profilDefaut: "powershell", largeurLateral: null },
});
const grille4 = () => colonne(...[0, 1, 2, 3].map((r) => ligne(...[1, 2, 3, 4].map((c) => P("p" + (r * 4 + c), "t-" + (r * 4 + c))))));

async function invite(b, id, texte) {
  await b.page.evaluate(([i, t]) => {
    const p = etat.panneaux.get(i);
    window.__pont.octets(p.vue, t);
  }, [id, texte]);
}

// Until the overflow bar is shown: the layout settles through resize
// observers, in real time.
async function attendreBarre(b) {
  const texteBarre = () => (document.querySelector(".barre-debordement span") || {}).textContent;
  for (const limite = Date.now() + 60000; Date.now() < limite && !(await b.page.evaluate(texteBarre));) {
    await b.avancer(50);
    await b.page.waitForTimeout(10);
  }
  await b.avancer(100);
}

test("4 x 4 in 1000 x 700 scrolls with the overflow bar; maximised shows no bar", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    largeur: 1000, hauteur: 700, sessions: sessionsFictives(16),
    stockage: organisation([{ id: "o1", titre: "", racine: grille4(), actif: "p1", grille: "4x4" }]),
  });
  await attendreBarre(b);
  const barre = b.page.locator(".barre-debordement");
  assert.equal(await barre.locator("span").textContent(), "Fenêtre trop petite pour 16 cases : faites défiler. Aucun terminal n’est masqué.");
  const tailles = await b.page.$$eval("#espace .panneau", (l) => l.map((e) => [e.offsetWidth, e.offsetHeight]));
  assert.equal(tailles.length, 16);
  for (const [l, h] of tailles) assert.ok(l >= 340 && h >= 176, l + "x" + h);
  for (let i = 1; i <= 16; i++) await invite(b, "p" + i, "\x1b[32mutilisateur@hote\x1b[0m:~$ ls\r\n");
  await b.avancer(30);
  await b.capture("debordement");
  assert.equal((await b.appels("rattacher")).length, 16);
  await barre.getByText("Agrandir le panneau actif").click();
  await b.avancer(50);
  assert.equal(await b.page.locator(".barre-debordement").count(), 0);
  assert.equal(await b.page.locator(".barre-agrandi span").textContent(), "Panneau agrandi (16 dans cet onglet).");
  await b.verifierPropre();
  await b.fermer();
});

test("in the smallest window the overflow bar's buttons lie inside it, with the side list closed or open", async (t) => {
  if (chromiumAbsent(t)) return;
  for (const lateral of [false, true]) {
    const stockage = organisation([{ id: "o1", titre: "", racine: ligne(P("pa", "t-1"), P("pb", "t-2")), actif: "pa", grille: null }]);
    stockage["quor.espace.v2"].lateral = lateral;
    const b = await ouvrirPage({ largeur: 480, hauteur: 320, sessions: sessionsFictives(2), stockage });
    await attendreBarre(b);
    const boutons = await b.page.$$eval(".barre-debordement button", (l) => l.map((e) => {
      const r = e.getBoundingClientRect();
      return [e.textContent, r.left, r.top, r.right, r.bottom];
    }));
    assert.deepEqual(boutons.map((x) => x[0]), ["Adapter à la fenêtre", "Agrandir le panneau actif"]);
    for (const [texte, g, h, d, bas] of boutons) {
      assert.ok(g >= 0 && h >= 0 && d <= 480 && bas <= 320, (lateral ? "volet ouvert : " : "volet fermé : ") + texte + " " + [g, h, d, bas]);
    }
    await b.capture("debordement-480x320" + (lateral ? "-volet" : ""));
    await b.verifierPropre();
    await b.fermer();
  }
});

test("a separator stops at the subtree minimum and saves without rendering", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    largeur: 1280, hauteur: 700, sessions: sessionsFictives(3),
    stockage: organisation([{ id: "o1", titre: "", racine: ligne(P("pa", "t-1"), colonne(P("pb", "t-2"), P("pc", "t-3"))), actif: "pa", grille: null }]),
  });
  await b.avancer(50);
  await b.page.evaluate(() => {
    window.__rendus = 0;
    const r = window.rendre;
    window.rendre = () => { window.__rendus++; r(); };
  });
  const sep = await b.page.locator(".division.ligne > .separateur").boundingBox();
  await b.page.mouse.move(sep.x + 3, sep.y + 100);
  await b.page.mouse.down();
  await b.page.mouse.move(sep.x + 900, sep.y + 100, { steps: 4 });
  await b.page.mouse.up();
  const droite = await b.page.$eval(".division.colonne", (e) => e.getBoundingClientRect().width);
  assert.ok(Math.abs(droite - 340) < 1.5, "right subtree " + droite);
  await b.page.mouse.move(sep.x + 3, sep.y + 100);
  const sep2 = await b.page.locator(".division.ligne > .separateur").boundingBox();
  await b.page.mouse.move(sep2.x + 3, sep2.y + 100);
  await b.page.mouse.down();
  await b.page.mouse.move(0, sep2.y + 100, { steps: 4 });
  await b.page.mouse.up();
  const gauche = await b.page.$eval("#espace .panneau", (e) => e.getBoundingClientRect().width);
  assert.ok(Math.abs(gauche - 340) < 1.5, "left panel " + gauche);
  const stocke = await b.page.evaluate(() => JSON.parse(localStorage.getItem("quor.espace.v2")).onglets[0].racine.parts);
  assert.ok(stocke[0] < stocke[1], JSON.stringify(stocke));
  assert.equal(await b.page.evaluate(() => window.__rendus), 0);
  await b.verifierPropre();
  await b.fermer();
});

test("tab halo after 250 ms, state tooltip with the counts, and renaming through a refresh", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    sessions: sessionsFictives(2),
    stockage: organisation([{ id: "o1", titre: "", racine: ligne(P("pa", "t-1"), P("pb", "t-2")), actif: "pa", grille: null }]),
  });
  await b.avancer(50);
  const onglet = b.page.locator('.onglet[data-id="o1"]');
  // a command that ends within 250 ms shows no halo
  await invite(b, "pa", "\x1b]133;C\x07");
  await b.avancer(100);
  await invite(b, "pa", "\x1b]133;D\x07\x1b]133;A\x07$ ");
  await b.avancer(300);
  assert.equal(await onglet.evaluate((e) => e.classList.contains("occupe")), false);
  await invite(b, "pb", "\x1b]133;A\x07$ \x1b]133;B\x07");
  await invite(b, "pa", "\x1b]133;C\x07sleep 30\r\n");
  await b.avancer(200);
  assert.equal(await onglet.evaluate((e) => e.classList.contains("occupe")), false);
  await b.avancer(60);
  assert.equal(await onglet.evaluate((e) => e.classList.contains("occupe")), true);
  assert.equal(await onglet.getAttribute("data-aide"), "Terminal 1 +1 — Commande en cours (2 terminaux : 1 en cours, 1 prêt)");
  // awaiting an answer outranks a running command
  await invite(b, "pb", "\x1b]133;C\x07\x1b]633;P;QuorAttente=1\x07");
  await b.avancer(20);
  assert.equal(await onglet.getAttribute("data-etat"), "attente");
  assert.equal(await onglet.evaluate((e) => e.classList.contains("attente")), true);

  await onglet.dblclick();
  const champ = b.page.locator("#onglets input.renommer");
  assert.equal(await champ.inputValue(), "Terminal 1 +1");
  await b.avancer(3100); // the periodic refresh
  assert.equal(await champ.count(), 1);
  await champ.fill("Compilation <b>nuit</b>");
  await champ.press("Enter");
  assert.equal(await b.page.locator('.onglet[data-id="o1"] .libelle-onglet').textContent(), "Compilation <b>nuit</b>");
  await onglet.dblclick();
  await champ.fill("autre");
  await champ.press("Escape");
  assert.equal(await b.page.locator('.onglet[data-id="o1"] .libelle-onglet').textContent(), "Compilation <b>nuit</b>");
  await onglet.dblclick();
  await champ.fill("   ");
  await champ.press("Enter");
  assert.equal(await b.page.locator('.onglet[data-id="o1"] .libelle-onglet').textContent(), "Terminal 1 +1");
  await b.verifierPropre();
  await b.fermer();
});

test("a reload restores tabs, ids and layouts; a gone session leaves an empty cell in a chosen layout", async (t) => {
  if (chromiumAbsent(t)) return;
  const sessions = sessionsFictives(3, (l) => l.filter((s) => s.session !== "t-3"));
  const b = await ouvrirPage({
    sessions,
    stockage: organisation([
      { id: "oA", titre: "Projet", racine: colonne(ligne(P("pa", "t-1"), P("pb", "t-2")), ligne(P("pc", "t-3"), V("v1"))), actif: "pc", grille: "2x2" },
      { id: "oB", titre: "", racine: ligne(P("pd", "t-3"), P("pe", "t-1")), actif: "pd", grille: null },
      { id: "oC", titre: "", racine: P("pf", "t-3"), actif: "pf", grille: null },
    ], "oB"),
  });
  await b.avancer(50);
  const forme = () => b.page.evaluate(() => etat.onglets.map((o) => [o.id, o.titre, o.grille, o.actif,
    QuorDispo.cases(o.racine).map((c) => (c.t === "p" ? c.id : "v"))]));
  const attendu = [["oA", "Projet", "2x2", "pa", ["pa", "pb", "v", "v"]], ["oB", "", null, "pe", ["pe"]]];
  assert.deepEqual(await forme(), attendu);
  assert.equal(await b.page.evaluate(() => etat.ongletActif), "oB");
  const r = await b.appels("rattacher");
  assert.deepEqual(r.map((a) => [a.args.session, a.args.ecrivain]), [["t-1", true], ["t-2", true], ["t-1", false]]);
  await b.page.reload();
  await b.page.waitForFunction(() => window.quor && window.quor.pret);
  assert.deepEqual(await forme(), attendu);
  const noms = (await b.appels()).map((a) => a.nom);
  assert.ok(noms.indexOf("detacher_tout") < noms.indexOf("rattacher"));
  assert.ok(!noms.includes("creer_session"));
  await b.verifierPropre();
  await b.fermer();
});

test("stored data: unreadable JSON is absent, bad tabs are counted, a storage refusing writes keeps the page working", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    sessions: sessionsFictives(2),
    refuserEcriture: true,
    stockage: {
      "quor.espace.v2": "{pas du json",
      "quor.espace.v1": { version: 1, ongletActif: null, lateral: false, profilDefaut: "powershell", onglets: [
        { id: "a", titre: "", racine: P("pa", "t-2"), actif: "pa" },
        { id: "b", titre: "", racine: ligne(P("pb", "t-1"), V("v")), actif: null },
        { id: "c", titre: "", racine: P("pa", "t-1"), actif: null },
      ] },
    },
  });
  await b.avancer(50);
  assert.deepEqual(await b.page.evaluate(() => etat.onglets.map((o) => o.id)), ["a"]);
  const avis = await b.page.locator(".notification").allTextContents();
  assert.ok(avis.some((x) => x.startsWith("2 onglets enregistrés illisibles : ignorés (terminaux non affectés).")), avis.join("|"));
  await b.page.locator("#bouton-disposition").click();
  await b.page.locator('.tuile[data-dispo="2c"]').click();
  assert.equal(await b.page.locator("#espace .cellule-vide").count(), 1);
  await b.verifierPropre();
  await b.fermer();
});

test("names holding markup stay text; the empty state; concentration", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    sessions: sessionsFictives(1, (l) => { l[0].nom = "<img src=x onerror=alert(1)><b>gras</b>"; return l; }),
  });
  await b.avancer(50);
  assert.equal(await b.page.locator(".panneau .titre").textContent(), "<img src=x onerror=alert(1)><b>gras</b>");
  assert.equal(await b.page.locator(".panneau img, .onglet img").count(), 0);
  await b.page.locator("#bouton-concentration").click();
  await b.avancer(20);
  await invite(b, [...await b.page.evaluate(() => [...etat.panneaux.keys()])][0], "$ make\r\n");
  await b.avancer(20);
  assert.equal(await b.page.isVisible("#barre"), false);
  assert.equal(await b.page.isVisible("#reafficher"), true);
  await b.capture("concentration");
  await b.page.locator("#reafficher").click();
  assert.equal(await b.page.isVisible("#barre"), true);
  const id = await b.page.evaluate(() => [...etat.panneaux.keys()][0]);
  await b.page.evaluate((i) => fermerPanneau(i), id);
  await b.avancer(20);
  assert.equal(await b.page.locator(".etat-vide p").textContent(), "Aucun terminal affiché. Les terminaux ouverts continuent en arrière-plan.");
  assert.deepEqual((await b.appels("detacher")).map((a) => a.args.vueId), [1]);
  await b.capture("etat-vide");
  await b.verifierPropre();
  await b.fermer();
});

test("hiding a tab of three panels keeps its sessions; Rouvrir brings back the live ones", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    sessions: sessionsFictives(3),
    stockage: organisation([
      { id: "o1", titre: "Serveurs", racine: ligne(P("pa", "t-1"), P("pb", "t-2"), P("pc", "t-3")), actif: "pa", grille: "3c" },
      { id: "o2", titre: "", racine: P("pd", "t-1"), actif: "pd", grille: null },
    ]),
  });
  await b.avancer(50);
  await b.page.locator('.onglet[data-id="o1"] .fermer-onglet').click();
  await b.avancer(10);
  assert.deepEqual(await b.page.evaluate(() => etat.onglets.map((o) => o.id)), ["o2"]);
  assert.deepEqual((await b.appels("detacher")).map((a) => a.args.vueId).sort(), [1, 2, 3]);
  const avis = b.page.locator(".notification").last();
  assert.equal(await avis.locator(".texte-notification").textContent(), "Onglet fermé : 3 terminaux continuent en arrière-plan.");
  // one session stopped meanwhile: its place stays an empty cell of the chosen layout
  await b.page.evaluate(() => { window.__pont.sessions = window.__pont.sessions.filter((s) => s.session !== "t-2"); });
  await b.avancer(3100);
  await avis.getByText("Rouvrir").click();
  await b.avancer(20);
  const o = await b.page.evaluate(() => { const x = etat.onglets[1]; return [x.titre, x.grille, QuorDispo.cases(x.racine).map((c) => c.t === "p" ? c.session : "v")]; });
  assert.deepEqual(o, ["Serveurs", "3c", ["t-1", "v", "t-3"]]);
  const r = (await b.appels("rattacher")).slice(4).map((a) => [a.args.session, a.args.ecrivain]);
  assert.deepEqual(r, [["t-1", false], ["t-3", true]]);
  await b.verifierPropre();
  await b.fermer();
});

test("a new terminal into an empty cell; a refused creation is a notice", async (t) => {
  if (chromiumAbsent(t)) return;
  const cree = JSON.parse(LIGNES.creer).result;
  const b = await ouvrirPage({
    sessions: sessionsFictives(1),
    stockage: organisation([{ id: "o1", titre: "", racine: ligne(P("pa", "t-1"), V("v1")), actif: "pa", grille: "2c" }]),
  });
  await b.avancer(50);
  await b.page.evaluate((c) => { window.__pont.sessions.push(Object.assign({}, window.__pont.sessions[0], { session: c, generation: 2, creation: 5000 })); }, cree.session);
  await b.page.locator(".cellule-vide").getByText("Nouveau terminal ici").click();
  await b.avancer(20);
  assert.deepEqual((await b.appels("creer_session")).map((a) => a.args), [{ session: null, profil: "powershell" }]);
  const forme = await b.page.evaluate(() => QuorDispo.cases(etat.onglets[0].racine).map((c) => c.t + ":" + (c.session || "")));
  assert.deepEqual(forme, ["p:t-1", "p:" + cree.session]);
  const r = await b.appels("rattacher");
  assert.deepEqual([r[r.length - 1].args.session, r[r.length - 1].args.ecrivain], [cree.session, true]);
  assert.equal(await b.page.evaluate(() => etat.panneaux.get(etat.actif).session), cree.session);

  await b.page.evaluate((l) => { window.__pont.reponses.creer_session = l; }, LIGNES.creer_refus);
  await b.page.locator("#nouveau").click();
  await b.avancer(20);
  assert.equal(await b.page.locator(".notification.alerte .texte-notification").last().textContent(), "Création impossible : profil_inconnu");
  assert.equal(await b.page.evaluate(() => etat.onglets.length), 1);
  await b.verifierPropre();
  await b.fermer();
});

test("renders place panels without moving them: elements and widget rows kept, the focused terminal keeps its focus, an undo slides", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    largeur: 1280, hauteur: 800, sessions: sessionsFictives(3),
    stockage: organisation([{ id: "o1", titre: "", racine: ligne(P("pa", "t-1"), colonne(P("pb", "t-2"), P("pc", "t-3"))), actif: "pb", grille: null }]),
  });
  await b.avancer(50);
  await b.page.evaluate(() => {
    etat.panneaux.get("pb").focus();
    window.__focus = 0;
    for (const p of etat.panneaux.values()) p.term.textarea.addEventListener("focus", () => window.__focus++);
    // every panel's element and its widget's rows, and any panel that
    // would leave or enter the layer of panels
    const noeuds = (p) => [p.racine, p.term.element, ...p.term.element.querySelectorAll(".xterm-rows > div, canvas")];
    window.__noeuds = new Map([...etat.panneaux.values()].map((p) => [p.id, noeuds(p)]));
    window.__memes = () => [...etat.panneaux.values()].every((p) => {
      const a = window.__noeuds.get(p.id);
      const b = noeuds(p);
      return a.length > 2 && a.length === b.length && a.every((n, i) => n === b[i]);
    });
    window.__mouvements = 0;
    new MutationObserver((l) => { window.__mouvements += l.length; })
      .observe(etat.panneaux.get("pa").racine.parentNode, { childList: true });
  });
  const lieux = () => b.page.evaluate(() => ({
    zone: [...document.getElementById("espace").children].map((e) => e.dataset.id || e.className),
    places: [...etat.panneaux.values()].map((p) => p.id + ":" + (!p.racine.parentNode.classList.contains("couche-panneaux") ? "ailleurs"
      : p.racine.classList.contains("invisible") ? "cache" : "montre")).join(" "),
    memes: window.__memes() && window.__mouvements === 0,
    elements: document.querySelectorAll(".panneau").length,
    focus: document.activeElement === etat.panneaux.get(etat.actif).term.textarea,
    evenements: window.__focus,
  }));
  // maximised and back to the tree: the same three elements stay in the
  // layer, only shown or hidden, and the focus never leaves pb
  await b.page.keyboard.press("Control+Shift+Enter");
  await b.avancer(30);
  assert.deepEqual(await lieux(), { zone: ["pb", "barre-agrandi", "couche-panneaux"], places: "pa:cache pb:montre pc:cache", memes: true, elements: 3, focus: true, evenements: 0 });
  await b.page.keyboard.press("Control+Shift+Enter");
  await b.avancer(30);
  assert.deepEqual(await lieux(), { zone: ["division ligne", "couche-panneaux"], places: "pa:montre pb:montre pc:montre", memes: true, elements: 3, focus: true, evenements: 0 });
  // a reorganisation and its undo: the panels that moved slide from their
  // painted places, started in the next frame (pa stays at the top left)
  await b.page.evaluate(() => {
    window.__glisses = [];
    const animer = Element.prototype.animate;
    Element.prototype.animate = function (...x) {
      window.__glisses.push(this.dataset.id);
      return animer.apply(this, x);
    };
    equilibrer("lignes");
  });
  await b.avancer(30);
  // The reorganisation's own slides run on the engine's clock: on a loaded
  // machine they may not have moved yet, the panels then still painted at
  // the places the undo takes them back to, with nothing to slide.
  await b.page.evaluate(() => {
    for (const a of document.getAnimations()) a.finish();
    window.__glisses = [];
    annulerDisposition();
  });
  assert.deepEqual(await b.page.evaluate(() => window.__glisses), []);
  await b.avancer(20);
  assert.deepEqual(await b.page.evaluate(() => window.__glisses.sort()), ["pb", "pc"]);
  // while pb is still painted below pa (its slide held at its start, as on a
  // machine too busy to run it), its neighbours are those of its case
  assert.deepEqual(await b.page.evaluate(() => {
    for (const a of document.getAnimations()) {
      a.pause();
      a.currentTime = 0;
    }
    const r = ["gauche", "droite", "haut", "bas"].map((d) => (trouverVoisin(d) || { id: null }).id);
    for (const a of document.getAnimations()) a.play();
    return r;
  }), ["pa", null, null, "pc"]);
  const fin = await lieux();
  assert.deepEqual([fin.zone, fin.places, fin.memes, fin.elements, fin.focus], [["division ligne", "couche-panneaux"], "pa:montre pb:montre pc:montre", true, 3, true]);
  // each panel covers its case, once the slides are over
  await b.attendre(() => document.getAnimations().length === 0);
  assert.deepEqual(await b.page.evaluate(() => [...document.querySelectorAll("#espace .place")].map((pl) => {
    const a = pl.getBoundingClientRect();
    const c = etat.panneaux.get(pl.dataset.id).racine.getBoundingClientRect();
    return [pl.dataset.id, Math.round(a.left - c.left), Math.round(a.top - c.top), Math.round(a.width - c.width), Math.round(a.height - c.height)];
  })), [["pa", 0, 0, 0, 0], ["pb", 0, 0, 0, 0], ["pc", 0, 0, 0, 0]]);
  await b.verifierPropre();
  await b.fermer();
});
