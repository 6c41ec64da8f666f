/*
 * Tests that dessiner_image scales an embedded icon into its rectangle, leaves pixels outside it
 * untouched, shares one cache entry per size, and draws nothing for empty rectangles or
 * undecodable data. Image is a 120×80 green canvas, and pixel reads one of its colours back.
 */
#include "admin/images/dessin_image.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Image {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 80);
    cairo_t* cr = cairo_create(s);
    Image() {
        cairo_set_source_rgb(cr, 0, 1, 0);
        cairo_paint(cr);
    }
    ~Image() {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    uint32_t pixel(int x, int y) {
        // The surface is flushed before its buffer is read directly, and the mask drops the unused
        // top byte of RGB24.
        cairo_surface_flush(s);
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x] &
               0xffffff;
    }
};

constexpr uint32_t VERT = 0x00ff00;

TEST(DessinImage, MiseALEchelleDansLeRectangleEtCacheParTaille) {
    CacheImages cache;
    Image img;
    const ImagePng icone = *icone_fenetre(256);
    // {10, 10, 74, 74} is 64×64, since the lookup at 64×64 below finds the surface made here.
    dessiner_image(img.cr, cache, icone, {10, 10, 74, 74});
    EXPECT_NE(img.pixel(42, 42), VERT);  // the icon's body
    EXPECT_EQ(img.pixel(10, 10), VERT);  // its transparent corner
    // These probe one pixel outside each edge: left at 9, right at 74, below at 74.
    EXPECT_EQ(img.pixel(9, 42), VERT);
    EXPECT_EQ(img.pixel(74, 42), VERT);
    EXPECT_EQ(img.pixel(42, 74), VERT);
    EXPECT_EQ(cache.nombre(), 1u);

    cairo_surface_t* premiere = cache.surface(icone, 64, 64);
    dessiner_image(img.cr, cache, icone, {80, 10, 144, 74});
    EXPECT_EQ(cache.surface(icone, 64, 64), premiere);
    EXPECT_EQ(cache.nombre(), 1u);
    dessiner_image(img.cr, cache, icone, {0, 0, 32, 32});
    EXPECT_EQ(cache.nombre(), 2u);
    ASSERT_NE(premiere, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(premiere), 64);
}

TEST(DessinImage, RienPourUnRectangleVideOuDesDonneesIllisibles) {
    CacheImages cache;
    Image img;
    // A width of 0 and a height of -1 both return before the cache is touched.
    dessiner_image(img.cr, cache, *icone_fenetre(32), {10, 10, 10, 40});
    dessiner_image(img.cr, cache, *icone_fenetre(32), {10, 10, 40, 9});
    EXPECT_EQ(cache.nombre(), 0u);
    static const unsigned char abime[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H'};
    const ImagePng illisible{abime, sizeof abime, 32, 32};
    dessiner_image(img.cr, cache, illisible, {0, 0, 32, 32});
    dessiner_image(img.cr, cache, illisible, {0, 0, 32, 32});
    // The failed decode is cached as null, so both draws and this lookup share that one entry.
    EXPECT_EQ(cache.surface(illisible, 32, 32), nullptr);
    EXPECT_EQ(cache.nombre(), 1u);  // tried once
    for (int y = 0; y < 80; y += 4)
        for (int x = 0; x < 120; x += 4) ASSERT_EQ(img.pixel(x, y), VERT);
}

}  // namespace
}  // namespace qv
