// The workspace: tabs of layout trees holding panels, the tab and panel the
// user works in, the undo history of reorganisations, what is saved of
// them, the commands kept per terminal and what the user is in the middle
// of. Plain data and functions over it, without the document: the page
// (operations.mjs) calls these, then renders what is here and shows their
// failures. The layout rules are disposition.mjs.
//
// A tab is {id, titre, racine, actif, agrandi, grille}: `racine` a layout
// tree (null once empty), `actif` the id of its panel that has the focus,
// `agrandi` the id of its maximised panel, `grille` the predefined layout
// it was filled from. `etat.panneaux` maps a panel's id to the page's panel
// object; here only its `session` is read.
//
// An operation returns true when it changed the workspace, false when there
// was nothing to do, or a text saying why it was refused.
import D from "./disposition.mjs";
import { ecrireStockage } from "./outils.mjs";

export const CLE_ESPACE = "quor.espace.v2";
export const CLE_ESPACE_V1 = "quor.espace.v1";
export const HISTORIQUE_DISPO = 20;
export const REFUS_PLEIN = "16 panneaux au plus par onglet : ouvrez un nouvel onglet ou utilisez une cellule libre.";

export const etat = {
  optionsTerminal: null,
  sessions: [],
  profils: [],
  profilDefaut: "powershell",
  onglets: [],
  ongletActif: null,
  panneaux: new Map(),
  actif: null,
  concentration: false,
  lateral: false,
  largeurLateral: null,
  gestionnaire: true,
  suivant: 1,
  historiques: new Map(),
  souris: { collerClicDroit: true, copierSelection: true, entreeClicCentral: true, ctrlVApplication: false },
  mascotte: { illustration: "personnage", affichage: "animee", mode: "sol", intensite: "faible" },
  admin: { eleve: false, disponible: false, raison: "état inconnu", profil: null },
  theme: null,
  personnalisation: null,
  apparence: "assombri",
};

// What the user is in the middle of, which more than one part of the page
// must know: a drag (and whether the last press turned into one), a press
// held down on the tab strip or the side list, the renders a drag or a
// press holds back, the tab title being edited, the panel a mouse selection
// started in, the element that had the focus before the menu opened.
// Changed only through the functions below.
export const interaction = {
  glisse: null,
  appuiGlisse: false,
  appui: null,
  differes: { onglets: false, lateral: false },
  renommage: null,
  selection: null,
  focusAvantMenu: null,
};

export function commencerGlisse(g) {
  interaction.glisse = g;
  interaction.appuiGlisse = false;
}

// The press became a drag: the click that follows it is not a click.
export function glisseActive() {
  interaction.appuiGlisse = true;
}

export function finirGlisse() {
  interaction.glisse = null;
}

// A new press outside any drag forgets the last drag's press.
export function oublierAppui() {
  if (!interaction.glisse) interaction.appuiGlisse = false;
}

// The drag in progress of that kind of source ("onglet", "session",
// "panneau"; any kind without one), or null.
export function glisseDe(type) {
  const g = interaction.glisse;
  return g && (!type || g.src.type === type) ? g : null;
}

// A press is down on the tab strip ("onglets") or the side list
// ("lateral"): the pressed element must still be there at the release, or
// the click is lost and a drag armed on it never hears of the release.
export function commencerAppui(pointeur, zone) {
  interaction.appui = { pointeur, zone };
}

export function finirAppui() {
  interaction.appui = null;
}

// Whether the elements of `zone` must not be built again now: a press is
// down there, or one of them is dragged.
export function zoneRetenue(zone) {
  const a = interaction.appui;
  return (!!a && a.zone === zone) || !!glisseDe(zone === "onglets" ? "onglet" : "session");
}

// A render of `quoi` ("onglets", "lateral") waits for the press or the drag to end.
export function differer(quoi) {
  interaction.differes[quoi] = true;
}

// The renders held back, now owed.
export function prendreDifferes() {
  const d = Object.assign({}, interaction.differes);
  interaction.differes.onglets = false;
  interaction.differes.lateral = false;
  return d;
}

