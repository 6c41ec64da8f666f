// Sessions and start-up in Chromium: the side list, naming, favourites, the
// stop flow, the profile menu and the administrator entries, help and
// diagnostics, and the start-up sequence against a missing, old or slow
// manager.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { chromiumAbsent, ouvrirPage, fermerNavigateur, sessionsFictives, LIGNES } = require("./banc.js");

test.after(fermerNavigateur);

const P = (id, session) => ({ t: "p", id, session });
const ligne = (...e) => ({ t: "d", sens: "ligne", parts: e.map(() => 1), enfants: e });
const organisation = (onglets, lateral = true) => ({
  "quor.espace.v2": { version: 2, onglets, ongletActif: onglets[0].id, lateral, profilDefaut: "powershell", largeurLateral: null },
});
const avis = (b) => b.page.evaluate(() => [...document.querySelectorAll(".notification")].map((n) =>
  [n.className.replace("notification", "").trim(), n.querySelector(".texte-notification").textContent.replace(/\u00a0/g, " ")]));
const dernierAvis = async (b) => (await avis(b)).slice(-1)[0];

test("side list: order, stopped and favourite rows, counts, rename and favourite", async (t) => {
  if (chromiumAbsent(t)) return;
  const sessions = sessionsFictives(4, (l) => {
    l[0].creation = 4000; l[0].nom = "Compilation du noyau avec un nom assez long"; // newest
    l[1].favori = true; l[1].creation = 3000;
    l[2].favori = true; l[2].creation = 1500;
    l[3].vivant = false; l[3].creation = 1000;
    return l;
  });
  const b = await ouvrirPage({ sessions, stockage: organisation([{ id: "o1", titre: "", grille: null, actif: "pa", racine: ligne(P("pa", "t-1"), P("pb", "t-3")) }]) });
  await b.avancer(50);
  const lignes = () => b.page.$$eval("#liste-sessions .session", (l) => l.map((e) => [e.dataset.session, e.className,
    e.querySelector(".detail-session").textContent, !!e.querySelector(".arreter-session")]));
  assert.deepEqual(await lignes(), [
    ["t-3", "session", "Bash · affiché", true],
    ["t-2", "session", "Bash · en arrière-plan", true],
    ["t-4", "session arretee", "Bash · arrêté", false],
    ["t-1", "session courante", "Bash · affiché", true],
  ]);
  assert.equal(await b.page.textContent("#etat-gestionnaire"), "3 terminaux actifs");
  assert.equal(await b.page.getAttribute('.session[data-session="t-4"] .ouvrir-session', "data-aide"), "Terminal 4 — Ce terminal est arrêté");
  assert.equal(await b.page.getAttribute('.session[data-session="t-3"] .favori', "aria-label"), "Retirer des favoris");
  await b.capture("volet-terminaux");
  // 1 and 0 live terminals
  for (const [n, texte] of [[1, "1 terminal actif"], [0, "0 terminal actif"]]) {
    await b.page.evaluate((k) => { window.__pont.sessions.forEach((s, i) => { s.vivant = i < k; }); }, n);
    await b.avancer(3000);
    assert.equal(await b.page.textContent("#etat-gestionnaire"), texte);
  }
  // rename: a"b refused here, spaces clear the name
  await b.page.evaluate(() => demanderNom("t-1"));
  assert.equal(await b.page.inputValue("#champ-nom"), "Compilation du noyau avec un nom assez long");
  assert.equal(await b.page.getAttribute("#champ-nom", "placeholder"), "Terminal 1");
  await b.capture("renommer");
  await b.page.fill("#champ-nom", 'a"b');
  await b.page.press("#champ-nom", "Enter");
  await b.attendre(() => document.querySelector(".notification"));
  assert.deepEqual(await dernierAvis(b), ["attention", "Nom refusé : guillemets et barres obliques inverses ne sont pas acceptés."]);
  assert.deepEqual(await b.appels("nommer_session"), []);
  await b.page.evaluate(() => demanderNom("t-1"));
  await b.page.fill("#champ-nom", "   ");
  await b.page.press("#champ-nom", "Enter");
  await b.attendre(() => window.__pont.appels.some((a) => a.nom === "nommer_session"));
  assert.deepEqual((await b.appels("nommer_session")).map((a) => a.args), [{ session: "t-1", nom: "" }]);
  // a manager refusal is shown
  await b.page.evaluate((l) => { window.__pont.reponses.nommer_session = l; }, LIGNES.creer_refus);
  await b.page.evaluate(() => demanderNom("t-1"));
  await b.page.fill("#champ-nom", "Autre");
  await b.page.locator("#dialogue-nom button[value=ok]").click();
  await b.attendre(() => document.querySelectorAll(".notification").length >= 2);
  assert.deepEqual(await dernierAvis(b), ["attention", "Nom refusé : profil_inconnu"]);
  // the favourite star
  await b.page.locator('.session[data-session="t-2"] .favori').click();
  await b.avancer(10);
  assert.deepEqual((await b.appels("favori_session")).map((a) => a.args), [{ session: "t-2", favori: false }]);
  // no Enter reached a shell
  assert.deepEqual(await b.appels("saisir"), []);
  await b.verifierPropre();
  await b.fermer();
});

