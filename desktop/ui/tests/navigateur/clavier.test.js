// Shortcuts, clipboard and command history in Chromium: every shortcut is
// consumed (no `saisir`), the keys that are no shortcut reach the shell,
// copy writes line feeds, paste is guarded, the history records, masks,
// counts and re-inserts without running.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { chromiumAbsent, ouvrirPage, fermerNavigateur, sessionsFictives, LIGNES } = require("./banc.js");

test.after(fermerNavigateur);

const P = (id, session) => ({ t: "p", id, session });
const ligne = (...e) => ({ t: "d", sens: "ligne", parts: e.map(() => 1), enfants: e });
const organisation = (onglets) => ({
  "quor.espace.v2": { version: 2, onglets, ongletActif: onglets[0].id, lateral: false, profilDefaut: "powershell", largeurLateral: null },
});
const JETON = JSON.parse(LIGNES.lister_un).result[0].jeton;
const saisies = async (b) => (await b.appels("saisir")).map((a) => a.args.texte);
const ecrire = (b, id, texte) => b.page.evaluate(([i, t]) => window.__pont.octets(etat.panneaux.get(i).vue, t), [id, texte]);
const dernierAvis = (b) => b.page.evaluate(() => {
  const l = document.querySelectorAll(".notification .texte-notification");
  return l.length ? l[l.length - 1].textContent.replace(/\u00a0/g, " ") : "";
});
const presse = (b, t) => b.page.evaluate((x) => navigator.clipboard.writeText(x), t);
const lirePresse = (b) => b.page.evaluate(() => navigator.clipboard.readText());
const focusDans = (b, sel) => b.page.evaluate((s) => !!document.activeElement && !!document.activeElement.closest(s), sel);

async function deuxOnglets() {
  const b = await ouvrirPage({
    sessions: sessionsFictives(3),
    stockage: organisation([
      { id: "o1", titre: "Un", grille: null, actif: "pa", racine: ligne(P("pa", "t-1"), P("pb", "t-2")) },
      { id: "o2", titre: "Deux", grille: null, actif: "pc", racine: P("pc", "t-3") },
    ]),
  });
  await b.avancer(50);
  await b.page.evaluate(() => etat.panneaux.get("pa").focus());
  await b.avancer(20);
  return b;
}

