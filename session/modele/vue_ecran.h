// A screen as the snapshot encoders and the screen checks read it, whichever
// model it belongs to.
#pragma once

#include <functional>

#include "emulateur/ligne.h"

namespace qv {

// A screen as the steps read it: its lines, top to bottom, each exactly
// `colonnes` cells wide.
struct VueEcran {
    int lignes = 0;
    int colonnes = 0;
    std::function<const Ligne&(int)> ligne;
};

}  // namespace qv
