// Feeds a byte stream to xterm.js headless and prints the screen as JSON at
// every requested cut, so the C++ tests can compare our model with an
// emulator written by other people.
//
// usage: node ecran.js <cols> <rows> <file> [cut ...]
// A cut written "N:CxR" resizes the terminal to C columns and R rows after
// the first N bytes, before the screen is reported.
// Output, for every cut and for the end of the file, plain lines that a
// C++ test reads without a JSON parser:
//   coupe <bytes fed> <cursor x> <cursor y> <rows>
//   |<text of screen row 0, trailing blanks trimmed>   (one per row)
//   couleurs <k>
//   <row> <col> <fg> <bg>                              (k lines, non-default cells)
// Colours: "d" default, "pN" palette index, "#rrggbb" direct.
'use strict';
const fs = require('fs');
const path = require('path');

function charger(nom) {
  const racines = [process.cwd(), path.resolve(__dirname, '../../..')];
  for (const r of racines) {
    try {
      return require(require.resolve(nom, { paths: [r] }));
    } catch (e) { /* try the next root */ }
  }
  return null;
}

const mod = charger('@xterm/headless');
const unicode11 = charger('@xterm/addon-unicode11');
if (!mod) {
  process.stdout.write('ABSENT @xterm/headless\n');
  process.exit(3);
}
const Terminal = mod.Terminal || (mod.default && mod.default.Terminal);

const cols = parseInt(process.argv[2], 10);
const rows = parseInt(process.argv[3], 10);
const octets = fs.readFileSync(process.argv[4]);
const coupes = process.argv.slice(5).map((s) => {
  const [n, taille] = s.split(':');
  const c = { n: parseInt(n, 10) };
  if (taille) [c.cols, c.rows] = taille.split('x').map((v) => parseInt(v, 10));
  return c;
}).filter((c) => c.n <= octets.length);
coupes.push({ n: octets.length });

const term = new Terminal({ cols, rows, scrollback: 10000, allowProposedApi: true });
// Our widths come from current Unicode tables (emoji are wide); xterm.js
// defaults to Unicode 6 widths unless this addon is loaded.
if (unicode11) {
  term.loadAddon(new unicode11.Unicode11Addon());
  term.unicode.activeVersion = '11';
}

function couleur(cell, fond) {
  const defaut = fond ? cell.isBgDefault() : cell.isFgDefault();
  if (defaut) return 'd';
  const palette = fond ? cell.isBgPalette() : cell.isFgPalette();
  const v = fond ? cell.getBgColor() : cell.getFgColor();
  if (palette) return 'p' + v;
  return '#' + v.toString(16).padStart(6, '0');
}

function decrire(n) {
  const buf = term.buffer.active;
  const lignes = [];
  const couleurs = [];
  const cell = buf.getNullCell();
  for (let y = 0; y < term.rows; y++) {
    const ligne = buf.getLine(buf.viewportY + y);
    lignes.push(ligne ? ligne.translateToString(true) : '');
    if (!ligne) continue;
    for (let x = 0; x < term.cols; x++) {
      ligne.getCell(x, cell);
      const f = couleur(cell, false);
      const b = couleur(cell, true);
      if (f !== 'd' || b !== 'd') couleurs.push([y, x, f, b]);
    }
  }
  let t = `coupe ${n} ${buf.cursorX} ${buf.cursorY} ${term.rows}\n`;
  for (const l of lignes) t += '|' + l + '\n';
  t += `couleurs ${couleurs.length}\n`;
  for (const c of couleurs) t += c.join(' ') + '\n';
  return t;
}

let sortie = '';
let precedent = 0;
function suivant(i) {
  if (i >= coupes.length) {
    process.stdout.write(sortie);
    return;
  }
  const fin = coupes[i].n;
  term.write(octets.subarray(precedent, fin), () => {
    precedent = fin;
    if (coupes[i].cols) term.resize(coupes[i].cols, coupes[i].rows);
    sortie += decrire(fin);
    suivant(i + 1);
  });
}
suivant(0);