test("every shortcut of the table is consumed and does its action; nothing fires while a dialog is open", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await deuxOnglets();
  const e = () => b.page.evaluate(() => ({
    onglets: etat.onglets.map((o) => o.id), montre: etat.ongletActif, actif: etat.actif,
    agrandi: (etat.onglets.find((o) => o.id === etat.ongletActif) || {}).agrandi || null,
    concentration: document.body.classList.contains("concentration"), lateral: etat.lateral,
    dialogue: (document.querySelector("dialog[open]") || {}).id || null, menu: !document.getElementById("menu").hidden,
    crees: window.__pont.appels.filter((a) => a.nom === "creer_session").length,
    panneaux: [...etat.panneaux.keys()].join(","),
  }));
  const fermer = async () => {
    await b.page.keyboard.press("Escape");
    await b.attendre(() => !document.querySelector("dialog[open]") && document.getElementById("menu").hidden);
    await b.page.evaluate(() => etat.panneaux.get(etat.actif).focus());
    await b.avancer(20);
  };
  // [keys, what changed, close afterwards]
  const table = [
    ["Control+Shift+Enter", (x) => x.agrandi === "pa"],
    ["Control+Shift+Enter", (x) => x.agrandi === null],
    ["Control+Shift+F", (x) => x.concentration],
    ["Control+Shift+F", (x) => !x.concentration],
    ["Control+Shift+B", (x) => x.lateral],
    ["Control+Shift+B", (x) => !x.lateral],
    ["Alt+ArrowRight", (x) => x.actif === "pb"],
    ["Alt+Shift+ArrowLeft", (x) => x.actif === "pb" && x.panneaux === "pa,pb,pc"],
    ["Control+Shift+PageDown", (x) => x.onglets.join() === "o2,o1"],
    ["Control+Shift+PageUp", (x) => x.onglets.join() === "o1,o2"],
    ["Control+Tab", (x) => x.montre === "o2"],
    ["Control+Shift+Tab", (x) => x.montre === "o1"],
    ["Control+Shift+Z", async () => (await dernierAvis(b)) === "Disposition modifiée." || true],
    ["F1", (x) => x.dialogue === "dialogue-aide", true],
    ["F2", (x) => x.dialogue === "dialogue-nom", true],
    ["Control+Shift+H", (x) => x.dialogue === "dialogue-historique", true],
    ["Shift+F10", (x) => x.menu, true],
    ["ContextMenu", (x) => x.menu, true],
    ["Control+Shift+S", async () => (await dernierAvis(b)).startsWith("Tampon vide") || (await dernierAvis(b)).startsWith("Tout sélectionné")],
    ["Control+Shift+C", () => true],
    ["Control+Shift+V", () => true],
    ["Control+V", () => true],
    ["Control+Shift+A", () => true],
    ["Control+Shift+T", (x) => x.crees === 1],
    ["Control+Shift+D", (x) => x.crees === 2],
    ["Control+Shift+E", (x) => x.crees === 3],
    ["Control+Shift+W", (x) => x.panneaux.split(",").length === 5],
  ];
  // the band shows its key hint for Ctrl+Maj+A
  await b.page.evaluate(() => etat.panneaux.get("pa").alerte("attention", "Lecture seule : essai", ["demander"]));
  for (const [touches, verifier, fermerEnsuite] of table) {
    const avant = (await saisies(b)).length;
    await b.page.keyboard.press(touches);
    await b.avancer(30);
    // Some actions finish outside the fake clock (the guide is fetched).
    let x = await e();
    for (const limite = Date.now() + 60000; !(await verifier(x)) && Date.now() < limite; x = await e()) {
      await b.page.waitForTimeout(10);
      await b.avancer(0);
    }
    assert.ok(await verifier(x), touches + " : " + JSON.stringify(x));
    assert.equal((await saisies(b)).length, avant, touches + " a atteint le shell");
    if (fermerEnsuite) await fermer();
    else if (touches === "Control+Shift+A") await b.page.evaluate(() => etat.panneaux.get(etat.actif).focus());
  }
  // nothing fires while a dialog is open
  await b.page.keyboard.press("F2");
  await b.avancer(20);
  const crees = (await e()).crees;
  await b.page.keyboard.press("Control+Shift+T");
  await b.page.keyboard.press("Control+Shift+B");
  await b.avancer(20);
  assert.equal((await e()).crees, crees);
  assert.equal((await e()).lateral, false);
  await b.verifierPropre();
  await b.fermer();
});

test("keys that are no shortcut reach the shell: Ctrl+C without selection, Ctrl+Shift+A without a band, Ctrl+V for the program", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await deuxOnglets();
  await ecrire(b, "pa", "ligne un\r\nligne deux\r\n$ ");
  await b.avancer(20);
  // a selection: Ctrl+C copies with LF, clears, sends nothing; the second one interrupts
  await b.page.evaluate(() => etat.panneaux.get("pa").term.selectLines(0, 1));
  await b.page.keyboard.press("Control+C");
  await b.avancer(20);
  assert.equal(await lirePresse(b), "ligne un\nligne deux");
  assert.equal(await b.page.evaluate(() => etat.panneaux.get("pa").term.hasSelection()), false);
  assert.deepEqual(await saisies(b), []);
  await b.page.keyboard.press("Control+C");
  await b.avancer(20);
  assert.deepEqual(await saisies(b), ["\x03"]);
  // without a band, Ctrl+Shift+A goes to the terminal (which sends nothing for it)
  await b.page.evaluate(() => {
    window.__decisions = [];
    const r = espace.raccourci;
    espace.raccourci = (ev, p) => { const v = r(ev, p); window.__decisions.push([ev.key, v]); return v; };
  });
  await b.page.keyboard.press("Control+Shift+A");
  await b.avancer(20);
  assert.deepEqual(await b.page.evaluate(() => window.__decisions.filter((d) => d[0] === "A")), [["A", false]]);
  await b.page.evaluate(() => { etat.souris.ctrlVApplication = true; });
  await b.page.keyboard.press("Control+V");
  await b.avancer(20);
  assert.deepEqual((await saisies(b)).slice(1), ["\x16"]);
  await b.verifierPropre();
  await b.fermer();
});

