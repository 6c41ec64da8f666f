// The desktop page's entry: registers the page's named actions, wires the
// page's parts together, restores the saved workspace and shows it. The
// workspace model is modele.mjs, the layout rules disposition.mjs, a panel
// a Panneau (panneau.mjs); tests/verifications/graphe_imports.test.mjs
// gives the floors the modules stand on.
import { definirActions } from "./actions.mjs";
import * as aide from "./aide.mjs";
import * as apparence from "./apparence.mjs";
import { notifier } from "./avis.mjs";
import { poserBulles } from "./bulles.mjs";
import { poserConfirmation } from "./confirmation.mjs";
import { activer, focusActif, rafraichirSaisies } from "./focus.mjs";
import { noterFrappe } from "./ecriture.mjs";
import { suivreFrappes } from "./frappes.mjs";
import * as glisser from "./glisser.mjs";
import * as historique from "./historique_commandes.mjs";
import * as lateral from "./lateral.mjs";
import { ouvrirMenu, poserMenu } from "./menu.mjs";
import * as menus from "./menus.mjs";
import { differerRestauration, etat, panneauActif } from "./modele.mjs";
import { titreOnglet } from "./noms.mjs";
import * as onglets from "./onglets.mjs";
import * as operations from "./operations.mjs";
import { $, quor, texteErreur } from "./outils.mjs";
import { QuorPont } from "./pont.mjs";
import { poserAdministrateur, poserProfils, reprendrePreferences } from "./preferences.mjs";
import * as raccourcis from "./raccourcis.mjs";
import * as rendu from "./rendu.mjs";
import * as sessions from "./sessions.mjs";

// Once, before anything can ask for one.
definirActions("operations", operations.ACTIONS);
definirActions("sessions", sessions.ACTIONS);
definirActions("glisser", glisser.ACTIONS);
definirActions("rendu", rendu.ACTIONS);
definirActions("onglets", onglets.ACTIONS);
definirActions("lateral", lateral.ACTIONS);
definirActions("menus", menus.ACTIONS);
definirActions("aide", aide.ACTIONS);
definirActions("historique_commandes", historique.ACTIONS);
definirActions("apparence", apparence.ACTIONS);
definirActions("raccourcis", raccourcis.ACTIONS);

// --- start-up ---------------------------------------------------------------------------------

export function cablerBarre() {
  $("nouveau").addEventListener("click", () => sessions.nouveauTerminal(etat.profilDefaut));
  $("choix-profil").addEventListener("click", () => sessions.menuProfils($("choix-profil")));
  $("bouton-aide").addEventListener("click", () => aide.ouvrirAide());
  $("bouton-lateral").addEventListener("click", () => lateral.basculerLateral());
  $("bouton-disposition").addEventListener("click", () => menus.menuDisposition($("bouton-disposition")));
  $("bouton-concentration").addEventListener("click", () => rendu.basculerConcentration(true));
  $("reafficher").addEventListener("click", () => rendu.basculerConcentration(false));
  $("bouton-plus").addEventListener("click", () => menus.menuPlus($("bouton-plus")));
  $("lateral-nouveau").addEventListener("click", () => sessions.nouveauTerminal(etat.profilDefaut));
  for (const d of document.querySelectorAll("dialog")) {
    const fermer = d.querySelector(".fermer-dialogue");
    if (fermer) fermer.addEventListener("click", () => d.close());
    d.addEventListener("close", () => {
      rafraichirSaisies();
      focusActif();
    });
  }
  $("liste-onglets").addEventListener("click", () => {
    ouvrirMenu($("liste-onglets"), etat.onglets.map((o) => ({ libelle: titreOnglet(o), action: () => operations.choisirOnglet(o.id) })));
  });
  new ResizeObserver(() => onglets.rendreOnglets()).observe($("onglets"));
  let minuterie = null;
  new ResizeObserver(() => {
    clearTimeout(minuterie);
    minuterie = setTimeout(rendu.verifierTailles, 80);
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

const MODIFICATEURS = new Set(["Control", "Shift", "Alt", "AltGraph", "Meta"]);

// The live panel whose terminal input `el` is.
function panneauDeSaisie(el) {
  for (const p of etat.panneaux.values()) if (!p.detruit && p.term.textarea === el) return p;
  return null;
}

export async function demarrer() {
  glisser.suivreAppuis();
  // Before the keys' router, which keeps some keys from the listeners after
  // it. Where the key goes decides which floods make room for it.
  window.addEventListener("keydown", (ev) => {
    if (ev.isTrusted) noterFrappe(ev.target, MODIFICATEURS.has(ev.key));
  }, true);
  suivreFrappes(panneauDeSaisie);
  await apparence.chargerTheme();
  raccourcis.chargerSouris();
  apparence.chargerMascotte();
  try {
    poserAdministrateur(JSON.parse(await QuorPont.invoquer("etat_administrateur", {})));
  } catch (_) {
    // the default keeps the administrator entries greyed
  }
  apparence.appliquerApparence();
  poserMenu();
  poserBulles();
  poserConfirmation();
  sessions.poserDialogueNom();
  historique.installerHistorique();
  aide.poserAide();
  apparence.poserIllustration();
  raccourcis.poserClavierPage();
  cablerBarre();
  await QuorPont.invoquer("detacher_tout", {}).catch(() => {});
  await sessions.assurerGestionnaire();
  try {
    const p = sessions.lireReponse(await QuorPont.invoquer("lister_profils", {}));
    poserProfils(p);
  } catch (e) {
    poserProfils([{ profil: "powershell", libelle: "Bash", disponible: true }]);
    if (texteErreur(e).includes("methode_inconnue")) {
      notifier("Le service des terminaux actif est d’une version antérieure : profils, noms et favoris indisponibles. Fermez-le, puis relancez Quorvane.", null, "alerte", true);
    }
  }
  const sauvegarde = operations.lireSauvegarde();
  reprendrePreferences(sauvegarde);
  lateral.armerPoignee();
  lateral.rendreLateral();
  sessions.rendreProfil();
  // With the manager down nothing can be restored: the stored tabs are kept
  // (never overwritten by the empty workspace) until the manager answers.
  if (!etat.gestionnaire && sauvegarde && sauvegarde.onglets.length) differerRestauration(sauvegarde);
  const crees = sauvegarde && etat.gestionnaire ? operations.restaurerEspace(sauvegarde) : [];
  if (crees.length) {
    rendu.rendre();
    await operations.ouvrirPanneaux(crees);
  } else if (etat.gestionnaire) {
    const vivantes = etat.sessions.filter((s) => s.vivant).sort((a, b) => b.creation - a.creation);
    if (vivantes.length) sessions.ouvrirVue(vivantes[0].session, null, true);
    else await sessions.nouveauTerminal(etat.profilDefaut);
  } else {
    rendu.rendre();
  }
  const p = panneauActif();
  if (p) activer(p);
  apparence.mascotte.ouverture(null);
  focusActif();
  setInterval(() => sessions.rafraichirSessions(true), 3000);
  quor.pret = true;
}


demarrer();
