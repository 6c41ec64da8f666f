// One terminal panel in Chromium, driven through the stand-in bridge: the
// test plays the program's side of the channel message by message.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { chromiumAbsent, ouvrirPage, fermerNavigateur, FIXTURES, LIGNES } = require("./banc.js");

test.after(fermerNavigateur);

const SESSION = JSON.parse(LIGNES.lister_un).result[0];

// The page at start-up opens one view of the recorded session (view 1); the
// program's answers come from the test.
async function panneauOuvert(options = {}) {
  const b = await ouvrirPage(Object.assign({ auto: false }, options));
  b.id = await b.page.evaluate(() => [...etat.panneaux.keys()][0]);
  b.pousser = (m, vue = 1) => b.page.evaluate(([v, x]) => window.__pont.pousser(v, x), [vue, m]);
  b.octets = (texte, vue = 1) => b.page.evaluate(([v, x]) => window.__pont.octets(v, x), [vue, texte]);
  b.attacher = async (vue = 1, ecrivain = true) => {
    await b.pousser({ epoque: 1, type: "attache", vue, generation_hote: 1, donnees: {} }, vue);
    if (ecrivain) await b.pousser({ epoque: 1, type: "controle", seq: 1, assemblage: false, donnees: { action: "grant", generation: 4 } }, vue);
  };
  b.panneau = (expr) => b.page.evaluate(new Function("return (" + expr + ")(etat.panneaux.values().next().value)"));
  return b;
}

const somme = (l, k) => l.reduce((a, x) => a + x.args[k], 0);

test("open, attach, snapshot then output; acknowledgements batched and exact", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await panneauOuvert();
  assert.equal((await b.ecran(b.id)).badge, "Connexion…");
  await b.attacher(1, false);
  await b.octets("avant");
  await b.pousser({ epoque: 1, type: "snapshot", entete: { cols: 70, rows: 20, moteur: "complet", limitations: ["scroll_region_not_serialized"], modes_inconnus: ["?2026"] },
    historique_charge: true, historique_disponible: true, historique_limite: false, historique_tronque: false, resynchronisations: 0 });
  await b.octets("instantané\r\n");
  await b.avancer(30);
  let e = await b.ecran(b.id);
  assert.deepEqual(e.taille, [70, 20]);
  assert.equal(e.lignes[0], "instantané", "output before the snapshot is wiped by its reset");
  assert.equal(e.badge, "Lecture seule");
  assert.equal(await b.panneau("(p) => p.limites"), "scroll_region_not_serialized, mode ?2026");

  // A burst: 50 messages over 25 ms give few acknowledgements, each at
  // least 10 ms after the previous one, summing exactly.
  const avant = (await b.appels("accuser")).length;
  let total = 0;
  for (let i = 0; i < 50; i++) {
    const texte = "ligne " + i + "\r\n";
    total += Buffer.byteLength(texte);
    await b.octets(texte);
    if (i % 2) await b.avancer(1);
  }
  await b.avancer(40);
  const acq = (await b.appels("accuser")).slice(avant);
  assert.ok(acq.length >= 2 && acq.length <= 5, "accuser calls: " + acq.length);
  assert.equal(somme(acq, "octets"), total);
  assert.equal(somme(acq, "messages"), 50);
  for (let i = 1; i < acq.length; i++) assert.ok(acq[i].t - acq[i - 1].t >= 10, "spacing " + (acq[i].t - acq[i - 1].t));

  // An epoch change sends the older batch at once.
  await b.octets("x");
  await b.avancer(0);
  await b.pousser({ epoque: 2, type: "desynchronise", octets_jetes: 10 });
  await b.avancer(20);
  const fin = (await b.appels("accuser")).slice(avant + acq.length).map((a) => [a.args.epoque, a.args.octets, a.args.messages]);
  assert.deepEqual(fin, [[1, 1, 1], [2, 0, 1]]);
  assert.equal((await b.ecran(b.id)).bandeau, "Affichage en retard : remise à jour en cours…");
  await b.verifierPropre();
  await b.fermer();
});

