/*
 * Copies what drawing needs from the emulator into a reusable VueTerminal in one pass: size,
 * scroll offset, visible cells in row order, cursor with its shape, selection and palette.
 */
#include "admin/rendu/vue_terminal.h"

#include "session/modele/modele_terminal.h"

namespace qv {

void capturer_vue_terminal(const ModeleTerminal& modele, VueTerminal& vue) {
    const Terminal& t = modele.emulateur;
    vue.lignes = t.lignes();
    vue.colonnes = t.colonnes();
    vue.decalage = t.decalage_affichage();
    // resize rather than clear: storage from an earlier paint of the same size is kept.
    vue.cellules.resize(static_cast<size_t>(vue.lignes) * static_cast<size_t>(vue.colonnes));
    // Only the lines on view are read; the history above them is not touched.
    size_t i = 0;
    for (CelluleVisible c : t.cellules_visibles()) vue.cellules[i++] = c.cellule;

    const Curseur& curseur = t.curseur();
    vue.curseur.ligne = curseur.ligne;
    vue.curseur.colonne = curseur.colonne;
    // A cursor hidden by the shell wins over its style; otherwise the three emulator shapes map
    // one to one, and BlocCreux is never produced here.
    if (!t.modes().curseur_visible) {
        vue.curseur.forme = FormeCurseurVue::Cache;
    } else {
        switch (t.style_curseur().forme) {
            case FormeCurseur::Bloc: vue.curseur.forme = FormeCurseurVue::Bloc; break;
            case FormeCurseur::Souligne: vue.curseur.forme = FormeCurseurVue::Souligne; break;
            case FormeCurseur::Barre: vue.curseur.forme = FormeCurseurVue::Barre; break;
        }
    }
    vue.selection = t.plage_selection();
    vue.palette = t.palette();
}

}  // namespace qv
