/*
 * Tests the embedded images: every listed icon and button size decodes at its size with
 * transparent corners, sizes not in the lists give nothing, the two button states differ, and
 * taille_bouton_volet switches at its boundaries. A last test paints all the images on a sheet
 * saved under QV_DOSSIER_IMAGES_ESSAI for someone to inspect.
 */
#include "admin/images/images_admin.h"

#include "admin/images/dessin_image.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace qv {
namespace {

cairo_surface_t* decoder(const ImagePng& img) { return decoder_png(img); }

// Decoded surfaces here are ARGB32, whose native 32-bit pixel keeps alpha in the top byte.
uint8_t alpha(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const auto* p =
        reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    return static_cast<uint8_t>(p[x] >> 24);
}

TEST(ImagesAdmin, ChaqueTailleSeDecodeAvecSesDimensions) {
    for (int t : TAILLES_ICONE_FENETRE) {
        auto img = icone_fenetre(t);
        ASSERT_TRUE(img) << t;
        EXPECT_EQ(img->largeur, t);
        EXPECT_EQ(img->hauteur, t);
        cairo_surface_t* s = decoder(*img);
        ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << t;
        EXPECT_EQ(cairo_image_surface_get_width(s), t);
        // A rounded square: transparent corners, opaque middle.
        EXPECT_EQ(alpha(s, 0, 0), 0) << t;
        EXPECT_EQ(alpha(s, t / 2, t / 2), 255) << t;
        cairo_surface_destroy(s);
    }
    for (bool affiche : {false, true})
        for (int t : TAILLES_BOUTON_VOLET) {
            auto img = bouton_volet(affiche, t);
            ASSERT_TRUE(img) << t;
            EXPECT_EQ(img->largeur, t);
            cairo_surface_t* s = decoder(*img);
            ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << t;
            EXPECT_EQ(alpha(s, 0, 0), 0);
            cairo_surface_destroy(s);
        }
    // 17 and 16 are in neither size list, so no name matches.
    EXPECT_FALSE(icone_fenetre(17));
    EXPECT_FALSE(bouton_volet(true, 16));
}

TEST(ImagesAdmin, LesDeuxEtatsDuBoutonDifferent) {
    for (int t : TAILLES_BOUTON_VOLET) {
        auto a = bouton_volet(false, t), r = bouton_volet(true, t);
        ASSERT_TRUE(a && r);
        // memcmp runs only when the sizes match, so it never reads past the shorter image.
        EXPECT_FALSE(a->taille == r->taille && std::memcmp(a->donnees, r->donnees, a->taille) == 0) << t;
    }
}

TEST(ImagesAdmin, TailleDuBoutonSelonLaPlace) {
    // The pairs sit on each side of the 21, 25 and 33 steps.
    const std::pair<int, int> cas[] = {{1, 20}, {20, 20}, {21, 24}, {24, 24}, {25, 32}, {32, 32}, {33, 48}, {90, 48}};
    for (auto [n, attendu] : cas) EXPECT_EQ(taille_bouton_volet(n), attendu) << n;
}

// Every image on the tab bar's greys, for a person to look at.
TEST(ImagesAdmin, PlancheDesImages) {
    cairo_surface_t* planche = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 720, 330);
    cairo_t* cr = cairo_create(planche);
    cairo_set_source_rgb(cr, 30 / 255.0, 30 / 255.0, 30 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 52 / 255.0, 52 / 255.0, 52 / 255.0);
    // The lower band, from y 270 to 330, holds the buttons on the lighter grey.
    cairo_rectangle(cr, 0, 270, 720, 60);
    cairo_fill(cr);
    int x = 8;
    for (int t : TAILLES_ICONE_FENETRE) {
        cairo_surface_t* s = decoder(*icone_fenetre(t));
        cairo_set_source_surface(cr, s, x, 8);
        cairo_paint(cr);
        cairo_surface_destroy(s);
        // The nine icons plus 8-pixel gaps take 8 + 628 + 72 = 708 pixels, inside the 720 width.
        // The tallest, 256 at y 8, ends at 264, above the band.
        x += t + 8;
    }
    x = 8;
    for (bool affiche : {false, true})
        for (int t : TAILLES_BOUTON_VOLET) {
            cairo_surface_t* s = decoder(*bouton_volet(affiche, t));
            cairo_set_source_surface(cr, s, x, 276);
            cairo_paint(cr);
            cairo_surface_destroy(s);
            // The eight buttons take 8 + 2 × 124 + 8 × 12 = 352 pixels of width. At 48 tall from y
            // 276 they end at 324, inside 330.
            x += t + 12;
        }
    cairo_destroy(cr);
    std::filesystem::create_directories(QV_DOSSIER_IMAGES_ESSAI);
    EXPECT_EQ(cairo_surface_write_to_png(planche, QV_DOSSIER_IMAGES_ESSAI "/planche_images.png"), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(planche);
}

}  // namespace
}  // namespace qv
