// The size of a terminal, columns first, as it travels between the pseudo
// console, the screen engine and the host: one type, so that rows and
// columns are never swapped on the way.
#pragma once

#include <cstdint>

namespace qv {

struct Taille {
    uint16_t colonnes = 0;
    uint16_t lignes = 0;
    friend constexpr bool operator==(const Taille&, const Taille&) = default;
};

}  // namespace qv
