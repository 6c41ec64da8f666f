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
};

const $ = (id) => document.getElementById(id);
const quor = (globalThis.quor = globalThis.quor || {});
quor.pret = false;
if (typeof quor.fenetreReduite !== "function") quor.fenetreReduite = () => {};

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
  const r = JSON.parse(texte);
  if (r && r.error) throw new Error(r.error.message);
  return r ? r.result : undefined;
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

async function rafraichirSessions() {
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
  ecrireStockage(CLE_ESPACE, {
    version: 2,
    onglets: etat.onglets.map((o) => ({ id: o.id, titre: o.titre, racine: o.racine, actif: o.actif, grille: o.grille || null })),
    ongletActif: etat.ongletActif,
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

function equilibrer(mode, o = ongletCourant()) {
  if (!o) return false;
  const f = feuilles(o.racine).map((x) => ({ t: "p", id: x.id, session: x.session }));
  if (f.length === 0) return false;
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
  o.racine = racine;
  o.grille = null;
  o.agrandi = null;
  rendre();
  focusActif();
  return true;
}

// --- rendering ------------------------------------------------------------------------

let reserve = null;
let animerProchain = false;

function rendre() {
  if (!reserve) {
    reserve = elem("div", "reserve");
    document.body.appendChild(reserve);
  }
  const zone = $("espace");
  const focusTerminal = zone.contains(document.activeElement) && document.activeElement.classList.contains("xterm-helper-textarea");
  const avant = new Map();
  if (animerProchain) {
    for (const el of zone.querySelectorAll(".panneau, .cellule-vide")) avant.set(el.dataset.id, el.getBoundingClientRect());
    animerProchain = false;
  }
  const o = ongletCourant();
  const montres = new Set(o && o.racine ? (o.agrandi && parent(o.racine, o.agrandi) ? [o.agrandi] : feuilles(o.racine).map((f) => f.id)) : []);
  for (const p of etat.panneaux.values()) {
    if (!montres.has(p.id) && p.racine.parentNode !== reserve) reserve.appendChild(p.racine);
  }
  zone.replaceChildren();
  zone.classList.remove("defile");
  if (!o || !o.racine) {
    zone.appendChild(etatVide());
  } else if (o.agrandi && parent(o.racine, o.agrandi)) {
    const p = etat.panneaux.get(o.agrandi);
    p.racine.style.flex = "";
    p.racine.style.minWidth = MIN_L + "px";
    p.racine.style.minHeight = MIN_H + "px";
    zone.appendChild(p.racine);
    const barre = elem("div", "barre-agrandi");
    barre.appendChild(elem("span", "", "Panneau agrandi (" + feuilles(o.racine).length + " dans cet onglet)."));
    barre.appendChild(bouton("lien", "Restaurer la disposition", "Revenir à tous les panneaux (Ctrl+Maj+Entrée)", basculerAgrandi));
    zone.appendChild(barre);
  } else {
    zone.appendChild(construire(o.racine));
  }
  for (const p of etat.panneaux.values()) p.racine.classList.toggle("actif", p.id === etat.actif);
  if (avant.size && !matchMedia("(prefers-reduced-motion: reduce)").matches) {
    for (const el of zone.querySelectorAll(".panneau, .cellule-vide")) {
      const r0 = avant.get(el.dataset.id);
      if (!r0) continue;
      const r1 = el.getBoundingClientRect();
      const dx = r0.left - r1.left;
      const dy = r0.top - r1.top;
      if (Math.abs(dx) + Math.abs(dy) >= 2) {
        el.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: "none" }], { duration: 160, easing: "ease-out" });
      }
    }
  }
  const actif = panneauActif();
  if (focusTerminal && actif && zone.contains(actif.racine)) actif.focus();
  rendreOnglets();
  rafraichirSaisies();
  sauver();
  requestAnimationFrame(verifierTailles);
}

