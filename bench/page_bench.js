// Speed of the desktop page in headless Chromium, through the page's
// stand-in bridge (run by hand, never by the tests):
//   node bench/page_bench.js <page folder> <csp file> [--sans-webgl] [--mo N] [--sans-debit | --debit-seul] [--mascotte]
// 1. a 120 x 40 panel fed N MB (default 64) of lines, colour listings and
//    full-screen redraws in 256 KiB messages with at most 4 MiB
//    unacknowledged: MB/s shown and acknowledged;
// 2. under that flood, key press to `saisir`: p50 and p95;
// 3. 16 panels in 4 x 4 with full scroll-back: `rendre()` and the next
//    painted frame, p50 and p95; the 3-second session refresh with 50
//    sessions, p95; a drag's resolution and preview over that tab, the
//    undo of a reorganisation to the next painted frame, and the command
//    history dialog filtering 1,000 entries per keystroke.
// --mascotte measures the side list's character instead:
// 4. the character filling the 260-pixel side list at device scale 1 and 2,
//    10 s animated after 1 s of warm-up: drawn frames per second against
//    the frame clock, intervals between drawn frames (p95, max), and the
//    renderer main thread's time per drawn frame from a Chrome trace (all
//    top-level tasks of the page's main thread between two drawn frames,
//    so style, paint and commit count, not only the script);
// 5. the flood of 1. beside the side list, mascot hidden, animated in
//    WebGL2 and animated in 2D (webgl2 refused in the page), same run.
"use strict";
const path = require("node:path");
const os = require("node:os");

const args = process.argv.slice(2);
const [dossier, csp] = args.filter((a) => !a.startsWith("--") && !/^\d+$/.test(a));
if (!dossier || !csp) {
  console.error("usage : node bench/page_bench.js <dossier de la page> <fichier CSP> [--sans-webgl] [--mo N]");
  process.exit(2);
}
process.env.QV_DOSSIER_PAGE = path.resolve(dossier);
process.env.QV_FICHIER_CSP = path.resolve(csp);
process.env.QV_WEBGL = args.includes("--sans-webgl") ? "0" : "1";
const iMo = args.indexOf("--mo");
const MO = iMo >= 0 ? Number(args[iMo + 1]) : 64;

const banc = require("../desktop/ui/tests/navigateur/banc.js");

const quantile = (l, q) => {
  const t = [...l].sort((a, b) => a - b);
  return t[Math.min(t.length - 1, Math.floor(q * t.length))];
};
const ms = (x) => x.toFixed(1) + " ms";