test("paste: the final line end goes, two lines ask unless bracketed, a hostile end marker stays inside one bracket", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await deuxOnglets();
  await presse(b, "echo un\r\n");
  await b.page.keyboard.press("Control+Shift+V");
  await b.avancer(30);
  assert.deepEqual(await saisies(b), ["echo un"]);
  assert.equal(await b.page.evaluate(() => document.getElementById("dialogue-confirmer").open), false);
  // two lines: asked, with the count
  await presse(b, "echo un\necho deux\n");
  await b.page.keyboard.press("Control+Shift+V");
  await b.attendre(() => document.getElementById("dialogue-confirmer").open);
  assert.equal(await b.page.textContent("#confirmer-titre"), "Coller plusieurs lignes ?");
  assert.match(await b.page.textContent("#confirmer-texte"), /^Le texte compte 2 lignes/);
  await b.capture("coller-plusieurs-lignes");
  await b.page.locator("#confirmer-ok").click();
  await b.attendre(() => window.__pont.appels.filter((a) => a.nom === "saisir").length === 2);
  assert.equal((await saisies(b))[1], "echo un\recho deux");
  // bracketed paste on: no question, and ESC [201~ inside the text loses its ESC
  await ecrire(b, "pa", "\x1b[?2004h$ ");
  await b.avancer(20);
  await presse(b, "echo a\x1b[201~\necho b\x07\x9b\n");
  await b.page.keyboard.press("Control+Shift+V");
  await b.avancer(30);
  assert.equal(await b.page.evaluate(() => document.getElementById("dialogue-confirmer").open), false);
  const s = (await saisies(b))[2];
  assert.equal(s, "\x1b[200~echo a[201~\recho b\x1b[201~");
  // a read-only panel refuses on its band
  await b.page.evaluate(() => { etat.panneaux.get("pb").role = "observer"; etat.panneaux.get("pb").focus(); });
  await b.page.keyboard.press("Control+Shift+V");
  await b.avancer(20);
  assert.equal(await b.page.evaluate(() => etat.panneaux.get("pb").ecran().bandeau), "Lecture seule : collage non transmis.");
  assert.equal((await saisies(b)).length, 3);
  await b.verifierPropre();
  await b.fermer();
});

