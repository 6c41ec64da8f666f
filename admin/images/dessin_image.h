// Drawing one of the program's PNG images into a rectangle, scaled. Each
// image is decoded and scaled once per size and kept in the window's cache
// for its lifetime, so a repaint only copies pixels.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <vector>

#include "admin/images/images_admin.h"
#include "admin/rendu/rectangle.h"

namespace qv {

class CacheImages {
public:
    CacheImages() = default;
    CacheImages(const CacheImages&) = delete;
    CacheImages& operator=(const CacheImages&) = delete;
    ~CacheImages();

    // The image at largeur × hauteur, made on first use; null when the data
    // does not decode (remembered, so it is not tried again).
    cairo_surface_t* surface(const ImagePng& image, int largeur, int hauteur);
    size_t nombre() const { return entrees_.size(); }

private:
    struct Entree {
        const unsigned char* donnees;
        int largeur;
        int hauteur;
        cairo_surface_t* surface;
    };
    std::vector<Entree> entrees_;
};

// Draws the image scaled to the rectangle; nothing for an empty rectangle
// or an image that does not decode.
void dessiner_image(cairo_t* cr, CacheImages& cache, const ImagePng& image, const Rectangle& cible);

// The PNG decoded at its own size, or an error surface (check its status)
// when the data do not decode. The caller destroys it.
cairo_surface_t* decoder_png(const ImagePng& image);

}  // namespace qv
