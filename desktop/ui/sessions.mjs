// Sessions from the manager: the list and its refresh, creating and showing
// terminals, names, favourites, stopping, profiles and the administrator
// window.
import { mascotte } from "./apparence.mjs";
import { notifier } from "./avis.mjs";
import { confirmer } from "./confirmation.mjs";
import { activer, focusActif, rafraichirSaisies } from "./focus.mjs";
import { rendreLateral } from "./lateral.mjs";
import { espace } from "./lien_panneau.mjs";
import { ouvrirMenu } from "./menu.mjs";
import { etat, montrerPanneau, nouvelId, ongletCourant, panneauActif, panneauxDe, peutAjouter, prendreRestauration } from "./modele.mjs";
import { libelleProfil, nomAffiche, sessionInfos, vueDe } from "./noms.mjs";
import { rendreOnglets } from "./onglets.mjs";
import { creerPanneau, fermerPanneau, ouvrirPanneaux, placerPanneau, refusPlein, restaurerEspace } from "./operations.mjs";
import { $, texteErreur } from "./outils.mjs";
import { Panneau } from "./panneau.mjs";
import { QuorPont } from "./pont.mjs";
import { choisirProfilDefaut, poserSessions } from "./preferences.mjs";
import { rendre, reserveDesPanneaux } from "./rendu.mjs";

// --- sessions (what rendering and restoring need) --------------------------------

export function lireReponse(texte) {
  let r;
  try {
    r = JSON.parse(texte);
  } catch (e) {
    throw new Error("réponse du gestionnaire illisible", { cause: e });
  }
  if (!r || typeof r !== "object") throw new Error("réponse du gestionnaire illisible");
  if (r.error) throw new Error(typeof r.error.message === "string" ? r.error.message : "erreur du gestionnaire sans message");
  if (!("result" in r)) throw new Error("réponse du gestionnaire sans résultat ni erreur");
  return r.result;
}

let listeEnCours = null;

// A slow manager: a tick that finds the previous request pending is
// skipped, so requests never pile up; other callers wait for that one.
export function rafraichirSessions(tick) {
  if (listeEnCours) return tick === true ? Promise.resolve() : listeEnCours;
  listeEnCours = rafraichir().finally(() => {
    listeEnCours = null;
  });
  return listeEnCours;
}

export async function rafraichir() {
  try {
    const l = lireReponse(await QuorPont.invoquer("lister_sessions", {}));
    if (poserSessions(Array.isArray(l) ? l : [])) notifier("Service des terminaux de nouveau disponible.");
  } catch (e) {
    if (etat.gestionnaire) {
      notifier("Service des terminaux indisponible : " + texteErreur(e), { libelle: "Réessayer", action: assurerGestionnaire }, "alerte", true);
    }
    poserSessions(null);
  }
  for (const p of etat.panneaux.values()) p.rafraichirEntete();
  rendreOnglets();
  rendreLateral();
  const s = etat.gestionnaire && etat.onglets.length === 0 ? prendreRestauration() : null;
  if (s) {
    const crees = restaurerEspace(s);
    rendre();
    if (crees.length) await ouvrirPanneaux(crees);
  }
}

export async function assurerGestionnaire() {
  try {
    await QuorPont.invoquer("assurer_gestionnaire", {});
  } catch (e) {
    notifier("Service des terminaux introuvable : " + texteErreur(e), null, "alerte", true);
  }
  await rafraichirSessions();
}

// --- creating and showing terminals ----------------------------------------------------

export async function nouveauTerminal(profil = etat.profilDefaut, ou = null) {
  const o = ongletCourant();
  if (ou && !ou.cellule && !peutAjouter(o)) return refusPlein();
  let cree;
  try {
    cree = lireReponse(await QuorPont.invoquer("creer_session", { session: null, profil }));
  } catch (e) {
    notifier("Création impossible : " + texteErreur(e), null, "alerte");
    return null;
  }
  if (choisirProfilDefaut(profil)) rendreProfil();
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

export function ouvrirVue(session, ou = null, ecrivain) {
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

export function diviser(cote, autreVue) {
  const p = panneauActif();
  if (!p) return nouveauTerminal(etat.profilDefaut);
  if (autreVue) return ouvrirVue(p.session, { cible: p.id, cote }, false);
  return nouveauTerminal(etat.profilDefaut, { cible: p.id, cote });
}

export function revenir(session) {
  const p = vueDe(session);
  if (!p) return ouvrirVue(session, null);
  montrerPanneau(p.id);
  rendre();
  activer(p);
  const s = sessionInfos(session);
  if (p.vue === null && !p.ouverture && !p.fin && (!s || s.vivant)) p.ouvrir(true);
  focusActif();
  return p;
}

export function rendreProfil() {
  const l = libelleProfil(etat.profilDefaut);
  $("profil-actuel").textContent = l;
  $("nouveau").dataset.aide = "Nouveau terminal — profil " + l + " — dans un nouvel onglet (Ctrl+Maj+T) ; ⌄ : autres profils";
  $("nouveau").setAttribute("aria-label", "Nouveau terminal, profil " + l);
}

// --- naming, favourites, stopping ----------------------------------------------------

export function demanderNom(session) {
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

export function poserDialogueNom() {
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

export async function basculerFavori(session) {
  const s = sessionInfos(session);
  try {
    lireReponse(await QuorPont.invoquer("favori_session", { session, favori: !(s && s.favori) }));
  } catch (e) {
    notifier(texteErreur(e), null, "attention");
  }
  await rafraichirSessions();
}

export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

export async function arreterTerminal(session) {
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
    reserveDesPanneaux().appendChild(temporaire.racine);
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

export function menuProfils(ancre) {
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

export async function ouvrirAdministrateur(profil) {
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

export const ACTIONS = { nouveauTerminal, ouvrirVue, diviser, revenir, demanderNom, basculerFavori, arreterTerminal };
