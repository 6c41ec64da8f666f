/*
 * Builds and owns a window's four terminal faces. creer_polices_terminal picks a family and loads
 * normal, bold, italic and bold italic faces through a private Pango font map. It then stores each
 * face's HarfBuzz and cairo forms in a CacheGlyphes, prepares an unhinted copy and an exact
 * full-block box for frame characters, and measures the cell from the normal face. glyphe_police
 * answers character lookups from the cache, filling it on first use. liberer_polices_terminal
 * undoes the loading and is shared by the destructor and move assignment.
 */
#include "admin/rendu/polices_terminal.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace qv {

// Glyph ids per face: a flat table for the characters nearly every screen
// is made of, a map for the rest. 0 = not looked up yet, 1 = the face lacks
// it, otherwise the id + 2.
struct CacheGlyphes {
    // Code points below 0x600 index the table directly: 'A' is entry 0x41, while U+2500 goes
    // through the map.
    static constexpr char32_t TAILLE_TABLE = 0x600;
    // Zero-initialised, so every entry starts as "not looked up".
    std::array<std::array<uint32_t, TAILLE_TABLE>, 4> table{};
    std::array<std::unordered_map<char32_t, uint32_t>, 4> autres;
    // Taken from the Pango faces and not released here; only the cadre faces below are created and
    // destroyed by this record.
    std::array<hb_font_t*, 4> hb{};
    std::array<cairo_scaled_font_t*, 4> cairo{};
    // Set only together with the matching cadre face.
    std::array<std::optional<cairo_text_extents_t>, 4> boite_cadre{};
    // Unhinted twins of the faces for frames: hinting moves outline edges
    // by fractions of a pixel, which stretching would turn into seams.
    std::array<cairo_scaled_font_t*, 4> cadre{};
    ~CacheGlyphes() {
        for (cairo_scaled_font_t* f : cadre)
            if (f) cairo_scaled_font_destroy(f);
    }
};

PolicesTerminal::PolicesTerminal() = default;

// Delegates to assignment; the members start at their defaults, so the release inside it finds
// nothing to free.
PolicesTerminal::PolicesTerminal(PolicesTerminal&& autre) noexcept { *this = std::move(autre); }

PolicesTerminal& PolicesTerminal::operator=(PolicesTerminal&& autre) noexcept {
    if (this == &autre) return *this;
    // Releases this record's own faces first, then takes each field and leaves the source with
    // defaults (a 1 × 1 cell, null handles, no cache), so its destructor frees nothing a second
    // time.
    liberer_polices_terminal(*this);
    polices = std::exchange(autre.polices, {});
    largeur_cellule = std::exchange(autre.largeur_cellule, 1);
    hauteur_cellule = std::exchange(autre.hauteur_cellule, 1);
    ascendante = std::exchange(autre.ascendante, 0);
    famille = std::move(autre.famille);
    taille_pixels = std::exchange(autre.taille_pixels, 0);
    descriptions = std::exchange(autre.descriptions, {});
    carte = std::exchange(autre.carte, nullptr);
    contexte = std::exchange(autre.contexte, nullptr);
    cache = std::move(autre.cache);
    return *this;
}

PolicesTerminal::~PolicesTerminal() { liberer_polices_terminal(*this); }

std::string choisir_famille_terminal() {
    // Starts from the fallback, so a failed pattern creation or a match with another family both
    // yield FAMILLE_REPLI.
    std::string choisie = FAMILLE_REPLI;
    FcPattern* motif = FcPatternCreate();
    if (!motif) return choisie;
    FcPatternAddString(motif, FC_FAMILY, reinterpret_cast<const FcChar8*>(FAMILLE_PREFEREE));
    // The configuration and default substitutions run before matching, as fontconfig's matching
    // expects.
    FcConfigSubstitute(nullptr, motif, FcMatchPattern);
    FcDefaultSubstitute(motif);
    FcResult resultat = FcResultNoMatch;
    FcPattern* trouve = FcFontMatch(nullptr, motif, &resultat);
    if (trouve) {
        FcChar8* famille = nullptr;
        // Only the match's first family string counts, and it must equal the request exactly.
        if (FcPatternGetString(trouve, FC_FAMILY, 0, &famille) == FcResultMatch && famille &&
            std::string(reinterpret_cast<const char*>(famille)) == FAMILLE_PREFEREE)
            choisie = FAMILLE_PREFEREE;
        FcPatternDestroy(trouve);
    }
    FcPatternDestroy(motif);
    return choisie;
}