export function commencerRenommage(champ) {
  interaction.renommage = champ;
}

export function finirRenommage() {
  interaction.renommage = null;
}

export function debuterSelection(p) {
  interaction.selection = p;
}

// The panel whose selection the release ends, forgotten at once.
export function prendreSelection() {
  const p = interaction.selection;
  interaction.selection = null;
  return p;
}

export function noterFocusAvantMenu(el) {
  interaction.focusAvantMenu = el;
}

export function prendreFocusAvantMenu() {
  const el = interaction.focusAvantMenu;
  interaction.focusAvantMenu = null;
  return el;
}

export function nouvelId(prefixe) {
  return prefixe + Date.now().toString(36) + (etat.suivant++).toString(36);
}

export const { feuilles, cases, parent, remplacer, simplifier, retirerFeuille, placer } = D;

// A predefined layout keeps its cells: a panel that leaves one leaves an
// empty cell behind.
export function liberer(o, id) {
  if (o.grille) return remplacer(o, id, { t: "v", id: nouvelId("v") });
  return retirerFeuille(o, id);
}

export function peutAjouter(o) {
  return !o || !o.racine || cases(o.racine).length < D.MAX_CELLULES;
}

// --- tabs and panels ----------------------------------------------------------------

export function ongletCourant() {
  return etat.onglets.find((o) => o.id === etat.ongletActif) || null;
}

export function ongletDe(id) {
  return etat.onglets.find((o) => parent(o.racine, id)) || null;
}

export function panneauActif() {
  return etat.panneaux.get(etat.actif) || null;
}

export function panneauxDe(session) {
  return [...etat.panneaux.values()].filter((p) => p.session === session);
}

export function nouvelOnglet(racine) {
  const f = feuilles(racine);
  const o = { id: nouvelId("o"), titre: "", racine, actif: f.length ? f[0].id : null, agrandi: null, grille: null };
  etat.onglets.push(o);
  etat.ongletActif = o.id;
  return o;
}

export function choisirOnglet(id) {
  const o = etat.onglets.find((x) => x.id === id);
  if (!o) return false;
  etat.ongletActif = id;
  etat.actif = o.actif;
  return true;
}

// The tab `sens` steps away from the shown one, round the strip.
export function ongletVoisin(sens) {
  const n = etat.onglets.length;
  if (n === 0) return null;
  const i = etat.onglets.findIndex((o) => o.id === etat.ongletActif);
  return etat.onglets[((i < 0 ? 0 : i) + sens + n) % n].id;
}

// The shown tab swaps places with its neighbour in the strip.
export function decalerOnglet(sens) {
  const i = etat.onglets.findIndex((o) => o.id === etat.ongletActif);
  const j = i + sens;
  if (i < 0 || j < 0 || j >= etat.onglets.length) return false;
  [etat.onglets[i], etat.onglets[j]] = [etat.onglets[j], etat.onglets[i]];
  return true;
}

// The user works in panel `id`: its tab remembers it.
export function activerPanneau(id) {
  const o = ongletDe(id);
  etat.actif = id;
  if (o) o.actif = id;
}

// Shows panel `id` in its tab; a maximised tab maximises it instead.
export function montrerPanneau(id) {
  const o = ongletDe(id);
  if (o) {
    etat.ongletActif = o.id;
    o.actif = id;
    if (o.agrandi && o.agrandi !== id) o.agrandi = id;
  }
  etat.actif = id;
}

// A new panel's leaf: beside a panel (`ou.cible`, `ou.cote`), in an empty
// cell (`ou.cellule`), or alone in a new tab (no `ou`).
export function placerFeuille(id, session, ou) {
  const feuille = { t: "p", id, session };
  let o = ongletCourant();
  if (!ou || !o) {
    o = nouvelOnglet(feuille);
  } else if (ou.cellule) {
    remplacer(o, ou.cellule, feuille);
  } else {
    placer(o, feuille, ou.cible || o.actif, ou.cote || "droite");
  }
  o.actif = id;
  o.agrandi = null;
  etat.actif = id;
}

