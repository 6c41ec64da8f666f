// Opaque rectangles of one colour, the bulk of a terminal's drawing
// (backgrounds, underlines, the pane's fill). When the context draws 1:1 on
// an image surface (the window's back buffer) they are written straight
// into its pixels: going through a cairo path and fill for each of several
// thousand small rectangles costs more than the pixels themselves. Any
// other context (another surface type, a scale, a clip cairo cannot list
// as rectangles, an operator other than OVER or SOURCE) gets cairo fills:
// the pixels are the same either way. Large areas go through cairo too:
// for them the per-call cost no longer counts and its fill is faster.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "emulateur/couleur.h"

namespace qv {

class Remplissage {
public:
    explicit Remplissage(cairo_t* cr);
    ~Remplissage();
    Remplissage(const Remplissage&) = delete;
    Remplissage& operator=(const Remplissage&) = delete;

    // Fills (x, y, largeur, hauteur), in the context's user coordinates.
    // True when it went through cairo, whose source is then that colour.
    bool remplir(Rgb couleur, int32_t x, int32_t y, int32_t largeur, int32_t hauteur);

    bool direct() const { return donnees_ != nullptr; }

private:
    cairo_t* cr_;
    cairo_surface_t* cible_ = nullptr;
    unsigned char* donnees_ = nullptr;
    int pas_ = 0;
    int32_t dx_ = 0, dy_ = 0;                                    // user to pixel
    int32_t clip_g_ = 0, clip_h_ = 0, clip_d_ = 0, clip_b_ = 0;  // in pixels
    int32_t sale_g_ = 0, sale_h_ = 0, sale_d_ = 0, sale_b_ = 0;  // written area
};

}  // namespace qv
