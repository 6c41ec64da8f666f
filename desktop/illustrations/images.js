// Reading the pixels of the images the artwork build writes: the PNG files
// rsvg-convert renders (8-bit RGBA, not interlaced) and the WebP files cwebp
// encodes (decoded by dwebp into a PAM, whose pixels follow a short header).
'use strict';
const fs = require('node:fs');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');

function lirePng(octets) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (octets.length < 8 || !octets.subarray(0, 8).equals(signature)) throw new Error('PNG : signature absente');
  let pos = 8;
  let largeur = 0;
  let hauteur = 0;
  const donnees = [];
  while (pos + 8 <= octets.length) {
    const n = octets.readUInt32BE(pos);
    const type = octets.toString('latin1', pos + 4, pos + 8);
    const corps = octets.subarray(pos + 8, pos + 8 + n);
    if (type === 'IHDR') {
      largeur = corps.readUInt32BE(0);
      hauteur = corps.readUInt32BE(4);
      const [profondeur, couleur, , , entrelace] = corps.subarray(8, 13);
      if (profondeur !== 8 || couleur !== 6 || entrelace !== 0) {
        throw new Error(`PNG : format non pris en charge (${profondeur} bits, couleur ${couleur})`);
      }
    } else if (type === 'IDAT') {
      donnees.push(corps);
    } else if (type === 'IEND') {
      break;
    }
    pos += 12 + n;
  }
  const brut = zlib.inflateSync(Buffer.concat(donnees));
  const ligne = largeur * 4;
  const pixels = Buffer.alloc(ligne * hauteur);
  for (let y = 0; y < hauteur; y++) {
    const filtre = brut[y * (ligne + 1)];
    const src = brut.subarray(y * (ligne + 1) + 1, (y + 1) * (ligne + 1));
    const dst = pixels.subarray(y * ligne, (y + 1) * ligne);
    const haut = y > 0 ? pixels.subarray((y - 1) * ligne, y * ligne) : Buffer.alloc(ligne);
    for (let i = 0; i < ligne; i++) {
      const a = i >= 4 ? dst[i - 4] : 0;
      const b = haut[i];
      const c = i >= 4 ? haut[i - 4] : 0;
      let p;
      switch (filtre) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = b; break;
        case 3: p = (a + b) >> 1; break;
        case 4: {
          const e = a + b - c;
          const da = Math.abs(e - a);
          const db = Math.abs(e - b);
          const dc = Math.abs(e - c);
          p = da <= db && da <= dc ? a : db <= dc ? b : c;
          break;
        }
        default: throw new Error('PNG : filtre inconnu ' + filtre);
      }
      dst[i] = (src[i] + p) & 0xff;
    }
  }
  return { largeur, hauteur, pixels };
}

function lirePam(octets) {
  const fin = octets.indexOf('ENDHDR\n');
  if (fin < 0) throw new Error('PAM : en-tête incomplet');
  const entete = octets.toString('latin1', 0, fin);
  const champ = (nom) => Number((entete.match(new RegExp('^' + nom + ' (\\d+)$', 'm')) || [])[1]);
  const largeur = champ('WIDTH');
  const hauteur = champ('HEIGHT');
  if (champ('DEPTH') !== 4) throw new Error('PAM : 4 composantes attendues');
  return { largeur, hauteur, pixels: octets.subarray(fin + 7, fin + 7 + largeur * hauteur * 4) };
}

function lireWebp(chemin, dwebp = 'dwebp') {
  return lirePam(execFileSync(dwebp, ['-quiet', '-pam', chemin, '-o', '-'], { maxBuffer: 64 << 20 }));
}

function lireFichierPng(chemin) {
  return lirePng(fs.readFileSync(chemin));
}

// The last row holding a pixel at least half opaque, counted from the top, as
// the bottom edge of that row (so a full-height figure gives the height).
function basOpaque(image, seuil = 128) {
  for (let y = image.hauteur - 1; y >= 0; y--) {
    for (let x = 0; x < image.largeur; x++) {
      if (image.pixels[(y * image.largeur + x) * 4 + 3] >= seuil) return y + 1;
    }
  }
  return 0;
}

// Bounding box of the pixels at least half opaque.
function boiteOpaque(image, seuil = 128) {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (let y = 0; y < image.hauteur; y++) {
    for (let x = 0; x < image.largeur; x++) {
      if (image.pixels[(y * image.largeur + x) * 4 + 3] >= seuil) {
        x0 = Math.min(x0, x);
        y0 = Math.min(y0, y);
        x1 = Math.max(x1, x + 1);
        y1 = Math.max(y1, y + 1);
      }
    }
  }
  return x0 === Infinity ? null : { x0, y0, x1, y1 };
}

module.exports = { lirePng, lirePam, lireWebp, lireFichierPng, basOpaque, boiteOpaque };
