// The colours a viewer paints where the shell has set none: the 256
// indexed colours and the default foreground, background and cursor (the
// slots 0..258 of the palette, couleur.h). The model answers the shell's
// colour queries (OSC 4, 10, 11, 12 with "?") from the palette the shell
// set and, for every entry it left alone, from these: a window that paints
// its own theme gives it to its models, so that a program asking for the
// background learns the one it is shown on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "emulateur/couleur.h"

namespace qv {

struct CouleursDefaut {
    std::array<Rgb, 256> indexees{};
    Rgb avant_plan{};
    Rgb arriere_plan{};
    Rgb curseur{};

    // Slots 0..258; black past them.
    Rgb couleur(uint16_t emplacement) const;
};

// xterm's own colours for indexes 16..255: the 6 × 6 × 6 cube, then the
// grey ramp. The same for every viewer; 0..15 give xterm's sixteen.
Rgb couleur_xterm(uint8_t index);

// A model's colours until a viewer gives its own: xterm's 256, light grey on
// black, the cursor in the text's colour.
CouleursDefaut couleurs_xterm();

}  // namespace qv