function construire(n) {
  let el;
  if (n.t === "p") {
    el = etat.panneaux.get(n.id).racine;
    el.style.flex = "";
  } else if (n.t === "v") {
    el = celluleVide(n);
  } else {
    el = elem("div", "division " + n.sens);
    n.enfants.forEach((e, i) => {
      if (i > 0) el.appendChild(separateur(n, i));
      const c = construire(e);
      c.style.flex = n.parts[i] + " 1 0";
      el.appendChild(c);
    });
  }
  const t = D.tailleMin(n, MIN_L, MIN_H, SEP);
  el.style.minWidth = t.l + "px";
  el.style.minHeight = t.h + "px";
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
  if (renommage) {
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
    el.addEventListener("click", () => choisirOnglet(o.id));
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

// --- side list (what the page needs now: visibility and width) ---------------------

function rendreLateral() {
  const montre = etat.lateral && !etat.concentration;
  $("lateral").hidden = !montre;
  const b = $("bouton-lateral");
  b.setAttribute("aria-expanded", String(etat.lateral));
  const nom = etat.lateral ? "i-volet-replier" : "i-volet-ouvrir";
  b.replaceChildren(icone(nom));
  const t = etat.lateral ? "Replier le volet des terminaux" : "Afficher le volet des terminaux";
  b.setAttribute("aria-label", t);
  b.dataset.aide = t + " (Ctrl+Maj+B)";
  $("lateral").style.width = (etat.largeurLateral || 260) + "px";
  const vivants = etat.sessions.filter((s) => s.vivant).length;
  $("etat-gestionnaire").textContent = etat.gestionnaire
    ? vivants + (vivants > 1 ? " terminaux actifs" : " terminal actif") : "Service des terminaux indisponible";
}

function basculerLateral(force) {
  etat.lateral = typeof force === "boolean" ? force : !etat.lateral;
  rendreLateral();
  sauver();
  requestAnimationFrame(verifierTailles);
  focusActif();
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

function rendreProfil() {
  const l = libelleProfil(etat.profilDefaut);
  $("profil-actuel").textContent = l;
  $("nouveau").dataset.aide = "Nouveau terminal — profil " + l + " — dans un nouvel onglet (Ctrl+Maj+T) ; ⌄ : autres profils";
  $("nouveau").setAttribute("aria-label", "Nouveau terminal, profil " + l);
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
  const items = [
    { libelle: "Nouveau terminal à droite", raccourci: "Ctrl+Maj+D", action: () => nouveauTerminal(etat.profilDefaut, { cible: p.id, cote: "droite" }) },
    { libelle: "Nouveau terminal en dessous", raccourci: "Ctrl+Maj+E", action: () => nouveauTerminal(etat.profilDefaut, { cible: p.id, cote: "bas" }) },
    { libelle: "Autre vue de ce terminal à droite", aide: "Affiche le même terminal une seconde fois (lecture seule), sans nouveau shell", action: () => ouvrirVue(p.session, { cible: p.id, cote: "droite" }, false) },
    { libelle: "Autre vue de ce terminal en dessous", aide: "Affiche le même terminal une seconde fois (lecture seule), sous ce panneau", action: () => ouvrirVue(p.session, { cible: p.id, cote: "bas" }, false) },
    "-",
    o && o.agrandi
      ? { libelle: "Restaurer la disposition", raccourci: "Ctrl+Maj+Entrée", desactive: seul, action: basculerAgrandi }
      : { libelle: "Agrandir ce panneau", raccourci: "Ctrl+Maj+Entrée", desactive: seul, action: basculerAgrandi },
    "-",
    { libelle: "Masquer — le terminal continue", raccourci: "Ctrl+Maj+W", aide: "Retire cet affichage ; le terminal continue (liste Terminaux)", action: () => fermerPanneau(p.id) },
  ];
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
  ]);
}

// The help, background, mouse and mascot sections join this menu with
// their own settings.
function menuPlus(ancre) {
  ouvrirMenu(ancre, [{ libelle: "Diagnostics techniques", action: diagnostics }]);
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
  const onglets = etat.onglets.map((o) => ({ id: o.id, titre: o.titre, racine: o.racine, actif: o.actif, agrandi: o.agrandi, grille: o.grille }));
  $("contenu-diagnostics").textContent = JSON.stringify({ sessions: etat.sessions, profils: etat.profils, onglets, vues }, null, 1);
  const d = $("dialogue-diagnostics");
  if (!d.open) d.showModal();
  rafraichirSaisies();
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
  // Filled by the shortcuts, command history and clipboard of later work.
  raccourci: () => false,
  noterCommande: () => {},
  coller: () => {},
  debutSelection: () => {},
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
  },
  souris: () => etat.souris,
};

// --- start-up ---------------------------------------------------------------------------------

function cablerBarre() {
  $("nouveau").addEventListener("click", () => nouveauTerminal(etat.profilDefaut));
  $("choix-profil").addEventListener("click", () => {
    const items = [{ titre: "Nouveau terminal avec le profil" }];
    for (const p of etat.profils) {
      items.push({
        libelle: p.libelle + (p.disponible ? "" : " (non installé)") + (p.profil === etat.profilDefaut ? " ✓" : ""),
        desactive: !p.disponible,
        aide: p.profil === etat.profilDefaut ? "Profil actuel du bouton +" : "Ouvre un nouveau terminal et devient le profil du bouton +",
        action: () => nouveauTerminal(p.profil),
      });
    }
    ouvrirMenu($("choix-profil"), items);
  });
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
  if (globalThis.QuorTheme && typeof QuorTheme.optionsTerminal === "function") etat.optionsTerminal = QuorTheme.optionsTerminal();
  try {
    Object.assign(etat.admin, JSON.parse(await QuorPont.invoquer("etat_administrateur", {})));
  } catch (_) {
    // the default keeps the administrator entries greyed
  }
  poserMenu();
  poserBulles();
  poserConfirmation();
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
  rendreLateral();
  rendreProfil();
  const crees = sauvegarde ? restaurerEspace(sauvegarde) : [];
  if (crees.length) {
    rendre();
    await ouvrirPanneaux(crees);
  } else if (etat.gestionnaire) {
    const vivantes = etat.sessions.filter((s) => s.vivant).sort((a, b) => b.creation - a.creation);
    if (vivantes.length) ouvrirVue(vivantes[0].session, null, true);
    else rendre();
  } else {
    rendre();
  }
  const p = panneauActif();
  if (p) activer(p);
  focusActif();
  setInterval(rafraichirSessions, 3000);
  quor.pret = true;
}

demarrer();