function retirerOngletVide(o) {
  if (o.racine) return;
  const i = etat.onglets.indexOf(o);
  if (i >= 0) etat.onglets.splice(i, 1);
  if (etat.ongletActif === o.id) {
    const d = etat.onglets[etat.onglets.length - 1];
    etat.ongletActif = d ? d.id : null;
  }
}

// A new panel object, known by its id before it is placed.
export function ajouterPanneau(p) {
  etat.panneaux.set(p.id, p);
}

// Forgets a panel that was never placed (its placing was refused).
export function oublierPanneau(id) {
  if (!ongletDe(id)) etat.panneaux.delete(id);
}

// The commands each terminal's shell marked, as the page keeps them: the
// last 1,000 per terminal, a possibly sensitive one without its text.
export const HISTORIQUE_MAX = 1000;
export const SENSIBLE = /pass(word|wd|phrase)|secret|token|api[-_]?key|credential|bearer|authorization|asplaintext|securestring|private[-_]?key|connectionstring/i;
const HEURE = new Intl.DateTimeFormat("fr-FR", { hour: "2-digit", minute: "2-digit", second: "2-digit" });

// The commands kept for `session`, created empty on first use.
function historiqueDe(session) {
  let h = etat.historiques.get(session);
  if (!h) {
    h = { entrees: new Map(), efface: false };
    etat.historiques.set(session, h);
  }
  return h;
}

// Keeps command number `n` of `session` run at `t`; false when it was already
// kept (a shell repeats its mark when a view attaches again).
export function noterEntree(session, n, texte, t = Date.now()) {
  const h = historiqueDe(session);
  if (h.entrees.has(n)) return false;
  h.entrees.set(n, { n, t, heure: HEURE.format(t), texte: SENSIBLE.test(texte) ? null : texte });
  if (h.entrees.size > HISTORIQUE_MAX) h.entrees.delete(h.entrees.keys().next().value);
  return true;
}

// Forgets the commands kept for `session`; later ones are kept again.
export function effacerHistoriqueDe(session) {
  etat.historiques.set(session, { entrees: new Map(), efface: true });
}

// Takes panel `id` out of the workspace and returns it, for the page to
// destroy. A hidden view cannot come back through an undo.
export function retirerPanneau(id) {
  viderHistorique();
  const p = etat.panneaux.get(id) || null;
  quitter(ongletDe(id), id);
  etat.panneaux.delete(id);
  if (etat.actif === id) {
    const c = ongletCourant();
    etat.actif = c ? c.actif : null;
  }
  return p;
}

// Removes tab `o` whose panels were taken out; the last tab is shown.
export function retirerOnglet(o) {
  const i = etat.onglets.indexOf(o);
  if (i >= 0) etat.onglets.splice(i, 1);
  if (etat.ongletActif === o.id || !etat.onglets.find((x) => x.id === etat.ongletActif)) {
    const d = etat.onglets[etat.onglets.length - 1];
    etat.ongletActif = d ? d.id : null;
    etat.actif = d ? d.actif : null;
  }
}

export function nommerOnglet(o, titre) {
  o.titre = titre.trim();
}

// Removes an empty cell from its layout (its tab goes with its last cell).
export function retirerCellule(id) {
  const o = ongletDe(id);
  if (!o) return false;
  retirerFeuille(o, id);
  if (!o.racine) {
    etat.onglets.splice(etat.onglets.indexOf(o), 1);
    if (etat.ongletActif === o.id) {
      const d = etat.onglets[etat.onglets.length - 1];
      etat.ongletActif = d ? d.id : null;
      etat.actif = d ? d.actif : null;
    }
  }
  return true;
}

export function basculerAgrandi() {
  const o = ongletCourant();
  if (!o) return false;
  o.agrandi = o.agrandi ? null : (o.actif || null);
  return true;
}

