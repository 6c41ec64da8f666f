// What drawing a terminal reads, taken from its model in one go: the
// visible cells at the current scroll position, the cursor, the selection
// and the palette. Taking it is a copy of one screenful, so the caller holds
// the terminal's lock only for that and draws after letting it go; the
// drawing still shows one consistent state.
#pragma once

#include <optional>
#include <vector>

#include "admin/rendu/couleur_terminal.h"
#include "emulateur/cellule.h"
#include "emulateur/selection.h"

namespace qv {

class ModeleTerminal;

enum class FormeCurseurVue { Bloc, Souligne, Barre, BlocCreux, Cache };

struct CurseurVue {
    int ligne = 0;  // grid line (0 = top screen line)
    int colonne = 0;
    FormeCurseurVue forme = FormeCurseurVue::Bloc;
};

struct VueTerminal {
    int lignes = 0;
    int colonnes = 0;
    int decalage = 0;               // history lines the view is scrolled back
    std::vector<Cellule> cellules;  // lignes × colonnes, top visible row first
    CurseurVue curseur;
    std::optional<PlageSelection> selection;  // grid lines
    PaletteTerminal palette{};

    const Cellule& cellule(int rangee, int colonne) const {
        return cellules[static_cast<size_t>(rangee) * static_cast<size_t>(colonnes) + static_cast<size_t>(colonne)];
    }
};

// Fills `vue` from the model (its buffers are reused from one paint to the
// next). The cursor is `Cache` when the shell turned it off.
void capturer_vue_terminal(const ModeleTerminal& modele, VueTerminal& vue);

}  // namespace qv
