// The workspace page: tabs of layout trees holding terminal panels, the tab
// strip, separators, the overflow bar, focus and concentration, menus,
// notices, tooltips and the confirmation dialog, the saved organisation and
// the page's start-up. The layout model itself is QuorDispo (disposition.js);
// a panel is a Panneau (panneau.js).
"use strict";

const D = globalThis.QuorDispo;
const MIN_L = 340;
const MIN_H = 176;
const SEP = 6;
const CLE_ESPACE = "quor.espace.v2";
const CLE_ESPACE_V1 = "quor.espace.v1";

const etat = {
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

const $ = (id) => document.getElementById(id);
const quor = (globalThis.quor = globalThis.quor || {});
quor.pret = false;

// --- identifiers and small helpers ---------------------------------------------

function nouvelId(prefixe) {
  return prefixe + Date.now().toString(36) + (etat.suivant++).toString(36);
}

function elem(balise, classe, texte) {
  const e = document.createElement(balise);
  if (classe) e.className = classe;
  if (texte !== undefined) e.textContent = texte;
  return e;
}

function icone(nom) {
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("class", "ico");
  svg.setAttribute("aria-hidden", "true");
  const u = document.createElementNS(ns, "use");
  u.setAttribute("href", "#" + nom);
  svg.appendChild(u);
  return svg;
}

function bouton(classe, texte, aide, action) {
  const b = elem("button", classe, texte);
  b.type = "button";
  if (aide) b.dataset.aide = aide;
  if (action) b.addEventListener("click", action);
  return b;
}

function lireStockage(cle) {
  try {
    const t = localStorage.getItem(cle);
    return t === null ? null : JSON.parse(t);
  } catch (_) {
    return null;
  }
}

function ecrireStockage(cle, valeur) {
  try {
    localStorage.setItem(cle, JSON.stringify(valeur));
  } catch (_) {
    // a storage that refuses writes keeps the choice for this run only
  }
}

// --- sessions (what rendering and restoring need) --------------------------------

function lireReponse(texte) {
  let r;
  try {
    r = JSON.parse(texte);
  } catch (_) {
    throw new Error("réponse du gestionnaire illisible");
  }
  if (!r || typeof r !== "object") throw new Error("réponse du gestionnaire illisible");
  if (r.error) throw new Error(typeof r.error.message === "string" ? r.error.message : "erreur du gestionnaire sans message");
  if (!("result" in r)) throw new Error("réponse du gestionnaire sans résultat ni erreur");
  return r.result;
}

function nomAffiche(s) {
  if (!s) return "Terminal";
  if (s.nom) return s.nom;
  if (Number.isInteger(s.generation) && s.generation > 0) return "Terminal " + s.generation;
  return s.libelle || "Terminal";
}

function libelleProfil(p) {
  const f = etat.profils.find((x) => x.profil === p);
  if (f) return f.libelle;
  return p === "defaut" ? "Terminal" : String(p);
}

function sessionInfos(session) {
  return etat.sessions.find((s) => s.session === session) || null;
}

function panneauxDe(session) {
  return [...etat.panneaux.values()].filter((p) => p.session === session);
}

let listeEnCours = null;
let restaurationAttendue = null;

// A slow manager: a tick that finds the previous request pending is
// skipped, so requests never pile up; other callers wait for that one.
function rafraichirSessions(tick) {
  if (listeEnCours) return tick === true ? Promise.resolve() : listeEnCours;
  listeEnCours = rafraichir().finally(() => {
    listeEnCours = null;
  });
  return listeEnCours;
}

async function rafraichir() {
  try {
    const l = lireReponse(await QuorPont.invoquer("lister_sessions", {}));
    etat.sessions = Array.isArray(l) ? l : [];
    if (!etat.gestionnaire) notifier("Service des terminaux de nouveau disponible.");
    etat.gestionnaire = true;
  } catch (e) {
    if (etat.gestionnaire) {
      notifier("Service des terminaux indisponible : " + texteErreur(e), { libelle: "Réessayer", action: assurerGestionnaire }, "alerte", true);
    }
    etat.gestionnaire = false;
  }
  for (const p of etat.panneaux.values()) p.rafraichirEntete();
  rendreOnglets();
  rendreLateral();
  if (etat.gestionnaire && restaurationAttendue && etat.onglets.length === 0) {
    const s = restaurationAttendue;
    restaurationAttendue = null;
    const crees = restaurerEspace(s);
    rendre();
    if (crees.length) await ouvrirPanneaux(crees);
  }
}

async function assurerGestionnaire() {
  try {
    await QuorPont.invoquer("assurer_gestionnaire", {});
  } catch (e) {
    notifier("Service des terminaux introuvable : " + texteErreur(e), null, "alerte", true);
  }
  await rafraichirSessions();
}

// --- tree primitives on a tab ------------------------------------------------------

const feuilles = D.feuilles;
const cases = D.cases;
const parent = D.parent;
const remplacer = D.remplacer;
const simplifier = D.simplifier;
const retirerFeuille = D.retirerFeuille;
const placer = D.placer;

function liberer(o, id) {
  if (o.grille) return remplacer(o, id, { t: "v", id: nouvelId("v") });
  return retirerFeuille(o, id);
}

function peutAjouter(o) {
  return !o || !o.racine || cases(o.racine).length < D.MAX_CELLULES;
}

function refusPlein() {
  notifier("16 panneaux au plus par onglet : ouvrez un nouvel onglet ou utilisez une cellule libre.", null, "attention");
  return null;
}

// --- persistence -------------------------------------------------------------------

function sauver() {
  const garde = restaurationAttendue && etat.onglets.length === 0 ? restaurationAttendue : null;
  ecrireStockage(CLE_ESPACE, {
    version: 2,
    onglets: garde ? garde.onglets : etat.onglets.map((o) => ({ id: o.id, titre: o.titre, racine: o.racine, actif: o.actif, grille: o.grille || null })),
    ongletActif: garde ? garde.ongletActif : etat.ongletActif,
    lateral: etat.lateral,
    profilDefaut: etat.profilDefaut,
    largeurLateral: etat.largeurLateral == null ? null : etat.largeurLateral,
  });
}

function lireSauvegarde() {
  let r = D.migrer(lireStockage(CLE_ESPACE));
  if (!r.etat) {
    const v1 = D.migrer(lireStockage(CLE_ESPACE_V1));
    if (v1.etat) r = v1;
  }
  if (r.ecartes > 0) {
    notifier(r.ecartes === 1
      ? "1 onglet enregistré illisible : ignoré (terminaux non affectés)."
      : r.ecartes + " onglets enregistrés illisibles : ignorés (terminaux non affectés).", null, "attention");
  }
  return r.etat;
}

function restaurer(racine, vivantes, crees, grille) {
  if (!racine) return null;
  if (racine.t === "v") return racine;
  if (racine.t === "p") {
    if (vivantes.has(racine.session)) {
      crees.push(creerPanneau(racine.session, racine.id));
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

function restaurerEspace(sauvegarde) {
  const vivantes = new Set(etat.sessions.filter((s) => s.vivant).map((s) => s.session));
  const crees = [];
  for (const s of sauvegarde.onglets) {
    const ici = [];
    const racine = restaurer(s.racine, vivantes, ici, s.grille);
    if (!racine || feuilles(racine).length === 0) {
      for (const p of ici) {
        etat.panneaux.delete(p.id);
        p.detruire();
      }
      continue;
    }
    crees.push(...ici);
    const ids = feuilles(racine).map((f) => f.id);
    etat.onglets.push({
      id: s.id, titre: s.titre || "", racine, grille: s.grille || null, agrandi: null,
      actif: ids.includes(s.actif) ? s.actif : ids[0],
    });
  }
  const montre = etat.onglets.find((o) => o.id === sauvegarde.ongletActif) || etat.onglets[0] || null;
  etat.ongletActif = montre ? montre.id : null;
  etat.actif = montre ? montre.actif : null;
  return crees;
}

// --- tabs and panels -------------------------------------------------------------------

function ongletCourant() {
  return etat.onglets.find((o) => o.id === etat.ongletActif) || null;
}

function ongletDe(id) {
  return etat.onglets.find((o) => parent(o.racine, id)) || null;
}

function panneauActif() {
  return etat.panneaux.get(etat.actif) || null;
}

function nouvelOnglet(racine) {
  const f = feuilles(racine);
  const o = { id: nouvelId("o"), titre: "", racine, actif: f.length ? f[0].id : null, agrandi: null, grille: null };
  etat.onglets.push(o);
  etat.ongletActif = o.id;
  return o;
}

function choisirOnglet(id, { focus = true } = {}) {
  const o = etat.onglets.find((x) => x.id === id);
  if (!o) return;
  etat.ongletActif = id;
  etat.actif = o.actif;
  rendre();
  if (focus) focusActif();
}

function creerPanneau(session, id) {
  const p = new Panneau(espace, session, id || nouvelId("p"));
  etat.panneaux.set(p.id, p);
  installerGlisser(p);
  return p;
}

async function ouvrirPanneaux(liste) {
  const vus = new Set();
  for (const p of liste) {
    const autre = panneauxDe(p.session).some((x) => x !== p && x.vue !== null);
    const ecrivain = !vus.has(p.session) && !autre;
    vus.add(p.session);
    await p.ouvrir(ecrivain);
  }
}

function placerPanneau(p, ou) {
  const feuille = { t: "p", id: p.id, session: p.session };
  let o = ongletCourant();
  if (!ou || !o) {
    o = nouvelOnglet(feuille);
  } else if (ou.cellule) {
    remplacer(o, ou.cellule, feuille);
  } else {
    placer(o, feuille, ou.cible || o.actif, ou.cote || "droite");
  }
  o.actif = p.id;
  o.agrandi = null;
  etat.actif = p.id;
}

function fermerPanneau(id, rerendre = true) {
  // a hidden view cannot come back through an undo
  viderHistorique();
  const p = etat.panneaux.get(id);
  const o = ongletDe(id);
  if (o) {
    liberer(o, id);
    if (o.agrandi === id) o.agrandi = null;
    if (o.actif === id) {
      const f = feuilles(o.racine);
      o.actif = f.length ? f[0].id : null;
    }
    if (!o.racine) {
      etat.onglets.splice(etat.onglets.indexOf(o), 1);
      if (etat.ongletActif === o.id) {
        const dernier = etat.onglets[etat.onglets.length - 1];
        etat.ongletActif = dernier ? dernier.id : null;
      }
    }
  }
  if (p) {
    p.detruire();
    etat.panneaux.delete(id);
  }
  if (etat.actif === id) {
    const c = ongletCourant();
    etat.actif = c ? c.actif : null;
  }
  if (rerendre) {
    rendre();
    focusActif();
  }
}

function basculerAgrandi() {
  const o = ongletCourant();
  if (!o) return;
  o.agrandi = o.agrandi ? null : (o.actif || null);
  rendre();
  focusActif();
}

function appliquerDisposition(d) {
  const m = typeof d === "string" ? D.modele(d) : d;
  if (!m) return false;
  let o = ongletCourant();
  if (!o) o = nouvelOnglet(null);
  let racine;
  try {
    racine = D.appliquer(m.modele, feuilles(o.racine), () => nouvelId("v"));
  } catch (e) {
    notifier("« " + m.nom + " » impossible (" + e.message + ") : fermez des panneaux ou choisissez une disposition plus grande.", null, "attention");
    return false;
  }
  memoriser();
  o.racine = racine;
  o.grille = m.id;
  o.agrandi = null;
  const ids = feuilles(racine).map((f) => f.id);
  if (!ids.includes(o.actif)) o.actif = ids[0] || null;
  etat.actif = o.actif;
  rendre();
  focusActif();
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

function equilibrer(mode, o = ongletCourant()) {
  if (!o || feuilles(o.racine).length === 0) return false;
  memoriser();
  ranger(o, mode);
  rendre();
  focusActif();
  return true;
}

function adapter(o = ongletCourant()) {
  if (!o) return false;
  const f = feuilles(o.racine);
  if (f.length === 0) return false;
  const W = $("espace").clientWidth;
  const C = Math.max(1, Math.min(f.length, Math.floor((W - 8 + SEP) / (MIN_L + SEP))));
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
  rendre();
  focusActif();
  return true;
}

// --- reorganising: swap, move, insert, anchor, tab order, neighbours ---------------

function panneauxEn(o) {
  return cases(o.racine).length;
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
  rendre();
  focusActif();
}

function echanger(idA, idB) {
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

function deplacer(id, { cibleId = null, cote = "droite", ongletId = null, nouvelOngletVide = false, celluleId = null } = {}) {
  if (id === cibleId) return false;
  const p = etat.panneaux.get(id);
  const source = ongletDe(id);
  if (!p || !source) return false;
  let dest = ongletId ? etat.onglets.find((o) => o.id === ongletId) || null : null;
  if (!dest && cibleId) dest = ongletDe(cibleId);
  if (nouvelOngletVide) dest = null;
  const dansCellule = !!(dest && celluleId && parent(dest.racine, celluleId) && parent(dest.racine, celluleId).n.t === "v");
  const ajoute = !!dest && !dansCellule && !(dest === source && !source.grille);
  if (ajoute && !peutAjouter(dest)) {
    refusPlein();
    return false;
  }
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

function inserer(id, { ongletId, division, indice }) {
  const o = etat.onglets.find((x) => x.id === ongletId);
  const p = etat.panneaux.get(id);
  if (!o || !p || !division || !contientNoeud(o.racine, division)) return false;
  const source = ongletDe(id);
  const feuille = { t: "p", id, session: p.session };
  if (o.grille) {
    const premier = cases(division.enfants[indice])[0];
    const k = cases(o.racine).findIndex((c) => c.id === premier.id);
    const arbre = D.decaler(o.racine, feuille, k);
    if (!arbre) {
      notifier("Aucune cellule libre dans cette disposition : déposez au centre d’un panneau (échange) ou choisissez une disposition plus grande.", null, "attention");
      return false;
    }
    memoriser();
    if (source && source !== o) quitter(source, id);
    o.racine = arbre;
  } else {
    if (source !== o && !peutAjouter(o)) {
      refusPlein();
      return false;
    }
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

function reordonnerOnglet(id, cible, avant) {
  const o = etat.onglets.find((x) => x.id === id);
  const c = etat.onglets.find((x) => x.id === cible);
  if (!o || !c || o === c) return false;
  memoriser();
  etat.onglets.splice(etat.onglets.indexOf(o), 1);
  etat.onglets.splice(etat.onglets.indexOf(c) + (avant ? 0 : 1), 0, o);
  rendre();
  focusActif();
  return true;
}

function ancrerOnglet(ongletId, { cibleId = null, cote = "droite", celluleId = null } = {}) {
  const src = etat.onglets.find((x) => x.id === ongletId);
  let dest = cibleId ? ongletDe(cibleId) : null;
  if (!dest && celluleId) dest = etat.onglets.find((x) => parent(x.racine, celluleId)) || null;
  if (!src || !dest || src === dest || !src.racine) return false;
  if (panneauxEn(dest) + panneauxEn(src) - (celluleId && !cibleId ? 1 : 0) > D.MAX_CELLULES) {
    refusPlein();
    return false;
  }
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

function ongletSuivant(sens) {
  const n = etat.onglets.length;
  if (n === 0) return;
  const i = etat.onglets.findIndex((o) => o.id === etat.ongletActif);
  choisirOnglet(etat.onglets[((i < 0 ? 0 : i) + sens + n) % n].id);
}

function trouverVoisin(direction) {
  const p = panneauActif();
  const zone = $("espace");
  if (!p || !zone.contains(p.racine)) return null;
  const centre = (el) => {
    const r = el.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  };
  const [x0, y0] = centre(p.racine);
  let meilleur = null;
  let distance = Infinity;
  for (const q of etat.panneaux.values()) {
    if (q === p || !zone.contains(q.racine)) continue;
    const [x, y] = centre(q.racine);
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

function voisin(direction) {
  const q = trouverVoisin(direction);
  if (!q) return false;
  activer(q);
  q.focus();
  return true;
}

function echangerVoisin(direction) {
  const p = panneauActif();
  const q = trouverVoisin(direction);
  if (!p || !q) return false;
  return echanger(p.id, q.id);
}

// --- undo ------------------------------------------------------------------------

const HISTORIQUE_DISPO = 20;
let historique = [];
let historiqueVersion = 0;

function photo() {
  return JSON.stringify({
    onglets: etat.onglets.map((o) => ({ id: o.id, titre: o.titre, racine: o.racine, actif: o.actif, agrandi: o.agrandi, grille: o.grille })),
    ongletActif: etat.ongletActif,
    actif: etat.actif,
  });
}

function memoriser() {
  historique.push({ etat: photo(), crees: [] });
  if (historique.length > HISTORIQUE_DISPO) historique.shift();
  historiqueVersion++;
  animerProchain = true;
}

function viderHistorique() {
  historique = [];
}

function annulerDisposition() {
  const s = historique.pop();
  if (!s) {
    notifier("Aucune réorganisation à annuler.");
    return false;
  }
  const e = JSON.parse(s.etat);
  const ids = new Set(e.onglets.flatMap((o) => feuilles(o.racine).map((f) => f.id)));
  const ok = [...ids].every((id) => etat.panneaux.has(id))
    && [...etat.panneaux.keys()].every((id) => ids.has(id) || s.crees.includes(id));
  if (!ok) {
    viderHistorique();
    notifier("Annulation impossible : des vues ont été ouvertes ou fermées depuis. Aucun terminal n’a été modifié.", null, "attention");
    return false;
  }
  for (const id of s.crees) {
    const p = etat.panneaux.get(id);
    if (p && !ids.has(id)) {
      p.detruire();
      etat.panneaux.delete(id);
    }
  }
  const titres = new Map(etat.onglets.map((o) => [o.id, o.titre]));
  etat.onglets = e.onglets.map((o) => Object.assign(o, { titre: titres.has(o.id) ? titres.get(o.id) : o.titre }));
  etat.ongletActif = e.ongletActif;
  etat.actif = e.actif;
  historiqueVersion++;
  animerProchain = true;
  rendre();
  focusActif();
  return true;
}

function proposerAnnulation() {
  notifier("Disposition modifiée.", { libelle: "Annuler (Ctrl+Maj+Z)", action: annulerDisposition });
}

// --- drag and drop -----------------------------------------------------------------

const SEUIL_GLISSER = 6;
const BANDE_INSERTION = 12;
let glisse = null;
let appuiGlisse = false;
let lateralDiffere = false;
let ongletsDiffere = false;

function vueDe(session) {
  const l = panneauxDe(session);
  return l.find((p) => p.vue !== null && p.role === "writer") || l[0] || null;
}

function libelleSource(src) {
  if (src.type === "onglet") {
    const o = etat.onglets.find((x) => x.id === src.id);
    return "Onglet « " + (o ? titreOnglet(o) : "") + " »";
  }
  const session = src.type === "panneau" ? (etat.panneaux.get(src.id) || {}).session : src.session;
  return nomAffiche(sessionInfos(session));
}

function installerGlisser(p) {
  p.el.entete.addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0 || ev.target.closest("button")) return;
    // no header text gets selected by the drag
    ev.preventDefault();
    armerGlisser(ev, p.el.entete, { type: "panneau", id: p.id });
  });
}

function armerGlisser(e, el, src) {
  if (glisse) return;
  appuiGlisse = false;
  const g = { src, el, id: e.pointerId, x0: e.clientX, y0: e.clientY, x: e.clientX, y: e.clientY, actif: false, trame: 0, fantome: null };
  glisse = g;
  try {
    el.setPointerCapture(e.pointerId);
  } catch (_) {
    // a pointer already gone: the drag stops at its first event
  }
  g.bouger = (m) => {
    if (m.pointerId !== g.id || glisse !== g) return;
    g.x = m.clientX;
    g.y = m.clientY;
    if (!g.actif) {
      if (Math.hypot(g.x - g.x0, g.y - g.y0) < SEUIL_GLISSER) return;
      g.actif = true;
      appuiGlisse = true;
      fermerMenu(false);
      cacherBulle();
      document.body.classList.add("glisse", "glisse-pointeur");
      g.fantome = elem("div", "fantome", libelleSource(src));
      g.fantome.setAttribute("aria-hidden", "true");
      document.body.appendChild(g.fantome);
    }
    g.fantome.style.left = g.x + 14 + "px";
    g.fantome.style.top = g.y + 12 + "px";
    if (!g.trame) {
      g.trame = requestAnimationFrame(() => {
        g.trame = 0;
        if (glisse === g) montrerApercu(resoudre(g.x, g.y, g.src));
      });
    }
  };
  g.lacher = async (m) => {
    if (m.pointerId !== g.id || glisse !== g) return;
    const c = g.actif ? resoudre(m.clientX, m.clientY, g.src) : null;
    const actif = g.actif;
    arreterGlisser();
    if (actif) {
      if (await executer(g.src, c)) proposerAnnulation();
      else focusActif();
    } else if (g.src.type === "panneau") {
      const p = etat.panneaux.get(g.src.id);
      if (p) p.focus();
    }
  };
  g.annuler = () => {
    if (glisse === g) arreterGlisser();
  };
  el.addEventListener("pointermove", g.bouger);
  el.addEventListener("pointerup", g.lacher);
  el.addEventListener("pointercancel", g.annuler);
  el.addEventListener("lostpointercapture", g.annuler);
}

function arreterGlisser() {
  const g = glisse;
  if (!g) return;
  glisse = null;
  cancelAnimationFrame(g.trame);
  g.el.removeEventListener("pointermove", g.bouger);
  g.el.removeEventListener("pointerup", g.lacher);
  g.el.removeEventListener("pointercancel", g.annuler);
  g.el.removeEventListener("lostpointercapture", g.annuler);
  try {
    if (g.el.hasPointerCapture(g.id)) g.el.releasePointerCapture(g.id);
  } catch (_) {
    // already released
  }
  document.body.classList.remove("glisse", "glisse-pointeur");
  if (g.fantome) g.fantome.remove();
  montrerApercu(null);
  // After a plain click the deferred renders wait for the click itself, which
  // the rebuilt element would never receive.
  const ensuite = g.actif ? (f) => f() : (f) => setTimeout(f, 0);
  if (ongletsDiffere) {
    ongletsDiffere = false;
    ensuite(rendreOnglets);
  }
  if (lateralDiffere) {
    lateralDiffere = false;
    ensuite(rendreLateral);
  }
}

function rectDe(r) {
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

function resoudre(x, y, src) {
  const el = document.elementFromPoint(x, y);
  if (!el || !src) return null;
  const ongletEl = el.closest("#onglets .onglet");
  if (ongletEl) {
    const o = etat.onglets.find((t) => t.id === ongletEl.dataset.id);
    if (!o) return null;
    const titre = titreOnglet(o);
    const r = ongletEl.getBoundingClientRect();
    if (src.type !== "onglet") {
      return { type: "onglet", ongletId: o.id, rect: rectDe(r), libelle: "Déplacer dans l’onglet « " + titre + " »" };
    }
    if (src.id === o.id) return null;
    const avant = x < r.left + r.width / 2;
    const i = etat.onglets.findIndex((t) => t.id === src.id);
    const j = etat.onglets.indexOf(o);
    if ((avant && i === j - 1) || (!avant && i === j + 1)) return null;
    return {
      type: "ordre", ongletId: o.id, avant,
      rect: { left: (avant ? r.left : r.right) - 2, top: r.top, width: 4, height: r.height },
      libelle: (avant ? "Placer avant « " : "Placer après « ") + titre + " »",
    };
  }
  if (el.closest("#barre")) {
    if (src.type === "onglet" || el.closest("button")) return null;
    return { type: "nouvel-onglet", rect: rectDe($("onglets").getBoundingClientRect()), libelle: "Placer dans un nouvel onglet" };
  }
  const zone = $("espace");
  const o = ongletCourant();
  if (!zone.contains(el) || !o) return null;
  const vue = src.type === "panneau" ? etat.panneaux.get(src.id) || null : src.type === "session" ? vueDe(src.session) : null;
  if (src.type !== "onglet") {
    let meilleur = null;
    for (const s of zone.querySelectorAll(".separateur")) {
      const r = s.getBoundingClientRect();
      let d;
      if (s.division.sens === "ligne") {
        if (y < r.top || y > r.bottom) continue;
        d = Math.abs(x - (r.left + r.width / 2));
      } else {
        if (x < r.left || x > r.right) continue;
        d = Math.abs(y - (r.top + r.height / 2));
      }
      if (d <= BANDE_INSERTION && (!meilleur || d < meilleur.d)) meilleur = { s, d, r };
    }
    if (meilleur) {
      const { s, r } = meilleur;
      const vertical = s.division.sens === "ligne";
      return {
        type: "insertion", ongletId: o.id, division: s.division, indice: s.indice,
        rect: vertical ? { left: r.left + r.width / 2 - 3, top: r.top, width: 6, height: r.height }
          : { left: r.left, top: r.top + r.height / 2 - 3, width: r.width, height: 6 },
        libelle: o.grille ? "Insérer ici : les panneaux suivants se décalent" : "Insérer ici, entre ces deux cases",
      };
    }
  }
  const cellule = el.closest(".cellule-vide");
  if (cellule) {
    return { type: "cellule", ongletId: o.id, celluleId: cellule.dataset.id, rect: rectDe(cellule.getBoundingClientRect()), libelle: "Placer dans la cellule libre" };
  }
  const pe = el.closest(".panneau");
  const cible = pe ? etat.panneaux.get(pe.dataset.id) : null;
  if (!cible || cible === vue) return null;
  const r = pe.getBoundingClientRect();
  const fx = (x - r.left) / r.width;
  const fy = (y - r.top) / r.height;
  const nom = nomAffiche(sessionInfos(cible.session));
  if (Math.abs(fx - 0.5) < 0.2 && Math.abs(fy - 0.5) < 0.2) {
    if (src.type === "session" && !vue) {
      return { type: "aucune", rect: rectDe(r), libelle: "Échange impossible : ce terminal n’est pas affiché ; visez un bord ou une cellule libre" };
    }
    return { type: "echange", cibleId: cible.id, rect: rectDe(r), libelle: (src.type === "onglet" ? "Regrouper en grille avec « " : "Échanger avec « ") + nom + " »" };
  }
  let cote;
  if (Math.min(fx, 1 - fx) < Math.min(fy, 1 - fy)) cote = fx < 0.5 ? "gauche" : "droite";
  else cote = fy < 0.5 ? "haut" : "bas";
  const moitie = {
    gauche: { left: r.left, top: r.top, width: r.width / 2, height: r.height },
    droite: { left: r.left + r.width / 2, top: r.top, width: r.width / 2, height: r.height },
    haut: { left: r.left, top: r.top, width: r.width, height: r.height / 2 },
    bas: { left: r.left, top: r.top + r.height / 2, width: r.width, height: r.height / 2 },
  }[cote];
  const phrase = { gauche: "Diviser : à gauche de « ", droite: "Diviser : à droite de « ", haut: "Diviser : au-dessus de « ", bas: "Diviser : en dessous de « " }[cote];
  return { type: "division", cibleId: cible.id, cote, rect: moitie, libelle: phrase + nom + " »" };
}

function montrerApercu(c) {
  let a = $("apercu-depot");
  if (!c) {
    if (a) a.hidden = true;
    return;
  }
  if (!a) {
    a = elem("div", "apercu-depot");
    a.id = "apercu-depot";
    a.setAttribute("aria-hidden", "true");
    a.appendChild(elem("span", "libelle-depot"));
    document.body.appendChild(a);
  }
  a.dataset.type = c.type;
  a.style.left = c.rect.left + "px";
  a.style.top = c.rect.top + "px";
  a.style.width = c.rect.width + "px";
  a.style.height = c.rect.height + "px";
  a.firstChild.textContent = c.libelle;
  a.hidden = false;
}

async function executer(src, c) {
  if (!c || c.type === "aucune") return false;
  const v0 = historiqueVersion;
  if (src.type === "onglet") {
    if (c.type === "ordre") reordonnerOnglet(src.id, c.ongletId, c.avant);
    else if (c.type === "cellule") ancrerOnglet(src.id, { celluleId: c.celluleId });
    else if (c.type === "echange") ancrerOnglet(src.id, { cibleId: c.cibleId, cote: "centre" });
    else if (c.type === "division") ancrerOnglet(src.id, { cibleId: c.cibleId, cote: c.cote });
    return historiqueVersion !== v0;
  }
  const p = src.type === "panneau" ? etat.panneaux.get(src.id) || null : vueDe(src.session);
  if (!p) {
    if (src.type === "session") await afficherSession(src.session, c);
  } else if (c.type === "echange") {
    echanger(p.id, c.cibleId);
  } else if (c.type === "division") {
    deplacer(p.id, { cibleId: c.cibleId, cote: c.cote });
  } else if (c.type === "cellule") {
    deplacer(p.id, { ongletId: c.ongletId, celluleId: c.celluleId });
  } else if (c.type === "onglet") {
    deplacer(p.id, { ongletId: c.ongletId });
  } else if (c.type === "nouvel-onglet") {
    deplacer(p.id, { nouvelOngletVide: true });
  } else if (c.type === "insertion") {
    inserer(p.id, c);
  }
  return historiqueVersion !== v0;
}

async function afficherSession(session, c) {
  const s = sessionInfos(session);
  if (!s || !s.vivant) return false;
  if (c.type === "insertion") {
    const p = creerPanneau(session);
    if (!inserer(p.id, c)) {
      etat.panneaux.delete(p.id);
      p.detruire();
      return false;
    }
    historique[historique.length - 1].crees.push(p.id);
    p.ouvrir(true);
    activer(p);
    focusActif();
    return true;
  }
  memoriser();
  const snap = historique[historique.length - 1];
  let p = null;
  if (c.type === "division") {
    p = ouvrirVue(session, { cible: c.cibleId, cote: c.cote }, true);
  } else if (c.type === "cellule") {
    p = ouvrirVue(session, { cellule: c.celluleId }, true);
  } else if (c.type === "nouvel-onglet") {
    p = ouvrirVue(session, null, true);
  } else if (c.type === "onglet") {
    choisirOnglet(c.ongletId, { focus: false });
    const o = ongletCourant();
    const vide = o ? cases(o.racine).find((x) => x.t === "v") : null;
    const dernier = o ? feuilles(o.racine).slice(-1)[0] : null;
    p = ouvrirVue(session, vide ? { cellule: vide.id } : dernier ? { cible: dernier.id, cote: "droite" } : null, true);
  }
  if (!p) {
    // refused as full: the snapshot goes again, and no undo is offered
    const i = historique.indexOf(snap);
    if (i >= 0) historique.splice(i, 1);
    historiqueVersion--;
    animerProchain = false;
    return false;
  }
  snap.crees.push(p.id);
  return true;
}

// --- rendering ------------------------------------------------------------------------

let reserve = null;
let animerProchain = false;

// Moves an element where it belongs without taking it out of the document
// when the engine can: a focused terminal keeps its focus, so the render
// never has to give it back (which forces a layout of the whole page), and
// an element already in its place is not touched at all.
function poserElement(parent, el, avant = null) {
  if (el.parentNode === parent && (el.nextSibling === avant || el === avant)) return;
  if (typeof parent.moveBefore === "function" && parent.isConnected && el.isConnected && el.ownerDocument === parent.ownerDocument) {
    try {
      parent.moveBefore(el, avant);
      return;
    } catch (e) {
      // an element the engine cannot move atomically goes the ordinary way
    }
  }
  parent.insertBefore(el, avant);
}

function rendre() {
  if (!reserve) {
    reserve = elem("div", "reserve");
    document.body.appendChild(reserve);
  }
  const zone = $("espace");
  const focusTerminal = zone.contains(document.activeElement) && document.activeElement.classList.contains("xterm-helper-textarea");
  if (animerProchain) {
    animerProchain = false;
    // Renders of one task slide from what was last painted.
    if (!glissement) {
      glissement = new Map();
      for (const el of zone.querySelectorAll(".panneau, .cellule-vide")) glissement.set(el.dataset.id, el.getBoundingClientRect());
      requestAnimationFrame(glisserCases);
    }
  }
  const o = ongletCourant();
  const montres = new Set(o && o.racine ? (o.agrandi && parent(o.racine, o.agrandi) ? [o.agrandi] : feuilles(o.racine).map((f) => f.id)) : []);
  for (const p of etat.panneaux.values()) {
    if (!montres.has(p.id) && p.racine.parentNode !== reserve) poserElement(reserve, p.racine);
  }
  // The new content goes in front of the old one, panels are moved into it
  // while both are in the document, and what is left of the old one goes.
  const anciens = [...zone.childNodes];
  const debut = zone.firstChild;
  zone.classList.remove("defile");
  const gardes = new Set();
  if (!o || !o.racine) {
    gardes.add(zone.insertBefore(etatVide(), debut));
  } else if (o.agrandi && parent(o.racine, o.agrandi)) {
    const p = etat.panneaux.get(o.agrandi);
    p.racine.style.flex = "";
    p.racine.style.minWidth = MIN_L + "px";
    p.racine.style.minHeight = MIN_H + "px";
    poserElement(zone, p.racine, debut);
    gardes.add(p.racine);
    const barre = elem("div", "barre-agrandi");
    barre.appendChild(elem("span", "", "Panneau agrandi (" + feuilles(o.racine).length + " dans cet onglet)."));
    barre.appendChild(bouton("lien", "Restaurer la disposition", "Revenir à tous les panneaux (Ctrl+Maj+Entrée)", basculerAgrandi));
    gardes.add(zone.insertBefore(barre, p.racine.nextSibling));
  } else {
    gardes.add(construire(o.racine, zone, debut));
  }
  for (const el of anciens) if (!gardes.has(el) && el.parentNode === zone) el.remove();
  for (const p of etat.panneaux.values()) p.racine.classList.toggle("actif", p.id === etat.actif);
  const actif = panneauActif();
  if (focusTerminal && actif && zone.contains(actif.racine) && document.activeElement !== actif.term.textarea) actif.focus();
  rendreOnglets();
  rendreLateral();
  rafraichirSaisies();
  sauver();
  requestAnimationFrame(verifierTailles);
}

// The cases' new places are read at the start of the next frame, where the
// frame lays the page out anyway, rather than inside the render, where the
// read would force a second layout of every moved panel; the slide starts in
// that same frame, before anything is painted.
let glissement = null;
let glissements = [];
function glisserCases() {
  const avant = glissement;
  glissement = null;
  if (!avant || !avant.size || matchMedia("(prefers-reduced-motion: reduce)").matches) return;
  for (const el of $("espace").querySelectorAll(".panneau, .cellule-vide")) {
    const r0 = avant.get(el.dataset.id);
    if (!r0) continue;
    const r1 = el.getBoundingClientRect();
    const dx = r0.left - r1.left;
    const dy = r0.top - r1.top;
    if (Math.abs(dx) + Math.abs(dy) >= 2) {
      glissements.push(el.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: "none" }], { duration: 160, easing: "ease-out" }));
    }
  }
}

// A sliding case reaches past the area while it slides: the size check waits
// for the slides to end, or every undo would show the overflow bar.
function glissementsEnCours() {
  glissements = glissements.filter((a) => a.playState === "running" || a.playState === "pending");
  return glissements;
}

// Builds the element of a layout node in its place (`dans`, before
// `avant`): a division is in the document before its panels are moved in.
function construire(n, dans, avant = null) {
  let el;
  if (n.t === "p") {
    el = etat.panneaux.get(n.id).racine;
    el.style.flex = "";
  } else if (n.t === "v") {
    el = celluleVide(n);
  } else {
    el = elem("div", "division " + n.sens);
  }
  const t = D.tailleMin(n, MIN_L, MIN_H, SEP);
  el.style.minWidth = t.l + "px";
  el.style.minHeight = t.h + "px";
  poserElement(dans, el, avant);
  if (n.t === "d") {
    n.enfants.forEach((e, i) => {
      if (i > 0) el.appendChild(separateur(n, i));
      const c = construire(e, el);
      c.style.flex = n.parts[i] + " 1 0";
    });
  }
  return el;
}

function separateur(division, indice) {
  const s = elem("div", "separateur");
  s.setAttribute("role", "separator");
  s.setAttribute("aria-orientation", division.sens === "ligne" ? "vertical" : "horizontal");
  s.title = "Faire glisser pour redimensionner";
  s.division = division;
  s.indice = indice;
  s.addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0) return;
    ev.preventDefault();
    s.setPointerCapture(ev.pointerId);
    s.classList.add("actif");
    const horizontal = division.sens === "ligne";
    const elA = s.previousElementSibling;
    const elB = s.nextElementSibling;
    const longueur = (el) => (horizontal ? el.getBoundingClientRect().width : el.getBoundingClientRect().height);
    const a = longueur(elA);
    const b = longueur(elB);
    const iA = indice - 1;
    const T = division.parts[iA] + division.parts[indice];
    const mA = D.tailleMin(division.enfants[iA], MIN_L, MIN_H, SEP);
    const mB = D.tailleMin(division.enfants[indice], MIN_L, MIN_H, SEP);
    const minA = horizontal ? mA.l : mA.h;
    const minB = horizontal ? mB.l : mB.h;
    const depart = horizontal ? ev.clientX : ev.clientY;
    const bouger = (m) => {
      const D0 = (horizontal ? m.clientX : m.clientY) - depart;
      const delta = Math.max(minA - a, Math.min(b - minB, D0));
      const pa = (T * (a + delta)) / (a + b);
      division.parts[iA] = pa;
      division.parts[indice] = T - pa;
      elA.style.flex = pa + " 1 0";
      elB.style.flex = T - pa + " 1 0";
    };
    const fin = () => {
      s.removeEventListener("pointermove", bouger);
      s.removeEventListener("pointerup", fin);
      s.removeEventListener("pointercancel", fin);
      s.classList.remove("actif");
      sauver();
      focusActif();
    };
    s.addEventListener("pointermove", bouger);
    s.addEventListener("pointerup", fin);
    s.addEventListener("pointercancel", fin);
  });
  return s;
}

function celluleVide(n) {
  const c = elem("div", "cellule-vide");
  c.dataset.id = n.id;
  c.setAttribute("role", "group");
  c.setAttribute("aria-label", "Cellule libre");
  const fermer = bouton("icone fermer-cellule", undefined, "Retirer cette cellule de la disposition", () => {
    const o = ongletDe(n.id);
    if (!o) return;
    retirerFeuille(o, n.id);
    if (!o.racine) {
      etat.onglets.splice(etat.onglets.indexOf(o), 1);
      if (etat.ongletActif === o.id) {
        const d = etat.onglets[etat.onglets.length - 1];
        etat.ongletActif = d ? d.id : null;
        etat.actif = d ? d.actif : null;
      }
    }
    rendre();
    focusActif();
  });
  fermer.setAttribute("aria-label", "Retirer cette cellule");
  fermer.appendChild(icone("i-fermer"));
  c.appendChild(fermer);
  c.appendChild(elem("div", "libelle-cellule", "Cellule libre"));
  const actions = elem("div", "actions-cellule");
  actions.appendChild(bouton("", "Nouveau terminal ici", "Nouveau terminal " + libelleProfil(etat.profilDefaut) + " dans cette cellule",
    () => nouveauTerminal(etat.profilDefaut, { cellule: n.id })));
  const afficher = bouton("", "Afficher un terminal…", "Afficher ici un terminal déjà ouvert (aucun nouveau shell)");
  afficher.addEventListener("click", () => {
    const vivantes = etat.sessions.filter((s) => s.vivant);
    const items = [{ titre: "Afficher dans cette cellule" }];
    if (vivantes.length === 0) items.push({ libelle: "Aucun terminal actif", desactive: true });
    for (const s of vivantes) {
      items.push({
        libelle: nomAffiche(s),
        aide: libelleProfil(s.profil) + (panneauxDe(s.session).length ? " · déjà affiché (nouvelle vue)" : " · en arrière-plan"),
        action: () => ouvrirVue(s.session, { cellule: n.id }),
      });
    }
    ouvrirMenu(afficher, items);
  });
  actions.appendChild(afficher);
  c.appendChild(actions);
  return c;
}

function etatVide() {
  const v = elem("div", "etat-vide");
  v.appendChild(elem("p", "", "Aucun terminal affiché. Les terminaux ouverts continuent en arrière-plan."));
  const a = elem("div", "actions-vide");
  a.appendChild(bouton("principal", "Nouveau terminal", "Nouveau terminal " + libelleProfil(etat.profilDefaut), () => nouveauTerminal(etat.profilDefaut)));
  a.appendChild(bouton("", "Voir les terminaux", "Afficher le volet des terminaux", () => basculerLateral(true)));
  v.appendChild(a);
  return v;
}

function verifierTailles() {
  const enCours = glissementsEnCours();
  if (enCours.length) {
    Promise.all(enCours.map((a) => a.finished.catch(() => {}))).then(() => requestAnimationFrame(verifierTailles));
    return;
  }
  const zone = $("espace");
  const ancienne = zone.querySelector(".barre-debordement");
  if (ancienne) ancienne.remove();
  zone.classList.remove("defile");
  const o = ongletCourant();
  if (o && o.racine && !(o.agrandi && parent(o.racine, o.agrandi))
      && (zone.scrollWidth > zone.clientWidth + 1 || zone.scrollHeight > zone.clientHeight + 1)) {
    zone.classList.add("defile");
    const n = cases(o.racine).length;
    const barre = elem("div", "barre-debordement");
    barre.setAttribute("role", "status");
    barre.appendChild(elem("span", "", "Fenêtre trop petite pour " + n + (n > 1 ? " cases" : " case") + " : faites défiler. Aucun terminal n’est masqué."));
    barre.appendChild(bouton("", "Adapter à la fenêtre", "Réorganiser les panneaux en autant de colonnes que la largeur en permet (aucun terminal fermé)", () => adapter()));
    barre.appendChild(bouton("", "Agrandir le panneau actif", "Afficher seulement le panneau actif (Ctrl+Maj+Entrée)", basculerAgrandi));
    zone.appendChild(barre);
  }
  for (const p of etat.panneaux.values()) if (zone.contains(p.racine)) p.ajuster();
}

// --- tab strip ---------------------------------------------------------------------------

const halos = new Map();
let renommage = null;

const AIDE_ETAT = {
  commande: "Commande en cours",
  attente: "Commande en attente d’une réponse (read)",
  invite: "Prêt : le shell attend une commande",
  inconnu: "État de la commande inconnu (intégration du shell absente ou pas encore d’invite)",
  deconnecte: "Affichage déconnecté ; le terminal peut continuer",
};
const ORDRE_ETATS = [["attente", "réponse attendue"], ["commande", "en cours"], ["invite", "prêt"], ["inconnu", "état inconnu"], ["deconnecte", "déconnecté"]];

function etatPanneau(p) {
  return p.vue === null ? "deconnecte" : p.activite;
}

function panneauxOnglet(o) {
  return feuilles(o.racine).map((f) => etat.panneaux.get(f.id)).filter(Boolean);
}

function etatOnglet(o) {
  const ps = panneauxOnglet(o);
  if (ps.some((p) => p.vue !== null && p.activite === "attente")) return "attente";
  if (ps.some((p) => p.vue !== null && p.activite === "commande")) return "commande";
  if (ps.length && ps.every((p) => p.vue === null)) return "deconnecte";
  if (ps.some((p) => p.vue !== null && p.activite === "invite")) return "invite";
  return "inconnu";
}

function titreOnglet(o) {
  if (o.titre) return o.titre;
  const ps = panneauxOnglet(o);
  if (ps.length === 0) return "Cellules libres";
  const p = etat.panneaux.get(o.actif) || ps[0];
  return nomAffiche(sessionInfos(p.session)) + (ps.length > 1 ? " +" + (ps.length - 1) : "");
}

function marquerOnglet(o) {
  const el = document.querySelector('#onglets .onglet[data-id="' + CSS.escape(o.id) + '"]');
  if (!el) return;
  const e = etatOnglet(o);
  el.dataset.etat = e;
  const comptes = new Map();
  for (const p of panneauxOnglet(o)) comptes.set(etatPanneau(p), (comptes.get(etatPanneau(p)) || 0) + 1);
  let detail = "";
  if (comptes.size > 1) {
    const total = [...comptes.values()].reduce((a, b) => a + b, 0);
    detail = " (" + total + " terminaux : " + ORDRE_ETATS.filter(([k]) => comptes.has(k)).map(([k, l]) => comptes.get(k) + " " + l).join(", ") + ")";
  }
  const aide = titreOnglet(o) + " — " + AIDE_ETAT[e] + detail;
  el.dataset.aide = aide;
  el.setAttribute("aria-label", aide);
  el.classList.toggle("attente", e === "attente");
  el.classList.toggle("signal", panneauxOnglet(o).some((p) => !p.el.alerte.hidden && (p.el.alerte.classList.contains("grave") || p.el.alerte.classList.contains("demande"))));
  if (e !== "commande") {
    clearTimeout(halos.get(o.id));
    halos.delete(o.id);
    el.classList.remove("occupe");
  } else if (!el.classList.contains("occupe") && !halos.has(o.id)) {
    halos.set(o.id, setTimeout(() => {
      halos.delete(o.id);
      const x = etat.onglets.find((y) => y.id === o.id);
      const el2 = document.querySelector('#onglets .onglet[data-id="' + CSS.escape(o.id) + '"]');
      if (x && el2 && etatOnglet(x) === "commande") el2.classList.add("occupe");
    }, 250));
  }
}

function rendreOnglets() {
  const bande = $("onglets");
  const actif = panneauActif();
  mascotte.selection(actif ? actif.session : null, actif ? etatPanneau(actif) : "inconnu");
  if (glisse && glisse.src.type === "onglet") ongletsDiffere = true;
  if (renommage || ongletsDiffere) {
    etat.onglets.forEach(marquerOnglet);
    return;
  }
  const focusSur = document.activeElement && document.activeElement.closest && document.activeElement.closest("#onglets .onglet");
  const idFocus = focusSur ? focusSur.dataset.id : null;
  const anciens = new Map([...bande.querySelectorAll(".onglet")].map((el) => [el.dataset.id, el.classList.contains("occupe")]));
  bande.replaceChildren();
  etat.onglets.forEach((o, i) => {
    const el = elem("div", "onglet" + (o.id === etat.ongletActif ? " actif" : ""));
    el.dataset.id = o.id;
    el.setAttribute("role", "tab");
    el.setAttribute("aria-selected", String(o.id === etat.ongletActif));
    el.tabIndex = o.id === etat.ongletActif ? 0 : -1;
    el.appendChild(elem("span", "libelle-onglet", titreOnglet(o)));
    const f = bouton("fermer-onglet icone", undefined, "Masquer l’onglet — les terminaux continuent en arrière-plan (Rouvrir possible)", (ev) => {
      ev.stopPropagation();
      fermerOnglet(o);
    });
    f.setAttribute("aria-label", "Masquer l’onglet — les terminaux continuent");
    f.appendChild(icone("i-fermer"));
    el.appendChild(f);
    if (anciens.get(o.id) && etatOnglet(o) === "commande") el.classList.add("occupe");
    el.addEventListener("pointerdown", (ev) => {
      if (ev.button === 0 && !ev.target.closest("button, input")) armerGlisser(ev, el, { type: "onglet", id: o.id });
    });
    el.addEventListener("click", () => {
      if (!appuiGlisse) choisirOnglet(o.id);
    });
    el.addEventListener("dblclick", () => renommerOnglet(o));
    el.addEventListener("contextmenu", (ev) => {
      ev.preventDefault();
      ouvrirMenu(el, [
        { libelle: "Renommer l’onglet", action: () => renommerOnglet(o) },
        { libelle: "Déplacer à gauche", raccourci: "Ctrl+Maj+Pg préc.", desactive: i === 0, action: () => { choisirOnglet(o.id); decalerOnglet(-1); } },
        { libelle: "Déplacer à droite", raccourci: "Ctrl+Maj+Pg suiv.", desactive: i === etat.onglets.length - 1, action: () => { choisirOnglet(o.id); decalerOnglet(1); } },
        "-",
        { libelle: "Masquer l’onglet — les terminaux continuent", aide: "Retire les affichages de l’onglet ; « Rouvrir » dans l’avis", action: () => fermerOnglet(o) },
      ]);
    });
    el.addEventListener("keydown", (ev) => {
      const n = etat.onglets.length;
      if (ev.key === "ArrowRight" || ev.key === "ArrowLeft") {
        ev.preventDefault();
        const j = (etat.onglets.indexOf(o) + (ev.key === "ArrowRight" ? 1 : n - 1)) % n;
        choisirOnglet(etat.onglets[j].id, { focus: false });
        const cible = bande.querySelector('.onglet[data-id="' + CSS.escape(etat.onglets[j].id) + '"]');
        if (cible) cible.focus();
      } else if (ev.key === "Enter" || ev.key === "ArrowDown") {
        ev.preventDefault();
        choisirOnglet(o.id);
      } else if (ev.key === "F2") {
        ev.preventDefault();
        renommerOnglet(o);
      } else if (ev.key === "Delete") {
        ev.preventDefault();
        fermerOnglet(o);
      }
    });
    bande.appendChild(el);
  });
  etat.onglets.forEach(marquerOnglet);
  if (idFocus) {
    const el = bande.querySelector('.onglet[data-id="' + CSS.escape(idFocus) + '"]');
    if (el) el.focus();
  }
  mesurerBande();
}

// Measuring the strip forces a layout of the whole page: done once per
// frame, never inside a render.
let bandeAMesurer = false;
function mesurerBande() {
  if (bandeAMesurer) return;
  bandeAMesurer = true;
  requestAnimationFrame(() => {
    bandeAMesurer = false;
    const bande = $("onglets");
    $("liste-onglets").hidden = !(bande.scrollWidth > bande.clientWidth + 1);
    const montre = bande.querySelector(".onglet.actif");
    if (montre) montre.scrollIntoView({ block: "nearest", inline: "nearest" });
  });
}

function decalerOnglet(sens) {
  const i = etat.onglets.findIndex((o) => o.id === etat.ongletActif);
  const j = i + sens;
  if (i < 0 || j < 0 || j >= etat.onglets.length) return;
  [etat.onglets[i], etat.onglets[j]] = [etat.onglets[j], etat.onglets[i]];
  rendre();
}

function fermerOnglet(o) {
  const copie = JSON.parse(JSON.stringify({ id: o.id, titre: o.titre, racine: o.racine, grille: o.grille }));
  const ids = feuilles(o.racine).map((f) => f.id);
  for (const id of ids) fermerPanneau(id, false);
  const i = etat.onglets.indexOf(o);
  if (i >= 0) etat.onglets.splice(i, 1);
  if (etat.ongletActif === o.id || !etat.onglets.find((x) => x.id === etat.ongletActif)) {
    const d = etat.onglets[etat.onglets.length - 1];
    etat.ongletActif = d ? d.id : null;
    etat.actif = d ? d.actif : null;
  }
  rendre();
  focusActif();
  if (ids.length) {
    notifier(ids.length === 1 ? "Onglet fermé : le terminal continue en arrière-plan."
      : "Onglet fermé : " + ids.length + " terminaux continuent en arrière-plan.",
    { libelle: "Rouvrir", action: () => restaurerOnglet(copie) });
  }
}

function restaurerOnglet(s) {
  const vivantes = new Set(etat.sessions.filter((x) => x.vivant).map((x) => x.session));
  const crees = [];
  // new leaf ids: the hidden panels' ids may be reused by nothing else
  const renommer = (n) => (n.t === "d" ? Object.assign({}, n, { enfants: n.enfants.map(renommer) })
    : n.t === "p" ? { t: "p", id: nouvelId("p"), session: n.session } : { t: "v", id: nouvelId("v") });
  const racine = restaurer(renommer(s.racine), vivantes, crees, s.grille);
  if (!racine || crees.length === 0) return;
  const o = nouvelOnglet(racine);
  o.titre = s.titre;
  o.grille = s.grille || null;
  o.actif = crees[0].id;
  etat.actif = crees[0].id;
  rendre();
  ouvrirPanneaux(crees);
  activer(crees[0]);
  focusActif();
}

function renommerOnglet(o) {
  const el = document.querySelector('#onglets .onglet[data-id="' + CSS.escape(o.id) + '"]');
  if (!el || renommage) return;
  const libelle = el.querySelector(".libelle-onglet");
  const champ = elem("input", "renommer");
  champ.maxLength = 60;
  champ.setAttribute("aria-label", "Nom de l’onglet");
  champ.value = titreOnglet(o);
  renommage = champ;
  libelle.replaceWith(champ);
  let fini = false;
  const finir = (garder) => {
    if (fini) return;
    fini = true;
    if (garder) o.titre = champ.value.trim();
    renommage = null;
    rendre();
    focusActif();
  };
  for (const t of ["keydown", "keyup", "keypress", "click", "dblclick", "pointerdown"]) champ.addEventListener(t, (ev) => ev.stopPropagation());
  champ.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter") { ev.preventDefault(); finir(true); }
    else if (ev.key === "Escape") { ev.preventDefault(); finir(false); }
  });
  champ.addEventListener("blur", () => finir(true));
  champ.focus();
  champ.select();
}

// --- active panel, focus and input statuses ---------------------------------------

function activer(p) {
  if (!p || p.detruit) return;
  const o = ongletDe(p.id);
  etat.actif = p.id;
  if (o) o.actif = p.id;
  for (const x of etat.panneaux.values()) x.racine.classList.toggle("actif", x.id === p.id);
  rendreOnglets();
  if (etat.lateral) rendreLateral();
  rafraichirSaisies();
}

function interactionBloquante() {
  return !!document.querySelector("dialog[open]") || !$("menu").hidden;
}

function focusActif() {
  requestAnimationFrame(() => {
    const p = panneauActif();
    if (!p || !p.racine.isConnected || !$("espace").contains(p.racine) || interactionBloquante()) return;
    const a = document.activeElement;
    if (a && a !== document.body && !a.classList.contains("xterm-helper-textarea")
        && (a.matches("input, textarea, select") || a.isContentEditable)) return;
    p.focus();
  });
}

let saisiesPrevues = false;
function rafraichirSaisies() {
  if (saisiesPrevues) return;
  saisiesPrevues = true;
  requestAnimationFrame(() => {
    saisiesPrevues = false;
    for (const p of etat.panneaux.values()) if (p.racine.isConnected) p.rafraichirRole();
  });
}

function basculerConcentration(force) {
  etat.concentration = typeof force === "boolean" ? force : !etat.concentration;
  document.body.classList.toggle("concentration", etat.concentration);
  $("reafficher").hidden = !etat.concentration;
  rendreLateral();
  if (etat.concentration) notifier("Mode concentration : Ctrl+Maj+F ou le bouton « Commandes » réaffiche les commandes.");
  requestAnimationFrame(verifierTailles);
  focusActif();
}

// --- side list of terminals ------------------------------------------------------

const LARGEUR_LATERAL = 260;

function trierSessions(l) {
  return [...l].sort((a, b) => (b.favori === true) - (a.favori === true) || (a.creation || 0) - (b.creation || 0));
}

function rendreLateral() {
  if (glisse && glisse.src.type === "session") {
    lateralDiffere = true;
    return;
  }
  const montre = etat.lateral && !etat.concentration;
  $("lateral").hidden = !montre;
  const b = $("bouton-lateral");
  b.setAttribute("aria-expanded", String(etat.lateral));
  const nom = etat.lateral ? "i-volet-replier" : "i-volet-ouvrir";
  b.replaceChildren(icone(nom));
  const t = etat.lateral ? "Replier le volet des terminaux" : "Afficher le volet des terminaux";
  b.setAttribute("aria-label", t);
  b.dataset.aide = t + " (Ctrl+Maj+B)";
  const largeur = etat.largeurLateral || LARGEUR_LATERAL;
  $("lateral").style.width = largeur + "px";
  $("poignee-lateral").setAttribute("aria-valuenow", String(largeur));
  const vivants = etat.sessions.filter((s) => s.vivant).length;
  $("etat-gestionnaire").textContent = etat.gestionnaire
    ? vivants + (vivants > 1 ? " terminaux actifs" : " terminal actif") : "Service des terminaux indisponible";
  // a hidden list is rebuilt when it is shown again
  if (!montre) return;
  const liste = $("liste-sessions");
  const focusNom = document.activeElement && document.activeElement.closest && document.activeElement.closest("#liste-sessions .session");
  const sessionFocus = focusNom ? focusNom.dataset.session : null;
  const classeFocus = focusNom ? document.activeElement.className : null;
  liste.replaceChildren();
  const actif = panneauActif();
  for (const s of trierSessions(etat.sessions)) liste.appendChild(ligneSession(s, actif));
  if (sessionFocus) {
    const ligne = liste.querySelector('.session[data-session="' + CSS.escape(sessionFocus) + '"]');
    const cible = ligne && [...ligne.querySelectorAll("button")].find((x) => x.className === classeFocus);
    if (cible) cible.focus();
  }
}

function ligneSession(s, actif) {
  const arretee = !s.vivant;
  const nom = nomAffiche(s);
  const ici = panneauxDe(s.session);
  const ligne = elem("div", "session" + (arretee ? " arretee" : "") + (actif && actif.session === s.session ? " courante" : ""));
  ligne.dataset.session = s.session;
  const etoile = bouton("icone favori" + (s.favori ? " oui" : ""), undefined, s.favori ? "Retirer des favoris" : "Ajouter aux favoris (affiché en tête)",
    () => basculerFavori(s.session));
  etoile.setAttribute("aria-pressed", String(!!s.favori));
  etoile.setAttribute("aria-label", s.favori ? "Retirer des favoris" : "Ajouter aux favoris");
  etoile.appendChild(icone("i-etoile"));
  ligne.appendChild(etoile);
  const ouvrir = bouton("ouvrir-session", undefined, arretee ? nom + " — Ce terminal est arrêté" : nom + " — Revenir au terminal ; faire glisser pour le placer");
  ouvrir.disabled = arretee;
  ouvrir.appendChild(elem("span", "nom-session", nom));
  const etatTexte = arretee ? "arrêté" : ici.length ? "affiché" : "en arrière-plan";
  ouvrir.appendChild(elem("span", "detail-session", libelleProfil(s.profil) + " · " + etatTexte));
  ouvrir.addEventListener("pointerdown", (ev) => {
    if (ev.button === 0 && !arretee) armerGlisser(ev, ouvrir, { type: "session", session: s.session });
  });
  ouvrir.addEventListener("click", () => {
    if (!appuiGlisse) revenir(s.session);
  });
  ligne.appendChild(ouvrir);
  if (!arretee) {
    const croix = bouton("icone arreter-session", undefined, "Arrêter le terminal", () => arreterTerminal(s.session));
    croix.setAttribute("aria-label", "Arrêter le terminal « " + nom + " »");
    croix.appendChild(icone("i-fermer"));
    ligne.appendChild(croix);
  }
  const actions = bouton("icone actions-session", undefined, "Actions du terminal");
  actions.setAttribute("aria-label", "Actions du terminal");
  actions.appendChild(icone("i-points"));
  actions.addEventListener("click", () => {
    const a = panneauActif();
    const sansActif = arretee || !a;
    ouvrirMenu(actions, [
      { libelle: "Revenir au terminal", desactive: arretee, action: () => revenir(s.session) },
      { libelle: "Ouvrir dans un nouvel onglet", aide: "Nouvel affichage du même terminal", desactive: arretee, action: () => ouvrirVue(s.session, null) },
      { libelle: "Ouvrir à côté du panneau actif", desactive: sansActif, action: () => ouvrirVue(s.session, { cible: a.id, cote: "droite" }) },
      { libelle: "Ouvrir en dessous du panneau actif", desactive: sansActif, action: () => ouvrirVue(s.session, { cible: a.id, cote: "bas" }) },
      "-",
      { libelle: "Renommer le terminal…", action: () => demanderNom(s.session) },
      { libelle: s.favori ? "Retirer des favoris" : "Ajouter aux favoris", action: () => basculerFavori(s.session) },
      "-",
      { libelle: "Arrêter le terminal…", danger: true, desactive: arretee, action: () => arreterTerminal(s.session) },
    ]);
  });
  ligne.appendChild(actions);
  return ligne;
}

function basculerLateral(force) {
  etat.lateral = typeof force === "boolean" ? force : !etat.lateral;
  rendreLateral();
  sauver();
  requestAnimationFrame(verifierTailles);
  const premier = etat.lateral ? [...$("liste-sessions").querySelectorAll(".ouvrir-session")].find((x) => !x.disabled) : null;
  if (premier && !etat.concentration) premier.focus();
  else focusActif();
}

function largeurLateral(l) {
  etat.largeurLateral = l == null ? null : Math.max(180, Math.min(480, Math.round(l)));
  const v = etat.largeurLateral || LARGEUR_LATERAL;
  $("lateral").style.width = v + "px";
  $("poignee-lateral").setAttribute("aria-valuenow", String(v));
}

function armerPoignee() {
  const h = $("poignee-lateral");
  h.addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0) return;
    ev.preventDefault();
    h.setPointerCapture(ev.pointerId);
    const x0 = ev.clientX;
    const l0 = etat.largeurLateral || LARGEUR_LATERAL;
    document.body.classList.add("redimensionne-lateral");
    const bouger = (m) => largeurLateral(l0 + m.clientX - x0);
    const fin = () => {
      h.removeEventListener("pointermove", bouger);
      h.removeEventListener("pointerup", fin);
      h.removeEventListener("pointercancel", fin);
      document.body.classList.remove("redimensionne-lateral");
      sauver();
      focusActif();
    };
    h.addEventListener("pointermove", bouger);
    h.addEventListener("pointerup", fin);
    h.addEventListener("pointercancel", fin);
  });
  h.addEventListener("keydown", (ev) => {
    if (ev.key !== "ArrowLeft" && ev.key !== "ArrowRight") return;
    ev.preventDefault();
    ev.stopPropagation();
    largeurLateral((etat.largeurLateral || LARGEUR_LATERAL) + (ev.key === "ArrowRight" ? 16 : -16));
    sauver();
  });
  h.addEventListener("dblclick", () => {
    largeurLateral(null);
    sauver();
  });
}