// `m`: a predefined layout or its id.
export function appliquerDisposition(d) {
  const m = typeof d === "string" ? D.modele(d) : d;
  if (!m) return false;
  let o = ongletCourant();
  if (!o) o = nouvelOnglet(null);
  let racine;
  try {
    racine = D.appliquer(m.modele, feuilles(o.racine), () => nouvelId("v"));
  } catch (e) {
    return "« " + m.nom + " » impossible (" + e.message + ") : fermez des panneaux ou choisissez une disposition plus grande.";
  }
  memoriser();
  o.racine = racine;
  o.grille = m.id;
  o.agrandi = null;
  const ids = feuilles(racine).map((f) => f.id);
  if (!ids.includes(o.actif)) o.actif = ids[0] || null;
  etat.actif = o.actif;
  return true;
}

// Lays the tab's panels out again, in reading order, dropping empty cells
// and the chosen layout.
function ranger(o, mode) {
  const f = feuilles(o.racine).map((x) => ({ t: "p", id: x.id, session: x.session }));
  const division = (sens, enfants) => ({ t: "d", sens, enfants, parts: enfants.map(() => 1) });
  let racine;
  if (f.length === 1) {
    racine = f[0];
  } else if (mode === "colonnes") {
    racine = division("ligne", f);
  } else if (mode === "lignes") {
    racine = division("colonne", f);
  } else {
    const C = Math.ceil(Math.sqrt(f.length));
    const rangees = [];
    for (let i = 0; i < f.length; i += C) {
      const r = f.slice(i, i + C);
      rangees.push(r.length === 1 ? r[0] : division("ligne", r));
    }
    racine = rangees.length === 1 ? rangees[0] : division("colonne", rangees);
  }
  o.racine = racine;
  o.grille = null;
  o.agrandi = null;
}

export function equilibrer(mode, o = ongletCourant()) {
  if (!o || feuilles(o.racine).length === 0) return false;
  memoriser();
  ranger(o, mode);
  return true;
}

// As many columns of panels of `minL` as `largeur` holds, `sep` apart.
export function adapter(o, largeur, minL, sep) {
  if (!o) return false;
  const f = feuilles(o.racine);
  if (f.length === 0) return false;
  const C = Math.max(1, Math.min(f.length, Math.floor((largeur - 8 + sep) / (minL + sep))));
  const R = Math.ceil(f.length / C);
  let racine = D.appliquer(D.grille(C, R), f, () => nouvelId("v"));
  const tmp = { racine };
  for (const c of cases(racine)) if (c.t === "v") retirerFeuille(tmp, c.id);
  simplifier(tmp);
  racine = tmp.racine;
  memoriser();
  o.racine = racine;
  o.grille = null;
  o.agrandi = null;
  return true;
}

// --- reorganising: swap, move, insert, anchor, tab order -----------------------------

function panneauxEn(o) {
  return cases(o.racine).length;
}

// Frees a panel's place in its tab of origin without destroying the panel.
function quitter(source, id) {
  if (!source) return;
  liberer(source, id);
  if (source.agrandi === id) source.agrandi = null;
  if (source.actif === id) {
    const f = feuilles(source.racine);
    source.actif = f.length ? f[0].id : null;
  }
  retirerOngletVide(source);
}

function montrerAvec(o, id) {
  o.actif = id;
  o.agrandi = null;
  etat.ongletActif = o.id;
  etat.actif = id;
}

export function echanger(idA, idB) {
  if (idA === idB) return false;
  const oA = ongletDe(idA);
  const oB = ongletDe(idB);
  if (!oA || !oB) return false;
  memoriser();
  const fA = parent(oA.racine, idA).n;
  const fB = parent(oB.racine, idB).n;
  [fA.id, fB.id] = [fB.id, fA.id];
  [fA.session, fB.session] = [fB.session, fA.session];
  if (oA !== oB) {
    if (oA.actif === idA) oA.actif = idB;
    if (oB.actif === idB) oB.actif = idA;
  }
  oA.agrandi = null;
  montrerAvec(oB, idA);
  return true;
}

