// Frames and blocks drawn as rectangles on the cell instead of as glyphs:
// straight light, heavy and double lines with their corners, tees and
// crosses, half lines, block elements, quadrants and shades. Full-screen
// programs build their panels from these and expect them to meet from one
// cell to the next, which font glyphs on a rounded cell never quite do.
// Other characters of the frame ranges (dashes, arcs, diagonals, mixed
// double corners) are left to the face.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "emulateur/couleur.h"

namespace qv {

// Whether `c` is one of the characters `tracer_cadre` draws.
bool cadre_trace(char32_t c);

// Draws `c` in the cell (x, y, w, h) with `texte` over `fond` (shades mix
// the two). False, drawing nothing, for a character it does not draw.
bool tracer_cadre(cairo_t* cr, char32_t c, int32_t x, int32_t y, int32_t l, int32_t h, Rgb texte, Rgb fond);

}  // namespace qv
