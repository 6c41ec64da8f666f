'use strict';
// Checks the images the build rendered into QV_DOSSIER_IMAGES (the folder that
// holds images/): sizes, lossless with alpha, transparent corners, the soles on
// the posture table's line, the two sizes of one posture alike, and rendering
// again giving the same bytes. Each image is decoded once: on a loaded machine
// the decoding and the encoder are what take time.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { POSTURES_MASCOTTE } = require('../../ui/mascotte.mjs');
const { lireWebp, basOpaque } = require('../images.js');

const dossier = process.env.QV_DOSSIER_IMAGES;
const DWEBP = process.env.QV_DWEBP || 'dwebp';

test('the folder of rendered images is given', () => {
  assert.ok(dossier && fs.existsSync(path.join(dossier, 'images')), `QV_DOSSIER_IMAGES : ${dossier}`);
});

// Width, height and the alpha hint from a lossless WebP's own header.
function enteteWebp(chemin) {
  const o = fs.readFileSync(chemin);
  assert.equal(o.toString('latin1', 0, 4), 'RIFF', chemin);
  assert.equal(o.toString('latin1', 8, 12), 'WEBP', chemin);
  assert.equal(o.toString('latin1', 12, 16), 'VP8L', `${chemin} : sans perte attendu`);
  assert.equal(o[20], 0x2f, chemin);
  const bits = o.readUInt32LE(21);
  return { largeur: (bits & 0x3fff) + 1, hauteur: ((bits >>> 14) & 0x3fff) + 1, alpha: ((bits >>> 28) & 1) === 1 };
}

const decodees = new Map();
function decoder(chemin) {
  if (!decodees.has(chemin)) decodees.set(chemin, lireWebp(chemin, DWEBP));
  return decodees.get(chemin);
}