// --- creating and showing terminals ----------------------------------------------------

async function nouveauTerminal(profil = etat.profilDefaut, ou = null) {
  const o = ongletCourant();
  if (ou && !ou.cellule && !peutAjouter(o)) return refusPlein();
  let cree;
  try {
    cree = lireReponse(await QuorPont.invoquer("creer_session", { session: null, profil }));
  } catch (e) {
    notifier("Création impossible : " + texteErreur(e), null, "alerte");
    return null;
  }
  if (profil !== etat.profilDefaut) {
    etat.profilDefaut = profil;
    rendreProfil();
  }
  await rafraichirSessions();
  const p = creerPanneau(cree.session);
  placerPanneau(p, ou);
  rendre();
  p.ouvrir(true);
  activer(p);
  mascotte.ouverture(p.session);
  focusActif();
  return p;
}

function ouvrirVue(session, ou = null, ecrivain) {
  if (ou && !ou.cellule && !peutAjouter(ongletCourant())) return refusPlein();
  const p = creerPanneau(session);
  placerPanneau(p, ou);
  rendre();
  const ecrit = ecrivain === undefined ? panneauxDe(session).length === 1 : !!ecrivain;
  p.ouvrir(ecrit);
  activer(p);
  focusActif();
  return p;
}

function diviser(cote, autreVue) {
  const p = panneauActif();
  if (!p) return nouveauTerminal(etat.profilDefaut);
  if (autreVue) return ouvrirVue(p.session, { cible: p.id, cote }, false);
  return nouveauTerminal(etat.profilDefaut, { cible: p.id, cote });
}

