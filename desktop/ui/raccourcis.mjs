// Keyboard shortcuts of the page and the terminals (one table), the
// clipboard and the mouse preferences. What a shortcut does elsewhere in the
// page is reached through the named actions.
import { agir } from "./actions.mjs";
import { notifier } from "./avis.mjs";
import { confirmer } from "./confirmation.mjs";
import { focusActif, interactionBloquante } from "./focus.mjs";
import { debuterSelection, etat, glisseDe, oublierAppui, panneauActif, prendreSelection } from "./modele.mjs";
import { ecrireStockage, lettre, lireStockage } from "./outils.mjs";
import { QuorPont } from "./pont.mjs";
import { basculerGesteSouris, lireSouris } from "./preferences.mjs";

// --- shortcuts -----------------------------------------------------------------------

export function cibleRaccourci(cible) {
  return cible && !cible.detruit ? cible : panneauActif();
}

// One table for the terminals and the rest of the page; the first matching
// row decides. Each row: test of the key, condition on the target, action.
export const RACCOURCIS = [
  { touche: (e) => e.ctrlKey && !e.shiftKey && !e.altKey && lettre(e) === "C", si: (p) => !!p && p.term.hasSelection() && p.term.getSelection() !== "",
    faire: (p) => { copierSelection(p); p.term.clearSelection(); } },
  { touche: (e) => e.ctrlKey && !e.shiftKey && !e.altKey && lettre(e) === "V", si: () => !etat.souris.ctrlVApplication, faire: (p) => collerDans(p) },
  { touche: (e) => e.key === "F1" && !e.ctrlKey && !e.altKey, faire: () => agir("ouvrirAide") },
  { touche: (e) => e.key === "F2" && !e.ctrlKey && !e.altKey, si: () => !!panneauActif(), faire: () => agir("demanderNom", panneauActif().session) },
  { touche: (e) => (e.key === "F10" && e.shiftKey && !e.ctrlKey) || e.key === "ContextMenu",
    faire: () => { const p = panneauActif(); if (p) agir("menuPanneau", p, p.el.menu); } },
  { touche: ctrlMaj("T"), faire: () => agir("nouveauTerminal", etat.profilDefaut) },
  { touche: ctrlMaj("D"), faire: () => agir("diviser", "droite") },
  { touche: ctrlMaj("E"), faire: () => agir("diviser", "bas") },
  { touche: ctrlMaj("W"), faire: () => { const p = panneauActif(); if (p) agir("fermerPanneau", p.id); } },
  { touche: (e) => ctrlMajSans(e) && e.key === "Enter", faire: () => agir("basculerAgrandi") },
  { touche: ctrlMaj("F"), faire: () => agir("basculerConcentration") },
  { touche: ctrlMaj("B"), faire: () => agir("basculerLateral") },
  { touche: ctrlMaj("A"), si: () => { const p = panneauActif(); return !!p && !p.el.alerte.hidden && !p.el.touche.hidden; },
    faire: () => panneauActif().focusBandeau() },
  { touche: ctrlMaj("C"), faire: (p) => { if (p) copierSelection(p); } },
  { touche: ctrlMaj("V"), faire: (p) => collerDans(p) },
  { touche: ctrlMaj("S"), faire: (p) => toutSelectionner(p) },
  { touche: ctrlMaj("Z"), faire: () => agir("annulerDisposition") },
  { touche: ctrlMaj("H"), faire: (p) => { if (p) agir("ouvrirHistorique", p); } },
  { touche: (e) => e.altKey && e.shiftKey && !e.ctrlKey && FLECHES[e.key], faire: (p, e) => agir("echangerVoisin", FLECHES[e.key]) },
  { touche: (e) => ctrlMajSans(e) && e.key === "PageUp", faire: () => agir("decalerOnglet", -1) },
  { touche: (e) => ctrlMajSans(e) && e.key === "PageDown", faire: () => agir("decalerOnglet", 1) },
  { touche: (e) => e.ctrlKey && !e.altKey && e.key === "Tab", faire: (p, e) => agir("ongletSuivant", e.shiftKey ? -1 : 1) },
  { touche: (e) => e.altKey && !e.ctrlKey && !e.shiftKey && FLECHES[e.key], faire: (p, e) => agir("voisin", FLECHES[e.key]) },
];
export const FLECHES = { ArrowLeft: "gauche", ArrowRight: "droite", ArrowUp: "haut", ArrowDown: "bas" };

export function ctrlMajSans(e) {
  return e.ctrlKey && e.shiftKey && !e.altKey;
}
export function ctrlMaj(l) {
  return (e) => ctrlMajSans(e) && lettre(e) === l;
}

