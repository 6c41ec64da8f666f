// What the page shows of sessions, panels and tabs, from the model and the
// manager's list: display names, profile labels, a panel's and a tab's state,
// a tab's title. Pure functions over `etat`, without the document.
import { etat, feuilles, panneauxDe } from "./modele.mjs";

export function sessionInfos(session) {
  return etat.sessions.find((s) => s.session === session) || null;
}

export function nomAffiche(s) {
  if (!s) return "Terminal";
  if (s.nom) return s.nom;
  if (Number.isInteger(s.generation) && s.generation > 0) return "Terminal " + s.generation;
  return s.libelle || "Terminal";
}

export function libelleProfil(p) {
  const f = etat.profils.find((x) => x.profil === p);
  if (f) return f.libelle;
  return p === "defaut" ? "Terminal" : String(p);
}

// The panel of `session` that writes, else its first one.
export function vueDe(session) {
  const l = panneauxDe(session);
  return l.find((p) => p.vue !== null && p.role === "writer") || l[0] || null;
}

export function etatPanneau(p) {
  return p.vue === null ? "deconnecte" : p.activite;
}

export function panneauxOnglet(o) {
  return feuilles(o.racine).map((f) => etat.panneaux.get(f.id)).filter(Boolean);
}

// An awaited answer outranks a running command: a tab is never shown ready
// while a command runs in one of its panels.
export function etatOnglet(o) {
  const ps = panneauxOnglet(o);
  if (ps.some((p) => p.vue !== null && p.activite === "attente")) return "attente";
  if (ps.some((p) => p.vue !== null && p.activite === "commande")) return "commande";
  if (ps.length && ps.every((p) => p.vue === null)) return "deconnecte";
  if (ps.some((p) => p.vue !== null && p.activite === "invite")) return "invite";
  return "inconnu";
}

export function titreOnglet(o) {
  if (o.titre) return o.titre;
  const ps = panneauxOnglet(o);
  if (ps.length === 0) return "Cellules libres";
  const p = etat.panneaux.get(o.actif) || ps[0];
  return nomAffiche(sessionInfos(p.session)) + (ps.length > 1 ? " +" + (ps.length - 1) : "");
}
