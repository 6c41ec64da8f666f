// The page's actions on the workspace: each runs the model's operation
// (modele.mjs), then renders, gives the focus back, shows a refusal as a
// notice, and creates or destroys the panels the change opened or closed.
import { notifier } from "./avis.mjs";
import { activer, estMontre, focusActif } from "./focus.mjs";
import { espace } from "./lien_panneau.mjs";
import * as M from "./modele.mjs";
import { etat, ongletCourant, panneauActif, panneauxDe } from "./modele.mjs";
import { $, lireStockage } from "./outils.mjs";
import { Panneau } from "./panneau.mjs";
import { MIN_L, SEP, rendre } from "./rendu.mjs";

export function refusPlein() {
  notifier(M.REFUS_PLEIN, null, "attention");
  return null;
}

// A change made is rendered and the focus goes back to the active panel; a
// refusal is shown. Returns whether the workspace changed.
function appliquer(r) {
  if (typeof r === "string") {
    notifier(r, null, "attention");
    return false;
  }
  if (r) {
    rendre();
    focusActif();
  }
  return r;
}

export function lireSauvegarde() {
  const r = M.lireSauvegarde(lireStockage(M.CLE_ESPACE), lireStockage(M.CLE_ESPACE_V1));
  if (r.avis) notifier(r.avis, null, "attention");
  return r.etat;
}

export function creerPanneau(session, id) {
  const p = new Panneau(espace, session, id || M.nouvelId("p"));
  M.ajouterPanneau(p);
  return p;
}

// The panels of restored leaves, in their order.
function creerPanneaux(liste) {
  return liste.map((f) => creerPanneau(f.session, f.id));
}

export function restaurerEspace(s) {
  return creerPanneaux(M.restaurerEspace(s));
}

// Opens restored panels: the first view of a session not shown elsewhere
// asks to write, the others read.
export async function ouvrirPanneaux(liste) {
  const vus = new Set();
  for (const p of liste) {
    const autre = panneauxDe(p.session).some((x) => x !== p && x.vue !== null);
    const ecrivain = !vus.has(p.session) && !autre;
    vus.add(p.session);
    await p.ouvrir(ecrivain);
  }
}

export function placerPanneau(p, ou) {
  M.placerFeuille(p.id, p.session, ou);
}

export function choisirOnglet(id, { focus = true } = {}) {
  if (!M.choisirOnglet(id)) return;
  rendre();
  if (focus) focusActif();
}

export function ongletSuivant(sens) {
  const id = M.ongletVoisin(sens);
  if (id !== null) choisirOnglet(id);
}

export function decalerOnglet(sens) {
  if (M.decalerOnglet(sens)) rendre();
}

export function fermerPanneau(id, rerendre = true) {
  const p = M.retirerPanneau(id);
  if (p) p.detruire();
  if (rerendre) {
    rendre();
    focusActif();
  }
}

export function rouvrirOnglet(copie) {
  const f = M.rouvrirOnglet(copie);
  if (!f) return;
  const crees = creerPanneaux(f);
  rendre();
  ouvrirPanneaux(crees);
  activer(crees[0]);
  focusActif();
}

export function retirerCellule(id) {
  appliquer(M.retirerCellule(id));
}

export function basculerAgrandi() {
  appliquer(M.basculerAgrandi());
}

export function appliquerDisposition(d) {
  return appliquer(M.appliquerDisposition(d));
}

export function equilibrer(mode, o = ongletCourant()) {
  return appliquer(M.equilibrer(mode, o));
}

export function adapter(o = ongletCourant()) {
  return appliquer(M.adapter(o, $("espace").clientWidth, MIN_L, SEP));
}

export function echanger(idA, idB) {
  return appliquer(M.echanger(idA, idB));
}

export function deplacer(id, options) {
  return appliquer(M.deplacer(id, options));
}

export function inserer(id, options) {
  return appliquer(M.inserer(id, options));
}

export function reordonnerOnglet(id, cible, avant) {
  return appliquer(M.reordonnerOnglet(id, cible, avant));
}

export function ancrerOnglet(ongletId, options) {
  return appliquer(M.ancrerOnglet(ongletId, options));
}

export function annulerDisposition() {
  if (!M.peutAnnuler()) {
    notifier("Aucune réorganisation à annuler.");
    return false;
  }
  const r = M.annuler();
  if (typeof r === "string") return appliquer(r);
  for (const p of r) p.detruire();
  return appliquer(true);
}

export function proposerAnnulation() {
  notifier("Disposition modifiée.", { libelle: "Annuler (Ctrl+Maj+Z)", action: annulerDisposition });
}

// The panel whose centre is nearest in `direction` among those shown.
// Measured on the cases of the layout: a panel that slides after a
// reorganisation is still painted where it was, and on a loaded machine
// its slide may not even have started when the next menu or key asks.
export function trouverVoisin(direction) {
  const p = panneauActif();
  if (!estMontre(p)) return null;
  const zone = $("espace");
  const centre = (q) => {
    const r = (zone.querySelector('.place[data-id="' + CSS.escape(q.id) + '"]') || q.racine).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  };
  const [x0, y0] = centre(p);
  let meilleur = null;
  let distance = Infinity;
  for (const q of etat.panneaux.values()) {
    if (q === p || !estMontre(q)) continue;
    const [x, y] = centre(q);
    const dx = x - x0;
    const dy = y - y0;
    const ok = direction === "gauche" ? dx < -1 : direction === "droite" ? dx > 1 : direction === "haut" ? dy < -1 : dy > 1;
    if (!ok) continue;
    const d = Math.abs(dx) + Math.abs(dy);
    if (d < distance) {
      distance = d;
      meilleur = q;
    }
  }
  return meilleur;
}

export function voisin(direction) {
  const q = trouverVoisin(direction);
  if (!q) return false;
  activer(q);
  q.focus();
  return true;
}

export function echangerVoisin(direction) {
  const p = panneauActif();
  const q = trouverVoisin(direction);
  if (!p || !q) return false;
  return echanger(p.id, q.id);
}

export const ACTIONS = {
  choisirOnglet, ongletSuivant, decalerOnglet, fermerPanneau, rouvrirOnglet, retirerCellule, basculerAgrandi,
  appliquerDisposition, equilibrer, adapter, deplacer, annulerDisposition, proposerAnnulation, trouverVoisin, voisin,
  echangerVoisin,
};
