// What the page gives every panel (a Panneau) to reach the rest of the
// page: names, shortcuts, clipboard, drag, activity and focus.
import { agir } from "./actions.mjs";
import { activiteChangee, noterCommande } from "./historique_commandes.mjs";
import { activer, interactionBloquante } from "./focus.mjs";
import { menuPanneau } from "./menus.mjs";
import { etat, interaction, ongletDe, panneauxDe } from "./modele.mjs";
import { etatPanneau, libelleProfil, nomAffiche, sessionInfos } from "./noms.mjs";
import { marquerOnglet } from "./onglets.mjs";
import { collerDans, debutSelection, raccourci } from "./raccourcis.mjs";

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
  glisser: (e, el, src) => agir("armerGlisser", e, el, src),
  fermerPanneau: (id) => agir("fermerPanneau", id),
  ecrivainIci: (session) => panneauxDe(session).some((p) => p.vue !== null && p.role === "writer"),
  plusieursVues: (session) => panneauxDe(session).length > 1,
  panneauChange: () => {
    if (!interaction.renommage) etat.onglets.forEach(marquerOnglet);
  },
  interactionBloquante,
  activiteChange: (p) => {
    const o = ongletDe(p.id);
    if (o) marquerOnglet(o);
    agir("suivreActivite", p.session, etatPanneau(p));
    activiteChangee(p);
  },
  souris: () => etat.souris,
};

