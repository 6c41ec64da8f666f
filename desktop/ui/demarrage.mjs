// The desktop page's entry: wires the page's parts together, restores the
// saved workspace and shows it. The workspace model is modele.mjs, the
// layout rules disposition.mjs, a panel a Panneau (panneau.mjs).
import { ouvrirAide, poserAide } from "./aide.mjs";
import { appliquerApparence, chargerMascotte, chargerTheme, mascotte, poserIllustration } from "./apparence.mjs";
import { installerHistorique } from "./historique_commandes.mjs";
import { armerPoignee, basculerLateral, rendreLateral } from "./lateral.mjs";
import { menuDisposition, menuPlus, notifier, ouvrirMenu, poserBulles, poserConfirmation, poserMenu } from "./menus.mjs";
import { differerRestauration, etat, panneauActif } from "./modele.mjs";
import { rendreOnglets, titreOnglet } from "./onglets.mjs";
import { choisirOnglet, lireSauvegarde, ouvrirPanneaux, restaurerEspace } from "./operations.mjs";
import { $, quor, texteErreur } from "./outils.mjs";
import { QuorPont } from "./pont.mjs";
import { poserAdministrateur, poserProfils, reprendrePreferences } from "./preferences.mjs";
import { chargerSouris, poserClavierPage } from "./raccourcis.mjs";
import { activer, basculerConcentration, focusActif, rafraichirSaisies, rendre, verifierTailles } from "./rendu.mjs";
import { assurerGestionnaire, lireReponse, menuProfils, nouveauTerminal, ouvrirVue, poserDialogueNom, rafraichirSessions, rendreProfil } from "./sessions.mjs";

// --- start-up ---------------------------------------------------------------------------------

export function cablerBarre() {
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

export async function demarrer() {
  await chargerTheme();
  chargerSouris();
  chargerMascotte();
  try {
    poserAdministrateur(JSON.parse(await QuorPont.invoquer("etat_administrateur", {})));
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
    poserProfils(p);
  } catch (e) {
    poserProfils([{ profil: "powershell", libelle: "Bash", disponible: true }]);
    if (texteErreur(e).includes("methode_inconnue")) {
      notifier("Le service des terminaux actif est d’une version antérieure : profils, noms et favoris indisponibles. Fermez-le, puis relancez Quorvane.", null, "alerte", true);
    }
  }
  const sauvegarde = lireSauvegarde();
  reprendrePreferences(sauvegarde);
  armerPoignee();
  rendreLateral();
  rendreProfil();
  // With the manager down nothing can be restored: the stored tabs are kept
  // (never overwritten by the empty workspace) until the manager answers.
  if (!etat.gestionnaire && sauvegarde && sauvegarde.onglets.length) differerRestauration(sauvegarde);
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
