// Menus, notices, tooltips and the confirmation dialog in Chromium, with the
// screenshots of the main states.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { chromiumAbsent, ouvrirPage, fermerNavigateur, sessionsFictives } = require("./banc.js");

test.after(fermerNavigateur);

const P = (id, session) => ({ t: "p", id, session });
const V = (id) => ({ t: "v", id });
const ligne = (...e) => ({ t: "d", sens: "ligne", parts: e.map(() => 1), enfants: e });
const colonne = (...e) => ({ t: "d", sens: "colonne", parts: e.map(() => 1), enfants: e });
const organisation = (onglets) => ({
  "quor.espace.v2": { version: 2, onglets, ongletActif: onglets[0].id, lateral: false, profilDefaut: "powershell", largeurLateral: null },
});
const focusDans = (b, sel) => b.page.evaluate((s) => !!document.activeElement && !!document.activeElement.closest(s), sel);
const focusTexte = (b) => b.page.evaluate(() => document.activeElement && document.activeElement.textContent);

async function ecrire(b, id, texte) {
  await b.page.evaluate(([i, t]) => window.__pont.octets(etat.panneaux.get(i).vue, t), [id, texte]);
}

test("2 x 2 with a writer and an observer of one session, the layout menu and its selector", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    sessions: sessionsFictives(3, (l) => { l[1].nom = "Serveur web"; return l; }),
    stockage: organisation([{ id: "o1", titre: "", grille: "2x2", actif: "pa",
      racine: colonne(ligne(P("pa", "t-1"), P("pb", "t-1")), ligne(P("pc", "t-2"), V("v1"))) }]),
  });
  await b.avancer(50);
  assert.deepEqual(await b.page.evaluate(() => ["pa", "pb", "pc"].map((i) => etat.panneaux.get(i).role)), ["writer", "observer", "writer"]);
  const invite = "\x1b[1;32mquortest@vm\x1b[0m:\x1b[1;34m~/projet\x1b[0m$ ";
  for (const id of ["pa", "pb"]) await ecrire(b, id, invite + "make -j4\r\ncc -c main.c\r\ncc -c vue.c\r\n\x1b[33mavertissement\x1b[0m : variable inutilisée\r\n");
  await ecrire(b, "pc", invite + "python3 -m http.server\r\nServing HTTP on 0.0.0.0 port 8000 ...\r\n");
  await b.avancer(30);
  assert.equal(await b.page.locator('.panneau[data-id="pb"] .demander').isVisible(), true);
  assert.equal(await b.page.locator('.panneau[data-id="pa"] .liberer').isVisible(), true);
  await b.capture("grille-2x2");

  await b.page.locator("#bouton-disposition").click();
  assert.equal(await b.page.isVisible("#menu"), true);
  const tuile = b.page.locator('.tuile[data-dispo="2x2"]');
  assert.equal(await tuile.getAttribute("aria-checked"), "true");
  assert.equal(await b.page.locator('.tuile[data-dispo="2c"]').getAttribute("data-aide"), "2 colonnes : 2 cellules pour 3 panneaux");
  assert.equal(await b.page.locator('.tuile[data-dispo="3x3"]').getAttribute("data-aide"), "Grille 3 × 3 (3 colonnes, 3 lignes) — 6 cellules libres, aucun terminal créé");
  await b.capture("menu-disposition");
  await b.page.keyboard.press("Escape");
  assert.equal(await b.page.isVisible("#menu"), false);
  assert.equal(await focusDans(b, "#bouton-disposition"), true);

  // the empty cell offers the live sessions; a name is text
  await b.page.locator(".cellule-vide").getByText("Afficher un terminal…").click();
  const items = await b.page.locator("#menu .menu-item").allTextContents();
  assert.deepEqual(items, ["Terminal 1", "Serveur web", "Terminal 3"]);
  await b.page.locator("#menu .menu-item").nth(2).click();
  await b.avancer(20);
  assert.equal(await b.page.locator("#espace .cellule-vide").count(), 0);
  await b.verifierPropre();
  await b.fermer();
});

