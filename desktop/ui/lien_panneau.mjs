// What the page gives every panel (a Panneau) to reach the rest of the
// page: names, shortcuts, clipboard, drag, activity and focus.
import { mascotte } from "./apparence.mjs";
import { armerGlisser } from "./glisser.mjs";
import { H, noterCommande, rendreHistorique } from "./historique_commandes.mjs";
import { menuPanneau } from "./menus.mjs";
import { etat, ongletDe, panneauxDe } from "./modele.mjs";
import { etatPanneau, marquerOnglet, renommage } from "./onglets.mjs";
import { fermerPanneau } from "./operations.mjs";
import { $ } from "./outils.mjs";
import { collerDans, debutSelection, raccourci } from "./raccourcis.mjs";
import { activer, interactionBloquante } from "./rendu.mjs";
import { libelleProfil, nomAffiche, sessionInfos } from "./sessions.mjs";

// --- the workspace object every panel receives -------------------------------------------

export const espace = {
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
  glisser: armerGlisser,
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