test("output still queued when the panel reopens acknowledges nothing to the new view", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await panneauOuvert();
  await b.attacher(1, true);
  await b.avancer(20);
  await b.octets("x".repeat(5000)); // queued in the widget; the clock stands still
  await b.page.evaluate(() => { etat.panneaux.values().next().value.ouvrir(true); });
  await b.avancer(0);
  await b.attacher(2, true);
  await b.avancer(50);
  const pourDeux = (await b.appels("accuser")).filter((a) => a.args.vueId === 2);
  assert.equal(somme(pourDeux, "octets"), 0);
  assert.equal((await b.appels("accuser")).filter((a) => a.args.vueId === 1 && a.args.octets > 0).length, 0);
  // a message of the replaced channel is ignored
  await b.pousser({ epoque: 1, type: "trou", attendu: 1, recu: 9 }, 1);
  assert.equal((await b.ecran(b.id)).bandeau, "");
  await b.verifierPropre();
  await b.fermer();
});

test("a rattacher settling for a replaced channel or a gone panel is detached", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await panneauOuvert({ retenus: ["rattacher"] });
  const attente = () => b.page.evaluate(() => window.__pont.enAttente.map((a) => a.i));
  let [premier] = await attente();
  await b.page.evaluate(() => { etat.panneaux.values().next().value.ouvrir(true); });
  const [, second] = await attente();
  await b.page.evaluate((i) => window.__pont.regler(i, 7), premier);
  await b.avancer(0);
  assert.deepEqual((await b.appels("detacher")).map((a) => a.args.vueId), [7]);
  // the current one stays
  await b.page.evaluate((i) => window.__pont.regler(i, 8), second);
  await b.avancer(0);
  assert.equal((await b.appels("detacher")).length, 1);
  // a panel hidden while its open is pending
  await b.page.evaluate(() => { etat.panneaux.values().next().value.ouvrir(true); });
  [premier] = await attente();
  await b.page.evaluate(() => fermerPanneau([...etat.panneaux.keys()][0]));
  await b.page.evaluate((i) => window.__pont.regler(i, 9), premier);
  await b.avancer(0);
  assert.deepEqual((await b.appels("detacher")).map((a) => a.args.vueId), [7, 9]);
  await b.verifierPropre();
  await b.fermer();
});

test("one saisir in flight: keys typed meanwhile go together, in order", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await panneauOuvert({ retenus: ["saisir"] });
  await b.attacher(1, true);
  await b.avancer(20);
  await b.page.evaluate(() => etat.panneaux.values().next().value.focus());
  await b.page.keyboard.type("abc");
  await b.page.keyboard.press("Enter");
  let s = await b.appels("saisir");
  assert.deepEqual(s.map((a) => a.args.texte), ["a"]);
  await b.page.evaluate((i) => window.__pont.regler(i, null), s[0].i);
  await b.avancer(0);
  s = await b.appels("saisir");
  assert.deepEqual(s.map((a) => a.args.texte), ["a", "bc\r"]);
  // a failure shows in the band and the next text still goes
  await b.page.keyboard.type("d");
  await b.page.evaluate((i) => window.__pont.regler(i, "vue inconnue ou fermée", true), s[1].i);
  await b.avancer(0);
  assert.equal((await b.ecran(b.id)).bandeau, "vue inconnue ou fermée");
  s = await b.appels("saisir");
  assert.deepEqual(s.map((a) => a.args.texte), ["a", "bc\r", "d"]);
  await b.verifierPropre();
  await b.fermer();
});