// 11 points at dpi / 72 pixels per point, with + 36 (half of 72) rounding to the nearest pixel: at
// 120 dpi, (1320 + 36) / 72 = 18.
int32_t taille_police_terminal(uint32_t dpi) { return static_cast<int32_t>((11u * dpi + 36u) / 72u); }

namespace {

PangoFontDescription* description(const std::string& famille, int32_t pixels, int indice) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, famille.c_str());
    pango_font_description_set_absolute_size(d, static_cast<double>(pixels) * PANGO_SCALE);
    // The index encodes the style: 1 bold, 2 italic, 3 both. The caller owns the returned
    // description.
    const bool gras = indice == POLICE_GRASSE || indice == POLICE_GRASSE_ITALIQUE;
    const bool italique = indice == POLICE_ITALIQUE || indice == POLICE_GRASSE_ITALIQUE;
    pango_font_description_set_weight(d, gras ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, italique ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// Whether Pango gave a face of the family asked for (it always gives
// something, picking any font when the family is absent).
bool de_la_famille(PangoFont* police, const std::string& famille) {
    if (!police) return false;
    PangoFontDescription* d = pango_font_describe(police);
    const char* f = pango_font_description_get_family(d);
    const bool oui = f && famille == f;
    // pango_font_describe returns a new description, which is freed here.
    pango_font_description_free(d);
    return oui;
}

}  // namespace

PolicesTerminal creer_polices_terminal(uint32_t dpi) { return creer_polices_terminal(dpi, choisir_famille_terminal()); }

PolicesTerminal creer_polices_terminal(uint32_t dpi, const std::string& famille_demandee) {
    PolicesTerminal p;
    p.taille_pixels = taille_police_terminal(dpi);
    // Created before any face loads, because glyphe_police needs it when the frame faces are
    // prepared below.
    p.cache = std::make_unique<CacheGlyphes>();
    // A font map of our own: the default one is shared process-wide and not
    // meant for a renderer that may also be driven off the GTK thread.
    p.carte = pango_cairo_font_map_new();
    p.contexte = pango_font_map_create_context(p.carte);
    // Grey antialiasing, and metrics rounded to whole pixels so every cell
    // edge falls on a pixel edge; the image is the same on any display.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(p.contexte, options);
    cairo_font_options_destroy(options);

    // Frees the faces and descriptions of an earlier attempt before loading, so loading a second
    // time for the fallback leaks nothing.
    auto charger = [&](const std::string& famille) {
        for (int i = 0; i < 4; ++i) {
            if (p.descriptions[i]) pango_font_description_free(p.descriptions[i]);
            if (p.polices[i]) g_object_unref(p.polices[i]);
            p.descriptions[i] = description(famille, p.taille_pixels, i);
            p.polices[i] = pango_font_map_load_font(p.carte, p.contexte, p.descriptions[i]);
        }
        p.famille = famille;
    };
    charger(famille_demandee);
    // Retries only when the normal face's family is not the one asked for; a request for the
    // fallback itself is never retried.
    if (famille_demandee != FAMILLE_REPLI && !de_la_famille(p.polices[POLICE_NORMALE], famille_demandee))
        charger(FAMILLE_REPLI);

    for (int i = 0; i < 4; ++i) {
        // A face that failed to load keeps null HarfBuzz and cairo forms, so glyphe_police returns
        // nothing for it and its text is not drawn.
        if (!p.polices[i]) continue;
        p.cache->hb[i] = pango_font_get_hb_font(p.polices[i]);
        p.cache->cairo[i] = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(p.polices[i]));
        // U+2588 is the full block; a frame face is prepared only for faces that have it.
        if (auto bloc = glyphe_police(p, i, U'\u2588'); bloc && p.cache->cairo[i]) {
            cairo_scaled_font_t* hinte = p.cache->cairo[i];
            cairo_matrix_t matrice, identite;
            // The hinted face's font matrix with an identity transform and hinting off yields the
            // same size, unhinted.
            cairo_scaled_font_get_font_matrix(hinte, &matrice);
            cairo_matrix_init_identity(&identite);
            cairo_font_options_t* brut = cairo_font_options_create();
            cairo_font_options_set_antialias(brut, CAIRO_ANTIALIAS_GRAY);
            cairo_font_options_set_hint_style(brut, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(brut, CAIRO_HINT_METRICS_OFF);
            cairo_scaled_font_t* f =
                cairo_scaled_font_create(cairo_scaled_font_get_font_face(hinte), &matrice, &identite, brut);
            cairo_font_options_destroy(brut);
            // The box from the outline in font units, exactly: the extents
            // cairo reports are rounded outward to whole 64ths or pixels.
            cairo_text_extents_t e{};
            if (FT_Face face = cairo_ft_scaled_font_lock_face(f)) {
                // FT_LOAD_NO_SCALE gives metrics in font units; k converts them to pixels.
                // Example: 1000 units per em at a matrix yy of 15 gives k = 0.015, so a 600-unit
                // width is 9 pixels. The bearing's sign flips because FreeType's y grows upward
                // and cairo's downward.
                if (FT_Load_Glyph(face, *bloc, FT_LOAD_NO_SCALE) == 0 && face->units_per_EM > 0) {
                    const double k = matrice.yy / face->units_per_EM;
                    const FT_Glyph_Metrics& m = face->glyph->metrics;
                    e.x_bearing = m.horiBearingX * k;
                    e.y_bearing = -m.horiBearingY * k;
                    e.width = m.width * k;
                    e.height = m.height * k;
                }
                cairo_ft_scaled_font_unlock_face(f);
            }
            // A failed face or an empty box is destroyed, leaving cadre null and boite_cadre empty
            // for that face.
            if (cairo_scaled_font_status(f) == CAIRO_STATUS_SUCCESS && e.width > 0 && e.height > 0) {
                p.cache->boite_cadre[i] = e;
                p.cache->cadre[i] = f;
            } else {
                cairo_scaled_font_destroy(f);
            }
        }
    }
    if (cairo_scaled_font_t* normale = p.cache->cairo[POLICE_NORMALE]) {
        cairo_font_extents_t e;
        cairo_scaled_font_extents(normale, &e);
        cairo_text_extents_t m;
        cairo_scaled_font_text_extents(normale, "M", &m);
        // Ascent and descent are rounded separately, so the baseline and the cell height both land
        // on whole pixels.
        p.ascendante = static_cast<int32_t>(std::lround(e.ascent));
        p.hauteur_cellule = p.ascendante + static_cast<int32_t>(std::lround(e.descent));
        p.largeur_cellule = static_cast<int32_t>(std::lround(m.x_advance));
    }
    // Without a normal face the cell stays 1 × 1, so callers can always divide by the cell size
    // (the grid divides by the cell height).
    p.largeur_cellule = std::max(p.largeur_cellule, 1);
    p.hauteur_cellule = std::max(p.hauteur_cellule, 1);
    return p;
}