export function deplacer(id, { cibleId = null, cote = "droite", ongletId = null, nouvelOngletVide = false, celluleId = null } = {}) {
  if (id === cibleId) return false;
  const p = etat.panneaux.get(id);
  const source = ongletDe(id);
  if (!p || !source) return false;
  let dest = ongletId ? etat.onglets.find((o) => o.id === ongletId) || null : null;
  if (!dest && cibleId) dest = ongletDe(cibleId);
  if (nouvelOngletVide) dest = null;
  const dansCellule = !!(dest && celluleId && parent(dest.racine, celluleId) && parent(dest.racine, celluleId).n.t === "v");
  const ajoute = !!dest && !dansCellule && !(dest === source && !source.grille);
  if (ajoute && !peutAjouter(dest)) return REFUS_PLEIN;
  memoriser();
  const feuille = { t: "p", id, session: p.session };
  quitter(source, id);
  if (!dest) {
    dest = nouvelOnglet(feuille);
  } else {
    if (!etat.onglets.includes(dest)) etat.onglets.push(dest);
    if (dansCellule) remplacer(dest, celluleId, feuille);
    else if (!dest.racine) dest.racine = feuille;
    else {
      const cible = cibleId && parent(dest.racine, cibleId) ? cibleId
        : (feuilles(dest.racine).slice(-1)[0] || cases(dest.racine).slice(-1)[0]).id;
      placer(dest, feuille, cible, cote);
    }
  }
  montrerAvec(dest, id);
  return true;
}

function contientNoeud(n, x) {
  if (!n) return false;
  if (n === x) return true;
  return n.t === "d" && n.enfants.some((e) => contientNoeud(e, x));
}

// Inserts panel `id` between the children `indice - 1` and `indice` of
// `division`; in a predefined layout the following panels shift by a case.
export function inserer(id, { ongletId, division, indice }) {
  const o = etat.onglets.find((x) => x.id === ongletId);
  const p = etat.panneaux.get(id);
  if (!o || !p || !division || !contientNoeud(o.racine, division)) return false;
  const source = ongletDe(id);
  const feuille = { t: "p", id, session: p.session };
  if (o.grille) {
    const premier = cases(division.enfants[indice])[0];
    const k = cases(o.racine).findIndex((c) => c.id === premier.id);
    const arbre = D.decaler(o.racine, feuille, k);
    if (!arbre) return "Aucune cellule libre dans cette disposition : déposez au centre d’un panneau (échange) ou choisissez une disposition plus grande.";
    memoriser();
    if (source && source !== o) quitter(source, id);
    o.racine = arbre;
  } else {
    if (source !== o && !peutAjouter(o)) return REFUS_PLEIN;
    memoriser();
    const tmp = { t: "v", id: nouvelId("m") };
    const part = (division.parts[indice - 1] + division.parts[indice]) / 2;
    division.enfants.splice(indice, 0, tmp);
    division.parts.splice(indice, 0, part);
    if (source) quitter(source, id);
    if (!etat.onglets.includes(o)) etat.onglets.push(o);
    remplacer(o, tmp.id, feuille);
  }
  montrerAvec(o, id);
  return true;
}

export function reordonnerOnglet(id, cible, avant) {
  const o = etat.onglets.find((x) => x.id === id);
  const c = etat.onglets.find((x) => x.id === cible);
  if (!o || !c || o === c) return false;
  memoriser();
  etat.onglets.splice(etat.onglets.indexOf(o), 1);
  etat.onglets.splice(etat.onglets.indexOf(c) + (avant ? 0 : 1), 0, o);
  return true;
}

// Moves a whole tab's tree into another tab: beside a panel, in the place of
// an empty cell, or ("centre") regrouped with its panels as a grid.
export function ancrerOnglet(ongletId, { cibleId = null, cote = "droite", celluleId = null } = {}) {
  const src = etat.onglets.find((x) => x.id === ongletId);
  let dest = cibleId ? ongletDe(cibleId) : null;
  if (!dest && celluleId) dest = etat.onglets.find((x) => parent(x.racine, celluleId)) || null;
  if (!src || !dest || src === dest || !src.racine) return false;
  if (panneauxEn(dest) + panneauxEn(src) - (celluleId && !cibleId ? 1 : 0) > D.MAX_CELLULES) return REFUS_PLEIN;
  memoriser();
  const actifSource = src.actif;
  etat.onglets.splice(etat.onglets.indexOf(src), 1);
  if (celluleId && !cibleId) {
    remplacer(dest, celluleId, src.racine);
  } else if (cote === "centre") {
    placer(dest, src.racine, cibleId, "droite");
    simplifier(dest);
    ranger(dest, "grille");
  } else {
    placer(dest, src.racine, cibleId, cote);
    simplifier(dest);
  }
  dest.agrandi = null;
  const actif = actifSource && parent(dest.racine, actifSource) ? actifSource : dest.actif;
  montrerAvec(dest, actif);
  return true;
}

