#!/usr/bin/env node
// Renders the mascot's drawings into the page's images:
//   node generer.js --sortie <folder> [--rsvg <rsvg-convert>] [--cwebp <cwebp>]
// writes <folder>/images/quorlin/<posture>.webp (341 x 512) and
// <posture>-h900.webp (600 x 900), images/quorlin-entier-512.webp (339 x 512),
// images/quorlin-buste-512.webp (512 x 512) and images/logo-normal-compact.svg.
//
// Every posture drawing is checked first against the posture table the page
// gives the animator: the emblem's centre and the bottom of the soles must sit
// within 0.5 % of the table's figures, or nothing is written and the build
// fails. The animator lines the postures up by those figures; a drawing that
// strays would make the character jump when it changes posture.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { POSTURES_MASCOTTE } = require('../ui/mascotte.mjs');
const { lireFichierPng, basOpaque, boiteOpaque } = require('./images.js');

const TOLERANCE = 0.005;
const SOURCES = __dirname;

function options(argv) {
  const o = { rsvg: 'rsvg-convert', cwebp: 'cwebp', sortie: null };
  for (let i = 2; i < argv.length; i += 2) {
    const cle = argv[i].replace(/^--/, '');
    if (!(cle in o) || i + 1 >= argv.length) throw new Error('usage : generer.js --sortie <dossier> [--rsvg <programme>] [--cwebp <programme>]');
    o[cle] = argv[i + 1];
  }
  if (!o.sortie) throw new Error('usage : generer.js --sortie <dossier>');
  return o;
}

function rendrePng(o, svg, largeur, hauteur, png, feuille) {
  const args = ['-w', String(largeur), '-h', String(hauteur)];
  if (feuille) args.push('-s', feuille);
  execFileSync(o.rsvg, [...args, svg, '-o', png]);
}

function encoder(o, png, webp) {
  // -exact keeps the colour of transparent pixels as drawn (cwebp would
  // otherwise rewrite them), so the output depends only on the drawing.
  execFileSync(o.cwebp, ['-quiet', '-lossless', '-exact', '-metadata', 'none', png, '-o', webp]);
}

// Emblem centre and sole line of one drawing, as fractions of its size.
function mesurer(o, svg, tmp, feuilleEmbleme) {
  const entier = path.join(tmp, 'mesure.png');
  rendrePng(o, svg, 600, 900, entier);
  const image = lireFichierPng(entier);
  const seul = path.join(tmp, 'embleme.png');
  rendrePng(o, svg, 600, 900, seul, feuilleEmbleme);
  const boite = boiteOpaque(lireFichierPng(seul));
  return {
    pieds: basOpaque(image) / image.hauteur,
    chest: boite ? [(boite.x0 + boite.x1) / 2 / image.largeur, (boite.y0 + boite.y1) / 2 / image.hauteur] : null,
    coins: [0, image.largeur - 1, (image.hauteur - 1) * image.largeur, image.hauteur * image.largeur - 1]
      .map((i) => image.pixels[i * 4 + 3]),
  };
}

function verifier(nom, m, attendu) {
  const fautes = [];
  const ecart = (a, b) => Math.abs(a - b);
  if (!m.chest) {
    fautes.push(`${nom} : pas d'élément « embleme »`);
  } else {
    for (const [i, axe] of [[0, 'x'], [1, 'y']]) {
      if (ecart(m.chest[i], attendu.chest[i]) > TOLERANCE) {
        fautes.push(`${nom} : emblème en ${axe} à ${m.chest[i].toFixed(4)}, attendu ${attendu.chest[i]}`);
      }
    }
  }
  if (ecart(m.pieds, attendu.feet) > TOLERANCE) {
    fautes.push(`${nom} : semelles à ${m.pieds.toFixed(4)}, attendu ${attendu.feet}`);
  }
  if (m.coins.some((a) => a !== 0)) fautes.push(`${nom} : coins non transparents`);
  return fautes;
}