test("lease: consent carries pour and generation; grant resizes once after 120 ms; observers never resize", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await panneauOuvert();
  await b.attacher(1, false);
  await b.avancer(200);
  await b.page.evaluate(() => etat.panneaux.values().next().value.focus());
  await b.page.keyboard.type("z");
  assert.equal((await b.appels("saisir")).length, 0);
  assert.equal((await b.ecran(b.id)).bandeau, "Lecture seule : votre saisie n’est pas transmise.");
  assert.equal(await b.page.isVisible(".panneau .alerte-demander"), true);
  // Resize observers report in real time, outside the fake clock, all in one
  // step: once this one has seen the new size, the panel's has too.
  await b.page.evaluate(() => {
    window.tailles = [];
    new ResizeObserver((e) => window.tailles.push(e[0].contentRect.width))
      .observe(etat.panneaux.values().next().value.el.terminal);
  });
  await b.attendre(() => window.tailles.length > 0);
  await b.page.setViewportSize({ width: 1000, height: 700 });
  await b.attendre(() => window.tailles[window.tailles.length - 1] !== window.tailles[0]);
  await b.avancer(300);
  assert.equal((await b.appels("redimensionner")).length, 0, "an observer never resizes");

  await b.pousser({ epoque: 1, type: "controle", seq: 2, assemblage: false, donnees: { action: "grant", generation: 4 } });
  await b.avancer(100);
  assert.equal((await b.appels("redimensionner")).length, 0);
  await b.avancer(40);
  const r = await b.appels("redimensionner");
  assert.equal(r.length, 1);
  assert.ok(r[0].args.cols > 2 && r[0].args.rows > 2);
  assert.equal((await b.ecran(b.id)).badge, "Vous pouvez saisir");

  await b.pousser({ epoque: 1, type: "controle", seq: 3, assemblage: false, donnees: { action: "request_pending", pour: 5, generation: 3 } });
  assert.equal((await b.ecran(b.id)).bandeau, "Une autre vue demande le contrôle de ce terminal.");
  await b.capture("bandeau-boutons");
  await b.page.click(".panneau .autoriser");
  await b.avancer(0);
  const c = await b.appels("clavier");
  assert.deepEqual(c[c.length - 1].args, { vueId: 1, action: "consent", pour: 5, generation: 3 });

  // resized waits behind queued output; a later snapshot brings its own size
  await b.octets("y".repeat(3000));
  await b.pousser({ epoque: 1, type: "controle", seq: 4, assemblage: false, donnees: { action: "resized", cols: 50, rows: 15 } });
  const avant = (await b.ecran(b.id)).taille;
  assert.notDeepEqual(avant, [50, 15]);
  await b.avancer(30);
  assert.deepEqual((await b.ecran(b.id)).taille, [50, 15]);
  await b.pousser({ epoque: 1, type: "snapshot", entete: { cols: 60, rows: 18 }, resynchronisations: 1 });
  await b.avancer(30);
  assert.deepEqual((await b.ecran(b.id)).taille, [60, 18]);
  assert.equal((await b.ecran(b.id)).bandeau, "Affichage remis à jour : une partie de la sortie n’a pas été affichée.");

  await b.pousser({ type: "fin_session", donnees: { code_sortie: 3 } });
  const e = await b.ecran(b.id);
  assert.equal(e.badge, "Arrêté");
  assert.equal(e.bandeau, "Terminal arrêté (code 3). Vous pouvez fermer ce panneau.");
  assert.equal((await b.appels("oublier")).length, 1);
  await b.verifierPropre();
  await b.fermer();
});

