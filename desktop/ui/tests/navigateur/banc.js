// The page's browser bench: headless Chromium driven by playwright-core,
// the assembled page folder served at an https origin by request routing
// with the program's own content security policy, the stand-in bridge
// injected before the page's scripts, and a fake clock.
//
// The page folder and the policy file come from the environment
// (QV_DOSSIER_PAGE, QV_FICHIER_CSP), set by lancer.js from its arguments.
// QV_WEBGL=0 runs the engine without GPU nor WebGL.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const assert = require("node:assert/strict");

const CHROMIUM = process.env.QV_CHROMIUM || "/usr/bin/chromium";
const ORIGINE = "https://quorvane.test";
const FIXTURES = path.join(__dirname, "fixtures");
// The tests' reach into the page's modules (surface.mjs), served beside the
// page and loaded after its entry.
const SURFACE = "__essais/surface.mjs";
const LIGNES = JSON.parse(fs.readFileSync(path.join(FIXTURES, "gestionnaire.json"), "utf8"));
const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".mjs": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8",
  ".json": "application/json", ".svg": "image/svg+xml", ".png": "image/png", ".webp": "image/webp",
};

// Whether the browser can run here; a missing one fails under CI.
function chromiumAbsent(t) {
  if (fs.existsSync(CHROMIUM)) return false;
  if (process.env.CI === "true") assert.fail("chromium introuvable : " + CHROMIUM);
  t.skip("chromium introuvable : " + CHROMIUM + " (échec sous CI=true)");
  return true;
}

function dossierPage() {
  const d = process.env.QV_DOSSIER_PAGE;
  const c = process.env.QV_FICHIER_CSP;
  if (!d || !c) throw new Error("QV_DOSSIER_PAGE et QV_FICHIER_CSP sont nécessaires (lancer.js <dossier> <csp>)");
  return { dossier: d, csp: fs.readFileSync(c, "utf8").trim() };
}


let navigateur = null;
async function lancerNavigateur() {
  if (navigateur) return navigateur;
  const { chromium } = require("playwright-core");
  const webgl = process.env.QV_WEBGL !== "0";
  const args = ["--no-sandbox", "--font-render-hinting=none"];
  if (webgl) args.push("--enable-unsafe-swiftshader", "--use-angle=swiftshader");
  else args.push("--disable-gpu", "--disable-webgl", "--disable-webgl2");
  navigateur = await chromium.launch({ executablePath: CHROMIUM, args, headless: true });
  return navigateur;
}

async function fermerNavigateur() {
  if (navigateur) await navigateur.close();
  navigateur = null;
}

function sessionsFictives(n, modifier) {
  const base = JSON.parse(LIGNES.lister_un).result[0];
  const l = [];
  for (let i = 1; i <= n; i++) {
    l.push(Object.assign({}, base, { session: "t-" + i, generation: i, pid: 1000 + i, creation: 1000 + i, nom: "", favori: false }));
  }
  return modifier ? modifier(l) : l;
}

