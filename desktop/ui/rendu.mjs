// Rendering the shown tab from the workspace model: the layout's elements,
// the panels placed over them, separators, empty cells, the overflow bar,
// the slide after a reorganisation, concentration mode. The tab strip and
// the side list are rendered by their own views, reached by name.
import { agir } from "./actions.mjs";
import { notifier } from "./avis.mjs";
import D from "./disposition.mjs";
import { estMontre, focusActif, rafraichirSaisies } from "./focus.mjs";
import { ouvrirMenu } from "./menu.mjs";
import { cases, etat, feuilles, historiqueVersion, ongletCourant, panneauActif, panneauxDe, parent, sauver } from "./modele.mjs";
import { libelleProfil, nomAffiche } from "./noms.mjs";
import { $, bouton, elem, icone } from "./outils.mjs";
import { fixerConcentration } from "./preferences.mjs";

// --- rendering ------------------------------------------------------------------------

// Panels are at least this large; separators between them this wide.
export const MIN_L = 340;
export const MIN_H = 176;
export const SEP = 6;

let reserve = null;

// Where a panel that is never shown waits (the view a stop borrows).
export function reserveDesPanneaux() {
  if (!reserve) {
    reserve = elem("div", "reserve");
    document.body.appendChild(reserve);
  }
  return reserve;
}

// Every panel of every tab lives in one layer of the area for its whole
// life and is only placed over its case of the layout (a `.place` the
// layout's elements hold in its stead) or hidden: no render, maximise or
// undo takes a panel out of the document, so a widget is laid out again
// only when its size changes.
let couche = null;

function coucheDesPanneaux() {
  if (!couche) {
    couche = elem("div", "couche-panneaux");
    $("espace").appendChild(couche);
    new ResizeObserver(() => placerPanneaux()).observe($("espace"));
  }
  return couche;
}

// Reads every place at once, then moves the panels over them.
export function placerPanneaux() {
  if (!couche) return;
  const places = [...$("espace").querySelectorAll(".place")];
  if (places.length === 0) return;
  const o = couche.getBoundingClientRect();
  const mesures = places.map((pl) => [etat.panneaux.get(pl.dataset.id), pl.getBoundingClientRect()]);
  for (const [p, r] of mesures) {
    if (!p) continue;
    const s = p.racine.style;
    s.left = r.left - o.left + "px";
    s.top = r.top - o.top + "px";
    s.width = r.width + "px";
    s.height = r.height + "px";
  }
}

// The undo history's version at the last render: a render after a change
// that was memorised (or undone) slides the cases from where they were.
let versionRendue = 0;

