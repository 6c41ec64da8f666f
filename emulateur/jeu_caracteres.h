// Character sets: which of G0-G3 is meant, and what it is designated as.
#pragma once

#include <cstdint>

namespace qv {

enum class IndexJeu : uint8_t { G0 = 0, G1 = 1, G2 = 2, G3 = 3 };

enum class JeuCaracteres : uint8_t {
    Ascii,         // ESC ( B
    DessinLignes,  // ESC ( 0: DEC special graphics
};

}  // namespace qv