test("the bash fixture's marks drive the activity; the right token records the line decoded", async (t) => {
  if (chromiumAbsent(t)) return;
  const fixture = JSON.parse(fs.readFileSync(path.join(FIXTURES, "sortie-bash.json"), "utf8"));
  const jeton = fixture.jeton;
  const sessions = [Object.assign({}, SESSION, { jeton })];
  const b = await panneauOuvert({ sessions });
  await b.page.evaluate(() => {
    window.__notes = [];
    espace.noterCommande = (s, n, texte) => window.__notes.push([s, n, texte]);
    window.__activites = [];
    const ancien = espace.activiteChange;
    espace.activiteChange = (p) => { window.__activites.push(p.activite); ancien(p); };
  });
  await b.attacher(1, true);
  for (const h of fixture.morceaux) {
    await b.page.evaluate((x) => window.__pont.pousser(1, Uint8Array.from(x.match(/../g).map((c) => parseInt(c, 16))).buffer), h);
    await b.avancer(2);
  }
  await b.avancer(30);
  const act = await b.page.evaluate(() => window.__activites);
  assert.deepEqual(act.filter((a, i) => a !== act[i - 1]),
    ["inconnu", "invite", "commande", "invite", "commande", "attente", "commande", "invite", "commande", "invite"].filter((a, i, l) => a !== l[i - 1]).slice(act[0] === "inconnu" ? 0 : 1));
  const notes = await b.page.evaluate(() => window.__notes);
  assert.deepEqual(notes.map((n) => n.slice(1)), [[1, "echo bonjour; sleep 0.4"], [2, "read -p 'nom ? ' x"], [3, "echo 'é;\\\\'"]]);
  const texte = (await b.ecran(b.id)).lignes.join("\n");
  assert.ok(texte.includes("bonjour") && !texte.includes("633"), texte);

  // a wrong token, a wrong field count, a too long number: consumed, nothing recorded
  for (const m of ["E;ls;" + "0".repeat(32) + ";4", "E;ls;" + jeton + ";4;5", "E;ls;" + jeton + ";1234567890", "E;l\\xZZs\\ud800;" + jeton + ";9"]) {
    await b.octets("\x1b]633;" + m + "\x07");
  }
  await b.avancer(20);
  assert.deepEqual((await b.page.evaluate(() => window.__notes)).slice(3), [[SESSION.session, 9, "l\\xZZs\ufffd"]]);
  assert.ok(!(await b.ecran(b.id)).lignes.join("").includes("633"));
  await b.verifierPropre();
  await b.fermer();
});