// Faces are released before their descriptions, and the context before the map it came from.
// Resetting the cache last destroys the frame faces. Every handle is nulled, so a second call does
// nothing.
void liberer_polices_terminal(PolicesTerminal& p) {
    for (auto& police : p.polices) {
        if (police) g_object_unref(police);
        police = nullptr;
    }
    for (auto& d : p.descriptions) {
        if (d) pango_font_description_free(d);
        d = nullptr;
    }
    if (p.contexte) g_object_unref(p.contexte);
    if (p.carte) g_object_unref(p.carte);
    p.contexte = nullptr;
    p.carte = nullptr;
    p.cache.reset();
}

std::optional<uint32_t> glyphe_police(const PolicesTerminal& p, int indice, char32_t c) {
    // An index outside 0..3, no cache, or a face without a HarfBuzz form gives nothing. The record
    // is const, but the cache it points to is filled here.
    if (!p.cache || indice < 0 || indice > 3 || !p.cache->hb[indice]) return std::nullopt;
    CacheGlyphes& cache = *p.cache;
    uint32_t* case_ = nullptr;
    if (c < CacheGlyphes::TAILLE_TABLE) {
        case_ = &cache.table[indice][c];
    } else {
        // operator[] inserts 0 for a new character, which reads as "not looked up".
        case_ = &cache.autres[indice][c];
    }
    if (*case_ == 0) {
        hb_codepoint_t g = 0;
        *case_ = hb_font_get_nominal_glyph(cache.hb[indice], c, &g) && g != 0 ? g + 2 : 1;
    }
    if (*case_ == 1) return std::nullopt;
    return *case_ - 2;
}

std::optional<cairo_text_extents_t> boite_cadre(const PolicesTerminal& p, int indice) {
    // Empty when there is no cache or the index is out of range, as in the two getters below.
    if (!p.cache || indice < 0 || indice > 3) return std::nullopt;
    return p.cache->boite_cadre[indice];
}

cairo_scaled_font_t* police_cadre(const PolicesTerminal& p, int indice) {
    if (!p.cache || indice < 0 || indice > 3) return nullptr;
    return p.cache->cadre[indice];
}

cairo_scaled_font_t* police_cairo(const PolicesTerminal& p, int indice) {
    if (!p.cache || indice < 0 || indice > 3) return nullptr;
    return p.cache->cairo[indice];
}

}  // namespace qv
