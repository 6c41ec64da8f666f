/*
 * Builds the colours used where the shell set none. couleur_xterm maps an index to xterm's
 * sixteen, the 6 × 6 × 6 cube or the grey ramp. couleurs_xterm fills a CouleursDefaut from it, and
 * couleur answers a palette slot from that record.
 */
#include "emulateur/couleurs_defaut.h"

namespace qv {

namespace {

constexpr std::array<Rgb, 16> SEIZE_XTERM = {{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};
constexpr std::array<uint8_t, 6> NIVEAUX_CUBE = {0, 95, 135, 175, 215, 255};

}  // namespace

Rgb CouleursDefaut::couleur(uint16_t e) const {
    if (e < indexees.size()) return indexees[e];
    switch (e) {
        case INDEX_AVANT_PLAN: return avant_plan;
        case INDEX_ARRIERE_PLAN: return arriere_plan;
        case INDEX_CURSEUR: return curseur;
        default: return {};
    }
}

Rgb couleur_xterm(uint8_t i) {
    if (i < 16) return SEIZE_XTERM[i];
    if (i < 232) {
        const int n = i - 16;
        // Example: index 196 gives n = 180, so the levels are 5, 0 and 0, which is red 255, green
        // 0, blue 0.
        return {NIVEAUX_CUBE[n / 36], NIVEAUX_CUBE[(n / 6) % 6], NIVEAUX_CUBE[n % 6]};
    }
    // The grey ramp runs in 24 steps of 10: index 232 gives 8, and 255 gives 8 + 230 = 238.
    const auto v = static_cast<uint8_t>(8 + 10 * (i - 232));
    return {v, v, v};
}

CouleursDefaut couleurs_xterm() {
    CouleursDefaut c;
    for (std::size_t i = 0; i < c.indexees.size(); ++i) c.indexees[i] = couleur_xterm(static_cast<uint8_t>(i));
    c.avant_plan = SEIZE_XTERM[7];
    c.arriere_plan = SEIZE_XTERM[0];
    c.curseur = SEIZE_XTERM[7];
    return c;
}

}  // namespace qv
