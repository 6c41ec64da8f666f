/*
 * Tests how terminal colours turn into RGB: the built-in value of every kind of palette slot,
 * dimming to two thirds, bold lifting only the eight basic colours, and palette entries the shell
 * sets taking precedence over the built-in values.
 */
#include "admin/rendu/couleur_terminal.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(CouleurTerminal, ValeursParDefautDesEmplacements) {
    struct Cas {
        uint16_t emplacement;
        Rgb attendu;
    };
    // Slots 16–231 form the cube 16 + 36r + 6g + b: 67 is r=1, g=2, b=3, giving 95, 135, 175.
    // Greys run 8 + 10 steps from 232 (8) to 255 (238). Slots 260 and 266 hold two thirds of slots
    // 1 and 7 (197·2/3 = 131, 204·2/3 = 136).
    const Cas cas[] = {
        {0, {12, 12, 12}},      {1, {197, 15, 31}},     {7, {204, 204, 204}},   {9, {231, 72, 86}},
        {15, {242, 242, 242}},  {16, {0, 0, 0}},        {196, {255, 0, 0}},     {21, {0, 0, 255}},
        {67, {95, 135, 175}},   {231, {255, 255, 255}}, {232, {8, 8, 8}},       {255, {238, 238, 238}},
        {256, {204, 204, 204}}, {257, {12, 12, 12}},    {258, {204, 204, 204}}, {259, {8, 8, 8}},
        {260, {131, 10, 20}},   {261, {12, 107, 9}},    {262, {128, 104, 0}},   {263, {0, 36, 145}},
        {264, {90, 15, 101}},   {265, {38, 100, 147}},  {266, {136, 136, 136}}, {267, {242, 242, 242}},
        {268, {136, 136, 136}},
    };
    for (const Cas& c : cas) EXPECT_EQ(couleur_defaut(c.emplacement), c.attendu) << c.emplacement;
}

TEST(CouleurTerminal, DeuxTiersArrondiVersLeBasPourToutOctet) {
    for (int v = 0; v < 256; ++v) {
        const auto u = static_cast<uint8_t>(v);
        // Integer division floors: 255 gives 170, 1 gives 0, 2 gives 1.
        EXPECT_EQ(deux_tiers({u, u, u}).r, v * 2 / 3) << v;
    }
}

TEST(CouleurTerminal, GrasEclaircitLesHuitCouleursDeBaseSeulement) {
    PaletteTerminal palette{};
    // Bold turns slot 1 into slot 9's value; slot 9 itself, the cube's 196 and direct colours come
    // out unchanged.
    EXPECT_EQ(resoudre_couleur(Couleur::indexee(1), INDEX_AVANT_PLAN, palette, true), (Rgb{231, 72, 86}));
    EXPECT_EQ(resoudre_couleur(Couleur::indexee(9), INDEX_AVANT_PLAN, palette, true), (Rgb{231, 72, 86}));
    EXPECT_EQ(resoudre_couleur(Couleur::indexee(196), INDEX_AVANT_PLAN, palette, true), (Rgb{255, 0, 0}));
    EXPECT_EQ(resoudre_couleur(Couleur::directe(1, 2, 3), INDEX_AVANT_PLAN, palette, true), (Rgb{1, 2, 3}));
    // The default foreground is a named slot above 7: bold leaves it.
    EXPECT_EQ(resoudre_couleur(Couleur::defaut(), INDEX_AVANT_PLAN, palette, true), (Rgb{204, 204, 204}));
    EXPECT_EQ(resoudre_couleur(Couleur::defaut(), INDEX_ARRIERE_PLAN, palette, false), (Rgb{12, 12, 12}));
}

TEST(CouleurTerminal, LesEntreesDuShellPassentAvantNosValeurs) {
    PaletteTerminal palette{};
    palette[9] = Rgb{1, 1, 1};
    palette[INDEX_ARRIERE_PLAN] = Rgb{0, 0, 128};
    palette[7] = Rgb{50, 50, 50};
    // Bold red now takes the shell's slot 9, while plain red still gets the built-in slot 1.
    EXPECT_EQ(resoudre_couleur(Couleur::indexee(1), INDEX_AVANT_PLAN, palette, true), (Rgb{1, 1, 1}));
    EXPECT_EQ(resoudre_couleur(Couleur::indexee(1), INDEX_AVANT_PLAN, palette, false), (Rgb{197, 15, 31}));
    EXPECT_EQ(resoudre_couleur(Couleur::defaut(), INDEX_ARRIERE_PLAN, palette, false), (Rgb{0, 0, 128}));
    // Dim white stays two thirds of our white, whatever the shell made of 7.
    EXPECT_EQ(resoudre_emplacement(266, palette, false), (Rgb{136, 136, 136}));
}

}  // namespace
}  // namespace qv