async function debit(options = {}) {
  const b = await banc.ouvrirPage(Object.assign({ largeur: 1440, hauteur: 900, horloge: false, auto: true, sessions: banc.sessionsFictives(1) }, options));
  if (options.mascotte) await attendreMascotte(b, options.mascotte);
  const imagesAvant = await imagesMascotte(b);
  const vue = await b.page.evaluate(() => [...etat.panneaux.values()][0].vue);
  await b.page.evaluate((v) => window.__pont.pousser(v, { epoque: 1, type: "snapshot", entete: { cols: 120, rows: 40 } }), vue);
  await b.page.waitForTimeout(200);
  await b.page.evaluate(() => [...etat.panneaux.values()][0].focus());
  const resultat = b.page.evaluate(([v, mo]) => new Promise((fini) => {
    const BLOC = 256 * 1024;
    const enc = new TextEncoder();
    const remplir = (f) => {
      let s = "";
      for (let i = 0; s.length < BLOC; i++) s += f(i);
      return enc.encode(s).slice(0, BLOC);
    };
    const blocs = [
      remplir((i) => "ligne " + i + " : le compilateur a produit un fichier objet sans avertissement\r\n"),
      remplir((i) => "\x1b[0m\x1b[01;34mdossier" + i + "\x1b[0m  \x1b[01;32mprog" + i + "\x1b[0m  \x1b[38;5;" + (i % 256) + "mfichier-" + i + ".txt\x1b[0m\r\n"),
      remplir((i) => (i % 40 === 0 ? "\x1b[H" : "") + "\x1b[" + ((i % 40) + 1) + ";1H\x1b[7m" + String(i).padStart(6) + "\x1b[27m " + "x".repeat(100) + "\x1b[K"),
    ];
    window.__blocs = blocs;
    const total = mo * 1024 * 1024;
    let envoye = 0;
    let acquitte = 0;
    let enVol = 0;
    let i = 0;
    const t0 = performance.now();
    const latences = [];
    const frappes = [];
    const frappesSync = [];
    document.addEventListener("keydown", (e) => frappes.push(e.timeStamp), true);
    window.__pont.reponses.saisir = () => {
      const t = frappes.shift();
      if (t !== undefined) latences.push(performance.now() - t);
      return null;
    };
    const pomper = () => {
      while (envoye < total && enVol + BLOC <= 4 * 1024 * 1024) {
        window.__pont.pousser(v, blocs[i++ % blocs.length]);
        envoye += BLOC;
        enVol += BLOC;
      }
    };
    window.__pont.reponses.accuser = (a) => {
      acquitte += a.octets;
      enVol -= a.octets;
      if (acquitte >= total) {
        const s = (performance.now() - t0) / 1000;
        fini({ mbs: total / 1e6 / s, secondes: s, latences });
      } else {
        pomper();
      }
      return true;
    };
    pomper();
  }), [vue, MO]);
  // keys while the flood runs, every 40 ms
  let fin = false;
  resultat.then(() => { fin = true; });
  while (!fin) {
    await b.page.keyboard.press("a").catch(() => {});
    await new Promise((r) => setTimeout(r, 40));
  }
  const r = await resultat;
  r.images = (await imagesMascotte(b)) - imagesAvant;
  r.illustration = await b.page.evaluate(() => document.getElementById("illustration").dataset.mode + "/" + (illustration.animateur ? illustration.animateur.state.rendu : "-"));
  if (options.sansNu) {
    await b.fermer();
    return r;
  }
  // the same flood written straight into a bare widget of the same size,
  // beside it, for a figure of this machine at this moment
  r.nu = await b.page.evaluate((mo) => new Promise((fini) => {
    const el = document.createElement("div");
    el.style.cssText = "position:fixed;left:0;top:0;width:1100px;height:700px";
    document.body.appendChild(el);
    const t = new Terminal({ cols: 120, rows: 40, scrollback: 10000, fontSize: 14 });
    t.open(el);
    const BLOC = 256 * 1024;
    const blocs = window.__blocs;
    let n = 0;
    const total = mo * 1024 * 1024;
    let envoye = 0;
    let fait = 0;
    const t0 = performance.now();
    const pomper = () => {
      while (envoye < total && envoye - fait + BLOC <= 4 * 1024 * 1024) {
        envoye += BLOC;
        t.write(blocs[n++ % blocs.length], () => {
          fait += BLOC;
          if (fait >= total) fini(total / 1e6 / ((performance.now() - t0) / 1000));
          else pomper();
        });
      }
    };
    pomper();
  }), MO);
  await b.fermer();
  return r;
}

// ----------------------------------------------------------------- mascot

const LATERAL = { "quor.espace.v2": { version: 2, onglets: [], ongletActif: null, lateral: true, profilDefaut: "powershell", largeurLateral: 260 } };
const SANS_MASCOTTE = { "quor.mascotte.v1": { version: 1, illustration: "masquee" } };
// The page's canvas refusing WebGL2, as an engine without it: the animator
// takes its 2D path in a browser that still has WebGL.
const refuserWebgl2 = () => {
  const f = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (genre, ...r) {
    return genre === "webgl2" ? null : f.call(this, genre, ...r);
  };
};

async function attendreMascotte(b, rendu) {
  await b.page.waitForFunction(() => document.getElementById("illustration").dataset.anime === "1", null, { timeout: 20000 });
  const vu = await b.page.evaluate(() => illustration.animateur.state.rendu);
  if (!String(vu).toLowerCase().includes(rendu === "2d" ? "2d" : "webgl")) throw new Error("rendu " + vu + " au lieu de " + rendu);
}

const imagesMascotte = (b) => b.page.evaluate(() => (illustration.animateur ? illustration.animateur.state.images : 0));

async function lireTrace(cdp) {
  const fin = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
  await cdp.send("Tracing.end");
  const { stream } = await fin;
  let texte = "";
  for (;;) {
    const m = await cdp.send("IO.read", { handle: stream, size: 1 << 20 });
    texte += m.base64Encoded ? Buffer.from(m.data, "base64").toString("utf8") : m.data;
    if (m.eof) break;
  }
  await cdp.send("IO.close", { handle: stream });
  const j = JSON.parse(texte);
  return Array.isArray(j) ? j : j.traceEvents;
}

