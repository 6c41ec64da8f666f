// The side list of terminals: rows, favourites, its width handle.
import { agir } from "./actions.mjs";
import { focusActif } from "./focus.mjs";
import { ouvrirMenu } from "./menu.mjs";
import { differer, etat, interaction, panneauActif, panneauxDe, sauver, zoneRetenue } from "./modele.mjs";
import { libelleProfil, nomAffiche } from "./noms.mjs";
import { $, bouton, elem, icone } from "./outils.mjs";
import { fixerLargeurLateral, montrerLateral } from "./preferences.mjs";

// --- side list of terminals ------------------------------------------------------

export const LARGEUR_LATERAL = 260;

export function trierSessions(l) {
  return [...l].sort((a, b) => (b.favori === true) - (a.favori === true) || (a.creation || 0) - (b.creation || 0));
}

export function rendreLateral() {
  if (zoneRetenue("lateral")) {
    differer("lateral");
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

export function ligneSession(s, actif) {
  const arretee = !s.vivant;
  const nom = nomAffiche(s);
  const ici = panneauxDe(s.session);
  const ligne = elem("div", "session" + (arretee ? " arretee" : "") + (actif && actif.session === s.session ? " courante" : ""));
  ligne.dataset.session = s.session;
  const etoile = bouton("icone favori" + (s.favori ? " oui" : ""), undefined, s.favori ? "Retirer des favoris" : "Ajouter aux favoris (affiché en tête)",
    () => agir("basculerFavori", s.session));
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
    if (ev.button === 0 && !arretee) agir("armerGlisser", ev, ouvrir, { type: "session", session: s.session });
  });
  ouvrir.addEventListener("click", () => {
    if (!interaction.appuiGlisse) agir("revenir", s.session);
  });
  ligne.appendChild(ouvrir);
  if (!arretee) {
    const croix = bouton("icone arreter-session", undefined, "Arrêter le terminal", () => agir("arreterTerminal", s.session));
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
      { libelle: "Revenir au terminal", desactive: arretee, action: () => agir("revenir", s.session) },
      { libelle: "Ouvrir dans un nouvel onglet", aide: "Nouvel affichage du même terminal", desactive: arretee, action: () => agir("ouvrirVue", s.session, null) },
      { libelle: "Ouvrir à côté du panneau actif", desactive: sansActif, action: () => agir("ouvrirVue", s.session, { cible: a.id, cote: "droite" }) },
      { libelle: "Ouvrir en dessous du panneau actif", desactive: sansActif, action: () => agir("ouvrirVue", s.session, { cible: a.id, cote: "bas" }) },
      "-",
      { libelle: "Renommer le terminal…", action: () => agir("demanderNom", s.session) },
      { libelle: s.favori ? "Retirer des favoris" : "Ajouter aux favoris", action: () => agir("basculerFavori", s.session) },
      "-",
      { libelle: "Arrêter le terminal…", danger: true, desactive: arretee, action: () => agir("arreterTerminal", s.session) },
    ]);
  });
  ligne.appendChild(actions);
  return ligne;
}

export function basculerLateral(force) {
  montrerLateral(force);
  rendreLateral();
  sauver();
  requestAnimationFrame(() => agir("verifierTailles"));
  const premier = etat.lateral ? [...$("liste-sessions").querySelectorAll(".ouvrir-session")].find((x) => !x.disabled) : null;
  if (premier && !etat.concentration) premier.focus();
  else focusActif();
}

export function largeurLateral(l) {
  const v = fixerLargeurLateral(l) || LARGEUR_LATERAL;
  $("lateral").style.width = v + "px";
  $("poignee-lateral").setAttribute("aria-valuenow", String(v));
}

export function armerPoignee() {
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

export const ACTIONS = { rendreLateral, basculerLateral };