// A framing of the rest drawing: same source, another view box.
function cadrer(source, vue, largeur, hauteur, cible) {
  const texte = fs.readFileSync(source, 'utf8');
  const racine = /<svg\b[^>]*>/.exec(texte);
  if (!racine) throw new Error(source + ' : élément svg absent');
  const nouvelle = racine[0]
    .replace(/\sviewBox="[^"]*"/, ` viewBox="${vue}"`)
    .replace(/\swidth="[^"]*"/, ` width="${largeur}"`)
    .replace(/\sheight="[^"]*"/, ` height="${hauteur}"`);
  fs.writeFileSync(cible, texte.replace(racine[0], nouvelle));
}

function principal() {
  const o = options(process.argv);
  const images = path.join(o.sortie, 'images');
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quorlin-'));
  try {
    const feuille = path.join(tmp, 'embleme.css');
    fs.writeFileSync(feuille, '* { visibility: hidden } #embleme, #embleme * { visibility: visible }\n');

    const fautes = [];
    for (const [nom, attendu] of Object.entries(POSTURES_MASCOTTE)) {
      const svg = path.join(SOURCES, 'quorlin', nom + '.svg');
      if (!fs.existsSync(svg)) {
        fautes.push(`${nom} : ${svg} absent`);
        continue;
      }
      const m = mesurer(o, svg, tmp, feuille);
      console.log(`${nom} : emblème ${m.chest ? m.chest.map((v) => v.toFixed(4)).join(', ') : '-'}, semelles ${m.pieds.toFixed(4)}`);
      fautes.push(...verifier(nom, m, attendu));
    }
    const logo = fs.readFileSync(path.join(SOURCES, 'logo-normal-compact.svg'), 'utf8');
    if (!/viewBox="0 0 512 512"/.test(logo) || !/<title[^>]*>Quorvane<\/title>/.test(logo)) {
      fautes.push('logo-normal-compact.svg : boîte 0 0 512 512 et titre « Quorvane » attendus');
    }
    if (fautes.length > 0) {
      for (const f of fautes) console.error(f);
      process.exitCode = 1;
      return;
    }

    // Everything is made in the temporary folder, then moved in place.
    const sortie = path.join(tmp, 'images');
    fs.mkdirSync(path.join(sortie, 'quorlin'), { recursive: true });
    const png = path.join(tmp, 'rendu.png');
    for (const nom of Object.keys(POSTURES_MASCOTTE)) {
      const svg = path.join(SOURCES, 'quorlin', nom + '.svg');
      for (const [l, h, suffixe] of [[341, 512, ''], [600, 900, '-h900']]) {
        rendrePng(o, svg, l, h, png);
        encoder(o, png, path.join(sortie, 'quorlin', nom + suffixe + '.webp'));
      }
    }
    const repos = path.join(SOURCES, 'quorlin', 'gardien.svg');
    const cadrage = path.join(tmp, 'cadrage.svg');
    for (const [vue, l, h, fichier] of [
      ['2 0 596 900', 339, 512, 'quorlin-entier-512.webp'],
      ['88 -8 440 440', 512, 512, 'quorlin-buste-512.webp'],
    ]) {
      cadrer(repos, vue, l, h, cadrage);
      rendrePng(o, cadrage, l, h, png);
      encoder(o, png, path.join(sortie, fichier));
    }
    fs.writeFileSync(path.join(sortie, 'logo-normal-compact.svg'), logo);

    fs.mkdirSync(path.join(images, 'quorlin'), { recursive: true });
    const deplacer = (rel) => fs.copyFileSync(path.join(sortie, rel), path.join(images, rel));
    for (const nom of Object.keys(POSTURES_MASCOTTE)) {
      deplacer(path.join('quorlin', nom + '.webp'));
      deplacer(path.join('quorlin', nom + '-h900.webp'));
    }
    for (const f of ['quorlin-entier-512.webp', 'quorlin-buste-512.webp', 'logo-normal-compact.svg']) deplacer(f);
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

if (require.main === module) {
  try {
    principal();
  } catch (e) {
    console.error('illustrations : ' + (e && e.message));
    process.exitCode = 1;
  }
}

module.exports = { mesurer, verifier, rendrePng, encoder, cadrer, TOLERANCE };