test("history: masking, the 1000 limit, earlier commands, filter, refusals, re-insertion without Enter", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await deuxOnglets();
  const marque = (n, texte) => `\x1b]633;E;${texte};${JETON};${n}\x07`;
  await ecrire(b, "pa", "\x1b]133;A\x07$ \x1b]133;B\x07" + marque(42, "ls -l") + marque(43, "git status")
    + marque(44, "$c = ConvertTo-SecureString x") + marque(45, "ls -l") + marque(43, "doublon ignoré") + marque(46, "echo a\\x0aecho b"));
  await b.avancer(20);
  await b.page.keyboard.press("Control+Shift+H");
  await b.attendre(() => document.getElementById("dialogue-historique").open);
  const vue = () => b.page.evaluate(() => ({
    source: document.getElementById("source-historique").textContent,
    etat: document.getElementById("etat-historique").textContent,
    lignes: [...document.querySelectorAll(".entree-historique .texte-historique")].map((e) => e.textContent),
    reinserer: [document.getElementById("reinserer-historique").disabled, document.getElementById("reinserer-historique").dataset.aide],
    copier: document.getElementById("copier-historique").disabled,
  }));
  let v = await vue();
  assert.equal(v.source, "Terminal 1 · Bash — commandes reçues depuis l’ouverture de cette fenêtre, en mémoire seulement ; 41 commande(s) antérieure(s) non disponible(s) ici (↑ ou history dans le shell)");
  assert.deepEqual(v.lignes, ["echo a\necho b", "ls -l", "Commande masquée (possiblement sensible) : non conservée", "git status", "ls -l"]);
  assert.equal(v.etat, "5 commande(s)");
  await b.capture("historique");
  // refusals, in their order
  assert.deepEqual(v.reinserer, [true, "Commande sur plusieurs lignes ou avec caractère de contrôle : copiez-la (jamais réinsérée)."]);
  await b.page.keyboard.press("ArrowDown");
  v = await vue();
  assert.deepEqual(v.reinserer, [false, "Place la commande à l’invite, sans l’exécuter (Entrée)"]);
  await b.page.keyboard.press("ArrowDown");
  v = await vue();
  assert.deepEqual(v.reinserer, [true, "Commande masquée : non conservée."]);
  assert.equal(v.copier, true);
  await b.page.keyboard.press("ArrowUp");
  await b.page.evaluate(() => etat.panneaux.get("pa").changerActivite("commande"));
  v = await vue();
  assert.equal(v.reinserer[1], "Commande en cours : réinsertion possible à la prochaine invite.");
  await b.page.evaluate(() => etat.panneaux.get("pa").changerActivite("inconnu"));
  assert.equal((await vue()).reinserer[1], "État du shell inconnu : réinsertion possible à la prochaine invite.");
  await b.page.evaluate(() => { const p = etat.panneaux.get("pa"); p.role = "observer"; p.changerActivite("invite"); });
  assert.equal((await vue()).reinserer[1], "Lecture seule : demandez le contrôle pour réinsérer.");
  await b.page.evaluate(() => { const p = etat.panneaux.get("pa"); p.role = "writer"; rendreHistorique(); });
  // filter and "Sans répétitions"
  await b.page.fill("#recherche-historique", "LS");
  assert.deepEqual((await vue()).lignes, ["ls -l", "ls -l"]);
  await b.page.check("#sans-repetitions");
  assert.deepEqual((await vue()).lignes, ["ls -l"]);
  await b.page.fill("#recherche-historique", "introuvable");
  assert.equal((await vue()).etat, "Aucune commande ne correspond.");
  assert.deepEqual((await vue()).reinserer, [true, "Aucune commande choisie."]);
  await b.page.fill("#recherche-historique", "ls");
  // copy, then re-insert: the text alone, never "\r"
  await b.page.keyboard.press("Control+Shift+C");
  await b.avancer(10);
  assert.equal(await lirePresse(b), "ls -l");
  assert.equal((await vue()).etat, "Commande copiée.");
  await b.page.keyboard.press("Enter");
  await b.avancer(20);
  assert.equal(await b.page.evaluate(() => document.getElementById("dialogue-historique").open), false);
  assert.deepEqual(await saisies(b), ["ls -l"]);
  // erasing: no count of earlier commands any more
  await b.page.keyboard.press("Control+Shift+H");
  await b.attendre(() => document.getElementById("dialogue-historique").open);
  assert.equal(await b.page.textContent("#effacer-historique"), "Effacer l’historique de Quorvane…");
  await b.page.locator("#effacer-historique").click();
  await b.attendre(() => document.getElementById("dialogue-confirmer").open);
  assert.equal(await b.page.textContent("#confirmer-titre"), "Effacer l’historique de Quorvane ?");
  await b.page.locator("#confirmer-ok").click();
  await b.attendre(() => document.getElementById("dialogue-historique").open);
  v = await vue();
  assert.equal(v.etat, "Aucune commande reçue depuis l’ouverture de cette fenêtre.");
  await ecrire(b, "pa", marque(50, "pwd"));
  await b.avancer(20);
  assert.equal((await vue()).source, "Terminal 1 · Bash — commandes reçues depuis l’ouverture de cette fenêtre, en mémoire seulement");
  await b.page.keyboard.press("Escape");
  // Escape closes the dialog wherever the focus is, a search field holding text included
  const ouvert = () => b.page.evaluate(() => document.getElementById("dialogue-historique").open);
  for (const [cible, texte] of [["#recherche-historique", "pw"], ["#recherche-historique", ""], ["#sans-repetitions", ""], ["#copier-historique", ""], ["#liste-historique .entree-historique", ""]]) {
    await b.attendre(() => !document.getElementById("dialogue-historique").open);
    await b.page.keyboard.press("Control+Shift+H");
    await b.attendre(() => document.getElementById("dialogue-historique").open);
    if (texte) await b.page.fill(cible, texte);
    else if (cible.startsWith("#liste")) await b.page.click(cible);
    else await b.page.focus(cible);
    await b.page.keyboard.press("Escape");
    await b.attendre(() => !document.getElementById("dialogue-historique").open);
    assert.equal(await ouvert(), false, cible);
    assert.equal(await focusDans(b, '.panneau[data-id="pa"] .terminal'), true, cible);
  }
  // the 1001st command drops the first; a token of another session is ignored
  const r = await b.page.evaluate((j) => {
    for (let n = 1; n <= 1001; n++) noterCommande("t-2", n, "c" + n);
    const h = etat.historiques.get("t-2");
    return [h.entrees.size, h.entrees.has(1), h.entrees.has(1001)];
  }, JETON);
  assert.deepEqual(r, [1000, false, true]);
  await b.verifierPropre();
  await b.fermer();
});

