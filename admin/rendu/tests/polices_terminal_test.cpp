/*
 * Checks the terminal font record: its pixel size for a given dpi, the fallback family used when
 * the preferred one is absent or fails to load, the weight and slant of each of the four faces,
 * glyph lookup with its misses, and releasing the faces through a move, twice over and by
 * reassignment.
 */
#include "admin/rendu/polices_terminal.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The family name Pango reports for a loaded font; the description is freed before returning, so
// only the copied string survives.
std::string famille_de(PangoFont* f) {
    PangoFontDescription* d = pango_font_describe(f);
    std::string s = pango_font_description_get_family(d);
    pango_font_description_free(d);
    return s;
}

// These sizes are not proportional to the dpi: 192 gives 29, not twice the 15 of 96, so the
// rounding inside taille_police_terminal is pinned by these four numbers.
TEST(PolicesTerminal, TailleEnPixelsSelonLeDpi) {
    EXPECT_EQ(taille_police_terminal(96), 15);
    EXPECT_EQ(taille_police_terminal(120), 18);
    EXPECT_EQ(taille_police_terminal(144), 22);
    EXPECT_EQ(taille_police_terminal(192), 29);
}

// This machine has no Cascadia Mono: fontconfig substitutes something else,
// which must not be taken for it.
TEST(PolicesTerminal, SansCascadiaLesQuatreFacesSontDejaVuSansMonoA96Dpi) {
    // ASSERT rather than EXPECT: on a machine where the preferred family exists, every later check
    // would be about another font, so the test stops here.
    ASSERT_EQ(choisir_famille_terminal(), FAMILLE_REPLI);
    PolicesTerminal p = creer_polices_terminal(96);
    EXPECT_EQ(p.famille, FAMILLE_REPLI);
    EXPECT_EQ(p.largeur_cellule, 9);
    EXPECT_EQ(p.hauteur_cellule, 18);
    // Expected weight per face index: 0 and 1 upright normal and bold, 2 and 3 the same weights
    // slanted, which the style check ties to i >= 2.
    const PangoWeight poids[] = {PANGO_WEIGHT_NORMAL, PANGO_WEIGHT_BOLD, PANGO_WEIGHT_NORMAL, PANGO_WEIGHT_BOLD};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(p.polices[i], nullptr) << i;
        EXPECT_EQ(famille_de(p.polices[i]), FAMILLE_REPLI) << i;
        // The absolute-size description is needed so its size compares with 15 * PANGO_SCALE, the
        // 96-dpi pixel size pinned above.
        PangoFontDescription* d = pango_font_describe_with_absolute_size(p.polices[i]);
        EXPECT_EQ(pango_font_description_get_weight(d), poids[i]) << i;
        EXPECT_EQ(pango_font_description_get_style(d) != PANGO_STYLE_NORMAL, i >= 2) << i;
        EXPECT_EQ(pango_font_description_get_size(d), 15 * PANGO_SCALE) << i;
        pango_font_description_free(d);
    }
    // A larger dpi, a larger cell.
    PolicesTerminal q = creer_polices_terminal(144);
    EXPECT_GT(q.largeur_cellule, p.largeur_cellule);
    EXPECT_GT(q.hauteur_cellule, p.hauteur_cellule);
    // The baseline must fall strictly inside the cell, above its top and below its bottom.
    EXPECT_GT(q.ascendante, 0);
    EXPECT_LT(q.ascendante, q.hauteur_cellule);
}

TEST(PolicesTerminal, UneFamilleQuiNeSeChargePasRetombeSurDejaVuSansMono) {
    // A family no font answers to still yields a usable record, with the fallback's name and its
    // 9-pixel cell width.
    PolicesTerminal p = creer_polices_terminal(96, "Quorvane Police Absente");
    EXPECT_EQ(p.famille, FAMILLE_REPLI);
    ASSERT_NE(p.polices[POLICE_NORMALE], nullptr);
    EXPECT_EQ(famille_de(p.polices[POLICE_NORMALE]), FAMILLE_REPLI);
    EXPECT_EQ(p.largeur_cellule, 9);
}

TEST(PolicesTerminal, GlyphesTrouvesUneFoisEtManquantsSignales) {
    PolicesTerminal p = creer_polices_terminal(96);
    auto m = glyphe_police(p, POLICE_NORMALE, U'M');
    ASSERT_TRUE(m);
    // A second lookup of the same code point and face gives back an equal result.
    EXPECT_EQ(glyphe_police(p, POLICE_NORMALE, U'M'), m);
    EXPECT_NE(glyphe_police(p, POLICE_GRASSE, U'é'), std::nullopt);
    EXPECT_NE(glyphe_police(p, POLICE_NORMALE, U'█'), std::nullopt);
    // Not in the face: drawn through Pango's fallback instead.
    EXPECT_EQ(glyphe_police(p, POLICE_NORMALE, U'中'), std::nullopt);
    // Face index 7 lies beyond the four faces: it gives no glyph rather than failing.
    EXPECT_EQ(glyphe_police(p, 7, U'M'), std::nullopt);
}

TEST(PolicesTerminal, LibererVideLeRecordEtSeRepete) {
    PolicesTerminal p = creer_polices_terminal(96);
    // The move leaves the source's face pointers null, so only q owns and frees them.
    PolicesTerminal q = std::move(p);
    EXPECT_EQ(p.polices[0], nullptr);
    EXPECT_NE(q.polices[0], nullptr);
    liberer_polices_terminal(q);
    for (PangoFont* f : q.polices) EXPECT_EQ(f, nullptr);
    EXPECT_EQ(glyphe_police(q, POLICE_NORMALE, U'M'), std::nullopt);
    EXPECT_EQ(police_cairo(q, POLICE_NORMALE), nullptr);
    // Releasing a record that is already empty must do nothing.
    liberer_polices_terminal(q);
    // A replaced record frees its predecessor's faces.
    q = creer_polices_terminal(120);
    q = creer_polices_terminal(96);
    EXPECT_EQ(q.largeur_cellule, 9);
}

}  // namespace
}  // namespace qv
