// The page's own state beside the workspace: the user's choices (terminal
// background, mouse gestures, the side list's mascot, the side list itself,
// the default profile) and what the program tells the page (sessions,
// profiles, the administrator window). Plain data in `etat`, without the
// document: the page's parts call these, then store and show the result.
// A stored form that is missing, of another version or holding unknown
// values leaves the defaults, value by value.
import { etat, panneauxDe } from "./modele.mjs";

export const FONDS = ["assombri", "kali", "nuit"];
export const CHOIX_MASCOTTE = {
  illustration: ["personnage", "logo", "masquee"],
  affichage: ["animee", "statique"],
  mode: ["sol", "vol"],
  intensite: ["faible", "normale"],
};
export const LARGEUR_LATERAL_MIN = 180;
export const LARGEUR_LATERAL_MAX = 480;

// --- terminal background -------------------------------------------------------------

// The reference theme and the local customisation, as read from the page's
// files (null when unreadable). A customisation that is not an object is
// refused: false is returned and the variants fall back to the reference.
export function poserThemes(theme, personnalisation) {
  etat.theme = theme || null;
  etat.personnalisation = personnalisation && typeof personnalisation === "object" ? personnalisation : null;
  return etat.personnalisation !== null;
}

export function varianteNuit() {
  const p = etat.personnalisation;
  const v = p && p.variantes && typeof p.variantes === "object" ? p.variantes.nuit : null;
  return v && typeof v === "object" ? v : null;
}

// The stored background; the night variant only while the customisation
// still describes it.
export function lireFond(stocke) {
  const f = stocke && typeof stocke === "object" ? stocke.fond : null;
  etat.apparence = f === "kali" ? "kali" : f === "nuit" && varianteNuit() ? "nuit" : "assombri";
}

// The stored form of the new choice, or null for an unknown one.
export function fixerFond(choix) {
  if (!FONDS.includes(choix)) return null;
  etat.apparence = choix;
  return { version: 1, fond: choix };
}

export function poserOptionsTerminal(options) {
  etat.optionsTerminal = options;
}

// --- mouse gestures ------------------------------------------------------------------

export function lireSouris(stocke) {
  if (!stocke || typeof stocke !== "object" || stocke.version !== 1) return;
  for (const k of Object.keys(etat.souris)) if (typeof stocke[k] === "boolean") etat.souris[k] = stocke[k];
}

// The stored form after the change, or null for an unknown gesture.
export function basculerGesteSouris(cle) {
  if (!Object.prototype.hasOwnProperty.call(etat.souris, cle)) return null;
  etat.souris[cle] = !etat.souris[cle];
  return Object.assign({ version: 1 }, etat.souris);
}

// --- the side list's mascot ----------------------------------------------------------

// `ancien` is the older store of illustrations, read only without a current one.
export function lireMascotte(stocke, ancien) {
  if (stocke && typeof stocke === "object" && stocke.version === 1) {
    for (const [k, valeurs] of Object.entries(CHOIX_MASCOTTE)) if (valeurs.includes(stocke[k])) etat.mascotte[k] = stocke[k];
    // an older form kept "masquee" under affichage
    if (stocke.affichage === "masquee" && !CHOIX_MASCOTTE.illustration.includes(stocke.illustration)) etat.mascotte.illustration = "masquee";
    return;
  }
  if (ancien && typeof ancien === "object" && ancien.actives === false) etat.mascotte.illustration = "masquee";
}

// The stored form after the change, or null for an unknown choice.
export function fixerMascotte(cle, valeur) {
  if (!Object.prototype.hasOwnProperty.call(CHOIX_MASCOTTE, cle) || !CHOIX_MASCOTTE[cle].includes(valeur)) return null;
  etat.mascotte[cle] = valeur;
  return Object.assign({ version: 1 }, etat.mascotte);
}

// --- side list, focus mode, default profile ------------------------------------------------

export function montrerLateral(force) {
  etat.lateral = typeof force === "boolean" ? force : !etat.lateral;
  return etat.lateral;
}

// Null goes back to the initial width.
export function fixerLargeurLateral(l) {
  const n = Number(l);
  etat.largeurLateral = l == null || !Number.isFinite(n) ? null
    : Math.max(LARGEUR_LATERAL_MIN, Math.min(LARGEUR_LATERAL_MAX, Math.round(n)));
  return etat.largeurLateral;
}

export function fixerConcentration(force) {
  etat.concentration = typeof force === "boolean" ? force : !etat.concentration;
  return etat.concentration;
}

export function poserProfils(profils) {
  etat.profils = Array.isArray(profils) ? profils : [];
}

// True when the default changed.
export function choisirProfilDefaut(profil) {
  if (!profil || profil === etat.profilDefaut) return false;
  etat.profilDefaut = profil;
  return true;
}

// The saved side list and default profile, once the profiles are known: a
// saved profile no longer available leaves the current default.
export function reprendrePreferences(sauvegarde) {
  if (!sauvegarde) return;
  etat.lateral = !!sauvegarde.lateral;
  const p = sauvegarde.profilDefaut;
  if (p && etat.profils.some((x) => x.profil === p && x.disponible)) etat.profilDefaut = p;
  if (sauvegarde.largeurLateral != null) fixerLargeurLateral(sauvegarde.largeurLateral);
}

// --- what the program reports ------------------------------------------------------

export function poserAdministrateur(a) {
  if (a && typeof a === "object") Object.assign(etat.admin, a);
}

// The manager's list of sessions; null when the manager did not answer.
// True when the manager came back after being away.
export function poserSessions(liste) {
  const avant = etat.gestionnaire;
  if (liste === null) {
    etat.gestionnaire = false;
    return false;
  }
  const nouvelle = Array.isArray(liste) ? liste : [];
  // A session the manager no longer lists (its host was killed) keeps its
  // name while a panel still shows it, as a stopped one.
  const listees = new Set(nouvelle.map((s) => s.session));
  const gardees = etat.sessions
    .filter((s) => !listees.has(s.session) && panneauxDe(s.session).length > 0)
    .map((s) => Object.assign({}, s, { vivant: false }));
  etat.sessions = nouvelle.concat(gardees);
  etat.gestionnaire = true;
  return !avant;
}
