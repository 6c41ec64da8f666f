// Terminal colours: one reference theme, never modified, turned into the
// terminal widget's options. Only the default foreground, background, cursor
// and the 16 base colours are set; colours 16 to 255 and true colours are the
// program's own, and bold never brightens a colour. No access to the
// document: runs under node --test.
const NOMS = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"];
const COULEUR = /^#[0-9a-fA-F]{6}$/;

const estCouleur = (c) => typeof c === "string" && COULEUR.test(c);

function verifier(t) {
  const ok = t && typeof t === "object" && estCouleur(t.fond) && estCouleur(t.premier_plan) && estCouleur(t.curseur)
    && Array.isArray(t.ansi) && t.ansi.length === 16 && t.ansi.every(estCouleur);
  if (!ok) throw new Error("thème invalide : " + (t && typeof t === "object" ? t.nom : t));
}

function versXterm(t) {
  verifier(t);
  const x = {
    background: t.fond,
    foreground: t.premier_plan,
    cursor: t.curseur,
    // the character under a block cursor takes the background colour
    cursorAccent: t.fond,
    selectionBackground: "rgba(255, 255, 255, 0.3)",
  };
  NOMS.forEach((n, i) => {
    x[n] = t.ansi[i];
    x["bright" + n[0].toUpperCase() + n.slice(1)] = t.ansi[i + 8];
  });
  return x;
}

function options(t) {
  return { theme: versXterm(t), drawBoldTextInBrightColors: false, minimumContrastRatio: 1 };
}

function personnaliser(t, fond) {
  verifier(t);
  if (fond === null || fond === undefined) return t;
  if (!estCouleur(fond)) throw new Error("fond personnalisé invalide : " + fond);
  return Object.assign({}, t, { fond, ansi: t.ansi.slice() });
}

export const QuorTheme = { versXterm, options, personnaliser, estCouleur };

// Published in the page as its global of the terminal colours: the very
// object the page's modules import.
globalThis.QuorTheme = QuorTheme;

export default QuorTheme;