// --- undo ------------------------------------------------------------------------------

// Snapshots of the tabs before each reorganisation, the newest last; `crees`
// lists the panels the change itself opened, which an undo closes again.
export let historique = [];
// Counts changes memorised and undone: the page slides the cases after a
// render that follows a change.
export let historiqueVersion = 0;

function photo() {
  return JSON.stringify({
    onglets: etat.onglets.map((o) => ({ id: o.id, titre: o.titre, racine: o.racine, actif: o.actif, agrandi: o.agrandi, grille: o.grille })),
    ongletActif: etat.ongletActif,
    actif: etat.actif,
  });
}

export function memoriser() {
  historique.push({ etat: photo(), crees: [] });
  if (historique.length > HISTORIQUE_DISPO) historique.shift();
  historiqueVersion++;
  return historique[historique.length - 1];
}

// Panel `id` was opened by the last memorised change.
export function noterCree(id) {
  const s = historique[historique.length - 1];
  if (s) s.crees.push(id);
}

// A snapshot taken for a change that did not happen: gone, with its version,
// so that nothing slides and no undo is offered.
export function oublierInstantane(snap) {
  const i = historique.indexOf(snap);
  if (i < 0) return;
  historique.splice(i, 1);
  historiqueVersion--;
}

export function viderHistorique() {
  historique = [];
}

export function peutAnnuler() {
  return historique.length > 0;
}

// Undoes the last reorganisation. Returns the panels it closed, for the
// page to destroy, or a refusal: an undo never brings back a view that was
// hidden nor forgets one opened since.
export function annuler() {
  const s = historique.pop();
  if (!s) return "Aucune réorganisation à annuler.";
  const e = JSON.parse(s.etat);
  const ids = new Set(e.onglets.flatMap((o) => feuilles(o.racine).map((f) => f.id)));
  const ok = [...ids].every((id) => etat.panneaux.has(id))
    && [...etat.panneaux.keys()].every((id) => ids.has(id) || s.crees.includes(id));
  if (!ok) {
    viderHistorique();
    return "Annulation impossible : des vues ont été ouvertes ou fermées depuis. Aucun terminal n’a été modifié.";
  }
  const fermes = [];
  for (const id of s.crees) {
    const p = etat.panneaux.get(id);
    if (p && !ids.has(id)) {
      fermes.push(p);
      etat.panneaux.delete(id);
    }
  }
  // a tab renamed since keeps its new name
  const titres = new Map(etat.onglets.map((o) => [o.id, o.titre]));
  etat.onglets = e.onglets.map((o) => Object.assign(o, { titre: titres.has(o.id) ? titres.get(o.id) : o.titre }));
  etat.ongletActif = e.ongletActif;
  etat.actif = e.actif;
  historiqueVersion++;
  return fermes;
}

// --- save and restore ------------------------------------------------------------------

// With the manager down nothing can be restored: the stored tabs are kept
// (never overwritten by the empty workspace) until the manager answers.
let restaurationAttendue = null;

export function differerRestauration(sauvegarde) {
  restaurationAttendue = sauvegarde;
}

export function prendreRestauration() {
  const s = restaurationAttendue;
  restaurationAttendue = null;
  return s;
}

// What is stored of the workspace under CLE_ESPACE.
export function sauvegarde() {
  const garde = restaurationAttendue && etat.onglets.length === 0 ? restaurationAttendue : null;
  return {
    version: 2,
    onglets: garde ? garde.onglets : etat.onglets.map((o) => ({ id: o.id, titre: o.titre, racine: o.racine, actif: o.actif, grille: o.grille || null })),
    ongletActif: garde ? garde.ongletActif : etat.ongletActif,
    lateral: etat.lateral,
    profilDefaut: etat.profilDefaut,
    largeurLateral: etat.largeurLateral == null ? null : etat.largeurLateral,
  };
}

