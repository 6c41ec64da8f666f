/*
 * Checks that a dimension is valid only from its minimum up to 1000, and that clamping brings any
 * value into that range; the cases show a minimum of 1 for DIMENSION_MIN and 2 for
 * COLONNES_MIN_MODELE.
 */
#include "plateforme/taille.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Taille, Bornes) {
    struct Cas {
        uint64_t v;
        uint16_t min;
        bool valide;
        uint16_t borne;
    };
    const Cas cas[] = {
        {0, DIMENSION_MIN, false, 1},
        {1, DIMENSION_MIN, true, 1},
        {1000, DIMENSION_MIN, true, 1000},
        {1001, DIMENSION_MIN, false, 1000},
        {65536 + 5, DIMENSION_MIN, false, 1000},  // never wraps to a small size
        {0, COLONNES_MIN_MODELE, false, 2},
        {1, COLONNES_MIN_MODELE, false, 2},
        {2, COLONNES_MIN_MODELE, true, 2},
        {3, COLONNES_MIN_MODELE, true, 3},
        {5000, COLONNES_MIN_MODELE, false, 1000},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(dimension_valide(c.v, c.min), c.valide) << c.v << " min " << c.min;
        // For example, 1 with COLONNES_MIN_MODELE clamps up to 2, and 5000 clamps down to 1000.
        EXPECT_EQ(borner_dimension(c.v, c.min), c.borne) << c.v << " min " << c.min;
    }
}

}  // namespace
}  // namespace qv
