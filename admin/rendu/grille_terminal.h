// Draws one terminal's visible grid, selection and cursor into a rectangle
// of any cairo surface, cell (0, 0) at the rectangle's top-left corner.
//
// The rectangle is first filled with the default background (the shell's
// if it set one); then cells are gathered into runs (same row, adjacent,
// same colours, face and lines); a row's runs are drawn together when the
// row ends (`dessiner_segments`), so a blank screen costs one run per row. The cursor is drawn last and does
// not blink: the renderer has no clock. Nothing is kept between calls.
#pragma once

#include <cairo.h>

#include "admin/rendu/polices_terminal.h"
#include "admin/rendu/rectangle.h"
#include "admin/rendu/vue_terminal.h"

namespace qv {

class ModeleTerminal;

// `focus`: this pane is the active pane of the active tab and the window has
// the keyboard; otherwise the cursor is a hollow frame whatever its shape.
// Returns the number of runs drawn. Drawing stays inside the rectangle.
int dessiner_grille_terminal(cairo_t* cr, const Rectangle& rectangle, const PolicesTerminal& polices,
                             const VueTerminal& vue, bool focus);

// The same, reading the model directly (the caller holds its lock for the
// whole draw).
int dessiner_grille_terminal(cairo_t* cr, const Rectangle& rectangle, const PolicesTerminal& polices,
                             const ModeleTerminal& modele, bool focus);

// Whether a cell of a grid line lies in the selection: between its lines,
// and, on the first and last line (every line for a block), within its
// columns.
bool cellule_selectionnee(const PlageSelection& plage, int ligne, int colonne);

}  // namespace qv