test("the width handle: drag clamps, arrows step by 16, double click resets", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({ sessions: sessionsFictives(1), stockage: organisation([{ id: "o1", titre: "", grille: null, actif: "pa", racine: P("pa", "t-1") }]) });
  await b.avancer(50);
  const largeur = () => b.page.evaluate(() => [document.getElementById("lateral").offsetWidth, document.getElementById("poignee-lateral").getAttribute("aria-valuenow")]);
  assert.deepEqual(await largeur(), [260, "260"]);
  const h = await b.page.locator("#poignee-lateral").boundingBox();
  await b.page.mouse.move(h.x + 3, h.y + 200);
  await b.page.mouse.down();
  await b.page.mouse.move(h.x + 600, h.y + 200, { steps: 3 });
  assert.equal(await b.page.evaluate(() => document.body.classList.contains("redimensionne-lateral")), true);
  await b.page.mouse.up();
  assert.deepEqual(await largeur(), [480, "480"]);
  assert.equal(await b.page.evaluate(() => JSON.parse(localStorage.getItem("quor.espace.v2")).largeurLateral), 480);
  await b.page.focus("#poignee-lateral");
  await b.page.keyboard.press("ArrowLeft");
  assert.deepEqual(await largeur(), [464, "464"]);
  await b.page.dblclick("#poignee-lateral");
  assert.deepEqual(await largeur(), [260, "260"]);
  assert.equal(await b.page.evaluate(() => JSON.parse(localStorage.getItem("quor.espace.v2")).largeurLateral), null);
  assert.deepEqual(await b.appels("saisir"), []);
  await b.verifierPropre();
  await b.fermer();
});