// Main-thread time between consecutive drawn frames, from the trace: the
// drawn frames are the page's "quorlin-image" marks; the busy time is the
// union of the top-level tasks of the thread that made them, each counted
// in the frame its start falls in.
function tempsParImage(evenements) {
  const marques = evenements.filter((e) => e.name === "quorlin-image");
  if (!marques.length) throw new Error("aucune marque d'image dans la trace");
  const { pid, tid } = marques[0];
  const ts = marques.map((e) => e.ts).sort((a, b) => a - b);
  const taches = evenements
    .filter((e) => e.pid === pid && e.tid === tid && e.ph === "X" && /(^|,)toplevel(,|$)/.test(e.cat) && e.dur > 0)
    .map((e) => [e.ts, e.ts + e.dur])
    .sort((a, b) => a[0] - b[0]);
  const unies = [];
  for (const t of taches) {
    const d = unies[unies.length - 1];
    if (d && t[0] <= d[1]) d[1] = Math.max(d[1], t[1]);
    else unies.push([...t]);
  }
  const parImage = new Array(ts.length - 1).fill(0);
  let k = 0;
  for (const [a, z] of unies) {
    while (k < ts.length - 1 && a > ts[k + 1]) k++;
    if (k >= ts.length - 1) break;
    if (a > ts[k]) parImage[k] += (z - a) / 1000;
  }
  return parImage;
}

async function cadenceMascotte(echelle, rendu) {
  const b = await banc.ouvrirPage({ largeur: 1440, hauteur: 900, echelle, horloge: false, stockage: LATERAL, avantPage: rendu === "2d" ? refuserWebgl2 : undefined });
  await attendreMascotte(b, rendu);
  const cdp = await b.contexte.newCDPSession(b.page);
  await b.page.evaluate(() => {
    const a = illustration.animateur;
    const dessiner = a._dessiner;
    window.__dessins = [];
    window.__scripts = [];
    window.__raf = [];
    a._dessiner = function (...x) {
      const n = this.state.images;
      const t0 = performance.now();
      dessiner.apply(this, x);
      if (this.state.images > n) {
        window.__scripts.push(performance.now() - t0);
        window.__dessins.push(t0);
        performance.mark("quorlin-image");
      }
    };
    const horloge = (t) => { window.__raf.push(t); requestAnimationFrame(horloge); };
    requestAnimationFrame(horloge);
  });
  await b.page.waitForTimeout(1000);
  await cdp.send("Tracing.start", {
    transferMode: "ReturnAsStream",
    traceConfig: { includedCategories: ["toplevel", "blink.user_timing", "__metadata"] },
  });
  const debut = await b.page.evaluate(() => performance.now());
  await b.page.waitForTimeout(10000);
  const fin = await b.page.evaluate(() => performance.now());
  const evenements = await lireTrace(cdp);
  const m = await b.page.evaluate(([d, f]) => ({
    dessins: window.__dessins.filter((t) => t >= d && t <= f),
    scripts: window.__scripts.filter((_, i) => window.__dessins[i] >= d && window.__dessins[i] <= f),
    raf: window.__raf.filter((t) => t >= d && t <= f),
    canevas: (() => { const c = document.getElementById("mascotte"); return c.width + " × " + c.height; })(),
    mode: document.getElementById("illustration").dataset.mode,
    zone: document.getElementById("illustration").clientWidth + " × " + document.getElementById("illustration").clientHeight,
    rendu: illustration.animateur.state.rendu,
  }), [debut, fin]);
  const s = (fin - debut) / 1000;
  const intervalles = m.dessins.slice(1).map((t, i) => t - m.dessins[i]);
  await cdp.detach();
  await b.fermer();
  return {
    echelle, rendu: m.rendu, mode: m.mode, zone: m.zone, canevas: m.canevas,
    ips: m.dessins.length / s, horloge: m.raf.length / s,
    // The frame clock's own longest gap: a drawn-frame gap as long as it is
    // the browser not asking for frames, not the animator skipping them.
    horlogeMax: Math.max(...m.raf.slice(1).map((t, i) => t - m.raf[i])),
    p95: quantile(intervalles, 0.95), max: Math.max(...intervalles),
    principal: tempsParImage(evenements), scripts: m.scripts,
  };
}

