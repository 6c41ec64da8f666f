// The size of a terminal, columns first, as it travels between the pseudo
// console, the screen engine and the host: one type, so that rows and
// columns are never swapped on the way.
//
// Its bounds are the same on every side: a host applies 1 to 1000 columns
// and rows, and a client brings whatever a host announces into that range
// before it builds a screen from it (a hostile or confused peer must not
// make it allocate a huge one). A full terminal model needs at least 2
// columns, so a window that feeds one asks for and keeps at least 2.
#pragma once

#include <cstdint>

namespace qv {

struct Taille {
    uint16_t colonnes = 0;
    uint16_t lignes = 0;
    friend constexpr bool operator==(const Taille&, const Taille&) = default;
};

inline constexpr uint16_t DIMENSION_MIN = 1;
inline constexpr uint16_t DIMENSION_MAX = 1000;
inline constexpr uint16_t COLONNES_MIN_MODELE = 2;

// Whether `v` columns or rows lie within `min`..DIMENSION_MAX.
constexpr bool dimension_valide(uint64_t v, uint16_t min = DIMENSION_MIN) { return v >= min && v <= DIMENSION_MAX; }

// `v` brought into `min`..DIMENSION_MAX.
constexpr uint16_t borner_dimension(uint64_t v, uint16_t min = DIMENSION_MIN) {
    return static_cast<uint16_t>(v < min ? min : v > DIMENSION_MAX ? DIMENSION_MAX : v);
}

}  // namespace qv
