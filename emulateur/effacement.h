// What ED, EL and TBC erase.
#pragma once

#include <cstdint>

namespace qv {

enum class ModeEffacementEcran : uint8_t {
    Dessous = 0,     // ED 0: cursor to end of screen
    Dessus = 1,      // ED 1: start of screen to cursor
    Tout = 2,        // ED 2
    Historique = 3,  // ED 3: the history, not the screen
};

enum class ModeEffacementLigne : uint8_t {
    Droite = 0,  // EL 0
    Gauche = 1,  // EL 1
    Tout = 2,    // EL 2
};

enum class ModeEffacementTabulations : uint8_t {
    Courante = 0,  // TBC 0: the stop at the cursor column
    Toutes = 3,    // TBC 3
};

}  // namespace qv