export function raccourci(e, cible) {
  if (e.type !== "keydown") return false;
  if (e.quor !== undefined) return e.quor;
  const p = cibleRaccourci(cible);
  const r = RACCOURCIS.find((x) => x.touche(e) && (!x.si || x.si(p)));
  e.quor = !!r;
  if (!r) return false;
  e.preventDefault();
  e.stopPropagation();
  r.faire(p, e);
  return true;
}

export function poserClavierPage() {
  document.addEventListener("keydown", (e) => {
    if (interactionBloquante()) return;
    const t = e.target;
    if (t && t.matches && (t.matches("input, textarea, select") && !t.classList.contains("xterm-helper-textarea") || t.isContentEditable)) return;
    // the terminal's own handler already decided for keys typed in it
    if (t && t.classList && t.classList.contains("xterm-helper-textarea")) return;
    raccourci(e, null);
  });
  // Escape during a drag: nothing changes and the key reaches no terminal.
  window.addEventListener("keydown", (e) => {
    const g = glisseDe();
    if (e.key === "Escape" && g && g.actif) {
      e.preventDefault();
      e.stopImmediatePropagation();
      agir("arreterGlisser");
      focusActif();
    }
  }, true);
  document.addEventListener("pointerdown", () => {
    oublierAppui();
  }, true);
  // Any release ends the gesture that started the selection: a left press
  // whose release was lost (outside the window, under a right click) must
  // not copy at some later, unrelated left release.
  document.addEventListener("mouseup", (e) => {
    const p = prendreSelection();
    if (e.button !== 0) return;
    if (p && !p.detruit && etat.souris.copierSelection) setTimeout(() => copierSelection(p), 0);
  }, true);
}

// --- clipboard -------------------------------------------------------------------------

export function debutSelection(p) {
  debuterSelection(p);
}

// Linux text convention: line feeds only.
export function versLF(texte) {
  return texte.replace(/\r\n?/g, "\n");
}

export async function copierSelection(p) {
  if (!p || !p.term.hasSelection()) return false;
  const t = p.term.getSelection();
  if (!t) return false;
  try {
    await navigator.clipboard.writeText(versLF(t));
    return true;
  } catch (_) {
    return false;
  }
}

export function toutSelectionner(p) {
  if (!p) return;
  const b = p.term.buffer.active;
  let dernier = -1;
  for (let i = b.length - 1; i >= 0; i--) {
    const l = b.getLine(i);
    if (l && l.translateToString(true).trim() !== "") {
      dernier = i;
      break;
    }
  }
  if (dernier < 0) {
    p.term.clearSelection();
    notifier("Tampon vide : rien à sélectionner.");
    return;
  }
  p.term.selectLines(0, dernier);
  const n = dernier + 1;
  if (etat.souris.copierSelection) {
    copierSelection(p);
    notifier("Tout sélectionné et copié (" + n + " lignes).");
  } else {
    notifier("Tout sélectionné (" + n + " lignes) : Ctrl+Maj+C pour copier.");
  }
}

// ESC inside a pasted text could close the bracket the shell relies on
// (ESC [201~) and run what follows: every C0 control but TAB, CR and LF,
// DEL and the C1 range are removed before anything else.
export function nettoyerCollage(texte) {
  // eslint-disable-next-line no-control-regex -- the control characters are what is removed
  return texte.replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f\x80-\x9f]/g, "");
}

export function peutSaisir(p) {
  return p.vue !== null && p.role === "writer" && !p.detruit;
}

export async function collerDans(p) {
  if (!p) return;
  if (!peutSaisir(p)) {
    p.alerte("attention", "Lecture seule : collage non transmis.", p.vue !== null ? ["demander"] : []);
    return;
  }
  let texte;
  try {
    texte = await QuorPont.lirePressePapiers();
  } catch (_) {
    texte = "";
  }
  texte = nettoyerCollage(String(texte || "")).replace(/[\r\n]+$/, "");
  if (!texte) return;
  if (/[\r\n]/.test(texte) && !p.term.modes.bracketedPasteMode) {
    const n = texte.split(/\r\n|\r|\n/).length;
    const ok = await confirmer("Coller plusieurs lignes ?",
      "Le texte compte " + n + " lignes : le shell peut exécuter chacune dès qu’elle arrive. Collez seulement un texte dont vous connaissez le contenu.", "Coller");
    p.focus();
    if (!ok || !peutSaisir(p)) return;
  }
  p.term.paste(texte);
}

// --- mouse preferences -------------------------------------------------------------------

export const CLE_SOURIS = "quor.souris.v1";

export function chargerSouris() {
  lireSouris(lireStockage(CLE_SOURIS));
}

export function basculerSouris(cle) {
  const stocke = basculerGesteSouris(cle);
  if (!stocke) return;
  ecrireStockage(CLE_SOURIS, stocke);
  focusActif();
}

export const ACTIONS = { toutSelectionner, basculerSouris };