test("menus: opening above near the bottom, Tab gives the focus back, greyed items skipped", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    hauteur: 1000, sessions: sessionsFictives(3),
    stockage: organisation([{ id: "o1", titre: "", grille: null, actif: "pa", racine: colonne(P("pa", "t-1"), P("pc", "t-3"), P("pb", "t-2")) }]),
  });
  await b.avancer(50);
  const bouton = b.page.locator('.panneau[data-id="pb"] .menu-panneau');
  await bouton.focus();
  await bouton.click();
  const menu = await b.page.locator("#menu").boundingBox();
  const ancre = await bouton.boundingBox();
  assert.ok(menu.y + menu.height <= ancre.y + 0.5, "menu above its anchor");
  assert.equal(await b.page.evaluate(() => etat.actif), "pb");
  await b.capture("menu-panneau");
  assert.equal(await focusTexte(b), "Nouveau terminal à droiteCtrl+Maj+D");
  await b.page.keyboard.press("Tab");
  assert.equal(await b.page.isVisible("#menu"), false);
  assert.equal(await focusDans(b, '.panneau[data-id="pb"] .menu-panneau'), true);

  await b.page.evaluate(() => ouvrirMenu(document.getElementById("bouton-plus"), [
    { libelle: "un", action() {} }, { libelle: "gris", desactive: true }, "-", { libelle: "trois", action() {} }]));
  assert.equal(await focusTexte(b), "un");
  await b.page.keyboard.press("ArrowDown");
  assert.equal(await focusTexte(b), "trois");
  await b.page.keyboard.press("ArrowDown");
  assert.equal(await focusTexte(b), "un");
  await b.page.keyboard.press("ArrowUp");
  assert.equal(await focusTexte(b), "trois");
  await b.page.evaluate(() => ouvrirMenu(document.getElementById("bouton-plus"), [{ libelle: "gris", desactive: true }]));
  assert.equal(await focusDans(b, "#menu"), false);
  // a press outside closes without giving the focus back
  await b.page.mouse.click(600, 300);
  assert.equal(await b.page.isVisible("#menu"), false);
  await b.verifierPropre();
  await b.fermer();
});

test("the layout selector greys 2 x 2 for five panels; a refused layout changes nothing", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    sessions: sessionsFictives(5),
    stockage: organisation([{ id: "o1", titre: "", grille: null, actif: "p1",
      racine: ligne(...[1, 2, 3, 4, 5].map((i) => P("p" + i, "t-" + i))) }]),
  });
  await b.avancer(50);
  await b.page.locator("#bouton-disposition").click();
  const tuile = b.page.locator('.tuile[data-dispo="2x2"]');
  assert.equal(await tuile.isDisabled(), true);
  assert.equal(await tuile.getAttribute("data-aide"), "Grille 2 × 2 (2 colonnes, 2 lignes) : 4 cellules pour 5 panneaux");
  await b.page.keyboard.press("Escape");
  assert.equal(await b.page.evaluate(() => appliquerDisposition("2x2")), false);
  assert.equal((await b.page.locator(".notification").last().textContent()).replace(/\u00a0/g, " "),
    "« Grille 2 × 2 (2 colonnes, 2 lignes) » impossible (5 panneaux pour 4 cellules) : fermez des panneaux ou choisissez une disposition plus grande.");
  assert.equal(await b.page.evaluate(() => etat.onglets[0].grille), null);
  // balancing as a grid: rows of 3 and 2, no empty cell kept
  await b.page.locator("#bouton-disposition").click();
  await b.page.locator("#menu .menu-item").getByText("Grille", { exact: true }).click();
  const forme = await b.page.evaluate(() => {
    const r = etat.onglets[0].racine;
    return [r.sens, r.enfants.map((e) => QuorDispo.cases(e).map((c) => c.id))];
  });
  assert.deepEqual(forme, ["colonne", [["p1", "p2", "p3"], ["p4", "p5"]]]);
  await b.verifierPropre();
  await b.fermer();
});