test("mouse tracking: a drag selects locally, a click goes as one press and release, a right click never; middle click sends only Enter", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await panneauOuvert();
  await b.attacher(1, true);
  await b.octets("du texte à sélectionner\r\n");
  await b.avancer(30);
  const zone = await b.page.locator(".panneau .terminal .xterm-screen").boundingBox();
  const x = zone.x + 20;
  const y = zone.y + 8;

  // no tracking: a middle click sends one Enter and nothing else
  await b.page.mouse.click(x, y, { button: "middle" });
  await b.avancer(5);
  assert.deepEqual((await b.appels("saisir")).map((a) => a.args.texte), ["\r"]);

  // the engine's own paste (the primary selection under a middle click) never reaches the shell
  await b.page.evaluate(() => {
    const d = new DataTransfer();
    d.setData("text/plain", "rm -rf ~");
    const ta = etat.panneaux.values().next().value.term.textarea;
    ta.dispatchEvent(new ClipboardEvent("paste", { clipboardData: d, bubbles: true, cancelable: true }));
  });
  await b.avancer(5);
  assert.deepEqual((await b.appels("saisir")).map((a) => a.args.texte), ["\r"]);

  await b.octets("\x1b[?1000h\x1b[?1006h");
  await b.avancer(20);
  const saisies = async () => (await b.appels("saisir")).map((a) => a.args.texte).slice(1).join("");
  await b.page.mouse.move(x, y);
  await b.page.mouse.down();
  await b.page.mouse.move(x + 120, y, { steps: 5 });
  await b.page.mouse.up();
  await b.avancer(5);
  assert.equal(await b.page.evaluate(() => etat.panneaux.values().next().value.term.hasSelection()), true);
  assert.equal(await saisies(), "", "a drag reaches nothing");

  await b.page.mouse.click(x + 40, y + 30);
  await b.avancer(5);
  const clic = await saisies();
  assert.match(clic, /^\x1b\[<0;\d+;\d+M\x1b\[<0;\d+;\d+m$/);

  // a right click pastes (here the drag's selection, copied at release) and
  // never reaches the application as a mouse report
  const n = (await b.appels("saisir")).length;
  await b.page.mouse.click(x + 40, y + 30, { button: "right" });
  await b.attendre((k) => window.__pont.appels.filter((a) => a.nom === "saisir").length > k, n);
  const apres = (await saisies()).slice(clic.length);
  assert.ok(!apres.includes("\x1b[<"), "a right click never reaches the application");
  assert.equal(apres, await b.page.evaluate(() => navigator.clipboard.readText()));
  await b.verifierPropre();
  await b.fermer();
});

test("wide characters: the widget lays each line out cell by cell as the host's screen model does", async (t) => {
  if (chromiumAbsent(t)) return;
  const outil = process.env.QV_CELLULES_MODELE;
  assert.ok(outil && fs.existsSync(outil), "QV_CELLULES_MODELE (the model's cells) introuvable : " + outil);
  const { execFileSync } = require("node:child_process");
  const b = await panneauOuvert();
  await b.attacher(1, true);
  await b.pousser({ epoque: 1, type: "snapshot", entete: { cols: 40, rows: 6, moteur: "complet", limitations: [], modes_inconnus: [] },
    historique_charge: true, historique_disponible: true, historique_limite: false, historique_tronque: false, resynchronisations: 0 });
  await b.avancer(30);
  const widget = () => b.page.evaluate(() => {
    const p = etat.panneaux.values().next().value;
    const buf = p.term.buffer.active;
    const lignes = [];
    for (let y = 0; y < p.term.rows; y++) {
      const l = buf.getLine(buf.viewportY + y);
      const cellules = [];
      for (let x = 0; x < p.term.cols; x++) {
        const c = l.getCell(x);
        cellules.push([c.getChars() || (c.getWidth() ? " " : ""), c.getWidth()]);
      }
      lignes.push(cellules);
    }
    return { curseur: [buf.cursorX, buf.cursorY], lignes };
  });
  const lignes = [
    "a😀b👍c🎉d",
    "日本語のテキスト ok",
    "e\u0301t\u00e9 cafe\u0301 n\u0303",
    "한국어 ﾊﾝｶｸ ｶﾅ ✓ ★ → ═",
    "☕⚡⌚ fin",
    "x".repeat(39) + "😀z",
    "ab😀cd\rZ\x1b[3CY",
    "😀👍🎉",
  ];
  for (const ligne of lignes) {
    await b.octets("\x1bc" + ligne);
    await b.avancer(20);
    const modele = JSON.parse(execFileSync(outil, ["40"], { input: ligne }));
    assert.deepEqual(await widget(), modele, JSON.stringify(ligne));
  }
  // the cursor after three emoji stands where bash counts it: column 7
  assert.deepEqual((await widget()).curseur, [6, 0]);
  await b.octets("\x1bc" + lignes.filter((l) => !l.includes("\r") && l.length < 30).join("\r\n"));
  await b.avancer(20);
  await b.capture("caracteres-larges");
  await b.verifierPropre();
  await b.fermer();
});

test("panel sizes: the rows the panel proposes fit whole in its terminal area, with no room for one more", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await panneauOuvert();
  await b.attacher(1, true);
  await b.avancer(200);
  const mesure = () => b.page.evaluate(() => {
    const p = etat.panneaux.values().next().value;
    const bord = (el) => {
      const r = el.getBoundingClientRect();
      const s = getComputedStyle(el);
      return { bas: r.bottom - parseFloat(s.borderBottomWidth) - parseFloat(s.paddingBottom),
        droite: r.right - parseFloat(s.borderRightWidth) - parseFloat(s.paddingRight) };
    };
    const zone = bord(p.el.terminal);
    const panneau = bord(p.racine);
    const ecran = p.term.element.querySelector(".xterm-screen").getBoundingClientRect();
    return { bas: Math.min(zone.bas, panneau.bas), droite: Math.min(zone.droite, panneau.droite),
      ecranBas: ecran.bottom, ecranDroite: ecran.right, cellule: ecran.height / p.term.rows, taille: [p.term.cols, p.term.rows] };
  });
  // every height modulo a row's height, and a few widths
  const tailles = [];
  for (let h = 600; h < 622; h++) tailles.push([1280, h]);
  for (const l of [700, 701, 702, 703, 955]) tailles.push([l, 757]);
  for (const [l, h] of tailles) {
    await b.page.setViewportSize({ width: l, height: h });
    // the size the panel proposes, applied as the host's answer would be
    // panels are placed over their cases by an observer of the area, outside
    // the fake clock: the size is proposed once the panel covers its case
    await b.attendre(() => {
      const [id, p] = etat.panneaux.entries().next().value;
      const place = document.querySelector(`#espace .place[data-id="${id}"]`);
      if (!place) return true;
      const a = place.getBoundingClientRect();
      const r = p.racine.getBoundingClientRect();
      return Math.abs(a.bottom - r.bottom) < 0.5 && Math.abs(a.right - r.right) < 0.5;
    });
    const d = await b.page.evaluate(() => {
      const p = etat.panneaux.values().next().value;
      const d = p.fit.proposeDimensions();
      p.term.resize(d.cols, d.rows);
      return d;
    });
    await b.avancer(20);
    const m = await mesure();
    const cas = `${l} × ${h}: ${JSON.stringify(m)} ${JSON.stringify(d)}`;
    assert.ok(m.ecranBas <= m.bas + 0.01, "last row cut: " + cas);
    assert.ok(m.bas - m.ecranBas < m.cellule, "a whole row left empty: " + cas);
    assert.ok(m.ecranDroite <= m.droite + 0.01, "last column cut: " + cas);
  }
  await b.verifierPropre();
  await b.fermer();
});

