// Speed of the desktop page in headless Chromium, through the page's
// stand-in bridge (run by hand, never by the tests):
//   node bench/page_bench.js <page folder> <csp file> [--sans-webgl] [--mo N]
// 1. a 120 x 40 panel fed N MB (default 64) of lines, colour listings and
//    full-screen redraws in 256 KiB messages with at most 4 MiB
//    unacknowledged: MB/s shown and acknowledged;
// 2. under that flood, key press to `saisir`: p50 and p95;
// 3. 16 panels in 4 x 4 with full scroll-back: `rendre()` and the next
//    painted frame, p50 and p95; the 3-second session refresh with 50
//    sessions, p95.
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

async function debit() {
  const b = await banc.ouvrirPage({ largeur: 1440, hauteur: 900, horloge: false, auto: true, sessions: banc.sessionsFictives(1) });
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
    return { rendus, images, rafraichis };
  });
  await b.fermer();
  return r;
}

(async () => {
  console.log("machine : " + os.cpus()[0].model + ", " + os.cpus().length + " cœurs, " + (os.totalmem() / 2 ** 30).toFixed(1) + " Gio ; WebGL " + (process.env.QV_WEBGL === "0" ? "coupé" : "actif"));
  const d = await debit();
  console.log("débit 120 × 40, " + MO + " Mo en messages de 256 Kio : " + d.mbs.toFixed(1) + " Mo/s affichés et acquittés (" + d.secondes.toFixed(1) + " s) ; widget nu, même flot : " + d.nu.toFixed(1) + " Mo/s");
  console.log("touche → saisir sous le flot : p50 " + ms(quantile(d.latences, 0.5)) + ", p95 " + ms(quantile(d.latences, 0.95)) + " (" + d.latences.length + " frappes)");
  const g = await grille();
  console.log("4 × 4 avec historique plein : rendre() p50 " + ms(quantile(g.rendus, 0.5)) + ", p95 " + ms(quantile(g.rendus, 0.95)) +
    " ; image suivante p50 " + ms(quantile(g.images, 0.5)) + ", p95 " + ms(quantile(g.images, 0.95)));
  console.log("rafraîchissement des sessions (50 sessions, 16 panneaux) : p95 " + ms(quantile(g.rafraichis, 0.95)));
  await banc.fermerNavigateur();
})().catch(async (e) => {
  console.error(e);
  await banc.fermerNavigateur();
  process.exit(1);
});