test("notices, tooltips and the confirmation", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({ sessions: sessionsFictives(1) });
  await b.avancer(50);
  await b.page.evaluate(() => {
    window.__ordre = [];
    notifier("Disposition modifiée.", { libelle: "Annuler (Ctrl+Maj+Z)", action: () => window.__ordre.push(document.querySelectorAll(".notification").length) });
    notifier("Nom refusé : guillemets et barres obliques inverses ne sont pas acceptés.", null, "attention");
    notifier("Service des terminaux indisponible : gestionnaire indisponible (2) : CreateFileW : erreur Win32 2", { libelle: "Réessayer", action() {} }, "alerte", true);
  });
  await b.capture("notifications");
  await b.avancer(6100);
  assert.equal(await b.page.locator(".notification").count(), 1, "only the persistent notice stays");
  assert.equal(await b.page.locator(".notification.alerte").getAttribute("role"), "alert");
  await b.page.evaluate(() => notifier("x", { libelle: "Agir", action: () => window.__ordre.push(document.querySelectorAll(".notification").length) }));
  await b.page.locator(".notification").getByText("Agir").click();
  assert.deepEqual(await b.page.evaluate(() => window.__ordre), [1], "the notice goes before its action runs");

  // tooltip: shown after 450 ms under the element, never over a terminal area, gone at a key press
  await b.page.hover("#bouton-aide");
  await b.avancer(300);
  assert.equal(await b.page.isVisible("#infobulle"), false);
  await b.avancer(200);
  assert.equal(await b.page.locator("#infobulle").textContent(), "Mode d’emploi et raccourcis (F1)");
  const bulle = await b.page.locator("#infobulle").boundingBox();
  assert.ok(bulle.x + bulle.width <= 1280 - 8 + 0.5);
  await b.capture("infobulle");
  await b.page.keyboard.press("Shift");
  assert.equal(await b.page.isVisible("#infobulle"), false);
  await b.page.evaluate(() => document.querySelector(".panneau .terminal").setAttribute("data-aide", "jamais"));
  await b.page.hover(".panneau .terminal");
  await b.avancer(500);
  assert.equal(await b.page.isVisible("#infobulle"), false);

  // confirmation: Enter at once cancels; Tab then Enter confirms; a second question cancels the first
  const demander = () => b.page.evaluate(() => {
    window.__reponse = undefined;
    confirmer("Arrêter « Terminal 1 » ?", "Son shell et les programmes qu’il exécute seront arrêtés ; ce qu’il affiche sera perdu.", "Arrêter le terminal")
      .then((r) => { window.__reponse = r; });
  });
  // a dialog's close event is a task of its own, outside the fake clock
  const reponse = async () => {
    await b.attendre(() => window.__reponse !== undefined);
    return b.page.evaluate(() => window.__reponse);
  };
  await demander();
  await b.capture("confirmation");
  assert.equal(await focusTexte(b), "Annuler");
  await b.page.keyboard.press("Enter");
  assert.equal(await reponse(), false);
  await demander();
  await b.page.keyboard.press("Tab");
  assert.equal(await focusTexte(b), "Arrêter le terminal");
  await b.page.keyboard.press("ArrowRight");
  await b.page.keyboard.press("Shift+Tab");
  await b.page.keyboard.press("Enter");
  assert.equal(await reponse(), true);
  await demander();
  const premiere = b.page.evaluate(() => new Promise((r) => { const x = setInterval(() => { if (window.__reponse !== undefined) { clearInterval(x); r(window.__reponse); } }, 5); }));
  await b.page.evaluate(() => confirmer("Deux", "Seconde question", "OK").then((r) => { window.__seconde = r; }));
  await b.avancer(10);
  assert.equal(await premiere, false);
  assert.equal(await b.page.isVisible("#dialogue-confirmer"), true);
  await b.page.keyboard.press("Escape");
  await b.attendre(() => window.__seconde !== undefined);
  assert.equal(await b.page.evaluate(() => window.__seconde), false);

  // diagnostics: every panel with its stream report, in a dialog
  await b.page.locator("#bouton-plus").click();
  await b.page.locator("#menu .menu-item").getByText("Diagnostics techniques").click();
  await b.attendre(() => document.getElementById("contenu-diagnostics").textContent !== "");
  const diag = JSON.parse(await b.page.locator("#contenu-diagnostics").textContent());
  assert.equal(diag.vues.length, 1);
  assert.deepEqual(diag.vues[0].flux, { epoque: 1, etat: "normal" });
  assert.equal(await b.page.isVisible("#dialogue-diagnostics"), true);
  await b.page.locator("#dialogue-diagnostics .fermer-dialogue").click();
  assert.equal(await b.page.isVisible("#dialogue-diagnostics"), false);
  await b.verifierPropre();
  await b.fermer();
});