test("stopping: refused after about 3 s when another view holds control; a seen end; an end never seen", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({ sessions: sessionsFictives(3), stockage: organisation([{ id: "o1", titre: "", grille: null, actif: "pa", racine: ligne(P("pa", "t-1"), P("pb", "t-2")) }]) });
  await b.avancer(50);
  // t-3 has no view here and another window holds it: the temporary view never gets control
  await b.page.evaluate(() => { window.__pont.auto = false; });
  const fin = b.page.evaluate(() => arreterTerminal("t-3"));
  await b.attendre(() => document.getElementById("dialogue-confirmer").open);
  await b.page.locator("#confirmer-ok").click();
  await b.attendre(() => window.__pont.appels.some((a) => a.nom === "rattacher" && a.args.session === "t-3"));
  await b.avancer(2900);
  assert.equal((await avis(b)).length, 0);
  await b.avancer(200);
  await fin;
  assert.deepEqual(await dernierAvis(b), ["attention", "Une autre vue a le contrôle de ce terminal : demandez-le d’abord."]);
  assert.deepEqual(await b.appels("fermer_session"), []);
  assert.deepEqual(await b.page.evaluate(() => [...etat.panneaux.keys()]), ["pa", "pb"]);
  await b.page.evaluate(() => { window.__pont.auto = true; });
  // a panel here holds control: the end arrives, every panel of the session goes
  const fin2 = b.page.evaluate(() => arreterTerminal("t-1"));
  await b.attendre(() => document.getElementById("dialogue-confirmer").open);
  await b.page.locator("#confirmer-ok").click();
  await b.attendre(() => window.__pont.appels.some((a) => a.nom === "fermer_session"));
  await b.page.evaluate(() => window.__pont.pousser(etat.panneaux.get("pa").vue, { type: "fin_session", donnees: { code_sortie: 0 } }));
  await b.avancer(200);
  await fin2;
  assert.deepEqual(await dernierAvis(b), ["", "« Terminal 1 » est arrêté."]);
  assert.deepEqual(await b.page.evaluate(() => [...etat.panneaux.keys()]), ["pb"]);
  // no end within 5 s: hidden all the same, never "est arrêté"
  const fin3 = b.page.evaluate(() => arreterTerminal("t-2"));
  await b.attendre(() => document.getElementById("dialogue-confirmer").open);
  await b.page.locator("#confirmer-ok").click();
  await b.attendre(() => window.__pont.appels.filter((a) => a.nom === "fermer_session").length === 2);
  await b.avancer(5200);
  await fin3;
  const [classe, texte] = await dernierAvis(b);
  assert.equal(classe, "attention");
  assert.ok(texte.startsWith("Arrêt de « Terminal 2 » non confirmé") && !texte.includes("est arrêté"), texte);
  assert.equal(await b.page.evaluate(() => etat.panneaux.size), 0);
  await b.verifierPropre();
  await b.fermer();
});