export function rendre() {
  const zone = $("espace");
  const calque = coucheDesPanneaux();
  const focusTerminal = zone.contains(document.activeElement) && document.activeElement.classList.contains("xterm-helper-textarea");
  if (versionRendue !== historiqueVersion) {
    versionRendue = historiqueVersion;
    // Renders of one task slide from what was last painted.
    if (!glissement) {
      glissement = new Map();
      for (const el of zone.querySelectorAll(".panneau:not(.invisible), .cellule-vide")) glissement.set(el.dataset.id, el.getBoundingClientRect());
      requestAnimationFrame(glisserCases);
    }
  }
  const o = ongletCourant();
  const montres = new Set(o && o.racine ? (o.agrandi && parent(o.racine, o.agrandi) ? [o.agrandi] : feuilles(o.racine).map((f) => f.id)) : []);
  for (const p of etat.panneaux.values()) {
    if (p.racine.parentNode !== calque) calque.appendChild(p.racine);
    p.racine.classList.toggle("invisible", !montres.has(p.id));
    p.racine.classList.toggle("actif", p.id === etat.actif);
  }
  // The layout's elements are built again in front of the old ones, which
  // then go; the layer of panels stays.
  const anciens = [...zone.childNodes];
  const debut = zone.firstChild;
  zone.classList.remove("defile");
  const gardes = new Set([calque]);
  if (!o || !o.racine) {
    gardes.add(zone.insertBefore(etatVide(), debut));
  } else if (o.agrandi && parent(o.racine, o.agrandi)) {
    const pl = place(o.agrandi);
    pl.style.minWidth = MIN_L + "px";
    pl.style.minHeight = MIN_H + "px";
    gardes.add(zone.insertBefore(pl, debut));
    const barre = elem("div", "barre-agrandi");
    barre.appendChild(elem("span", "", "Panneau agrandi (" + feuilles(o.racine).length + " dans cet onglet)."));
    barre.appendChild(bouton("lien", "Restaurer la disposition", "Revenir à tous les panneaux (Ctrl+Maj+Entrée)", () => agir("basculerAgrandi")));
    gardes.add(zone.insertBefore(barre, debut));
  } else {
    gardes.add(construire(o.racine, zone, debut));
  }
  for (const el of anciens) if (!gardes.has(el) && el.parentNode === zone) el.remove();
  placerPanneaux();
  const actif = panneauActif();
  if (focusTerminal && estMontre(actif) && document.activeElement !== actif.term.textarea) actif.focus();
  agir("rendreOnglets");
  agir("rendreLateral");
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
export function glisserCases() {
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
export function glissementsEnCours() {
  glissements = glissements.filter((a) => a.playState === "running" || a.playState === "pending");
  return glissements;
}

// Builds the element of a layout node in its place (`dans`, before
// `avant`): a division is in the document before its panels are moved in.
export function construire(n, dans, avant = null) {
  let el;
  if (n.t === "p") {
    el = place(n.id);
  } else if (n.t === "v") {
    el = celluleVide(n);
  } else {
    el = elem("div", "division " + n.sens);
  }
  const t = D.tailleMin(n, MIN_L, MIN_H, SEP);
  el.style.minWidth = t.l + "px";
  el.style.minHeight = t.h + "px";
  dans.insertBefore(el, avant);
  if (n.t === "d") {
    n.enfants.forEach((e, i) => {
      if (i > 0) el.appendChild(separateur(n, i));
      const c = construire(e, el);
      c.style.flex = n.parts[i] + " 1 0";
    });
  }
  return el;
}

// The case a panel is placed over.
function place(id) {
  const el = elem("div", "place");
  el.dataset.id = id;
  return el;
}

export function separateur(division, indice) {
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
      placerPanneaux();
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

export function celluleVide(n) {
  const c = elem("div", "cellule-vide");
  c.dataset.id = n.id;
  c.setAttribute("role", "group");
  c.setAttribute("aria-label", "Cellule libre");
  const fermer = bouton("icone fermer-cellule", undefined, "Retirer cette cellule de la disposition", () => agir("retirerCellule", n.id));
  fermer.setAttribute("aria-label", "Retirer cette cellule");
  fermer.appendChild(icone("i-fermer"));
  c.appendChild(fermer);
  c.appendChild(elem("div", "libelle-cellule", "Cellule libre"));
  const actions = elem("div", "actions-cellule");
  actions.appendChild(bouton("", "Nouveau terminal ici", "Nouveau terminal " + libelleProfil(etat.profilDefaut) + " dans cette cellule",
    () => agir("nouveauTerminal", etat.profilDefaut, { cellule: n.id })));
  const afficher = bouton("", "Afficher un terminal…", "Afficher ici un terminal déjà ouvert (aucun nouveau shell)");
  afficher.addEventListener("click", () => {
    const vivantes = etat.sessions.filter((s) => s.vivant);
    const items = [{ titre: "Afficher dans cette cellule" }];
    if (vivantes.length === 0) items.push({ libelle: "Aucun terminal actif", desactive: true });
    for (const s of vivantes) {
      items.push({
        libelle: nomAffiche(s),
        aide: libelleProfil(s.profil) + (panneauxDe(s.session).length ? " · déjà affiché (nouvelle vue)" : " · en arrière-plan"),
        action: () => agir("ouvrirVue", s.session, { cellule: n.id }),
      });
    }
    ouvrirMenu(afficher, items);
  });
  actions.appendChild(afficher);
  c.appendChild(actions);
  return c;
}

export function etatVide() {
  const v = elem("div", "etat-vide");
  v.appendChild(elem("p", "", "Aucun terminal affiché. Les terminaux ouverts continuent en arrière-plan."));
  const a = elem("div", "actions-vide");
  a.appendChild(bouton("principal", "Nouveau terminal", "Nouveau terminal " + libelleProfil(etat.profilDefaut), () => agir("nouveauTerminal", etat.profilDefaut)));
  a.appendChild(bouton("", "Voir les terminaux", "Afficher le volet des terminaux", () => agir("basculerLateral", true)));
  v.appendChild(a);
  return v;
}

export function verifierTailles() {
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
    barre.appendChild(bouton("", "Adapter à la fenêtre", "Réorganiser les panneaux en autant de colonnes que la largeur en permet (aucun terminal fermé)", () => agir("adapter")));
    barre.appendChild(bouton("", "Agrandir le panneau actif", "Afficher seulement le panneau actif (Ctrl+Maj+Entrée)", () => agir("basculerAgrandi")));
    zone.appendChild(barre);
  }
  placerPanneaux();
  for (const p of etat.panneaux.values()) if (estMontre(p)) p.ajuster();
}

export function basculerConcentration(force) {
  fixerConcentration(force);
  document.body.classList.toggle("concentration", etat.concentration);
  $("reafficher").hidden = !etat.concentration;
  agir("rendreLateral");
  if (etat.concentration) notifier("Mode concentration : Ctrl+Maj+F ou le bouton « Commandes » réaffiche les commandes.");
  requestAnimationFrame(verifierTailles);
  focusActif();
}

export const ACTIONS = { rendre, verifierTailles, basculerConcentration };