function revenir(session) {
  const p = vueDe(session);
  if (!p) return ouvrirVue(session, null);
  const o = ongletDe(p.id);
  if (o) {
    etat.ongletActif = o.id;
    o.actif = p.id;
    if (o.agrandi && o.agrandi !== p.id) o.agrandi = p.id;
  }
  etat.actif = p.id;
  rendre();
  activer(p);
  const s = sessionInfos(session);
  if (p.vue === null && !p.ouverture && !p.fin && (!s || s.vivant)) p.ouvrir(true);
  focusActif();
  return p;
}

function rendreProfil() {
  const l = libelleProfil(etat.profilDefaut);
  $("profil-actuel").textContent = l;
  $("nouveau").dataset.aide = "Nouveau terminal — profil " + l + " — dans un nouvel onglet (Ctrl+Maj+T) ; ⌄ : autres profils";
  $("nouveau").setAttribute("aria-label", "Nouveau terminal, profil " + l);
}

// --- naming, favourites, stopping ----------------------------------------------------

function demanderNom(session) {
  const s = sessionInfos(session);
  const d = $("dialogue-nom");
  const champ = $("champ-nom");
  champ.value = s && s.nom ? s.nom : "";
  champ.placeholder = nomAffiche(s ? Object.assign({}, s, { nom: "" }) : null);
  $("erreur-nom").textContent = "";
  d.returnValue = "";
  d.dataset.session = session;
  if (!d.open) d.showModal();
  champ.focus();
  champ.select();
  rafraichirSaisies();
}