test("profile menu: the chosen profile becomes the default across a reload; administrator entries greyed with the reason; help and version", async (t) => {
  if (chromiumAbsent(t)) return;
  const cree = JSON.parse(LIGNES.creer).result;
  const b = await ouvrirPage({ sessions: sessionsFictives(1), stockage: organisation([{ id: "o1", titre: "", grille: null, actif: "pa", racine: P("pa", "t-1") }]) });
  await b.avancer(50);
  await b.page.click("#choix-profil");
  const items = await b.page.$$eval("#menu .menu-item, #menu .menu-titre", (l) => l.map((e) => [e.textContent, e.disabled === true, e.dataset.aide || ""]));
  assert.deepEqual(items.map((x) => x[0]), [
    "Nouveau terminal avec le profil", "Bash ✓", "PowerShell 7 (non installé)", "sh",
    "Administrateur (fenêtre séparée, demande d’élévation)", "Reprendre la fenêtre administrateur",
    "Nouveau terminal administrateur", "Nouveau terminal administrateur — Bash", "Nouveau terminal administrateur — sh",
  ]);
  for (const i of [5, 7, 8]) assert.deepEqual(items[i].slice(1), [true, "Indisponible : programme administrateur absent"]);
  await b.capture("menu-profils");
  await b.page.evaluate((c) => { window.__pont.sessions.push(Object.assign({}, window.__pont.sessions[0], { session: c, profil: "cmd", generation: 2, creation: 9000 })); }, cree.session);
  await b.page.locator("#menu .menu-item", { hasText: /^sh$/ }).click();
  await b.avancer(20);
  assert.deepEqual((await b.appels("creer_session")).map((a) => a.args), [{ session: null, profil: "cmd" }]);
  assert.equal(await b.page.textContent("#profil-actuel"), "sh");
  assert.equal(await b.page.getAttribute("#nouveau", "aria-label"), "Nouveau terminal, profil sh");
  await b.page.reload();
  await b.page.waitForFunction(() => window.quor && window.quor.pret);
  assert.equal(await b.page.evaluate(() => etat.profilDefaut), "cmd");
  // help: the guide, the about line, the shortcuts section
  await b.page.keyboard.press("F1");
  await b.attendre(() => document.getElementById("dialogue-aide").open && document.getElementById("a-propos").textContent !== "");
  assert.match(await b.page.textContent("#a-propos"), /^À propos : Quorvane v1\.2\.0 — construction 24\./);
  const ids = await b.page.$$eval("#contenu-aide section", (l) => l.map((e) => e.id));
  assert.deepEqual(ids, ["premier", "profils", "administrateur", "onglets", "disposition", "noms", "historique", "controle", "souris", "mascotte", "fermer", "raccourcis", "depannage"]);
  assert.equal(await b.page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Fermer l’aide");
  await b.capture("aide");
  assert.deepEqual(await b.page.evaluate(() => [identification("1.2.0+24"), identification("2.0"), identification(null)]),
    ["v1.2.0 — construction 24", "v2.0", "version indisponible"]);
  await b.verifierPropre();
  await b.fermer();
});

test("diagnostics say whether a session has a token, never its digits", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage();
  await b.avancer(50);
  const jeton = JSON.parse(LIGNES.lister_un).result[0].jeton;
  await b.page.evaluate(() => diagnostics());
  await b.attendre(() => document.getElementById("dialogue-diagnostics").open);
  const texte = await b.page.textContent("#contenu-diagnostics");
  assert.ok(!texte.includes(jeton));
  const d = JSON.parse(texte);
  assert.equal(d.sessions[0].jeton_present, true);
  assert.equal(d.vues.length, 1);
  assert.deepEqual(d.vues[0].flux, { epoque: 1, etat: "normal" });
  await b.verifierPropre();
  await b.fermer();
});

test("start-up: none alive creates exactly one; an old manager; bad replies; pret turns true last", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({ sessions: [], reponses: { lister_profils: LIGNES.methode_inconnue } });
  await b.avancer(50);
  assert.equal((await b.appels("creer_session")).length, 1);
  assert.deepEqual(await b.page.evaluate(() => etat.profils), [{ profil: "powershell", libelle: "Bash", disponible: true }]);
  assert.deepEqual((await avis(b))[0], ["alerte", "Le service des terminaux actif est d’une version antérieure : profils, noms et favoris indisponibles. Fermez-le, puis relancez Quorvane."]);
  const r = await b.page.evaluate(() => ["pas du json", '{"jsonrpc":"2.0","id":1}', '{"jsonrpc":"2.0","id":1,"result":[]}'].map((x) => {
    try { return ["ok", lireReponse(x)]; } catch (e) { return ["refus", e.message]; }
  }));
  assert.deepEqual(r, [["refus", "réponse du gestionnaire illisible"], ["refus", "réponse du gestionnaire sans résultat ni erreur"], ["ok", []]]);
  // pret turned true after every start-up call
  const apres = await b.page.evaluate(() => window.__pont.appels.slice(window.__pont.appelsAvantPret).map((a) => a.nom));
  const demarrage = ["etat_administrateur", "detacher_tout", "assurer_gestionnaire", "lister_profils", "creer_session", "rattacher"];
  assert.deepEqual(apres.filter((n) => demarrage.includes(n)), []);
  assert.ok(await b.page.evaluate(() => window.__pont.appelsAvantPret > 0));
  await b.verifierPropre();
  await b.fermer();
});

