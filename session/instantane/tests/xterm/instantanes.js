// Writes each snapshot stream into its own fresh xterm.js (headless)
// terminal and prints what that terminal then shows, so a C++ test can set
// a receiver written by other people against the model the snapshot was
// taken from.
//
// usage: node instantanes.js <cols> <rows> <file> [<cols> <rows> <file> ...]
// Output, per file, in order, plain lines a C++ test reads without a JSON
// parser:
//   ecran <cursor x> <cursor y> <rows> <alt 0|1>
//   modes <ckm> <keypad> <paste> <insert> <origin> <wrap> <focus> <mouse>
//   titre <title, as received>
//   |<text of screen row 0, trailing blanks trimmed>   (one per row)
//   couleurs <k>
//   <row> <col> <fg> <bg>                              (k lines, non-default cells)
// Colours: "d" default, "pN" palette index, "#rrggbb" direct.
'use strict';
const fs = require('fs');
const path = require('path');

function charger(nom) {
  const racines = [process.cwd(), path.resolve(__dirname, '../../../..')];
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

function couleur(cell, fond) {
  const defaut = fond ? cell.isBgDefault() : cell.isFgDefault();
  if (defaut) return 'd';
  const palette = fond ? cell.isBgPalette() : cell.isFgPalette();
  const v = fond ? cell.getBgColor() : cell.getFgColor();
  if (palette) return 'p' + v;
  return '#' + v.toString(16).padStart(6, '0');
}

function decrire(term, titre) {
  const buf = term.buffer.active;
  const m = term.modes;
  let t = `ecran ${buf.cursorX} ${buf.cursorY} ${term.rows} ${buf.type === 'alternate' ? 1 : 0}\n`;
  t += 'modes ' + [m.applicationCursorKeysMode, m.applicationKeypadMode, m.bracketedPasteMode,
    m.insertMode, m.originMode, m.wraparoundMode, m.sendFocusMode]
    .map((b) => (b ? 1 : 0)).join(' ') + ' ' + m.mouseTrackingMode + '\n';
  // A title may hold any text but a line break ends the line here; the
  // model side reads the rest of the line whole.
  t += 'titre ' + titre.replace(/\n/g, '\\n') + '\n';
  const couleurs = [];
  const cell = buf.getNullCell();
  for (let y = 0; y < term.rows; y++) {
    const ligne = buf.getLine(buf.viewportY + y);
    t += '|' + (ligne ? ligne.translateToString(true) : '') + '\n';
    if (!ligne) continue;
    for (let x = 0; x < term.cols; x++) {
      ligne.getCell(x, cell);
      const f = couleur(cell, false);
      const b = couleur(cell, true);
      if (f !== 'd' || b !== 'd') couleurs.push([y, x, f, b]);
    }
  }
  t += `couleurs ${couleurs.length}\n`;
  for (const c of couleurs) t += c.join(' ') + '\n';
  return t;
}

const args = process.argv.slice(2);
let sortie = '';
function suivant(i) {
  if (i + 2 >= args.length) {
    process.stdout.write(sortie);
    return;
  }
  const cols = parseInt(args[i], 10);
  const rows = parseInt(args[i + 1], 10);
  const octets = fs.readFileSync(args[i + 2]);
  const term = new Terminal({ cols, rows, scrollback: 10000, allowProposedApi: true });
  // Our widths come from current Unicode tables (emoji are wide); xterm.js
  // defaults to Unicode 6 widths unless this addon is loaded.
  if (unicode11) {
    term.loadAddon(new unicode11.Unicode11Addon());
    term.unicode.activeVersion = '11';
  }
  let titre = '';
  term.onTitleChange((t) => { titre = t; });
  term.write(octets, () => {
    sortie += decrire(term, titre);
    term.dispose();
    suivant(i + 3);
  });
}
suivant(0);