// Opens the page. options: largeur, hauteur, stockage (key -> value written
// before the page loads), sessions (records for lister_sessions), auto,
// retenus, reponses (name -> reply text | {echec}), fichiers (page path ->
// content served in its place, null for absent), pause (pause the clock once
// the page is ready, default true), horloge (install the fake clock),
// echelle (device scale factor), avantPage (a function run in the page
// before its own scripts, e.g. to refuse a graphics context).
async function ouvrirPage(options = {}) {
  const { dossier, csp } = dossierPage();
  const nav = await lancerNavigateur();
  const contexte = await nav.newContext({
    viewport: { width: options.largeur || 1280, height: options.hauteur || 800 },
    deviceScaleFactor: options.echelle || 1,
    serviceWorkers: "block",
    reducedMotion: options.mouvementReduit ? "reduce" : "no-preference",
  });
  // Playwright's own deadlines (a page load, a click, a function waited for)
  // are 30 s: many times a calm run's, yet two page loads on a loaded
  // 2-core machine have both taken longer.
  contexte.setDefaultTimeout(120000);
  // the asynchronous clipboard, as the window's framework allows it
  await contexte.grantPermissions(["clipboard-read", "clipboard-write"], { origin: ORIGINE });
  const page = await contexte.newPage();
  const problemes = [];
  page.on("console", (m) => {
    if (m.type() === "error") problemes.push("console : " + m.text());
  });
  page.on("pageerror", (e) => problemes.push("erreur de page : " + e.message));
  await page.route(ORIGINE + "/**", async (route) => {
    const url = new URL(route.request().url());
    const relatif = decodeURIComponent(url.pathname).replace(/^\/+/, "") || "index.html";
    const chemin = path.resolve(dossier, relatif);
    if (options.fichiers && relatif in options.fichiers) {
      const f = options.fichiers[relatif];
      if (f === null) await route.fulfill({ status: 404, body: "absent" });
      else await route.fulfill({ status: 200, headers: { "content-type": TYPES[path.extname(relatif)] || "text/plain", "content-security-policy": csp }, body: typeof f === "string" ? f : JSON.stringify(f) });
      return;
    }
    if (relatif === SURFACE) {
      await route.fulfill({ status: 200, headers: { "content-type": TYPES[".mjs"], "content-security-policy": csp }, body: fs.readFileSync(path.join(__dirname, "surface.mjs")) });
      return;
    }
    if (!chemin.startsWith(path.resolve(dossier) + path.sep) || !fs.existsSync(chemin) || fs.statSync(chemin).isDirectory()) {
      await route.fulfill({ status: 404, body: "absent" });
      return;
    }
    let corps = fs.readFileSync(chemin);
    if (relatif === "index.html") corps = String(corps).replace("</body>", '<script type="module" src="' + SURFACE + '"></script>\n</body>');
    await route.fulfill({
      status: 200,
      headers: { "content-type": TYPES[path.extname(chemin)] || "application/octet-stream", "content-security-policy": csp },
      body: corps,
    });
  });
  const config = {
    lignes: LIGNES,
    auto: options.auto,
    retenus: options.retenus || [],
    sessions: options.sessions || null,
    stockage: options.stockage || {},
    refuserEcriture: !!options.refuserEcriture,
    reponses: options.reponses || {},
  };
  await page.addInitScript((c) => {
    window.__configPont = c;
    if (location.pathname === "/index.html" || location.pathname === "/") {
      if (!sessionStorage.getItem("__qv_stockage_pose")) {
        sessionStorage.setItem("__qv_stockage_pose", "1");
        localStorage.clear();
        for (const [k, v] of Object.entries(c.stockage)) localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
      }
      if (c.refuserEcriture) {
        Storage.prototype.setItem = function () { throw new DOMException("quota", "QuotaExceededError"); };
      }
    }
  }, config);
  await page.addInitScript({ path: path.join(__dirname, "pont_substitut.js") });
  if (options.avantPage) await page.addInitScript(options.avantPage);
  if (options.horloge !== false) await page.clock.install();
  await page.goto(ORIGINE + "/index.html");
  await page.waitForFunction(() => window.quor && window.quor.pret === true);
  if (options.horloge !== false && options.pause !== false) {
    // The clock runs in real time until paused: on a loaded machine the
    // target read here can already be past when the pause arrives. Read again.
    for (let essai = 0; ; essai++) {
      try {
        await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
        break;
      } catch (e) {
        if (essai >= 5 || !/past/.test(String(e))) throw e;
      }
    }
  }
  const b = {
    page,
    contexte,
    problemes,
    appels: (nom) => page.evaluate((n) => window.__pont.appels.filter((a) => !n || a.nom === n), nom),
    avancer: async (ms) => {
      await page.clock.runFor(ms);
      await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
    },
    // Polls a page condition in real time: for what happens outside the
    // fake clock (a dialog's close event, resize observers).
    // The deadline is many times a calm run's, for a loaded machine.
    attendre: async (fn, arg) => {
      const limite = Date.now() + 60000;
      while (Date.now() < limite) {
        if (await page.evaluate(fn, arg)) return;
        await page.clock.runFor(0);
        await page.waitForTimeout(10);
      }
      assert.fail("condition jamais remplie : " + fn);
    },
    ecran: (id) => page.evaluate((i) => etat.panneaux.get(i).ecran(), id),
    capture: async (nom) => {
      const d = process.env.QV_CAPTURES || path.join(require("node:os").tmpdir(), "qv-captures");
      fs.mkdirSync(d, { recursive: true });
      await page.screenshot({ path: path.join(d, nom + ".png") });
    },
    // Fails on anything the page or the stand-in noticed: CSP refusals,
    // page errors, console errors, calls outside the command table.
    verifierPropre: async () => {
      const erreurs = await page.evaluate(() => window.__pont.erreurs);
      assert.deepEqual([...problemes, ...erreurs], []);
    },
    fermer: () => contexte.close(),
  };
  return b;
}

module.exports = { chromiumAbsent, ouvrirPage, fermerNavigateur, sessionsFictives, LIGNES, FIXTURES };