// Every menu of the page, opened from its own button as a user does, and one
// entry of each chosen: what it does is checked, not only that it opens.
test("every menu opens from its button and its entries act: Plus, layouts, empty cell, panel, profiles, tab, side list, tab list", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    sessions: sessionsFictives(2),
    stockage: organisation([{ id: "o1", titre: "", grille: null, actif: "pa", racine: P("pa", "t-1") }]),
  });
  await b.avancer(50);
  const ouvrir = async (ancre, clic = {}) => {
    await b.page.locator(ancre).first().click(clic);
    await b.avancer(10);
    assert.equal(await b.page.isVisible("#menu"), true, "menu de " + ancre);
  };
  const choisir = async (libelle) => {
    await b.page.locator("#menu .menu-item").filter({ has: b.page.locator(".menu-libelle").getByText(libelle, { exact: true }) }).click();
    await b.avancer(30);
    assert.equal(await b.page.isVisible("#menu"), false);
  };
  const stocke = (cle) => b.page.evaluate((c) => JSON.parse(localStorage.getItem(c)), cle);
  const dialogue = () => b.page.evaluate(() => (document.querySelector("dialog[open]") || {}).id || null);
  const fermerDialogue = async () => {
    await b.page.keyboard.press("Escape");
    await b.attendre(() => !document.querySelector("dialog[open]"));
  };

  // « Plus »: its three sections and its entries
  await ouvrir("#bouton-plus");
  assert.deepEqual(await b.page.locator("#menu .menu-titre").allTextContents(), ["Fond des terminaux", "Souris dans les terminaux", "Mascotte du volet"]);
  assert.equal(await b.page.locator("#menu .menu-item").count(), 19);
  await b.capture("menu-plus");
  await choisir("Kali Dark d’origine (#23252E)");
  assert.deepEqual(await stocke("quor.apparence.v1"), { version: 1, fond: "kali" });
  assert.deepEqual(await b.page.evaluate(() => [getComputedStyle(document.documentElement).getPropertyValue("--terminal").trim(),
    etat.panneaux.get("pa").term.options.theme.background]), ["#23252E", "#23252E"]);
  await ouvrir("#bouton-plus");
  await choisir("Ctrl+V transmis au programme (Vim…)");
  assert.equal((await stocke("quor.souris.v1")).ctrlVApplication, true);
  await ouvrir("#bouton-plus");
  assert.equal(await b.page.locator("#menu .menu-item", { hasText: "Ctrl+V transmis" }).textContent(), "Ctrl+V transmis au programme (Vim…) ✓");
  assert.equal(await b.page.locator("#menu .menu-item", { hasText: "Kali Dark" }).textContent(), "Kali Dark d’origine (#23252E) ✓");
  await choisir("Logo uniquement");
  assert.equal((await stocke("quor.mascotte.v1")).illustration, "logo");
  await ouvrir("#bouton-plus");
  await choisir("Raccourcis clavier");
  await b.attendre(() => document.getElementById("dialogue-aide").open);
  await fermerDialogue();
  await ouvrir("#bouton-plus");
  await choisir("Diagnostics techniques");
  await b.attendre(() => document.getElementById("contenu-diagnostics").textContent !== "");
  assert.equal(await dialogue(), "dialogue-diagnostics");
  await fermerDialogue();

  // the layout menu: a tile fills a predefined layout, the rest stays free
  await ouvrir("#bouton-disposition");
  await b.page.locator('#menu .tuile[data-dispo="2c"]').click();
  await b.avancer(30);
  assert.equal(await b.page.evaluate(() => etat.onglets[0].grille), "2c");
  assert.equal(await b.page.locator("#espace .cellule-vide").count(), 1);

  // the empty cell's menu shows a terminal in it
  await ouvrir(".cellule-vide button:has-text('Afficher un terminal…')");
  await choisir("Terminal 2");
  assert.deepEqual(await b.page.evaluate(() => QuorDispo.cases(etat.onglets[0].racine).map((c) => c.session || "v")), ["t-1", "t-2"]);

  // a panel's menu: maximise, then restore
  await ouvrir('.panneau[data-id="pa"] .menu-panneau');
  await choisir("Agrandir ce panneau");
  assert.equal(await b.page.evaluate(() => etat.onglets[0].agrandi), "pa");
  assert.equal(await b.page.isVisible(".barre-agrandi"), true);
  await ouvrir('.panneau[data-id="pa"] .menu-panneau');
  await choisir("Restaurer la disposition");
  assert.equal(await b.page.evaluate(() => etat.onglets[0].agrandi), null);

  // the new-terminal menu: another profile opens a terminal and becomes the default
  const crees = (await b.appels("creer_session")).length;
  await ouvrir("#choix-profil");
  await choisir("sh");
  await b.attendre(() => etat.onglets.length === 2 && etat.profilDefaut === "cmd");
  const creer = await b.appels("creer_session");
  assert.equal(creer.length, crees + 1);
  assert.equal(creer[creer.length - 1].args.profil, "cmd");

  // a tab's context menu renames it
  await ouvrir('#onglets .onglet[data-id="o1"]', { button: "right" });
  await choisir("Renommer l’onglet");
  await b.page.keyboard.type("Essai");
  await b.page.keyboard.press("Enter");
  await b.avancer(30);
  assert.equal(await b.page.evaluate(() => etat.onglets[0].titre), "Essai");

  // the side list's menu of a terminal opens it in a new tab
  await b.page.locator("#bouton-lateral").click();
  await b.avancer(30);
  await ouvrir('#liste-sessions .session[data-session="t-2"] .actions-session');
  await choisir("Ouvrir dans un nouvel onglet");
  assert.equal(await b.page.evaluate(() => etat.onglets.length), 3);
  assert.equal(await b.page.evaluate(() => panneauxDe("t-2").length), 2);

  // the list of every tab, once the strip overflows, shows the chosen one
  await b.page.setViewportSize({ width: 420, height: 800 });
  // the strip is measured on an animation frame, which the paused clock holds
  for (const limite = Date.now() + 60000; await b.page.isHidden("#liste-onglets") && Date.now() < limite;) await b.avancer(20);
  await ouvrir("#liste-onglets");
  assert.deepEqual(await b.page.locator("#menu .menu-item").allTextContents(), await b.page.evaluate(() => etat.onglets.map(titreOnglet)));
  await choisir("Essai");
  assert.equal(await b.page.evaluate(() => etat.ongletActif), "o1");
  await b.verifierPropre();
  await b.fermer();
});

