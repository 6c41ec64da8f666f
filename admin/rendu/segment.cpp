#include "admin/rendu/segment.h"

#include <pango/pangocairo.h>

#include <optional>

#include "admin/rendu/cadres.h"

namespace qv {

namespace {

void source(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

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

void dessiner_segments(cairo_t* cr, const Segment* segments, size_t nombre, const PolicesTerminal& p,
                       Remplissage& remplissage) {
    const int32_t h = p.hauteur_cellule;
    // Every source colour made costs a pattern: set one only on a change.
    std::optional<Rgb> courante;
    auto couleur = [&](Rgb c) {
        if (courante && *courante == c) return;
        source(cr, c);
        courante = c;
    };
    auto remplir = [&](Rgb c, int32_t x, int32_t y, int32_t l, int32_t hauteur) {
        if (remplissage.remplir(c, x, y, l, hauteur)) courante = c;  // cairo's source is now c
    };
    auto encre = [](const Segment& s) { return s.largeur > 0 && !(s.texte == s.fond); };

    // Backgrounds first.
    for (size_t i = 0; i < nombre; ++i) {
        const Segment& s = segments[i];
        if (s.largeur > 0 && s.remplir_fond) remplir(s.fond, s.x, s.y, s.largeur, h);
    }

    // Then the glyphs face by face, so the face changes at most four times
    // (a change makes cairo look its scaled font up again); text in its
    // background's colour (a hidden cell) would leave no mark.
    for (int police = 0; police < 4; ++police) {
        cairo_scaled_font_t* face = police_cairo(p, police);
        bool choisie = false;
        for (size_t i = 0; i < nombre && face; ++i) {
            const Segment& s = segments[i];
            if (s.police != police || s.glyphes.empty() || !encre(s)) continue;
            if (!choisie) {
                cairo_set_scaled_font(cr, face);
                choisie = true;
            }
            couleur(s.texte);
            cairo_show_glyphs(cr, s.glyphes.data(), static_cast<int>(s.glyphes.size()));
        }
    }

    // The rare rest: frames, cells Pango shapes, lines.
    for (size_t i = 0; i < nombre; ++i) {
        const Segment& s = segments[i];
        if (!encre(s) && !(s.largeur > 0 && (s.souligne || s.barre))) continue;
        if (encre(s)) {
            if (!s.traces.empty()) {
                couleur(s.texte);
                for (const CadreTrace& t : s.traces) tracer_cadre(cr, t.c, t.x, s.y, t.largeur, h, s.texte, s.fond);
            }
            if (!s.cadres.empty()) {
                couleur(s.texte);
                dessiner_cadres(cr, s, p);
            }
            if (!s.faconnees.empty()) {
                couleur(s.texte);
                dessiner_faconnees(cr, s, p);
            }
        }
        if (s.souligne || s.barre) {
            const int32_t t = epaisseur_trait(h);
            if (s.souligne) remplir(s.texte, s.x, s.y + h - t, s.largeur, t);
            if (s.barre) remplir(s.texte, s.x, s.y + h / 2, s.largeur, t);
        }
    }
}

void dessiner_segments(cairo_t* cr, const Segment* segments, size_t nombre, const PolicesTerminal& p) {
    Remplissage remplissage(cr);
    dessiner_segments(cr, segments, nombre, p, remplissage);
}

void dessiner_segment(cairo_t* cr, const Segment& s, const PolicesTerminal& p) { dessiner_segments(cr, &s, 1, p); }

}  // namespace qv