async function mascotte() {
  const webgl = process.env.QV_WEBGL !== "0";
  for (const echelle of [1, 2]) {
    for (const rendu of webgl ? ["webgl2", "2d"] : ["2d"]) {
      const r = await cadenceMascotte(echelle, rendu);
      console.log("mascotte " + r.rendu + " (" + (webgl ? (rendu === "2d" ? "webgl2 refusé" : "WebGL actif") : "WebGL coupé") + "), échelle " + echelle + ", " + r.mode + " " + r.zone + ", canevas " + r.canevas +
        " : " + r.ips.toFixed(1) + " images/s pour " + r.horloge.toFixed(1) + " Hz (écart max de l'horloge " + ms(r.horlogeMax) + ") ; intervalle p95 " + ms(r.p95) + ", max " + ms(r.max) +
        " ; fil principal par image (trace) p50 " + ms(quantile(r.principal, 0.5)) + ", p95 " + ms(quantile(r.principal, 0.95)) +
        " ; script du dessin seul p95 " + ms(quantile(r.scripts, 0.95)));
    }
  }
  const lat = { stockage: LATERAL, sansNu: true };
  const sans = await debit(Object.assign({}, lat, { stockage: Object.assign({}, LATERAL, SANS_MASCOTTE) }));
  const resultats = [["sans mascotte", sans]];
  if (webgl) resultats.push(["mascotte WebGL2", await debit(Object.assign({}, lat, { mascotte: "webgl2" }))]);
  resultats.push(["mascotte 2D", await debit(Object.assign({}, lat, { mascotte: "2d", avantPage: webgl ? refuserWebgl2 : undefined }))]);
  console.log("débit 120 × 40 à côté du volet, " + MO + " Mo : " + resultats.map(([n, r]) =>
    n + " " + r.mbs.toFixed(1) + " Mo/s (" + (r.images / r.secondes).toFixed(1) + " images/s de la mascotte, " + r.illustration + ")").join(" ; ") +
    " ; écarts : " + resultats.slice(1).map(([n, r]) => n + " " + ((r.mbs / sans.mbs - 1) * 100).toFixed(1) + " %").join(", "));
}

async function grille() {
  const sessions = banc.sessionsFictives(50);
  const P = (id, s) => ({ t: "p", id, session: s });
  const ligne = (...e) => ({ t: "d", sens: "ligne", parts: e.map(() => 1), enfants: e });
  const racine = { t: "d", sens: "colonne", parts: [1, 1, 1, 1],
    enfants: [0, 1, 2, 3].map((r) => ligne(...[1, 2, 3, 4].map((c) => P("p" + (r * 4 + c), "t-" + (r * 4 + c))))) };
  const b = await banc.ouvrirPage({
    largeur: 1920, hauteur: 1080, horloge: false, sessions,
    stockage: { "quor.espace.v2": { version: 2, onglets: [{ id: "o1", titre: "", racine, actif: "p1", grille: "4x4" }], ongletActif: "o1", lateral: false, profilDefaut: "powershell", largeurLateral: null } },
  });
  // full scroll-back in every panel
  await b.page.evaluate(async () => {
    let s = "";
    for (let i = 0; i < 10100; i++) s += "ligne d'historique " + i + " \x1b[32mvert\x1b[0m et le reste\r\n";
    const octets = new TextEncoder().encode(s);
    await Promise.all([...etat.panneaux.values()].map((p) => new Promise((r) => p.term.write(octets, r))));
  });
  const r = await b.page.evaluate(async () => {
    const rendus = [];
    const images = [];
    const cadre = () => new Promise((x) => requestAnimationFrame(() => x()));
    for (let i = 0; i < 40; i++) {
      // alternate the shown layout between the grid and a maximised panel
      const o = etat.onglets[0];
      o.agrandi = i % 2 ? "p1" : null;
      const t0 = performance.now();
      rendre();
      rendus.push(performance.now() - t0);
      await cadre();
      await cadre();
      images.push(performance.now() - t0);
    }
    const rafraichis = [];
    for (let i = 0; i < 40; i++) {
      const t0 = performance.now();
      await rafraichirSessions();
      rafraichis.push(performance.now() - t0);
    }
    // drag resolution and its preview, at points all over the 4 x 4 tab
    // (15 separators), one per animation frame as a drag does
    const zone = document.getElementById("espace").getBoundingClientRect();
    const resolutions = [];
    const src = { type: "panneau", id: "p1" };
    for (let i = 0; i < 400; i++) {
      const x = zone.left + ((i * 37) % 100) / 100 * zone.width;
      const y = zone.top + ((i * 53) % 100) / 100 * zone.height;
      const t0 = performance.now();
      montrerApercu(resoudre(x, y, src));
      resolutions.push(performance.now() - t0);
      if (i % 20 === 0) await cadre();
    }
    montrerApercu(null);
    // undo with 16 panels and 20 snapshots, to the next painted frame
    const annulations = [];
    const annulationsSync = [];
    for (let tour = 0; tour < 3; tour++) {
      for (let i = 0; i < 20; i++) equilibrer(i % 2 ? "lignes" : "grille");
      await cadre();
      while (historique.length) {
        const t0 = performance.now();
        annulerDisposition();
        annulationsSync.push(performance.now() - t0);
        await cadre();
        annulations.push(performance.now() - t0);
      }
    }
    // the history dialog with 1,000 entries: filter and render per keystroke
    const p = etat.panneaux.get("p1");
    for (let n = 1; n <= 1000; n++) noterCommande(p.session, n, (n % 7 ? "git commit -m 'étape " : "make -j4 cible-") + n + (n % 3 ? "' && ls -la /var/log" : ""));
    ouvrirHistorique(p);
    const champ = document.getElementById("recherche-historique");
    const frappes = [];
    const frappesSync = [];
    const texte = "git commit étape 12";
    for (let tour = 0; tour < 4; tour++) {
      for (let k = 0; k <= texte.length; k++) {
        champ.value = texte.slice(0, k);
        const t0 = performance.now();
        champ.dispatchEvent(new Event("input"));
        frappesSync.push(performance.now() - t0);
        await cadre();
        frappes.push(performance.now() - t0);
      }
    }
    document.getElementById("dialogue-historique").close();
    return { rendus, images, rafraichis, resolutions, annulations, annulationsSync, frappes, frappesSync };
  });
  await b.fermer();
  return r;
}