// Every entry of the panel, layout, « Plus », tab and side-list menus,
// chosen from its menu in turn: each reaches what it names (a command of the
// program, a change of the workspace, a stored choice, a dialog).
test("every entry of the panel, layout, Plus, tab and side-list menus does what it names", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    sessions: sessionsFictives(3),
    // the side list shown, for its menus
    stockage: { "quor.espace.v2": { version: 2, onglets: [
      { id: "o1", titre: "Un", grille: null, actif: "pa", racine: ligne(P("pa", "t-1"), P("pb", "t-2")) },
      { id: "o2", titre: "Deux", grille: null, actif: "pc", racine: P("pc", "t-3") },
    ], ongletActif: "o1", lateral: true, profilDefaut: "powershell", largeurLateral: null } },
  });
  await b.avancer(50);
  const appels = async (nom) => (await b.appels(nom)).length;
  const stocke = (cle) => b.page.evaluate((c) => JSON.parse(localStorage.getItem(c)), cle);
  const vrai = async (f, arg) => {
    for (const limite = Date.now() + 60000; Date.now() < limite; await b.avancer(20)) if (await b.page.evaluate(f, arg)) return true;
    return false;
  };
  const echap = async () => {
    await b.page.keyboard.press("Escape");
    await b.attendre(() => !document.querySelector("dialog[open]"));
    await b.avancer(20);
  };
  const choisir = async (ancre, libelle, clic = {}) => {
    await b.page.locator(ancre).first().click(clic);
    await b.avancer(10);
    assert.equal(await b.page.isVisible("#menu"), true, "menu de " + ancre);
    await b.page.locator("#menu .menu-item").filter({ has: b.page.locator(".menu-libelle").getByText(libelle, { exact: true }) }).click();
    await b.avancer(30);
  };
  const panneauA = '.panneau[data-id="pa"] .menu-panneau';

  // the panel's menu
  let n = await appels("creer_session");
  await choisir(panneauA, "Nouveau terminal à droite");
  assert.ok(await vrai(() => QuorDispo.cases(etat.onglets[0].racine).length === 3));
  assert.equal(await appels("creer_session"), n + 1);
  await choisir(panneauA, "Nouveau terminal en dessous");
  assert.ok(await vrai(() => QuorDispo.cases(etat.onglets[0].racine).length === 4));
  assert.equal(await appels("creer_session"), n + 2);
  await choisir(panneauA, "Autre vue de ce terminal à droite");
  assert.ok(await vrai(() => panneauxDe("t-1").length === 2));
  await choisir(panneauA, "Autre vue de ce terminal en dessous");
  assert.ok(await vrai(() => panneauxDe("t-1").length === 3));
  const rattaches = (await b.appels("rattacher")).filter((a) => a.args.session === "t-1").map((a) => a.args.ecrivain);
  assert.deepEqual(rattaches.slice(-2), [false, false]);
  await choisir(panneauA, "Agrandir ce panneau");
  assert.equal(await b.page.evaluate(() => etat.onglets[0].agrandi), "pa");
  await choisir(panneauA, "Restaurer la disposition");
  assert.equal(await b.page.evaluate(() => etat.onglets[0].agrandi), null);
  await choisir(panneauA, "Tout sélectionner");
  assert.ok(await vrai(() => [...document.querySelectorAll(".notification")].some((x) => /^Tout sélectionné|^Tampon vide/.test(x.textContent))));
  await choisir(panneauA, "Historique des commandes…");
  await b.attendre(() => document.getElementById("dialogue-historique").open);
  await echap();
  await choisir(panneauA, "Renommer le terminal…");
  await b.attendre(() => document.getElementById("dialogue-nom").open);
  await echap();
  n = await appels("favori_session");
  await choisir(panneauA, "Ajouter aux favoris");
  assert.ok(await vrai((k) => window.__pont.appels.filter((a) => a.nom === "favori_session").length === k, n + 1));
  assert.deepEqual((await b.appels("favori_session")).pop().args, { session: "t-1", favori: true });
  await choisir(panneauA, "Déplacer vers « Deux »");
  assert.equal(await b.page.evaluate(() => ongletDe("pa").id), "o2");
  await choisir(panneauA, "Déplacer vers un nouvel onglet");
  assert.equal(await b.page.evaluate(() => [etat.onglets.length, QuorDispo.cases(ongletDe("pa").racine).length]).then((x) => x.join()), "3,1");
  n = await appels("detacher");
  await b.page.evaluate(() => choisirOnglet(etat.onglets.find((o) => o.id === "o2").id));
  await b.avancer(20);
  await choisir('.panneau[data-id="pc"] .menu-panneau', "Masquer — le terminal continue");
  assert.equal(await b.page.evaluate(() => etat.panneaux.has("pc")), false);
  assert.equal(await appels("detacher"), n + 1);
  await choisir('.panneau[data-id="pa"] .menu-panneau', "Arrêter le terminal…");
  await b.attendre(() => document.getElementById("dialogue-confirmer").open);
  assert.equal(await b.page.textContent("#confirmer-titre"), "Arrêter « Terminal 1 » ?");
  await echap();
  assert.equal(await appels("fermer_session"), 0);

  // the layout menu, on the first tab
  await b.page.evaluate(() => choisirOnglet("o1"));
  await b.avancer(20);
  const feuillesO1 = () => b.page.evaluate(() => QuorDispo.cases(etat.onglets.find((o) => o.id === "o1").racine).map((c) => c.id));
  n = await appels("creer_session");
  await choisir("#bouton-disposition", "À droite");
  await choisir("#bouton-disposition", "En dessous");
  assert.ok(await vrai((k) => window.__pont.appels.filter((a) => a.nom === "creer_session").length === k, n + 2));
  const tous = await feuillesO1();
  for (const [libelle, sens] of [["Colonnes égales", "ligne"], ["Lignes égales", "colonne"], ["Grille", "colonne"]]) {
    await choisir("#bouton-disposition", libelle);
    assert.equal(await b.page.evaluate(() => etat.onglets.find((o) => o.id === "o1").racine.sens), sens, libelle);
    assert.deepEqual(await feuillesO1(), tous, libelle);
  }
  await choisir("#bouton-disposition", "Colonnes égales");
  await b.page.evaluate((id) => activer(etat.panneaux.get(id)), tous[0]);
  await b.avancer(20);
  await choisir("#bouton-disposition", "Échanger avec le panneau de droite");
  assert.deepEqual(await feuillesO1(), [tous[1], tous[0], ...tous.slice(2)]);
  await choisir("#bouton-disposition", "Échanger avec le panneau de gauche");
  assert.deepEqual(await feuillesO1(), tous);
  await choisir("#bouton-disposition", "Agrandir le panneau actif");
  assert.equal(await b.page.evaluate(() => etat.onglets.find((o) => o.id === "o1").agrandi), tous[0]);
  await choisir("#bouton-disposition", "Restaurer la disposition");
  // the last reorganisation undone: the second swap
  await choisir("#bouton-disposition", "Annuler la dernière disposition");
  assert.deepEqual(await feuillesO1(), [tous[1], tous[0], ...tous.slice(2)]);

  // « Plus »: every background, mouse gesture and mascot choice
  for (const [libelle, fond] of [["Kali Dark d’origine (#23252E)", "kali"], ["Interface bleu nuit, terminaux noirs (essai)", "nuit"], ["Assombri (#0C111A)", "assombri"]]) {
    await choisir("#bouton-plus", libelle);
    assert.equal((await stocke("quor.apparence.v1")).fond, fond);
  }
  for (const [libelle, cle] of [["Clic droit : coller ✓", "collerClicDroit"], ["Copier la sélection automatiquement ✓", "copierSelection"],
    ["Clic central : envoyer Entrée ✓", "entreeClicCentral"], ["Ctrl+V transmis au programme (Vim…)", "ctrlVApplication"]]) {
    const avant = await b.page.evaluate((k) => etat.souris[k], cle);
    await choisir("#bouton-plus", libelle);
    assert.equal((await stocke("quor.souris.v1"))[cle], !avant, libelle);
  }
  for (const [libelle, cle, valeur] of [["En vol", "mode", "vol"], ["Mouvements normaux", "intensite", "normale"], ["Statique", "affichage", "statique"],
    ["Animée", "affichage", "animee"], ["Au sol", "mode", "sol"], ["Mouvements faibles", "intensite", "faible"], ["Logo uniquement", "illustration", "logo"],
    ["Masquée", "illustration", "masquee"], ["Personnage adaptatif", "illustration", "personnage"]]) {
    await choisir("#bouton-plus", libelle);
    assert.equal((await stocke("quor.mascotte.v1"))[cle], valeur, libelle);
  }
  await choisir("#bouton-plus", "Mode d’emploi");
  await b.attendre(() => document.getElementById("dialogue-aide").open);
  await echap();

  // a tab's context menu
  const ordre = () => b.page.evaluate(() => etat.onglets.map((o) => o.id).join());
  const avantOrdre = await ordre();
  await choisir('#onglets .onglet[data-id="o1"]', "Déplacer à droite", { button: "right" });
  assert.notEqual(await ordre(), avantOrdre);
  await choisir('#onglets .onglet[data-id="o1"]', "Déplacer à gauche", { button: "right" });
  assert.equal(await ordre(), avantOrdre);
  const dernier = await b.page.evaluate(() => etat.onglets[etat.onglets.length - 1].id);
  await choisir('#onglets .onglet[data-id="' + dernier + '"]', "Masquer l’onglet — les terminaux continuent", { button: "right" });
  assert.equal(await b.page.evaluate((id) => etat.onglets.some((o) => o.id === id), dernier), false);

  // the side list's menu of a terminal
  const ligneT2 = '#liste-sessions .session[data-session="t-2"] .actions-session';
  await b.page.evaluate(() => choisirOnglet("o1"));
  await b.avancer(20);
  const vuesT2 = () => b.page.evaluate(() => panneauxDe("t-2").length);
  const v0 = await vuesT2();
  await choisir(ligneT2, "Ouvrir à côté du panneau actif");
  assert.equal(await vuesT2(), v0 + 1);
  await choisir(ligneT2, "Ouvrir en dessous du panneau actif");
  assert.equal(await vuesT2(), v0 + 2);
  await b.page.evaluate(() => choisirOnglet(etat.onglets[etat.onglets.length - 1].id));
  await b.avancer(20);
  await choisir(ligneT2, "Revenir au terminal");
  assert.equal(await b.page.evaluate(() => etat.panneaux.get(etat.actif).session), "t-2");
  await choisir(ligneT2, "Renommer le terminal…");
  await b.attendre(() => document.getElementById("dialogue-nom").open);
  await echap();
  n = await appels("favori_session");
  await choisir(ligneT2, "Ajouter aux favoris");
  assert.ok(await vrai((k) => window.__pont.appels.filter((a) => a.nom === "favori_session").length === k, n + 1));
  await choisir(ligneT2, "Arrêter le terminal…");
  await b.attendre(() => document.getElementById("dialogue-confirmer").open);
  await echap();
  assert.equal(await appels("fermer_session"), 0);
  await b.verifierPropre();
  await b.fermer();
});
