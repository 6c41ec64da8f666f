// One run of adjacent cells of one row that share colours, face and lines,
// drawn in one go: the background where it differs from the pane's, every
// glyph the face has placed on its own cell by one `cairo_show_glyphs`, then
// frames and blocks as rectangles, the few cells Pango must shape, and
// underline and strikeout.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "admin/rendu/polices_terminal.h"
#include "admin/rendu/remplissage.h"
#include "emulateur/couleur.h"

namespace qv {

// A cell the face cannot draw alone: a character it lacks, or a character
// with its zero-width additions. Pango shapes it, with its fallback fonts,
// inside the cell's box.
struct CelluleFaconnee {
    std::string texte;  // UTF-8
    int32_t x = 0;
    int32_t largeur = 0;  // one or two cells
};

// A frame or block character drawn as rectangles on its cell.
struct CadreTrace {
    char32_t c = 0;
    int32_t x = 0;
    int32_t largeur = 0;
};

struct Segment {
    std::vector<cairo_glyph_t> glyphes;  // x at the cell's left, y on the baseline
    std::vector<cairo_glyph_t> cadres;   // other frame glyphs: x, y of the cell's top-left corner
    std::vector<CadreTrace> traces;
    std::vector<CelluleFaconnee> faconnees;
    int ligne_visible = 0;
    int colonne_suivante = 0;  // where a following cell must start to join the run
    int police = POLICE_NORMALE;
    int32_t x = 0;
    int32_t y = 0;
    Rgb texte{};
    Rgb fond{};
    int32_t largeur = 0;  // sum of the cells' advances
    bool souligne = false;
    bool barre = false;
    // False when the background is the pane's, already filled.
    bool remplir_fond = true;

    void vider() {
        glyphes.clear();
        cadres.clear();
        traces.clear();
        faconnees.clear();
        largeur = 0;
    }
};

// Draws one run; a run of no cells draws nothing. Leaves the cairo context's
// source and font set to the run's.
void dessiner_segment(cairo_t* cr, const Segment& segment, const PolicesTerminal& polices);

// Draws the runs of one row together: all backgrounds, then the glyphs face
// by face, then frames, shaped cells and lines. Glyphs that reach past their
// cell (an italic's overhang) are not cut by the next run's background.
void dessiner_segments(cairo_t* cr, const Segment* segments, size_t nombre, const PolicesTerminal& polices);
// The same with the rectangle filler of a whole draw.
void dessiner_segments(cairo_t* cr, const Segment* segments, size_t nombre, const PolicesTerminal& polices,
                       Remplissage& remplissage);

// Thickness of underline and strikeout for a cell height: h ÷ 16, at least 1.
inline int32_t epaisseur_trait(int32_t hauteur_cellule) { return hauteur_cellule / 16 < 1 ? 1 : hauteur_cellule / 16; }

}  // namespace qv
