'use strict';
// The animator in a real browser engine (headless Chromium, software WebGL2):
// the shaders compile and draw the character, a lost context is handled and
// restored, a failing shader ends the animation, and without WebGL2 the 2D
// canvas takes over. Screenshots go to QV_CAPTURES when it is set.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

// The assembled page folder: the page's modules and the rendered images.
const PAGE_ASSEMBLEE = process.env.QV_DOSSIER_PAGE;
const CAPTURES = process.env.QV_CAPTURES;
const TYPES = { '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8', '.webp': 'image/webp', '.svg': 'image/svg+xml' };

const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0;background:#272b34">
<canvas id="mascotte" style="display:block;width:260px;height:420px"></canvas>
<script type="module">
import QuorlinAnimator from './quorlin.mjs';
import QuorMascotte from './mascotte.mjs';
Object.assign(window, { QuorlinAnimator, QuorMascotte });
</script></body></html>`;

let navigateur;

test.before(async () => {
  assert.ok(PAGE_ASSEMBLEE && fs.existsSync(path.join(PAGE_ASSEMBLEE, 'images', 'quorlin', 'gardien.webp')),
    `QV_DOSSIER_PAGE : ${PAGE_ASSEMBLEE}`);
  navigateur = await chromium.launch({
    executablePath: process.env.QV_CHROMIUM || 'chromium',
    args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'],
  });
});

test.after(async () => {
  if (navigateur) await navigateur.close();
});

// A page at a made-up origin serving the page's modules and the rendered images.
async function ouvrir(options = {}) {
  const contexte = await navigateur.newContext({ viewport: { width: 300, height: 440 }, deviceScaleFactor: 1 });
  // Playwright's own 30 s (the page load among them) is short of a loaded machine.
  contexte.setDefaultTimeout(DELAI);
  const page = await contexte.newPage();
  const journal = [];
  page.on('console', (m) => journal.push(m.text()));
  page.on('pageerror', (e) => journal.push('pageerror: ' + e.message));
  await page.route('http://quor.test/**', (r) => {
    const u = new URL(r.request().url()).pathname;
    if (u === '/') return r.fulfill({ contentType: 'text/html; charset=utf-8', body: PAGE });
    const f = path.join(PAGE_ASSEMBLEE, u);
    if (!f.startsWith(PAGE_ASSEMBLEE + path.sep) || !fs.existsSync(f)) return r.fulfill({ status: 404, body: '' });
    return r.fulfill({ contentType: TYPES[path.extname(f)] || 'application/octet-stream', body: fs.readFileSync(f) });
  });
  if (options.sansWebgl) {
    await page.addInitScript(() => {
      const origine = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (genre, attributs) {
        return genre === 'webgl2' ? null : origine.call(this, genre, attributs);
      };
    });
  }
  if (options.shaderEnEchec) {
    await page.addInitScript(() => {
      WebGL2RenderingContext.prototype.getShaderParameter = () => false;
    });
  }
  await page.goto('http://quor.test/');
  await page.evaluate(async () => {
    window.etats = [];
    window.anim = new QuorlinAnimator(document.getElementById('mascotte'), {
      postures: QuorMascotte.POSTURES_MASCOTTE,
      idle: 'gardien',
      intensity: 1,
      onChange: (s) => window.etats.push(s),
    });
    await window.anim.ready;
  });
  return { page, contexte, journal };
}

const etat = (page) => page.evaluate(() => {
  const s = window.anim.state;
  return { posture: s.posture, perdu: s.perdu, echec: s.echec, rendu: s.rendu, images: s.images, dessine: s.dessine };
});

const attendre = (page, ms) => page.evaluate((d) => new Promise((r) => setTimeout(r, d)), ms);
// A deadline many times what a calm machine needs: the tests wait for
// conditions, and a loaded machine only makes them arrive later.
const DELAI = 120000;
// Resolves once the page has shown n more frames.
const images = (page, n) => page.evaluate((k) => new Promise((r) => {
  const f = () => (--k <= 0 ? r() : requestAnimationFrame(f));
  requestAnimationFrame(f);
}), n);

// How many pixels of the canvas area differ from the page's background.
async function pixelsDessines(page, nom) {
  const capture = await page.locator('#mascotte').screenshot();
  if (CAPTURES) {
    fs.mkdirSync(CAPTURES, { recursive: true });
    fs.writeFileSync(path.join(CAPTURES, nom + '.png'), capture);
  }
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = new OffscreenCanvas(img.width, img.height);
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, img.width, img.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (Math.abs(d[i] - 0x27) + Math.abs(d[i + 1] - 0x2b) + Math.abs(d[i + 2] - 0x34) > 24) n++;
    }
    return n;
  }, capture.toString('base64'));
}

test('WebGL2 draws the character and follows the postures', async () => {
  const { page, contexte, journal } = await ouvrir();
  assert.deepEqual(await etat(page).then((s) => [s.rendu, s.echec, s.dessine]), ['webgl2', null, true]);
  assert.ok((await pixelsDessines(page, 'webgl2-gardien')) > 20000, 'the figure covers the canvas area');
  await page.evaluate(() => window.anim.play('determination', { persist: true }));
  await page.waitForFunction(() => window.anim.state.posture === 'determination', null, { timeout: DELAI });
  assert.ok((await pixelsDessines(page, 'webgl2-determination')) > 20000);
  await page.evaluate(() => window.anim.setMode('vol'));
  await attendre(page, 800);
  await pixelsDessines(page, 'webgl2-vol');
  assert.deepEqual(journal, []);
  await contexte.close();
});

// Every posture in both renderers, on the ground and in flight, still so that
// each is drawn at once: the screenshots are the ones to look at.
test('the six postures are drawn by both renderers, on the ground and in flight', async () => {
  for (const sansWebgl of [false, true]) {
    const { page, contexte, journal } = await ouvrir({ sansWebgl });
    const rendu = sansWebgl ? '2d' : 'webgl2';
    await page.evaluate(() => window.anim.setStill(true));
    for (const mode of ['sol', 'vol']) {
      await page.evaluate((m) => window.anim.setMode(m), mode);
      for (const posture of Object.keys(await page.evaluate(() => QuorMascotte.POSTURES_MASCOTTE))) {
        await page.evaluate((p) => window.anim.play(p), posture);
        // An image not loaded yet is drawn when it arrives.
        await page.waitForFunction((p) => window.anim.state.courante === p, posture, { timeout: DELAI });
        assert.equal((await etat(page)).posture, posture);
        assert.ok((await pixelsDessines(page, `${rendu}-${mode}-${posture}`)) > 15000, `${rendu} ${mode} ${posture}`);
      }
    }
    assert.deepEqual(journal, []);
    await contexte.close();
  }
});

test('a lost context stops drawing until it is restored', async () => {
  const { page, contexte } = await ouvrir();
  await page.evaluate(() => {
    window.perte = document.getElementById('mascotte').getContext('webgl2').getExtension('WEBGL_lose_context');
    window.perte.loseContext();
  });
  await page.waitForFunction(() => window.anim.state.perdu === true, null, { timeout: DELAI });
  const perdu = await etat(page);
  // frames go by in which a running animation would have drawn
  await images(page, 10);
  assert.equal((await etat(page)).images, perdu.images, 'nothing drawn while lost');
  await page.evaluate(() => window.perte.restoreContext());
  await page.waitForFunction((n) => !window.anim.state.perdu && window.anim.state.images > n + 5, perdu.images, { timeout: DELAI });
  const rendu = await etat(page);
  assert.deepEqual([rendu.perdu, rendu.echec], [false, null]);
  assert.ok((await pixelsDessines(page, 'webgl2-restaure')) > 20000);
  await contexte.close();
});

test('a shader that does not compile ends the animation with its reason', async () => {
  const { page, contexte, journal } = await ouvrir({ shaderEnEchec: true });
  const s = await etat(page);
  assert.match(s.echec, /^graphique : /);
  // console messages arrive asynchronously
  const message = (l) => l.startsWith('[quorlin] animation désactivée : graphique : ');
  for (const fin = Date.now() + DELAI; !journal.some(message) && Date.now() < fin;) await attendre(page, 50);
  assert.ok(journal.some(message), journal.join('\n'));
  await page.evaluate(() => window.anim.play('vigilance'));
  // frames go by in which a running animation would have drawn
  await images(page, 10);
  assert.equal((await etat(page)).images, 0);
  await contexte.close();
});

test('without WebGL2 the 2D canvas animates the character', async () => {
  const { page, contexte, journal } = await ouvrir({ sansWebgl: true });
  const s = await etat(page);
  assert.deepEqual([s.rendu, s.echec], ['2d', null]);
  await page.evaluate(() => window.anim.play('vigilance'));
  // It keeps drawing: frames follow one another, however slowly they come.
  await page.waitForFunction((n) => window.anim.state.images > n + 15, s.images, { timeout: DELAI });
  assert.equal((await etat(page)).posture, 'vigilance');
  assert.ok((await pixelsDessines(page, '2d-vigilance')) > 20000);
  assert.ok(!journal.some((l) => l.includes('ni WebGL2 ni Canvas 2D')));
  await contexte.close();
});
