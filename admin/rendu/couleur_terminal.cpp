/*
 * Turns a cell's colour into RGB. resoudre_couleur keeps direct colours and sends indexed ones and
 * defaults to resoudre_emplacement, which applies bold, then a palette override, then
 * couleur_defaut's built-in value. couleurs_fenetre gathers those built-in values.
 */
#include "admin/rendu/couleur_terminal.h"

namespace qv {

namespace {

constexpr std::array<Rgb, 16> SEIZE = {{
    {12, 12, 12},
    {197, 15, 31},
    {19, 161, 14},
    {193, 156, 0},
    {0, 55, 218},
    {136, 23, 152},
    {58, 150, 221},
    {204, 204, 204},
    {118, 118, 118},
    {231, 72, 86},
    {22, 198, 12},
    {249, 241, 165},
    {59, 120, 255},
    {180, 0, 158},
    {97, 214, 214},
    {242, 242, 242},
}};

}  // namespace

Rgb deux_tiers(Rgb c) {
    // 43692 / 65536 is just under two thirds, so 204 gives 136 and 255 gives 170.
    auto f = [](uint8_t v) { return static_cast<uint8_t>((static_cast<uint32_t>(v) * 43692u) >> 16); };
    return {f(c.r), f(c.g), f(c.b)};
}

Rgb couleur_defaut(uint16_t e) {
    if (e < 16) return SEIZE[e];
    if (e < 256) return couleur_xterm(static_cast<uint8_t>(e));
    switch (e) {
        case INDEX_AVANT_PLAN: return {204, 204, 204};
        case INDEX_ARRIERE_PLAN: return {12, 12, 12};
        case INDEX_CURSEUR: return {204, 204, 204};
        case INDEX_AVANT_PLAN_VIF: return {242, 242, 242};
        case INDEX_AVANT_PLAN_ATTENUE: return {136, 136, 136};
        default: break;
    }
    // The dim colours are made from our basic eight, never from the shell's.
    if (e >= INDEX_NOIR_ATTENUE && e < INDEX_NOIR_ATTENUE + 8) return deux_tiers(SEIZE[e - INDEX_NOIR_ATTENUE]);
    // Any other slot is black.
    return {0, 0, 0};
}

CouleursDefaut couleurs_fenetre() {
    CouleursDefaut c;
    for (uint16_t e = 0; e < c.indexees.size(); ++e) c.indexees[e] = couleur_defaut(e);
    c.avant_plan = couleur_defaut(INDEX_AVANT_PLAN);
    c.arriere_plan = couleur_defaut(INDEX_ARRIERE_PLAN);
    c.curseur = couleur_defaut(INDEX_CURSEUR);
    return c;
}

Rgb resoudre_emplacement(uint16_t e, const PaletteTerminal& palette, bool gras) {
    // Bold moves only slots 0 to 7 to 8 to 15, so for example 1 reads slot 9.
    if (gras && e < 8) e = static_cast<uint16_t>(e + 8);
    // A palette slot that is unset, or beyond the palette's size, falls back to the built-in
    // colour.
    if (e < palette.size() && palette[e]) return *palette[e];
    return couleur_defaut(e);
}

Rgb resoudre_couleur(const Couleur& c, uint16_t emplacement_defaut, const PaletteTerminal& palette, bool gras) {
    switch (c.genre) {
        // Direct colours ignore gras.
        case Couleur::Genre::Directe: return c.rgb;
        case Couleur::Genre::Indexee: return resoudre_emplacement(c.index, palette, gras);
        case Couleur::Genre::Defaut: break;
    }
    return resoudre_emplacement(emplacement_defaut, palette, gras);
}

}  // namespace qv