(async () => {
  console.log("machine : " + os.cpus()[0].model + ", " + os.cpus().length + " cœurs, " + (os.totalmem() / 2 ** 30).toFixed(1) + " Gio ; WebGL " + (process.env.QV_WEBGL === "0" ? "coupé" : "actif"));
  if (args.includes("--mascotte")) {
    console.log("charge : " + os.loadavg().map((x) => x.toFixed(2)).join(" "));
    await mascotte();
    console.log("charge : " + os.loadavg().map((x) => x.toFixed(2)).join(" "));
    await banc.fermerNavigateur();
    return;
  }
  const d = args.includes("--sans-debit") ? null : await debit();
  if (d) console.log("débit 120 × 40, " + MO + " Mo en messages de 256 Kio : " + d.mbs.toFixed(1) + " Mo/s affichés et acquittés (" + d.secondes.toFixed(1) + " s) ; widget nu, même flot : " + d.nu.toFixed(1) + " Mo/s");
  if (d) console.log("touche → saisir sous le flot : p50 " + ms(quantile(d.latences, 0.5)) + ", p95 " + ms(quantile(d.latences, 0.95)) + " (" + d.latences.length + " frappes)");
  if (args.includes("--debit-seul")) {
    await banc.fermerNavigateur();
    return;
  }
  const g = await grille();
  console.log("4 × 4 avec historique plein : rendre() p50 " + ms(quantile(g.rendus, 0.5)) + ", p95 " + ms(quantile(g.rendus, 0.95)) +
    " ; image suivante p50 " + ms(quantile(g.images, 0.5)) + ", p95 " + ms(quantile(g.images, 0.95)));
  console.log("rafraîchissement des sessions (50 sessions, 16 panneaux) : p95 " + ms(quantile(g.rafraichis, 0.95)));
  console.log("glisser : resoudre + aperçu sur 4 × 4 (15 séparateurs) : p50 " + ms(quantile(g.resolutions, 0.5)) + ", p95 " + ms(quantile(g.resolutions, 0.95)) + " (" + g.resolutions.length + " points)");
  console.log("annulerDisposition, 16 panneaux, 20 instantanés, jusqu’à l’image peinte : p50 " + ms(quantile(g.annulations, 0.5)) + ", p95 " + ms(quantile(g.annulations, 0.95)) +
    " (appel seul : p50 " + ms(quantile(g.annulationsSync, 0.5)) + ", p95 " + ms(quantile(g.annulationsSync, 0.95)) + ")");
  console.log("historique de 1 000 commandes, filtre et rendu par frappe (jusqu’à l’image) : p50 " + ms(quantile(g.frappes, 0.5)) + ", p95 " + ms(quantile(g.frappes, 0.95)) +
    " (filtre et rendu seuls : p50 " + ms(quantile(g.frappesSync, 0.5)) + ", p95 " + ms(quantile(g.frappesSync, 0.95)) + ")");
  await banc.fermerNavigateur();
})().catch(async (e) => {
  console.error(e);
  await banc.fermerNavigateur();
  process.exit(1);
});
