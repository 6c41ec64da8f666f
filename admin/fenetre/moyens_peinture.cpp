/*
 * Builds and releases the painting resources for one dpi, and draws chrome rectangles and one-line
 * texts with them. creer_moyens_peinture makes the terminal fonts and two Pango chrome
 * descriptions, normal at index 0 and bold at index 1. The drawing helpers pick a description by
 * their gras flag, and each makes its own Pango layout per call and unreferences it before
 * returning.
 */
#include "admin/fenetre/moyens_peinture.h"

#include <string>

namespace qv {

// Slots still null, as left by the default constructor, are skipped.
MoyensPeinture::~MoyensPeinture() {
    for (PangoFontDescription*& d : interface)
        if (d) {
            pango_font_description_free(d);
            d = nullptr;
        }
}

// Points to pixels rounded to nearest: 36 is half of 72. At 96 dpi, 900 / 72 gives 12; at 120 dpi,
// 1116 / 72 gives 15.
int32_t taille_police_interface(uint32_t dpi) { return static_cast<int32_t>((9u * dpi + 36u) / 72u); }

std::unique_ptr<MoyensPeinture> creer_moyens_peinture(uint32_t dpi) {
    auto m = std::make_unique<MoyensPeinture>();
    m->dpi = dpi;
    m->polices = creer_polices_terminal(dpi);
    for (int i = 0; i < 2; ++i) {
        PangoFontDescription* d = pango_font_description_new();
        pango_font_description_set_family(d, FAMILLE_INTERFACE);
        // An absolute size is in pixels times PANGO_SCALE, so the dpi is already applied here and
        // not again by Pango.
        pango_font_description_set_absolute_size(d, static_cast<double>(taille_police_interface(dpi)) * PANGO_SCALE);
        pango_font_description_set_weight(d, i == 0 ? PANGO_WEIGHT_NORMAL : PANGO_WEIGHT_BOLD);
        m->interface[static_cast<size_t>(i)] = d;
    }
    return m;
}

void remplir_rect(cairo_t* cr, const Rectangle& r, Rgb c) {
    // An empty or inverted rectangle draws nothing.
    if (r.largeur() <= 0 || r.hauteur() <= 0) return;
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_rectangle(cr, r.gauche, r.haut, r.largeur(), r.hauteur());
    cairo_fill(cr);
}

// No width is set on this layout, so no ellipsis applies and the logical width of the full text is
// measured.
int32_t largeur_texte(cairo_t* cr, const MoyensPeinture& m, std::string_view texte, bool gras) {
    PangoLayout* l = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(l, m.interface[gras ? 1 : 0]);
    pango_layout_set_text(l, texte.data(), static_cast<int>(texte.size()));
    PangoRectangle logique;
    pango_layout_get_pixel_extents(l, nullptr, &logique);
    g_object_unref(l);
    return logique.width;
}

void dessiner_texte(cairo_t* cr, const MoyensPeinture& m, std::string_view texte, const Rectangle& r, Rgb c, bool gras,
                    Alignement alignement) {
    // Returns before making a layout when there is nothing to draw or no room.
    if (texte.empty() || r.largeur() <= 0 || r.hauteur() <= 0) return;
    PangoLayout* l = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(l, m.interface[gras ? 1 : 0]);
    // Single-paragraph mode keeps newlines on one line, and the layout width in Pango units makes
    // the ellipsis fall at the rectangle's right edge.
    pango_layout_set_single_paragraph_mode(l, TRUE);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    pango_layout_set_width(l, r.largeur() * PANGO_SCALE);
    pango_layout_set_alignment(l, alignement == Alignement::Centre   ? PANGO_ALIGN_CENTER
                                  : alignement == Alignement::Droite ? PANGO_ALIGN_RIGHT
                                                                     : PANGO_ALIGN_LEFT);
    // Plain text: a name or a history line is never markup.
    pango_layout_set_text(l, texte.data(), static_cast<int>(texte.size()));
    PangoRectangle logique;
    pango_layout_get_pixel_extents(l, nullptr, &logique);
    // save and restore undo both the clip and the source colour for the caller.
    cairo_save(cr);
    cairo_rectangle(cr, r.gauche, r.haut, r.largeur(), r.hauteur());
    cairo_clip(cr);
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    // Centres by the logical height: a 28 px rectangle and a 16 px line start 6 px down. A taller
    // line gives a negative offset and is cut by the clip.
    cairo_move_to(cr, r.gauche, r.haut + (r.hauteur() - logique.height) / 2);
    pango_cairo_show_layout(cr, l);
    cairo_restore(cr);
    g_object_unref(l);
}

}  // namespace qv