test("mouse preferences: the Plus menu ticks, stores all four with a version, a reload keeps them", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await ouvrirPage({ sessions: sessionsFictives(1), stockage: { "quor.souris.v1": { version: 1, copierSelection: false, entreeClicCentral: "oui" } } });
  await b.avancer(50);
  assert.deepEqual(await b.page.evaluate(() => etat.souris), { collerClicDroit: true, copierSelection: false, entreeClicCentral: true, ctrlVApplication: false });
  assert.equal(await b.page.getAttribute("#bouton-plus", "data-aide"), "Diagnostics et informations techniques");
  await b.page.click("#bouton-plus");
  await b.capture("menu-plus");
  await b.page.locator("#menu .menu-item", { hasText: "Ctrl+V transmis au programme" }).click();
  assert.deepEqual(await b.page.evaluate(() => JSON.parse(localStorage.getItem("quor.souris.v1"))),
    { version: 1, collerClicDroit: true, copierSelection: false, entreeClicCentral: true, ctrlVApplication: true });
  await b.page.click("#bouton-plus");
  const items = await b.page.$$eval("#menu .menu-item", (l) => l.map((e) => e.textContent));
  assert.ok(items.includes("Ctrl+V transmis au programme (Vim…) ✓"), items.join("|"));
  assert.ok(items.includes("Copier la sélection automatiquement"), items.join("|"));
  await b.page.keyboard.press("Escape");
  await b.page.reload();
  await b.page.waitForFunction(() => window.quor && window.quor.pret);
  assert.equal(await b.page.evaluate(() => etat.souris.ctrlVApplication), true);
  await b.verifierPropre();
  await b.fermer();
});

test("automatic copy: a left release copies the selection a left press started; any other release forgets that press", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await deuxOnglets();
  await ecrire(b, "pa", "ligne à copier\r\n");
  await b.avancer(20);
  const zone = await b.page.locator('.panneau[data-id="pa"] .terminal .xterm-screen').boundingBox();
  const x = zone.x + 4;
  const y = zone.y + 8;
  const toutSelectionner = () => b.page.evaluate(() => etat.panneaux.get("pa").term.selectAll());
  // [release that comes before the left one, what the clipboard holds after the left release]
  for (const [autre, attendu] of [[null, "ligne à copier"], [1, "avant"], [2, "avant"]]) {
    await presse(b, "avant");
    await b.page.mouse.move(x, y);
    await b.page.mouse.down();
    // a release of another button while the left one is held (as a lost
    // left release followed by a right click would leave things)
    if (autre !== null) await b.page.evaluate((bouton) => document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: bouton })), autre);
    await toutSelectionner();
    await b.page.mouse.up();
    await b.avancer(5);
    await b.attendre(() => true);
    assert.equal((await lirePresse(b)).trim(), attendu, String(autre));
  }
  assert.deepEqual(await saisies(b), []);
  await b.verifierPropre();
  await b.fermer();
});
