// Drag and drop of panels, tabs and side-list terminals: what a point
// under the pointer would do, its preview, and the drop. The drag in
// progress is the model's interaction state.
import { cacherBulle } from "./bulles.mjs";
import { activer, focusActif } from "./focus.mjs";
import { rendreLateral } from "./lateral.mjs";
import { fermerMenu } from "./menu.mjs";
import { cases, commencerAppui, commencerGlisse, etat, feuilles, finirAppui, finirGlisse, glisseActive, historiqueVersion, interaction, memoriser, noterCree, ongletCourant, oublierInstantane, oublierPanneau, prendreDifferes } from "./modele.mjs";
import { nomAffiche, sessionInfos, titreOnglet, vueDe } from "./noms.mjs";
import { rendreOnglets } from "./onglets.mjs";
import { ancrerOnglet, choisirOnglet, creerPanneau, deplacer, echanger, inserer, proposerAnnulation, reordonnerOnglet } from "./operations.mjs";
import { $, elem } from "./outils.mjs";
import { ouvrirVue } from "./sessions.mjs";

// --- drag and drop -----------------------------------------------------------------

export const SEUIL_GLISSER = 6;
export const BANDE_INSERTION = 12;
export function libelleSource(src) {
  if (src.type === "onglet") {
    const o = etat.onglets.find((x) => x.id === src.id);
    return "Onglet « " + (o ? titreOnglet(o) : "") + " »";
  }
  const session = src.type === "panneau" ? (etat.panneaux.get(src.id) || {}).session : src.session;
  return nomAffiche(sessionInfos(session));
}

export function armerGlisser(e, el, src) {
  if (interaction.glisse) return;
  const g = { src, el, id: e.pointerId, x0: e.clientX, y0: e.clientY, x: e.clientX, y: e.clientY, actif: false, trame: 0, fantome: null };
  commencerGlisse(g);
  try {
    el.setPointerCapture(e.pointerId);
  } catch (_) {
    // an element already out of the page, or a pointer already gone: the
    // drag still ends at the release, wherever it happens
  }
  g.bouger = (m) => {
    if (m.pointerId !== g.id || interaction.glisse !== g) return;
    // no button down any more: the release never reached the page
    if (m.buttons === 0) {
      arreterGlisser();
      return;
    }
    g.x = m.clientX;
    g.y = m.clientY;
    if (!g.actif) {
      if (Math.hypot(g.x - g.x0, g.y - g.y0) < SEUIL_GLISSER) return;
      g.actif = true;
      glisseActive();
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
        if (interaction.glisse === g) montrerApercu(resoudre(g.x, g.y, g.src));
      });
    }
  };
  g.lacher = async (m) => {
    if (m.pointerId !== g.id || interaction.glisse !== g) return;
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
  g.annuler = (m) => {
    if (m.pointerId === g.id && interaction.glisse === g) arreterGlisser();
  };
  // An element that left the page loses its capture with the document as
  // the event's target.
  g.perdre = (m) => {
    if (m.pointerId === g.id && interaction.glisse === g && (m.target === g.el || !g.el.isConnected)) arreterGlisser();
  };
  // Heard on the window, first: the pressed element may leave the page
  // during the press (its panel closed, its list built again) and would
  // then hear neither the release nor the loss of its capture.
  for (const [type, f] of ecoutesGlisse(g)) window.addEventListener(type, f, true);
}

function ecoutesGlisse(g) {
  return [["pointermove", g.bouger], ["pointerup", g.lacher], ["pointercancel", g.annuler], ["lostpointercapture", g.perdre]];
}

export function arreterGlisser() {
  const g = interaction.glisse;
  if (!g) return;
  finirGlisse();
  cancelAnimationFrame(g.trame);
  for (const [type, f] of ecoutesGlisse(g)) window.removeEventListener(type, f, true);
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
  rendreDifferes(g.actif ? (f) => f() : apresLeClic);
}

const apresLeClic = (f) => setTimeout(f, 0);

// The renders a press or a drag held back and no longer holds.
function rendreDifferes(ensuite) {
  const differes = prendreDifferes();
  if (differes.onglets) ensuite(rendreOnglets);
  if (differes.lateral) ensuite(rendreLateral);
}

// Every press, seen before any other handler of the page (the window's
// capture phase): a press on the tab strip or the side list keeps their
// elements until its release, whatever the press sets off before the
// pressed element's own handler runs (a terminal that loses the focus and
// takes it again activates its panel, which renders both), so that its
// click acts and a drag armed on it hears its release.
export function suivreAppuis() {
  const relacher = (e) => {
    const a = interaction.appui;
    if (!a || a.pointeur !== e.pointerId) return;
    finirAppui();
    rendreDifferes(apresLeClic);
  };
  window.addEventListener("pointerdown", (e) => {
    // The same pointer pressed again: its last release never reached the page.
    const g = interaction.glisse;
    if (g && g.id === e.pointerId) arreterGlisser();
    relacher(e);
    const cible = e.target instanceof Element ? e.target : null;
    const zone = !cible ? null : cible.closest("#onglets") ? "onglets" : cible.closest("#liste-sessions") ? "lateral" : null;
    if (zone) commencerAppui(e.pointerId, zone);
  }, true);
  window.addEventListener("pointerup", relacher, true);
  window.addEventListener("pointercancel", relacher, true);
  window.addEventListener("pointermove", (e) => {
    if (e.buttons === 0) relacher(e);
  }, true);
}

export function rectDe(r) {
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

export function resoudre(x, y, src) {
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

export function montrerApercu(c) {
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

export async function executer(src, c) {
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

export async function afficherSession(session, c) {
  const s = sessionInfos(session);
  if (!s || !s.vivant) return false;
  if (c.type === "insertion") {
    const p = creerPanneau(session);
    if (!inserer(p.id, c)) {
      oublierPanneau(p.id);
      p.detruire();
      return false;
    }
    noterCree(p.id);
    p.ouvrir(true);
    activer(p);
    focusActif();
    return true;
  }
  const snap = memoriser();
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
    oublierInstantane(snap);
    return false;
  }
  snap.crees.push(p.id);
  return true;
}

export const ACTIONS = { armerGlisser, arreterGlisser };
