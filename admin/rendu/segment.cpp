#include "admin/rendu/segment.h"

#include <pango/pangocairo.h>

#include "admin/rendu/cadres.h"

namespace qv {

namespace {

void source(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void remplir(cairo_t* cr, int32_t x, int32_t y, int32_t l, int32_t h) {
    cairo_rectangle(cr, x, y, l, h);
    cairo_fill(cr);
}

// Pango shapes the cell with the run's face and its fallbacks; the result is
// put on the cell's baseline and kept inside the cell, narrowed when a
// fallback glyph is wider than the room the grid gives it.
void dessiner_faconnees(cairo_t* cr, const Segment& s, const PolicesTerminal& p) {
    if (!p.contexte || !p.descriptions[s.police]) return;
    PangoLayout* mise_en_page = pango_layout_new(p.contexte);
    pango_layout_set_font_description(mise_en_page, p.descriptions[s.police]);
    for (const CelluleFaconnee& f : s.faconnees) {
        pango_layout_set_text(mise_en_page, f.texte.data(), static_cast<int>(f.texte.size()));
        PangoRectangle encre, logique;
        pango_layout_get_pixel_extents(mise_en_page, &encre, &logique);
        const int ligne_base = pango_layout_get_baseline(mise_en_page) / PANGO_SCALE;
        cairo_save(cr);
        cairo_rectangle(cr, f.x, s.y, f.largeur, p.hauteur_cellule);
        cairo_clip(cr);
        cairo_translate(cr, f.x, s.y + p.ascendante - ligne_base);
        if (logique.width > f.largeur && logique.width > 0)
            cairo_scale(cr, static_cast<double>(f.largeur) / logique.width, 1.0);
        pango_cairo_show_layout(cr, mise_en_page);
        cairo_restore(cr);
    }
    g_object_unref(mise_en_page);
}

// The face's full-block box stretched exactly over each cell. The glyphs
// are filled as outlines: `cairo_show_glyphs` would put their origins on
// whole pixels, leaving the box's edges a fraction of a pixel off the cell's
// and a seam where two cells' antialiased edges meet.
void dessiner_cadres(cairo_t* cr, const Segment& s, const PolicesTerminal& p) {
    const auto boite = boite_cadre(p, s.police);
    cairo_scaled_font_t* police = police_cadre(p, s.police);
    if (!boite || !police) return;
    const double sx = p.largeur_cellule / boite->width, sy = p.hauteur_cellule / boite->height;
    std::vector<cairo_glyph_t> places(s.cadres);
    for (cairo_glyph_t& g : places) {
        g.x = g.x / sx - boite->x_bearing;
        g.y = g.y / sy - boite->y_bearing;
    }
    cairo_save(cr);
    cairo_scale(cr, sx, sy);
    cairo_set_scaled_font(cr, police);
    cairo_glyph_path(cr, places.data(), static_cast<int>(places.size()));
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace

void dessiner_segment(cairo_t* cr, const Segment& s, const PolicesTerminal& p) {
    if (s.largeur <= 0) return;
    const int32_t h = p.hauteur_cellule;
    if (s.remplir_fond) {
        source(cr, s.fond);
        remplir(cr, s.x, s.y, s.largeur, h);
    }
    // Text in the background's colour (a hidden cell) would leave no mark.
    const bool encre = !(s.texte == s.fond);
    if (encre && (!s.glyphes.empty() || !s.cadres.empty() || !s.traces.empty() || !s.faconnees.empty())) {
        source(cr, s.texte);
        if (!s.glyphes.empty()) {
            if (cairo_scaled_font_t* police = police_cairo(p, s.police)) {
                cairo_set_scaled_font(cr, police);
                cairo_show_glyphs(cr, s.glyphes.data(), static_cast<int>(s.glyphes.size()));
            }
        }
        for (const CadreTrace& t : s.traces) tracer_cadre(cr, t.c, t.x, s.y, t.largeur, h, s.texte, s.fond);
        if (!s.cadres.empty()) dessiner_cadres(cr, s, p);
        if (!s.faconnees.empty()) dessiner_faconnees(cr, s, p);
    }
    if (s.souligne || s.barre) {
        const int32_t t = epaisseur_trait(h);
        source(cr, s.texte);
        if (s.souligne) remplir(cr, s.x, s.y + h - t, s.largeur, t);
        if (s.barre) remplir(cr, s.x, s.y + h / 2, s.largeur, t);
    }
}

}  // namespace qv