test("a manager down keeps the stored tabs, shows Réessayer and the empty state; its return restores them with one notice", async (t) => {
  if (chromiumAbsent(t)) return;
  const stocke = organisation([{ id: "oX", titre: "Gardé", grille: null, actif: "pa", racine: ligne(P("pa", "t-1"), P("pb", "t-2")) }], false);
  const b = await ouvrirPage({ sessions: sessionsFictives(2), stockage: stocke, reponses: { lister_sessions: { echec: "gestionnaire indisponible (2) : connexion refusée" } } });
  await b.avancer(50);
  assert.deepEqual(await avis(b), [["alerte", "Service des terminaux indisponible : gestionnaire indisponible (2) : connexion refusée"]]);
  assert.equal(await b.page.locator(".notification").getByText("Réessayer").count(), 1);
  assert.equal(await b.page.locator(".etat-vide").count(), 1);
  assert.deepEqual(await b.appels("creer_session"), []);
  await b.capture("gestionnaire-absent");
  // nothing overwrote the stored organisation
  const garde = await b.page.evaluate(() => JSON.parse(localStorage.getItem("quor.espace.v2")).onglets.map((o) => o.id));
  assert.deepEqual(garde, ["oX"]);
  // a slow manager: ticks that find a request pending are skipped
  await b.page.evaluate(() => { delete window.__pont.reponses.lister_sessions; window.__pont.retenus.add("lister_sessions"); });
  await b.avancer(9100);
  assert.equal(await b.page.evaluate(() => window.__pont.enAttente.length), 1);
  await b.page.evaluate(() => { window.__pont.retenus.delete("lister_sessions"); const a = window.__pont.enAttente[0]; window.__pont.regler(a.i, window.__configPont.lignes.lister_un.replace(/"result":\[.*\]/, '"result":' + JSON.stringify(window.__pont.sessions))); });
  await b.avancer(50);
  assert.deepEqual((await avis(b)).slice(1), [["", "Service des terminaux de nouveau disponible."]]);
  assert.deepEqual(await b.page.evaluate(() => etat.onglets.map((o) => [o.id, o.titre])), [["oX", "Gardé"]]);
  assert.deepEqual((await b.appels("rattacher")).map((a) => a.args.session), ["t-1", "t-2"]);
  await b.verifierPropre();
  await b.fermer();
});

test("administrator window: an available window, a declined prompt, an opened terminal, a failure", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({
    sessions: sessionsFictives(1),
    reponses: { etat_administrateur: JSON.stringify({ eleve: false, disponible: true, raison: "", profil: null }) },
  });
  await b.avancer(50);
  const cas = [
    ["Nouveau terminal administrateur — Bash", "annule", ["attention", "Élévation annulée : aucun terminal administrateur n’a été créé."], "powershell"],
    ["Reprendre la fenêtre administrateur", "annule", ["attention", "Élévation annulée : la fenêtre administrateur n’a pas été reprise."], null],
    ["Nouveau terminal administrateur — sh", "ouvert", ["", "Fenêtre Quorvane Administrateur : nouveau terminal sh."], "cmd"],
    ["Reprendre la fenêtre administrateur", "ouvert", ["", "Fenêtre Quorvane Administrateur reprise (aucun terminal créé)."], null],
    ["Nouveau terminal administrateur — Bash", { echec: "lancement refusé" }, ["alerte", "Terminal administrateur impossible : lancement refusé"], "powershell"],
  ];
  for (const [item, reponse, attendu, profil] of cas) {
    await b.page.evaluate((r) => { window.__pont.reponses.ouvrir_administrateur = r; }, reponse);
    await b.page.click("#choix-profil");
    const el = b.page.locator("#menu .menu-item", { hasText: item });
    assert.equal(await el.isDisabled(), false);
    await el.click();
    await b.avancer(10);
    assert.deepEqual(await dernierAvis(b), attendu);
    const a = await b.appels("ouvrir_administrateur");
    assert.deepEqual(a[a.length - 1].args, { profil });
  }
  assert.deepEqual(await b.appels("creer_session"), []);
  await b.verifierPropre();
  await b.fermer();
});