function poserDialogueNom() {
  const d = $("dialogue-nom");
  const champ = $("champ-nom");
  champ.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter" && !ev.isComposing) {
      ev.preventDefault();
      ev.stopPropagation();
      d.close("ok");
    }
  });
  d.addEventListener("close", async () => {
    const session = d.dataset.session;
    if (d.returnValue !== "ok" || !session) return;
    const nom = champ.value.trim();
    if (nom.includes('"') || nom.includes("\\")) {
      notifier("Nom refusé : guillemets et barres obliques inverses ne sont pas acceptés.", null, "attention");
      focusActif();
      return;
    }
    try {
      lireReponse(await QuorPont.invoquer("nommer_session", { session, nom }));
      await rafraichirSessions();
      rendre();
    } catch (e) {
      notifier("Nom refusé : " + texteErreur(e), null, "attention");
    }
    focusActif();
  });
}

async function basculerFavori(session) {
  const s = sessionInfos(session);
  try {
    lireReponse(await QuorPont.invoquer("favori_session", { session, favori: !(s && s.favori) }));
  } catch (e) {
    notifier(texteErreur(e), null, "attention");
  }
  await rafraichirSessions();
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function arreterTerminal(session) {
  const s = sessionInfos(session);
  const nom = s ? nomAffiche(s) : "ce terminal";
  const ok = await confirmer("Arrêter « " + nom + " » ?",
    "Son shell et les programmes qu’il exécute seront arrêtés ; ce qu’il affiche sera perdu. Pour seulement fermer cet affichage et laisser le terminal continuer, utilisez « Masquer — le terminal continue » (Ctrl+Maj+W).",
    "Arrêter le terminal");
  if (!ok) {
    focusActif();
    return;
  }
  let p = panneauxDe(session).find((x) => x.vue !== null && x.role === "writer") || null;
  let temporaire = null;
  if (!p) {
    temporaire = new Panneau(espace, session, nouvelId("t"));
    if (!reserve) {
      reserve = elem("div", "reserve");
      document.body.appendChild(reserve);
    }
    reserve.appendChild(temporaire.racine);
    temporaire.ouvrir(true);
    for (let i = 0; i < 30 && !(temporaire.vue !== null && temporaire.role === "writer"); i++) await pause(100);
    if (!(temporaire.vue !== null && temporaire.role === "writer")) {
      temporaire.detruire();
      notifier("Une autre vue a le contrôle de ce terminal : demandez-le d’abord.", null, "attention");
      focusActif();
      return;
    }
    p = temporaire;
  }
  let refuse = false;
  try {
    await p.arreter();
  } catch (e) {
    refuse = true;
    notifier("Arrêt refusé : " + texteErreur(e), null, "alerte");
  }
  let vue = false;
  for (let i = 0; i < 50 && !refuse; i++) {
    if (p.fin === "fin") {
      vue = true;
      break;
    }
    await pause(100);
  }
  if (temporaire) temporaire.detruire();
  for (const x of panneauxDe(session)) fermerPanneau(x.id, false);
  await rafraichirSessions();
  rendre();
  focusActif();
  if (vue) notifier("« " + nom + " » est arrêté.");
  else if (!refuse) notifier("Arrêt de « " + nom + " » non confirmé : le terminal ne l’a pas signalé dans les 5 s. Ses affichages sont masqués ; la liste des terminaux indique son état.", null, "attention");
}

// --- profiles and the administrator window -----------------------------------------

function menuProfils(ancre) {
  const items = [{ titre: "Nouveau terminal avec le profil" }];
  for (const p of etat.profils) {
    items.push({
      libelle: p.libelle + (p.disponible ? "" : " (non installé)") + (p.profil === etat.profilDefaut ? " ✓" : ""),
      desactive: !p.disponible,
      aide: p.profil === etat.profilDefaut ? "Profil actuel du bouton +" : "Ouvre un nouveau terminal et devient le profil du bouton +",
      action: () => nouveauTerminal(p.profil),
    });
  }
  const a = etat.admin;
  const indispo = "Indisponible : " + a.raison;
  items.push("-", { titre: "Administrateur (fenêtre séparée, demande d’élévation)" });
  items.push({
    libelle: "Reprendre la fenêtre administrateur",
    desactive: !a.disponible,
    aide: a.disponible ? "Ouvre ou active la fenêtre Quorvane Administrateur sur sa disposition et son terminal actif ; aucun terminal n’est créé (le système demande la confirmation)" : indispo,
    action: () => ouvrirAdministrateur(null),
  });
  items.push({ titre: "Nouveau terminal administrateur" });
  for (const id of ["powershell", "cmd"]) {
    const p = etat.profils.find((x) => x.profil === id);
    const l = libelleProfil(id);
    items.push({
      libelle: "Nouveau terminal administrateur — " + l,
      desactive: !a.disponible || !(p && p.disponible),
      aide: a.disponible ? "Crée ce terminal dans la fenêtre Quorvane Administrateur (le système demande la confirmation)" : indispo,
      action: () => ouvrirAdministrateur(id),
    });
  }
  ouvrirMenu(ancre, items);
}

async function ouvrirAdministrateur(profil) {
  try {
    const r = await QuorPont.invoquer("ouvrir_administrateur", { profil });
    if (r === "annule") {
      notifier(profil ? "Élévation annulée : aucun terminal administrateur n’a été créé." : "Élévation annulée : la fenêtre administrateur n’a pas été reprise.", null, "attention");
    } else {
      notifier(profil ? "Fenêtre Quorvane Administrateur : nouveau terminal " + libelleProfil(profil) + "." : "Fenêtre Quorvane Administrateur reprise (aucun terminal créé).");
    }
  } catch (e) {
    notifier("Terminal administrateur impossible : " + texteErreur(e), null, "alerte");
  }
  focusActif();
}

// --- help and diagnostics ----------------------------------------------------------

function identification(v) {
  if (typeof v !== "string" || !v) return "version indisponible";
  const i = v.indexOf("+");
  return i < 0 ? "v" + v : "v" + v.slice(0, i) + " — construction " + v.slice(i + 1);
}

let aideChargee = false;
async function ouvrirAide(section) {
  const d = $("dialogue-aide");
  if (!aideChargee) {
    aideChargee = true;
    try {
      const r = await fetch("guide.html");
      if (!r.ok) throw new Error(String(r.status));
      $("contenu-aide").innerHTML = await r.text();
    } catch (_) {
      aideChargee = false;
      $("contenu-aide").textContent = "Mode d’emploi illisible.";
    }
    let v = null;
    try {
      v = await QuorPont.version();
    } catch (_) {
      v = null;
    }
    $("a-propos").textContent = "À propos : Quorvane " + identification(v)
      + ". Terminaux qui survivent à leurs fenêtres ; widget de terminal xterm.js (licence MIT).";
  }
  if (!d.open) d.showModal();
  allerDansAide(section);
  d.querySelector(".fermer-dialogue").focus();
  rafraichirSaisies();
}

// The guide's ids are looked up inside it: "onglets" also names the strip.
function allerDansAide(section) {
  const contenu = $("contenu-aide");
  const cible = section ? contenu.querySelector("#" + CSS.escape(section)) : null;
  if (cible) cible.scrollIntoView({ block: "start" });
  else contenu.scrollTop = 0;
}

function poserAide() {
  $("contenu-aide").addEventListener("click", (ev) => {
    const a = ev.target.closest && ev.target.closest('a[href^="#"]');
    if (!a) return;
    ev.preventDefault();
    allerDansAide(a.getAttribute("href").slice(1));
  });
}

async function diagnostics() {
  const vues = [];
  for (const p of etat.panneaux.values()) {
    let flux = null;
    if (p.vue !== null) {
      try {
        flux = JSON.parse(await QuorPont.invoquer("etat_flux", { vueId: p.vue }));
      } catch (_) {
        flux = null;
      }
    }
    vues.push({ panneau: p.id, session: p.session, vue: p.vue, role: p.role, moteur: p.moteur, limites: p.limites, flux });
  }
  // The token authenticates the session's command marks: the text is meant
  // to be copied into reports, so it says whether there is one, never which.
  const sessions = etat.sessions.map((s) => {
    const c = Object.assign({}, s);
    delete c.jeton;
    c.jeton_present = typeof s.jeton === "string" && s.jeton.length > 0;
    return c;
  });
  const onglets = etat.onglets.map((o) => ({ id: o.id, titre: o.titre, racine: o.racine, actif: o.actif, agrandi: o.agrandi, grille: o.grille }));
  $("contenu-diagnostics").textContent = JSON.stringify({ sessions, profils: etat.profils, onglets, vues }, null, 1);
  const d = $("dialogue-diagnostics");
  if (!d.open) d.showModal();
  rafraichirSaisies();
}

// --- shortcuts -----------------------------------------------------------------------

function cibleRaccourci(cible) {
  return cible && !cible.detruit ? cible : panneauActif();
}

// One table for the terminals and the rest of the page; the first matching
// row decides. Each row: test of the key, condition on the target, action.
const RACCOURCIS = [
  { touche: (e) => e.ctrlKey && !e.shiftKey && !e.altKey && lettre(e) === "C", si: (p) => !!p && p.term.hasSelection() && p.term.getSelection() !== "",
    faire: (p) => { copierSelection(p); p.term.clearSelection(); } },
  { touche: (e) => e.ctrlKey && !e.shiftKey && !e.altKey && lettre(e) === "V", si: () => !etat.souris.ctrlVApplication, faire: (p) => collerDans(p) },
  { touche: (e) => e.key === "F1" && !e.ctrlKey && !e.altKey, faire: () => ouvrirAide() },
  { touche: (e) => e.key === "F2" && !e.ctrlKey && !e.altKey, si: () => !!panneauActif(), faire: () => demanderNom(panneauActif().session) },
  { touche: (e) => (e.key === "F10" && e.shiftKey && !e.ctrlKey) || e.key === "ContextMenu",
    faire: () => { const p = panneauActif(); if (p) menuPanneau(p, p.el.menu); } },
  { touche: ctrlMaj("T"), faire: () => nouveauTerminal(etat.profilDefaut) },
  { touche: ctrlMaj("D"), faire: () => diviser("droite") },
  { touche: ctrlMaj("E"), faire: () => diviser("bas") },
  { touche: ctrlMaj("W"), faire: () => { const p = panneauActif(); if (p) fermerPanneau(p.id); } },
  { touche: (e) => ctrlMajSans(e) && e.key === "Enter", faire: () => basculerAgrandi() },
  { touche: ctrlMaj("F"), faire: () => basculerConcentration() },
  { touche: ctrlMaj("B"), faire: () => basculerLateral() },
  { touche: ctrlMaj("A"), si: () => { const p = panneauActif(); return !!p && !p.el.alerte.hidden && !p.el.touche.hidden; },
    faire: () => panneauActif().focusBandeau() },
  { touche: ctrlMaj("C"), faire: (p) => { if (p) copierSelection(p); } },
  { touche: ctrlMaj("V"), faire: (p) => collerDans(p) },
  { touche: ctrlMaj("S"), faire: (p) => toutSelectionner(p) },
  { touche: ctrlMaj("Z"), faire: () => annulerDisposition() },
  { touche: ctrlMaj("H"), faire: (p) => { if (p) ouvrirHistorique(p); } },
  { touche: (e) => e.altKey && e.shiftKey && !e.ctrlKey && FLECHES[e.key], faire: (p, e) => echangerVoisin(FLECHES[e.key]) },
  { touche: (e) => ctrlMajSans(e) && e.key === "PageUp", faire: () => decalerOnglet(-1) },
  { touche: (e) => ctrlMajSans(e) && e.key === "PageDown", faire: () => decalerOnglet(1) },
  { touche: (e) => e.ctrlKey && !e.altKey && e.key === "Tab", faire: (p, e) => ongletSuivant(e.shiftKey ? -1 : 1) },
  { touche: (e) => e.altKey && !e.ctrlKey && !e.shiftKey && FLECHES[e.key], faire: (p, e) => voisin(FLECHES[e.key]) },
];
const FLECHES = { ArrowLeft: "gauche", ArrowRight: "droite", ArrowUp: "haut", ArrowDown: "bas" };

function lettre(e) {
  if (/^Key[A-Z]$/.test(e.code || "")) return e.code.slice(3);
  return (e.key || "").toUpperCase();
}
function ctrlMajSans(e) {
  return e.ctrlKey && e.shiftKey && !e.altKey;
}
function ctrlMaj(l) {
  return (e) => ctrlMajSans(e) && lettre(e) === l;
}

function raccourci(e, cible) {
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

function poserClavierPage() {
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
    if (e.key === "Escape" && glisse && glisse.actif) {
      e.preventDefault();
      e.stopImmediatePropagation();
      arreterGlisser();
      focusActif();
    }
  }, true);
  document.addEventListener("pointerdown", () => {
    if (!glisse) appuiGlisse = false;
  }, true);
  // Any release ends the gesture that started the selection: a left press
  // whose release was lost (outside the window, under a right click) must
  // not copy at some later, unrelated left release.
  document.addEventListener("mouseup", (e) => {
    const p = selectionEnCours;
    selectionEnCours = null;
    if (e.button !== 0) return;
    if (p && !p.detruit && etat.souris.copierSelection) setTimeout(() => copierSelection(p), 0);
  }, true);
}