function fichiers() {
  const liste = [
    ['quorlin-entier-512.webp', 339, 512, null],
    ['quorlin-buste-512.webp', 512, 512, null],
  ];
  for (const [nom, p] of Object.entries(POSTURES_MASCOTTE)) {
    liste.push([p.src.replace(/^images\//, ''), 341, 512, p]);
    liste.push([p.srcHd.replace(/^images\//, ''), 600, 900, p]);
  }
  return liste;
}

test('every image at its size, lossless with alpha, corners transparent, soles on the line', () => {
  for (const [rel, l, h, posture] of fichiers()) {
    const chemin = path.join(dossier, 'images', rel);
    const e = enteteWebp(chemin);
    assert.deepEqual([e.largeur, e.hauteur, e.alpha], [l, h, true], rel);
    const image = decoder(chemin);
    assert.deepEqual([image.largeur, image.hauteur], [l, h], rel);
    for (const [x, y] of [[0, 0], [l - 1, 0], [0, h - 1], [l - 1, h - 1]]) {
      assert.equal(image.pixels[(y * l + x) * 4 + 3], 0, `${rel} : coin ${x},${y}`);
    }
    if (posture) {
      const bas = basOpaque(image);
      assert.ok(Math.abs(bas - posture.feet * h) <= 0.01 * h, `${rel} : semelles à ${bas}, attendu ${posture.feet * h}`);
    }
  }
});

// Area-average the 600 x 900 drawing down to 341 x 512, premultiplied.
function reduire(src, l, h) {
  const sortie = new Float64Array(l * h * 4);
  const fx = src.largeur / l;
  const fy = src.hauteur / h;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < l; x++) {
      const acc = [0, 0, 0, 0];
      let poids = 0;
      for (let sy = Math.floor(y * fy); sy < Math.min(src.hauteur, Math.ceil((y + 1) * fy)); sy++) {
        const wy = Math.min(sy + 1, (y + 1) * fy) - Math.max(sy, y * fy);
        for (let sx = Math.floor(x * fx); sx < Math.min(src.largeur, Math.ceil((x + 1) * fx)); sx++) {
          const w = wy * (Math.min(sx + 1, (x + 1) * fx) - Math.max(sx, x * fx));
          const i = (sy * src.largeur + sx) * 4;
          const a = src.pixels[i + 3] / 255;
          acc[0] += src.pixels[i] * a * w;
          acc[1] += src.pixels[i + 1] * a * w;
          acc[2] += src.pixels[i + 2] * a * w;
          acc[3] += src.pixels[i + 3] * w;
          poids += w;
        }
      }
      for (let c = 0; c < 4; c++) sortie[(y * l + x) * 4 + c] = acc[c] / poids;
    }
  }
  return sortie;
}

test('a 900-pixel drawing scaled down to 512 stays close to its 512 twin', () => {
  for (const [nom, p] of Object.entries(POSTURES_MASCOTTE)) {
    const petite = decoder(path.join(dossier, p.src));
    const grande = decoder(path.join(dossier, p.srcHd));
    const r = reduire(grande, petite.largeur, petite.hauteur);
    let somme = 0;
    let loin = 0;
    const n = petite.largeur * petite.hauteur;
    for (let i = 0; i < n; i++) {
      const a = petite.pixels[i * 4 + 3] / 255;
      let ecart = Math.abs(petite.pixels[i * 4 + 3] - r[i * 4 + 3]);
      for (let c = 0; c < 3; c++) ecart = Math.max(ecart, Math.abs(petite.pixels[i * 4 + c] * a - r[i * 4 + c]));
      somme += ecart;
      if (ecart > 64) loin++;
    }
    assert.ok(somme / n < 2, `${nom} : écart moyen ${(somme / n).toFixed(2)}`);
    assert.ok(loin / n < 0.005, `${nom} : ${loin} pixels très différents`);
  }
});

test('the logo is a 512 view box titled with the product name', () => {
  const logo = fs.readFileSync(path.join(dossier, 'images', 'logo-normal-compact.svg'), 'utf8');
  assert.match(logo, /viewBox="0 0 512 512"/);
  assert.match(logo, /<title[^>]*>Quorvane<\/title>/);
  assert.doesNotMatch(logo, /<(image|text|font)\b|href="(?!#)/, 'no embedded image, font or outside reference');
});

test('the drawings are the project own: shapes only, no embedded image, text or font', () => {
  const sources = path.join(__dirname, '..', 'quorlin');
  for (const f of fs.readdirSync(sources).filter((n) => n.endsWith('.svg'))) {
    const texte = fs.readFileSync(path.join(sources, f), 'utf8');
    assert.doesNotMatch(texte, /<(image|text|font|foreignObject)\b|href=|data:/, f);
  }
});

test('a drawing that strays from the posture table by more than 0.5 % is refused', () => {
  const { mesurer, verifier } = require('../generer.js');
  const o = { rsvg: process.env.QV_RSVG || 'rsvg-convert' };
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quorlin-ecart-'));
  try {
    const feuille = path.join(tmp, 'embleme.css');
    fs.writeFileSync(feuille, '* { visibility: hidden } #embleme, #embleme * { visibility: visible }');
    const source = fs.readFileSync(path.join(__dirname, '..', 'quorlin', 'gardien.svg'), 'utf8');
    // The whole figure moved by 4 units of 600 (0.67 %) to the right, then 6 of
    // 900 (0.67 %) up: each is caught on its own axis.
    for (const [decalage, attendu] of [
      ['0 0', []],
      ['4 0', [/emblème en x/]],
      ['0 -6', [/emblème en y/, /semelles/]],
    ]) {
      const svg = path.join(tmp, 'gardien.svg');
      fs.writeFileSync(svg, source.replace(/(<svg\b[^>]*>)/, `$1<g transform="translate(${decalage})">`).replace('</svg>', '</g></svg>'));
      const fautes = verifier('gardien', mesurer(o, svg, tmp, feuille), POSTURES_MASCOTTE.gardien);
      assert.equal(fautes.length, attendu.length, `${decalage} : ${fautes.join(' ; ')}`);
      attendu.forEach((motif, i) => assert.match(fautes[i], motif));
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

// The same tools on the same drawing give the same bytes, so a build gives
// the images it gave before: one posture at both its sizes and one framed
// view, as the build made them (every image goes through the same two tools
// with the same options; rendering them all again is what the build does).
test('rendering again gives the same bytes', () => {
  const { rendrePng, encoder, cadrer } = require('../generer.js');
  const o = { rsvg: process.env.QV_RSVG || 'rsvg-convert', cwebp: process.env.QV_CWEBP || 'cwebp' };
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quorlin-essai-'));
  try {
    const gardien = path.join(__dirname, '..', 'quorlin', 'gardien.svg');
    const cadrage = path.join(tmp, 'cadrage.svg');
    cadrer(gardien, '88 -8 440 440', 512, 512, cadrage);
    for (const [svg, l, h, rel] of [
      [gardien, 341, 512, 'quorlin/gardien.webp'],
      [gardien, 600, 900, 'quorlin/gardien-h900.webp'],
      [cadrage, 512, 512, 'quorlin-buste-512.webp'],
    ]) {
      const png = path.join(tmp, 'rendu.png');
      const webp = path.join(tmp, 'rendu.webp');
      rendrePng(o, svg, l, h, png);
      encoder(o, png, webp);
      assert.ok(fs.readFileSync(webp).equals(fs.readFileSync(path.join(dossier, 'images', rel))), rel);
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});