test("a view whose host is gone keeps its last screen and no longer says the terminal may continue", async (t) => {
  if (chromiumAbsent(t)) return;
  const b = await panneauOuvert();
  await b.attacher(1, true);
  await b.octets("dernier écran\r\n");
  await b.avancer(30);

  // The connection was lost, the host is alive: coming back keeps the
  // screen until the new view is attached.
  await b.pousser({ type: "connexion_perdue" });
  let e = await b.ecran(b.id);
  assert.equal(e.bandeau, "Connexion perdue : le terminal peut continuer.");
  await b.page.click(".panneau .revenir");
  await b.avancer(0);
  assert.equal((await b.appels("rattacher")).length, 2);
  e = await b.ecran(b.id);
  assert.equal(e.lignes[0], "dernier écran", "the screen is blanked while the view reopens");
  await b.attacher(2, true);
  await b.avancer(30);
  assert.equal((await b.ecran(b.id)).lignes[0], "", "the new view starts from a clean screen");
  await b.octets("écran repris\r\n", 2);
  await b.avancer(30);

  // Its own attempt to attach again found no host: the session is gone.
  await b.pousser({ type: "connexion_perdue", erreur: "session introuvable (hôte absent)" }, 2);
  await b.avancer(30);
  e = await b.ecran(b.id);
  assert.equal(e.bandeau, "Connexion perdue : session introuvable (hôte absent). Vous pouvez fermer ce panneau.");
  assert.equal(e.badge, "Arrêté");
  assert.equal(e.lignes[0], "écran repris");
  assert.ok(await b.page.evaluate(() => document.querySelector(".panneau .revenir").hidden), "nothing to come back to");
  const aides = await b.page.evaluate(() => [...document.querySelectorAll(".panneau [data-aide]")].map((x) => x.dataset.aide).join(" | "));
  assert.ok(!aides.includes("peut continuer"), aides);
  await b.capture("hote-absent");
  await b.verifierPropre();
  await b.fermer();
});
