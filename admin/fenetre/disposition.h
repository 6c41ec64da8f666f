// The layout file disposition-fenetre.txt: the active tab, one line per
// tab (active pane, proportions, session names) and one per terminal
// without display. Written at the window's close once the start-up list
// was placed, read at the next start-up's first list. Numbers are written
// and read without the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "admin/fenetre/etat_fenetre.h"

namespace qv {

struct OngletDispose {
    std::vector<std::string> sessions;
    uint64_t panneau_actif = 0;
    float proportion_x = 0.5f;
    float proportion_y = 0.5f;
};

struct Disposition {
    uint64_t actif = 0;
    std::vector<OngletDispose> onglets;
    std::vector<std::string> masques;
};

std::string texte_disposition(const EtatFenetre& e);
Disposition lire_disposition(std::string_view texte);
void restaurer_disposition(EtatFenetre& e, const Disposition& d, std::vector<SessionListee> listees, bool dans_grille,
                           uint32_t onglet_cible);

}  // namespace qv
