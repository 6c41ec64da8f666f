/*
 * Relays pane sizes in cells to the active tab's terminals, copies a terminal's selection to the
 * clipboard, and encodes and sends one mouse report.
 */
#include "admin/fenetre/panneaux.h"

#include <algorithm>

#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/saisie_terminal.h"

namespace qv {

void reagencer(EtatFenetre& e) {
    if (e.onglet_actif >= e.onglets.size()) return;
    const auto panneaux = rectangles_panneaux(e);
    const auto& termes = e.onglets[e.onglet_actif].terminaux;
    // Cell sizes are clamped to 1 so the divisions below never divide by zero.
    const int32_t lc = std::max(e.largeur_cellule, 1), hc = std::max(e.hauteur_cellule, 1);
    for (size_t i = 0; i < termes.size() && i < panneaux.size(); ++i) {
        const Rectangle& g = panneaux[i].zone;
        // A 100 px area with 8 px cells gives 12 columns; any area gives at least 2 columns and 1
        // line.
        const int64_t colonnes = std::max<int64_t>(g.largeur() / lc, 2);
        const int64_t lignes = std::max<int64_t>(g.hauteur() / hc, 1);
        signaler_taille(*termes[i], static_cast<uint64_t>(colonnes), static_cast<uint64_t>(lignes));
    }
    e.p().redessiner();
}

void copier_selection_terminal(EtatFenetre& e, ConnexionHote& t) {
    std::optional<std::string> texte;
    t.avec_terminal([&](Terminal& m) {
        // A selection with no range is cleared first, so texte_selection reads no stale selection.
        if (m.selection() && !m.plage_selection()) m.effacer_selection();
        texte = m.texte_selection();
    });
    if (texte && !texte->empty()) copier_vers_presse_papiers(e, t, *texte);
    e.p().redessiner();
}

void envoyer_souris(EtatFenetre& e, ConnexionHote& t, uint8_t bouton, bool presse, int32_t colonne, int32_t rangee,
                    const EtatModes& modes) {
    // When encoder_souris yields nothing, no bytes are sent.
    if (auto octets = encoder_souris(bouton, presse, colonne, rangee, e.p().modificateurs(), modes.souris_sgr))
        envoyer_saisie(t, *octets);
}

}  // namespace qv
