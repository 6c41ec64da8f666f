// The cursor of one screen, and the record DECSC saves: position, the cell
// template new text receives (with its hyperlink), G0-G3 and pending wrap.
#pragma once

#include <array>

#include "emulateur/cellule.h"
#include "emulateur/jeu_caracteres.h"

namespace qv {

struct Curseur {
    int ligne = 0;
    int colonne = 0;
    Cellule modele{};
    std::array<JeuCaracteres, 4> jeux{JeuCaracteres::Ascii, JeuCaracteres::Ascii, JeuCaracteres::Ascii,
                                      JeuCaracteres::Ascii};
    // The last column was written: the next printable character wraps first.
    bool retour_en_attente = false;

    friend bool operator==(const Curseur&, const Curseur&) = default;
};

}  // namespace qv