// --- clipboard -------------------------------------------------------------------------

let selectionEnCours = null;

function debutSelection(p) {
  selectionEnCours = p;
}

// Linux text convention: line feeds only.
function versLF(texte) {
  return texte.replace(/\r\n?/g, "\n");
}

async function copierSelection(p) {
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

function toutSelectionner(p) {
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
function nettoyerCollage(texte) {
  return texte.replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f\x80-\x9f]/g, "");
}

function peutSaisir(p) {
  return p.vue !== null && p.role === "writer" && !p.detruit;
}

async function collerDans(p) {
  if (!p) return;
  if (!peutSaisir(p)) {
    p.alerte("attention", "Lecture seule : collage non transmis.", p.vue !== null ? ["demander"] : []);
    return;
  }
  let texte = "";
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

const CLE_SOURIS = "quor.souris.v1";

function chargerSouris() {
  const s = lireStockage(CLE_SOURIS);
  if (!s || typeof s !== "object" || s.version !== 1) return;
  for (const k of Object.keys(etat.souris)) if (typeof s[k] === "boolean") etat.souris[k] = s[k];
}

function basculerSouris(cle) {
  if (!(cle in etat.souris)) return;
  etat.souris[cle] = !etat.souris[cle];
  ecrireStockage(CLE_SOURIS, Object.assign({ version: 1 }, etat.souris));
  focusActif();
}

// --- command history -------------------------------------------------------------------

const HISTORIQUE_MAX = 1000;
const SENSIBLE = /pass(word|wd|phrase)|secret|token|api[-_]?key|credential|bearer|authorization|asplaintext|securestring|private[-_]?key|connectionstring/i;
const H = { p: null, liste: [], choix: 0, montrees: 0 };
const HEURE = new Intl.DateTimeFormat("fr-FR", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
// Rows are built in slices as the list scrolls: a keystroke in the search
// field rebuilds only what can be seen.
const TRANCHE_HISTORIQUE = 60;

function noterCommande(session, n, texte) {
  let h = etat.historiques.get(session);
  if (!h) {
    h = { entrees: new Map(), efface: false };
    etat.historiques.set(session, h);
  }
  if (h.entrees.has(n)) return;
  const t = Date.now();
  h.entrees.set(n, { n, t, heure: HEURE.format(t), texte: SENSIBLE.test(texte) ? null : texte });
  if (h.entrees.size > HISTORIQUE_MAX) h.entrees.delete(h.entrees.keys().next().value);
  if ($("dialogue-historique").open && H.p && H.p.session === session) rendreHistorique();
}

function ouvrirHistorique(p) {
  H.p = p;
  H.choix = 0;
  $("recherche-historique").value = "";
  rendreHistorique();
  const d = $("dialogue-historique");
  if (!d.open) d.showModal();
  $("recherche-historique").focus();
  rafraichirSaisies();
}

function refusReinsertion(e) {
  const p = H.p;
  if (!e) return "Aucune commande choisie.";
  if (e.texte === null) return "Commande masquée : non conservée.";
  if (/[\x00-\x1f\x7f]/.test(e.texte)) return "Commande sur plusieurs lignes ou avec caractère de contrôle : copiez-la (jamais réinsérée).";
  if (!p || p.detruit || !p.racine.isConnected || p.vue === null) return "Affichage fermé : revenez au terminal.";
  if (p.role !== "writer") return "Lecture seule : demandez le contrôle pour réinsérer.";
  if (p.activite === "inconnu") return "État du shell inconnu : réinsertion possible à la prochaine invite.";
  if (p.activite !== "invite") return "Commande en cours : réinsertion possible à la prochaine invite.";
  return null;
}

function rendreHistorique() {
  const p = H.p;
  if (!p) return;
  const s = sessionInfos(p.session);
  const source = s ? nomAffiche(s) + " · " + libelleProfil(s.profil) : "terminal";
  const liste = $("liste-historique");
  const etatL = $("etat-historique");
  liste.replaceChildren();
  const h = etat.historiques.get(p.session);
  if (!s || !s.jeton) {
    $("source-historique").textContent = source;
    etatL.textContent = s && s.profil === "cmd"
      ? "Disponibilité limitée : sh ne transmet pas ses commandes. Dans le terminal : ↑ ou history."
      : "Historique indisponible pour ce terminal (lancé par une version antérieure ou sans intégration du shell). L’historique natif reste dans le shell : ↑ ou history.";
    H.liste = [];
  } else {
    const toutes = h ? [...h.entrees.values()].sort((a, b) => b.n - a.n) : [];
    let ligne = source + " — commandes reçues depuis l’ouverture de cette fenêtre, en mémoire seulement";
    if (h && !h.efface && toutes.length) {
      const K = Math.min(...toutes.map((e) => e.n)) - 1;
      if (K > 0) ligne += " ; " + K + " commande(s) antérieure(s) non disponible(s) ici (↑ ou history dans le shell)";
    }
    $("source-historique").textContent = ligne;
    const q = $("recherche-historique").value.trim().toLowerCase();
    const unique = $("sans-repetitions").checked;
    const vus = new Set();
    H.liste = toutes.filter((e) => {
      if (q && (e.texte === null || !e.texte.toLowerCase().includes(q))) return false;
      if (unique && e.texte !== null) {
        if (vus.has(e.texte)) return false;
        vus.add(e.texte);
      }
      return true;
    });
    etatL.textContent = toutes.length === 0 ? "Aucune commande reçue depuis l’ouverture de cette fenêtre."
      : H.liste.length === 0 ? "Aucune commande ne correspond." : H.liste.length + " commande(s)";
  }
  H.choix = Math.max(0, Math.min(H.choix, H.liste.length - 1));
  H.montrees = 0;
  etendreHistorique(Math.max(TRANCHE_HISTORIQUE, H.choix + 1));
  const choisie = liste.querySelector(".choisie");
  if (choisie) choisie.scrollIntoView({ block: "nearest" });
  const e = H.liste[H.choix] || null;
  const refus = refusReinsertion(e);
  const r = $("reinserer-historique");
  r.disabled = !!refus;
  r.dataset.aide = refus || "Place la commande à l’invite, sans l’exécuter (Entrée)";
  $("copier-historique").disabled = !e || e.texte === null;
  $("effacer-historique").disabled = !h || h.entrees.size === 0;
}

function ligneHistorique(e, i) {
  const li = elem("div", "entree-historique" + (i === H.choix ? " choisie" : ""));
  li.setAttribute("role", "option");
  li.setAttribute("aria-selected", String(i === H.choix));
  li.dataset.indice = String(i);
  const heure = elem("span", "heure-historique", e.heure);
  heure.dataset.aide = "Heure de réception par cette fenêtre (début de la commande)";
  li.appendChild(heure);
  if (e.texte === null) li.appendChild(elem("span", "texte-historique masquee", "Commande masquée (possiblement sensible) : non conservée"));
  else li.appendChild(elem("span", "texte-historique", e.texte));
  if (e.texte && e.texte.includes("\n")) li.appendChild(elem("span", "marque-historique", "plusieurs lignes"));
  return li;
}

function etendreHistorique(jusqua) {
  const fin = Math.min(H.liste.length, jusqua);
  if (fin <= H.montrees) return;
  const fragment = document.createDocumentFragment();
  for (let i = H.montrees; i < fin; i++) fragment.appendChild(ligneHistorique(H.liste[i], i));
  H.montrees = fin;
  $("liste-historique").appendChild(fragment);
}

function reinsererHistorique() {
  const e = H.liste[H.choix] || null;
  const refus = refusReinsertion(e);
  if (refus) {
    $("etat-historique").textContent = refus;
    return;
  }
  const p = H.p;
  $("dialogue-historique").close();
  p.saisir(e.texte);
  p.focus();
}

async function copierHistorique() {
  const e = H.liste[H.choix] || null;
  if (!e || e.texte === null) return;
  try {
    await navigator.clipboard.writeText(e.texte);
    $("etat-historique").textContent = "Commande copiée.";
  } catch (_) {
    $("etat-historique").textContent = "Copie impossible.";
  }
}

async function effacerHistorique() {
  const p = H.p;
  $("dialogue-historique").close();
  const ok = await confirmer("Effacer l’historique d’Quorvane ?",
    "Les commandes gardées par cette fenêtre pour ce terminal seront oubliées. L’historique du shell (↑, history, fichier ~/.bash_history) n’est pas modifié.", "Effacer");
  if (ok && p) etat.historiques.set(p.session, { entrees: new Map(), efface: true });
  if (p) ouvrirHistorique(p);
}

function installerHistorique() {
  const champ = $("recherche-historique");
  // WebKit gives Escape in a search field to the field (it empties it) and
  // the dialog never sees the key: its footer promises Escape closes it,
  // wherever the focus is.
  $("dialogue-historique").addEventListener("keydown", (ev) => {
    if (ev.key !== "Escape" || ev.isComposing) return;
    ev.preventDefault();
    ev.stopPropagation();
    $("dialogue-historique").close();
  }, true);
  champ.addEventListener("input", () => {
    H.choix = 0;
    rendreHistorique();
  });
  $("sans-repetitions").addEventListener("change", () => {
    H.choix = 0;
    rendreHistorique();
    champ.focus();
  });
  champ.addEventListener("keydown", (ev) => {
    if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
      ev.preventDefault();
      H.choix = Math.max(0, Math.min(H.liste.length - 1, H.choix + (ev.key === "ArrowDown" ? 1 : -1)));
      rendreHistorique();
    } else if (ev.key === "Enter") {
      ev.preventDefault();
      reinsererHistorique();
    } else if (ev.ctrlKey && ev.shiftKey && !ev.altKey && lettre(ev) === "C") {
      ev.preventDefault();
      copierHistorique();
    }
  });
  const liste = $("liste-historique");
  liste.addEventListener("scroll", () => {
    if (liste.scrollTop + liste.clientHeight > liste.scrollHeight - 200) etendreHistorique(H.montrees + TRANCHE_HISTORIQUE);
  });
  liste.addEventListener("click", (ev) => {
    const li = ev.target.closest(".entree-historique");
    if (!li) return;
    H.choix = Number(li.dataset.indice);
    rendreHistorique();
    $("recherche-historique").focus();
  });
  liste.addEventListener("dblclick", (ev) => {
    const li = ev.target.closest(".entree-historique");
    if (!li) return;
    H.choix = Number(li.dataset.indice);
    reinsererHistorique();
  });
  $("reinserer-historique").addEventListener("click", reinsererHistorique);
  $("copier-historique").addEventListener("click", copierHistorique);
  $("effacer-historique").addEventListener("click", effacerHistorique);
}

// --- theme and appearance ----------------------------------------------------------

const CLE_APPARENCE = "quor.apparence.v1";
let jetonsPoses = [];

async function chargerTheme() {
  const lire = async (f) => {
    const r = await fetch(f);
    if (!r.ok) throw new Error(f + " : " + r.status);
    return r.json();
  };
  try {
    etat.theme = await lire("themes/kali-dark.json");
  } catch (_) {
    etat.theme = null;
  }
  try {
    etat.personnalisation = await lire("themes/personnalisation.json");
    if (!etat.personnalisation || typeof etat.personnalisation !== "object") throw new Error("illisible");
  } catch (_) {
    etat.personnalisation = null;
    notifier("Personnalisation du fond illisible : fond Kali Dark d’origine utilisé.", null, "attention");
  }
  const a = lireStockage(CLE_APPARENCE);
  const f = a && typeof a === "object" ? a.fond : null;
  etat.apparence = f === "kali" ? "kali" : f === "nuit" && varianteNuit() ? "nuit" : "assombri";
}

function varianteNuit() {
  const p = etat.personnalisation;
  const v = p && p.variantes && typeof p.variantes === "object" ? p.variantes.nuit : null;
  return v && typeof v === "object" ? v : null;
}

function themeEffectif() {
  const t = etat.theme;
  const p = etat.personnalisation;
  const fond = etat.apparence === "kali" ? null
    : etat.apparence === "nuit" ? (varianteNuit() || {}).fond_terminal
    : p ? p.fond_terminal : null;
  try {
    return QuorTheme.personnaliser(t, fond);
  } catch (e) {
    notifier(texteErreur(e) + " : fond Kali Dark d’origine utilisé.", null, "attention");
    return t;
  }
}

function appliquerApparence() {
  const racine = document.documentElement.style;
  let t = null;
  try {
    t = themeEffectif();
    etat.optionsTerminal = QuorTheme.options(t);
  } catch (e) {
    // an unreadable reference theme leaves the widget's own colours
    t = null;
    etat.optionsTerminal = { drawBoldTextInBrightColors: false, minimumContrastRatio: 1 };
  }
  for (const j of jetonsPoses) racine.removeProperty(j);
  jetonsPoses = [];
  const v = etat.apparence === "nuit" ? varianteNuit() : null;
  if (v && v.interface && typeof v.interface === "object") {
    for (const [k, c] of Object.entries(v.interface)) {
      if (!/^--[a-z0-9-]+$/.test(k) || !QuorTheme.estCouleur(c)) continue;
      racine.setProperty(k, c);
      jetonsPoses.push(k);
    }
  }
  if (t) racine.setProperty("--terminal", t.fond);
  for (const p of etat.panneaux.values()) {
    if (etat.optionsTerminal.theme) p.term.options.theme = etat.optionsTerminal.theme;
    p.term.options.drawBoldTextInBrightColors = false;
    p.term.options.minimumContrastRatio = 1;
  }
}

function choisirFond(choix) {
  if (!["assombri", "kali", "nuit"].includes(choix)) return;
  etat.apparence = choix;
  ecrireStockage(CLE_APPARENCE, { version: 1, fond: choix });
  appliquerApparence();
  focusActif();
}

function sectionFond() {
  const coche = (c) => (etat.apparence === c ? " ✓" : "");
  const p = etat.personnalisation;
  const v = varianteNuit();
  return [
    { titre: "Fond des terminaux" },
    { libelle: "Assombri (" + (p ? p.fond_terminal : "indisponible") + ")" + coche("assombri"), desactive: !p,
      aide: "Fond plus sombre ; couleurs du texte Kali Dark inchangées", action: () => choisirFond("assombri") },
    { libelle: "Kali Dark d’origine (" + (etat.theme ? etat.theme.fond : "") + ")" + coche("kali"),
      aide: "Fond exact du thème Kali Dark", action: () => choisirFond("kali") },
    { libelle: ((v && v.libelle) || "Variante bleu nuit") + coche("nuit"), desactive: !v,
      aide: "Essai : interface bleu nuit, terminaux noirs ; réversible, non retenue par défaut", action: () => choisirFond("nuit") },
  ];
}

function sectionSouris() {
  const coche = (k) => (etat.souris[k] ? " ✓" : "");
  return [
    { titre: "Souris dans les terminaux" },
    { libelle: "Clic droit : coller" + coche("collerClicDroit"), aide: "Colle sans valider (aucune Entrée ajoutée). Maj + clic droit : menu du panneau", action: () => basculerSouris("collerClicDroit") },
    { libelle: "Copier la sélection automatiquement" + coche("copierSelection"), aide: "Copie le texte sélectionné au relâchement du bouton ; une sélection vide ne change rien", action: () => basculerSouris("copierSelection") },
    { libelle: "Clic central : envoyer Entrée" + coche("entreeClicCentral"), aide: "Une seule Entrée, au seul terminal cliqué", action: () => basculerSouris("entreeClicCentral") },
    { libelle: "Ctrl+V transmis au programme (Vim…)" + coche("ctrlVApplication"), aide: "Coché : Ctrl+V est envoyé au programme du terminal au lieu de coller ; clic droit et Ctrl+Maj+V collent toujours", action: () => basculerSouris("ctrlVApplication") },
  ];
}

// --- menus -----------------------------------------------------------------------------

let focusAvantMenu = null;

function ouvrirMenu(ancre, items) {
  const menu = $("menu");
  cacherBulle();
  if (menu.hidden) focusAvantMenu = document.activeElement;
  menu.replaceChildren();
  menu.classList.toggle("large", items.some((x) => x && x.element));
  for (const it of items) {
    if (it === "-") {
      menu.appendChild(elem("div", "menu-separateur")).setAttribute("role", "separator");
    } else if (it.titre !== undefined) {
      menu.appendChild(elem("div", "menu-titre", it.titre));
    } else if (it.element) {
      menu.appendChild(it.element);
    } else {
      const b = elem("button", "menu-item" + (it.danger ? " danger" : ""));
      b.type = "button";
      b.setAttribute("role", "menuitem");
      b.appendChild(elem("span", "menu-libelle", it.libelle));
      if (it.raccourci) b.appendChild(elem("kbd", "", it.raccourci));
      if (it.aide) b.dataset.aide = it.aide;
      if (it.desactive) {
        b.disabled = true;
        b.setAttribute("aria-disabled", "true");
      }
      b.addEventListener("click", () => {
        fermerMenu(false);
        if (it.action) it.action();
      });
      menu.appendChild(b);
    }
  }
  menu.hidden = false;
  const r = ancre.getBoundingClientRect();
  const l = menu.offsetWidth;
  const h = menu.offsetHeight;
  menu.style.left = Math.max(8, Math.min(r.left, innerWidth - l - 8)) + "px";
  let haut = r.bottom + 2;
  if (haut + h > innerHeight - 8) haut = Math.max(8, r.top - h);
  menu.style.top = haut + "px";
  const premier = elementsMenu()[0];
  if (premier) premier.focus();
  rafraichirSaisies();
}

function elementsMenu() {
  return [...$("menu").querySelectorAll(".menu-item, .tuile")].filter((b) => !b.disabled);
}

function fermerMenu(rendreFocus = true) {
  const menu = $("menu");
  if (menu.hidden) return;
  menu.hidden = true;
  cacherBulle();
  rafraichirSaisies();
  if (rendreFocus) {
    const f = focusAvantMenu;
    if (f && f.isConnected && f !== document.body) f.focus();
    else focusActif();
  }
  focusAvantMenu = null;
}

function poserMenu() {
  const menu = $("menu");
  menu.addEventListener("keydown", (ev) => {
    const liste = elementsMenu();
    const i = liste.indexOf(document.activeElement);
    const tuile = document.activeElement && document.activeElement.classList.contains("tuile");
    if (ev.key === "ArrowDown" || (tuile && ev.key === "ArrowRight")) {
      ev.preventDefault();
      if (liste.length) liste[(i + 1) % liste.length].focus();
    } else if (ev.key === "ArrowUp" || (tuile && ev.key === "ArrowLeft")) {
      ev.preventDefault();
      if (liste.length) liste[(i - 1 + liste.length) % liste.length].focus();
    } else if (ev.key === "Escape" || ev.key === "Tab") {
      ev.preventDefault();
      fermerMenu(true);
    }
  });
  document.addEventListener("pointerdown", (ev) => {
    if (!menu.hidden && !menu.contains(ev.target)) fermerMenu(false);
  }, true);
}

function menuPanneau(p, ancre) {
  activer(p);
  const o = ongletDe(p.id);
  const seul = !o || feuilles(o.racine).length < 2;
  const s = sessionInfos(p.session);
  const items = [
    { libelle: "Nouveau terminal à droite", raccourci: "Ctrl+Maj+D", action: () => nouveauTerminal(etat.profilDefaut, { cible: p.id, cote: "droite" }) },
    { libelle: "Nouveau terminal en dessous", raccourci: "Ctrl+Maj+E", action: () => nouveauTerminal(etat.profilDefaut, { cible: p.id, cote: "bas" }) },
    { libelle: "Autre vue de ce terminal à droite", aide: "Affiche le même terminal une seconde fois (lecture seule), sans nouveau shell", action: () => ouvrirVue(p.session, { cible: p.id, cote: "droite" }, false) },
    { libelle: "Autre vue de ce terminal en dessous", aide: "Affiche le même terminal une seconde fois (lecture seule), sous ce panneau", action: () => ouvrirVue(p.session, { cible: p.id, cote: "bas" }, false) },
    "-",
    o && o.agrandi
      ? { libelle: "Restaurer la disposition", raccourci: "Ctrl+Maj+Entrée", desactive: seul, action: basculerAgrandi }
      : { libelle: "Agrandir ce panneau", raccourci: "Ctrl+Maj+Entrée", desactive: seul, action: basculerAgrandi },
    { libelle: "Déplacer vers un nouvel onglet", desactive: seul, action: () => { if (deplacer(p.id, { nouvelOngletVide: true })) proposerAnnulation(); } },
  ];
  for (const x of etat.onglets) {
    if (x === o) continue;
    items.push({ libelle: "Déplacer vers « " + titreOnglet(x) + " »", action: () => { if (deplacer(p.id, { ongletId: x.id })) proposerAnnulation(); } });
  }
  items.push(
    "-",
    { libelle: "Tout sélectionner", raccourci: "Ctrl+Maj+S", aide: "Tout le texte conservé, historique compris ; rien n’est envoyé au terminal", action: () => toutSelectionner(p) },
    { libelle: "Historique des commandes…", raccourci: "Ctrl+Maj+H", aide: "Retrouver, copier ou réinsérer une commande (jamais exécutée)", action: () => ouvrirHistorique(p) },
    { libelle: "Renommer le terminal…", raccourci: "F2", aide: "Nom affiché seulement : le terminal n’est ni recréé ni modifié", action: () => demanderNom(p.session) },
    { libelle: s && s.favori ? "Retirer des favoris" : "Ajouter aux favoris", action: () => basculerFavori(p.session) },
    "-",
    { libelle: "Masquer — le terminal continue", raccourci: "Ctrl+Maj+W", aide: "Retire cet affichage ; le terminal continue (liste Terminaux)", action: () => fermerPanneau(p.id) },
    { libelle: "Arrêter le terminal…", danger: true, aide: "Termine le programme du terminal", action: () => arreterTerminal(p.session) },
  );
  ouvrirMenu(ancre, items);
}

function apercu(m) {
  const a = elem("div", "apercu");
  const dessiner = (forme, parent, part) => {
    const el = elem("div", forme === "c" ? "apercu-case" : "apercu-division " + forme.sens);
    el.style.flex = part + " 1 0";
    if (forme !== "c") forme.enfants.forEach((e, i) => dessiner(e, el, forme.parts[i]));
    parent.appendChild(el);
  };
  dessiner(m.modele, a, 1);
  return a;
}

function selecteurDispositions(o) {
  const g = elem("div", "selecteur-dispositions");
  g.setAttribute("role", "group");
  g.setAttribute("aria-label", "Dispositions prédéfinies");
  const n = o ? feuilles(o.racine).length : 0;
  for (const m of D.MODELES) {
    const C = D.cellules(m.modele);
    const t = elem("button", "tuile");
    t.type = "button";
    t.setAttribute("role", "menuitemradio");
    t.dataset.dispo = m.id;
    t.setAttribute("aria-label", m.nom);
    const choisi = !!o && o.grille === m.id;
    t.setAttribute("aria-checked", String(choisi));
    t.classList.toggle("choisie", choisi);
    if (C < n) {
      t.disabled = true;
      t.dataset.aide = m.nom + " : " + C + " cellules pour " + n + " panneaux";
    } else {
      const K = C - n;
      t.dataset.aide = m.nom + (K > 0 ? " — " + K + (K > 1 ? " cellules libres" : " cellule libre") + ", aucun terminal créé" : "");
    }
    t.appendChild(apercu(m));
    t.appendChild(elem("span", "court", m.court));
    t.addEventListener("click", () => {
      fermerMenu(false);
      appliquerDisposition(m);
    });
    g.appendChild(t);
  }
  return g;
}

function menuDisposition(ancre) {
  const o = ongletCourant();
  const n = o ? feuilles(o.racine).length : 0;
  ouvrirMenu(ancre, [
    { titre: "Nouveau terminal" },
    { libelle: "À droite", raccourci: "Ctrl+Maj+D", action: () => diviser("droite") },
    { libelle: "En dessous", raccourci: "Ctrl+Maj+E", action: () => diviser("bas") },
    "-",
    { titre: "Dispositions (colonnes × lignes)" },
    { element: selecteurDispositions(o) },
    "-",
    { titre: "Disposition de l’onglet (" + n + (n > 1 ? " panneaux)" : " panneau)") },
    { libelle: "Colonnes égales", desactive: n < 2, action: () => equilibrer("colonnes") },
    { libelle: "Lignes égales", desactive: n < 2, action: () => equilibrer("lignes") },
    { libelle: "Grille", desactive: n < 3, action: () => equilibrer("grille") },
    { libelle: o && o.agrandi ? "Restaurer la disposition" : "Agrandir le panneau actif", raccourci: "Ctrl+Maj+Entrée", desactive: n < 2, action: basculerAgrandi },
    "-",
    { titre: "Réorganiser (aussi par glisser)" },
    ...[["gauche", "de gauche", "←"], ["droite", "de droite", "→"], ["haut", "du haut", "↑"], ["bas", "du bas", "↓"]].map(([d, l, f]) => ({
      libelle: "Échanger avec le panneau " + l, raccourci: "Alt+Maj+" + f, desactive: !trouverVoisin(d), action: () => echangerVoisin(d),
    })),
    { libelle: "Annuler la dernière disposition", raccourci: "Ctrl+Maj+Z", desactive: historique.length === 0, action: annulerDisposition },
  ]);
}

function menuPlus(ancre) {
  ouvrirMenu(ancre, [
    { libelle: "Mode d’emploi", raccourci: "F1", action: () => ouvrirAide() },
    { libelle: "Raccourcis clavier", action: () => ouvrirAide("raccourcis") },
    "-",
    ...sectionFond(),
    "-",
    ...sectionSouris(),
    "-",
    ...sectionMascotte(),
    "-",
    { libelle: "Diagnostics techniques", action: diagnostics },
  ]);
}

// --- notices ------------------------------------------------------------------------------

// Guillemets keep their words on their line, as French typesetting wants.
function insecable(texte) {
  return String(texte).replace(/« /g, "«\u00a0").replace(/ »/g, "\u00a0»");
}

function notifier(texte, action = null, classe = "", persistante = false) {
  const n = elem("div", "notification" + (classe ? " " + classe : ""));
  n.setAttribute("role", classe === "alerte" ? "alert" : "status");
  n.appendChild(elem("span", "texte-notification", insecable(texte)));
  if (action) {
    n.appendChild(bouton("action-notification", action.libelle, null, () => {
      n.remove();
      action.action();
    }));
  }
  const f = bouton("fermer-notification icone", undefined, null, () => n.remove());
  f.setAttribute("aria-label", "Fermer la notification");
  f.appendChild(icone("i-fermer"));
  n.appendChild(f);
  $("notifications").appendChild(n);
  if (!persistante) setTimeout(() => n.remove(), 6000);
  return n;
}

// --- tooltips -----------------------------------------------------------------------------

let bulleMinuterie = null;
let bulleElement = null;

function montrerBulle(el) {
  if (bulleElement === el) return;
  cacherBulle();
  if (el.closest(".terminal")) return;
  bulleElement = el;
  bulleMinuterie = setTimeout(() => {
    const b = $("infobulle");
    if (!el.isConnected || el.getClientRects().length === 0 || !el.dataset.aide) return;
    b.textContent = el.dataset.aide;
    b.hidden = false;
    const r = el.getBoundingClientRect();
    const w = b.offsetWidth;
    const h = b.offsetHeight;
    let x = r.left + r.width / 2 - w / 2;
    x = Math.max(8, Math.min(x, innerWidth - w - 8));
    let y = r.bottom + 6;
    if (y + h > innerHeight - 10) y = r.top - 6 - h;
    b.style.left = x + "px";
    b.style.top = y + "px";
  }, 450);
}

function cacherBulle() {
  clearTimeout(bulleMinuterie);
  bulleMinuterie = null;
  bulleElement = null;
  $("infobulle").hidden = true;
}

function poserBulles() {
  const entrer = (ev) => {
    const el = ev.target.closest && ev.target.closest("[data-aide]");
    if (el) montrerBulle(el);
    else if (bulleElement && !bulleElement.contains(ev.target)) cacherBulle();
  };
  document.addEventListener("mouseover", entrer);
  document.addEventListener("focusin", entrer);
  document.addEventListener("pointerdown", cacherBulle, true);
  document.addEventListener("keydown", cacherBulle, true);
}

// --- confirmation -------------------------------------------------------------------------

let confirmationEnCours = null;

function confirmer(titre, texte, boutonTexte) {
  const d = $("dialogue-confirmer");
  if (confirmationEnCours) {
    // the earlier question is answered as cancelled
    const r = confirmationEnCours;
    confirmationEnCours = null;
    r(false);
    if (d.open) d.close("annuler");
  }
  $("confirmer-titre").textContent = titre;
  $("confirmer-texte").textContent = texte;
  $("confirmer-ok").textContent = boutonTexte;
  d.returnValue = "";
  return new Promise((resoudre) => {
    confirmationEnCours = resoudre;
    d.showModal();
    d.querySelector('button[value="annuler"]').focus();
    rafraichirSaisies();
  });
}

function poserConfirmation() {
  const d = $("dialogue-confirmer");
  d.addEventListener("close", () => {
    const r = confirmationEnCours;
    confirmationEnCours = null;
    rafraichirSaisies();
    if (r) r(d.returnValue === "ok");
  });
  d.addEventListener("keydown", (ev) => {
    const boutons = [...d.querySelectorAll("button")];
    const i = boutons.indexOf(document.activeElement);
    if (["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Tab"].includes(ev.key)) {
      ev.preventDefault();
      const arriere = ev.key === "ArrowLeft" || ev.key === "ArrowUp" || (ev.key === "Tab" && ev.shiftKey);
      boutons[(i + (arriere ? boutons.length - 1 : 1)) % boutons.length].focus();
    } else if (ev.key === "Escape") {
      ev.preventDefault();
      d.close("annuler");
    }
  });
}

// --- the workspace object every panel receives -------------------------------------------

const espace = {
  get optionsTerminal() {
    return etat.optionsTerminal;
  },
  sessionInfos,
  libelleProfil,
  nomAffiche,
  raccourci,
  noterCommande,
  coller: collerDans,
  debutSelection,
  activer,
  menuPanneau,
  fermerPanneau: (id) => fermerPanneau(id),
  ecrivainIci: (session) => panneauxDe(session).some((p) => p.vue !== null && p.role === "writer"),
  plusieursVues: (session) => panneauxDe(session).length > 1,
  panneauChange: () => {
    if (!renommage) etat.onglets.forEach(marquerOnglet);
  },
  interactionBloquante,
  activiteChange: (p) => {
    const o = ongletDe(p.id);
    if (o) marquerOnglet(o);
    mascotte.activite(p.session, etatPanneau(p));
    if (H.p === p && $("dialogue-historique").open) rendreHistorique();
  },
  souris: () => etat.souris,
};

// --- mascot ------------------------------------------------------------------------

const CLE_MASCOTTE = "quor.mascotte.v1";
const CHOIX_MASCOTTE = {
  illustration: ["personnage", "logo", "masquee"],
  affichage: ["animee", "statique"],
  mode: ["sol", "vol"],
  intensite: ["faible", "normale"],
};
const illustration = { cadrage: "aucune", animateur: null, echec: false, reduite: false, absentes: new Set() };
let postureVoulue = null;
const mascotte = QuorMascotte.creer({
  poser: (p) => {
    postureVoulue = p;
    if (illustration.animateur) illustration.animateur.play(p, { persist: true });
  },
});

quor.fenetreReduite = (reduite) => {
  illustration.reduite = !!reduite;
  const a = illustration.animateur;
  if (!a) return;
  if (illustration.reduite) a.pause();
  else a.resume();
};

function chargerMascotte() {
  const s = lireStockage(CLE_MASCOTTE);
  if (s && typeof s === "object" && s.version === 1) {
    for (const [k, valeurs] of Object.entries(CHOIX_MASCOTTE)) if (valeurs.includes(s[k])) etat.mascotte[k] = s[k];
    // an older form kept "masquee" under affichage
    if (s.affichage === "masquee" && !CHOIX_MASCOTTE.illustration.includes(s.illustration)) etat.mascotte.illustration = "masquee";
    return;
  }
  const ancien = lireStockage("quor.illustrations.v1");
  if (ancien && typeof ancien === "object" && ancien.actives === false) etat.mascotte.illustration = "masquee";
}

function choisirMascotte(cle, valeur) {
  if (!CHOIX_MASCOTTE[cle] || !CHOIX_MASCOTTE[cle].includes(valeur)) return;
  etat.mascotte[cle] = valeur;
  ecrireStockage(CLE_MASCOTTE, Object.assign({ version: 1 }, etat.mascotte));
  adapterIllustration();
  focusActif();
}

// The still whole figure takes the animator's own framing, so that the
// switch from one to the other does not move the character.
function placerImage(img, cadrage, l, h) {
  img.style.cssText = "";
  if (cadrage !== "entier") return;
  const f = QuorMascotte.ILLUSTRATIONS.entier;
  const s = Math.min(l / (f.largeur / f.hauteur), h / 1.13);
  const w = s * f.largeur / f.hauteur;
  img.style.width = w + "px";
  img.style.height = s + "px";
  img.style.left = (l - w) / 2 + "px";
  img.style.top = 8 + h - 1.03 * s + "px";
}

function adapterIllustration() {
  const zone = $("illustration");
  const l = zone.clientWidth;
  const h = zone.clientHeight - 8;
  const m = etat.mascotte;
  let c;
  if (m.illustration === "masquee" || !etat.lateral || etat.concentration) c = "aucune";
  else if (m.illustration === "logo") c = QuorMascotte.modeIllustration(l, h) === "aucune" ? "aucune" : "logo";
  else c = QuorMascotte.cadrageSuivant(l, h, illustration.cadrage);
  illustration.cadrage = c;
  const img = $("image-illustration");
  const f = QuorMascotte.ILLUSTRATIONS[c];
  if (!f || illustration.absentes.has(f.src)) {
    img.hidden = true;
  } else {
    if (img.getAttribute("src") !== f.src) img.setAttribute("src", f.src);
    img.alt = c === "logo" ? "Quorvane" : "";
    img.hidden = false;
    placerImage(img, c, l, h);
  }
  zone.dataset.mode = c;
  adapterMascotte(c === "entier");
}

function adapterMascotte(entier) {
  const zone = $("illustration");
  const m = etat.mascotte;
  if (!entier || m.illustration !== "personnage" || illustration.echec) {
    if (illustration.animateur) {
      illustration.animateur.destroy();
      illustration.animateur = null;
    }
    zone.dataset.anime = "0";
    return;
  }
  const still = m.affichage === "statique";
  const intensite = m.intensite === "normale" ? 1 : 0.5;
  let a = illustration.animateur;
  if (a) {
    a.setStill(still);
    a.setMode(m.mode);
    a.setIntensity(intensite);
    return;
  }
  a = new QuorlinAnimator($("mascotte"), {
    postures: QuorMascotte.POSTURES_MASCOTTE, idle: QuorMascotte.REPOS, maxFps: 30, cache: 4,
    still, mode: m.mode, intensity: intensite,
    onChange: (s) => suivreAnimateur(a, s),
  });
  illustration.animateur = a;
  if (illustration.reduite) a.pause();
  a.ready.then(() => {
    if (illustration.animateur === a && postureVoulue && postureVoulue !== QuorMascotte.REPOS) a.play(postureVoulue, { persist: true });
  });
  suivreAnimateur(a, a.state);
}

function suivreAnimateur(a, s) {
  if (illustration.animateur !== a) return;
  $("illustration").dataset.anime = s.posture && s.dessine && !s.perdu && !s.echec ? "1" : "0";
  if (s.echec && !illustration.echec) {
    // the still image stays for the page's life, never blocking the terminals
    illustration.echec = true;
    queueMicrotask(adapterIllustration);
  }
}

function poserIllustration() {
  const img = $("image-illustration");
  img.addEventListener("error", () => {
    // missing artwork shows nothing rather than a broken image
    illustration.absentes.add(img.getAttribute("src"));
    img.hidden = true;
  });
  let prevu = false;
  new ResizeObserver(() => {
    if (prevu) return;
    prevu = true;
    requestAnimationFrame(() => {
      prevu = false;
      adapterIllustration();
    });
  }).observe($("illustration"));
}

function sectionMascotte() {
  const m = etat.mascotte;
  const coche = (k, v) => (m[k] === v ? " ✓" : "");
  const personnage = m.illustration !== "personnage";
  const anime = personnage || m.affichage !== "animee";
  const item = (libelle, aide, k, v, desactive = false) => ({ libelle: libelle + coche(k, v), aide, desactive, action: () => choisirMascotte(k, v) });
  return [
    { titre: "Mascotte du volet" },
    item("Personnage adaptatif", "Personnage entier, buste ou logo selon la place disponible", "illustration", "personnage"),
    item("Logo uniquement", "Toujours le logo, même avec beaucoup de place", "illustration", "logo"),
    item("Masquée", "Aucune illustration dans le volet", "illustration", "masquee"),
    item("Animée", "Réagit au terminal sélectionné (ouverture, commande longue, réponse attendue) ; discrète, 30 images/s au plus", "affichage", "animee", personnage),
    item("Statique", "Mêmes postures selon le terminal, sans mouvement", "affichage", "statique", personnage),
    item("Au sol", "Respiration, pieds au sol (réglage initial)", "mode", "sol", anime),
    item("En vol", "Vol stationnaire, cape au vent", "mode", "vol", anime),
    item("Mouvements faibles", "Amplitude réduite de moitié (réglage initial)", "intensite", "faible", anime),
    item("Mouvements normaux", "Amplitude d’origine", "intensite", "normale", anime),
  ];
}

// --- start-up ---------------------------------------------------------------------------------

function cablerBarre() {
  $("nouveau").addEventListener("click", () => nouveauTerminal(etat.profilDefaut));
  $("choix-profil").addEventListener("click", () => menuProfils($("choix-profil")));
  $("bouton-aide").addEventListener("click", () => ouvrirAide());
  $("bouton-lateral").addEventListener("click", () => basculerLateral());
  $("bouton-disposition").addEventListener("click", () => menuDisposition($("bouton-disposition")));
  $("bouton-concentration").addEventListener("click", () => basculerConcentration(true));
  $("reafficher").addEventListener("click", () => basculerConcentration(false));
  $("bouton-plus").addEventListener("click", () => menuPlus($("bouton-plus")));
  $("lateral-nouveau").addEventListener("click", () => nouveauTerminal(etat.profilDefaut));
  for (const d of document.querySelectorAll("dialog")) {
    const fermer = d.querySelector(".fermer-dialogue");
    if (fermer) fermer.addEventListener("click", () => d.close());
    d.addEventListener("close", () => {
      rafraichirSaisies();
      focusActif();
    });
  }
  $("liste-onglets").addEventListener("click", () => {
    ouvrirMenu($("liste-onglets"), etat.onglets.map((o) => ({ libelle: titreOnglet(o), action: () => choisirOnglet(o.id) })));
  });
  new ResizeObserver(() => rendreOnglets()).observe($("onglets"));
  let minuterie = null;
  new ResizeObserver(() => {
    clearTimeout(minuterie);
    minuterie = setTimeout(verifierTailles, 80);
  }).observe($("espace"));
  for (const t of ["focusin", "focusout"]) document.addEventListener(t, rafraichirSaisies);
  document.addEventListener("pointerdown", rafraichirSaisies, true);
  document.addEventListener("keydown", rafraichirSaisies, true);
  document.addEventListener("visibilitychange", rafraichirSaisies);
  window.addEventListener("blur", rafraichirSaisies);
  window.addEventListener("focus", () => {
    rafraichirSaisies();
    if (document.activeElement === document.body) focusActif();
  });
}

async function demarrer() {
  await chargerTheme();
  chargerSouris();
  chargerMascotte();
  try {
    Object.assign(etat.admin, JSON.parse(await QuorPont.invoquer("etat_administrateur", {})));
  } catch (_) {
    // the default keeps the administrator entries greyed
  }
  appliquerApparence();
  poserMenu();
  poserBulles();
  poserConfirmation();
  poserDialogueNom();
  installerHistorique();
  poserAide();
  poserIllustration();
  poserClavierPage();
  cablerBarre();
  await QuorPont.invoquer("detacher_tout", {}).catch(() => {});
  await assurerGestionnaire();
  try {
    const p = lireReponse(await QuorPont.invoquer("lister_profils", {}));
    etat.profils = Array.isArray(p) ? p : [];
  } catch (e) {
    etat.profils = [{ profil: "powershell", libelle: "Bash", disponible: true }];
    if (texteErreur(e).includes("methode_inconnue")) {
      notifier("Le service des terminaux actif est d’une version antérieure : profils, noms et favoris indisponibles. Fermez-le, puis relancez Quorvane.", null, "alerte", true);
    }
  }
  const sauvegarde = lireSauvegarde();
  if (sauvegarde) {
    etat.lateral = sauvegarde.lateral;
    if (sauvegarde.profilDefaut && etat.profils.some((p) => p.profil === sauvegarde.profilDefaut && p.disponible)) {
      etat.profilDefaut = sauvegarde.profilDefaut;
    }
    if (sauvegarde.largeurLateral != null) etat.largeurLateral = Math.max(180, Math.min(480, sauvegarde.largeurLateral));
  }
  armerPoignee();
  rendreLateral();
  rendreProfil();
  // With the manager down nothing can be restored: the stored tabs are kept
  // (never overwritten by the empty workspace) until the manager answers.
  if (!etat.gestionnaire && sauvegarde && sauvegarde.onglets.length) restaurationAttendue = sauvegarde;
  const crees = sauvegarde && etat.gestionnaire ? restaurerEspace(sauvegarde) : [];
  if (crees.length) {
    rendre();
    await ouvrirPanneaux(crees);
  } else if (etat.gestionnaire) {
    const vivantes = etat.sessions.filter((s) => s.vivant).sort((a, b) => b.creation - a.creation);
    if (vivantes.length) ouvrirVue(vivantes[0].session, null, true);
    else await nouveauTerminal(etat.profilDefaut);
  } else {
    rendre();
  }
  const p = panneauActif();
  if (p) activer(p);
  mascotte.ouverture(null);
  focusActif();
  setInterval(() => rafraichirSessions(true), 3000);
  quor.pret = true;
}

demarrer();