// A storage that refuses the write keeps the workspace for this run only.
export function sauver() {
  ecrireStockage(CLE_ESPACE, sauvegarde());
}

// The stored workspace from what was read under CLE_ESPACE and, failing
// that, under the older CLE_ESPACE_V1 (each already parsed, null when
// absent or unreadable): {etat, avis}, `etat` null when nothing usable was
// stored, `avis` the notice about tabs that were dropped, or null.
export function lireSauvegarde(brut, brutV1) {
  let r = D.migrer(brut);
  if (!r.etat) {
    const v1 = D.migrer(brutV1);
    if (v1.etat) r = v1;
  }
  let avis = null;
  if (r.ecartes > 0) {
    avis = r.ecartes === 1
      ? "1 onglet enregistré illisible : ignoré (terminaux non affectés)."
      : r.ecartes + " onglets enregistrés illisibles : ignorés (terminaux non affectés).";
  }
  return { etat: r.etat, avis };
}

// The tree `racine` with only the panels of live sessions; their leaves are
// added to `crees`. In a predefined layout a gone panel leaves an empty cell.
export function restaurer(racine, vivantes, crees, grille) {
  if (!racine) return null;
  if (racine.t === "v") return racine;
  if (racine.t === "p") {
    if (vivantes.has(racine.session)) {
      crees.push(racine);
      return racine;
    }
    return grille ? { t: "v", id: nouvelId("v") } : null;
  }
  const enfants = [];
  const parts = [];
  racine.enfants.forEach((e, i) => {
    const r = restaurer(e, vivantes, crees, grille);
    if (r) {
      enfants.push(r);
      parts.push(racine.parts[i]);
    }
  });
  if (enfants.length === 0) return null;
  if (enfants.length === 1) return enfants[0];
  return { t: "d", sens: racine.sens, enfants, parts };
}

function vivantes() {
  return new Set(etat.sessions.filter((s) => s.vivant).map((s) => s.session));
}

// Adds the saved tabs that still hold a live session and shows the saved
// active tab. Returns the leaves ({id, session}) the page opens panels for.
export function restaurerEspace(s) {
  const v = vivantes();
  const crees = [];
  for (const x of s.onglets) {
    const ici = [];
    const racine = restaurer(x.racine, v, ici, x.grille);
    if (!racine || feuilles(racine).length === 0) continue;
    crees.push(...ici);
    const ids = feuilles(racine).map((f) => f.id);
    etat.onglets.push({
      id: x.id, titre: x.titre || "", racine, grille: x.grille || null, agrandi: null,
      actif: ids.includes(x.actif) ? x.actif : ids[0],
    });
  }
  const montre = etat.onglets.find((o) => o.id === s.ongletActif) || etat.onglets[0] || null;
  etat.ongletActif = montre ? montre.id : null;
  etat.actif = montre ? montre.actif : null;
  return crees;
}

// A closed tab (`copie` of its id, title, tree and layout) comes back as a
// new tab with new leaf ids, holding the sessions still alive. Returns its
// leaves, or null when none is left.
export function rouvrirOnglet(copie) {
  const crees = [];
  // new leaf ids: the hidden panels' ids may be reused by nothing else
  const renommer = (n) => (n.t === "d" ? Object.assign({}, n, { enfants: n.enfants.map(renommer) })
    : n.t === "p" ? { t: "p", id: nouvelId("p"), session: n.session } : { t: "v", id: nouvelId("v") });
  const racine = restaurer(renommer(copie.racine), vivantes(), crees, copie.grille);
  if (!racine || crees.length === 0) return null;
  const o = nouvelOnglet(racine);
  o.titre = copie.titre;
  o.grille = copie.grille || null;
  o.actif = crees[0].id;
  etat.actif = crees[0].id;
  return crees;
}
