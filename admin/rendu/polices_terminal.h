// The four terminal faces of a window and the cell they define.
//
// One monospaced family at one pixel size: "Cascadia Mono" when fontconfig
// gives exactly that family, otherwise "DejaVu Sans Mono", at
// (11 × dpi + 36) ÷ 72 pixels (11 points rounded to the nearest pixel). The
// cell is ascent + descent high and as wide as the advance of "M".
//
// Text is drawn glyph by glyph from the faces' own glyph ids, looked up once
// per character and kept here for the life of the fonts, so a repaint costs
// no shaping. Whatever a face cannot show alone (a character it lacks, a
// cell carrying zero-width additions) goes through Pango and its fallback
// fonts instead. Everything here belongs to the window's UI thread.
#pragma once

#include <pango/pangocairo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv {

inline constexpr const char* FAMILLE_PREFEREE = "Cascadia Mono";
inline constexpr const char* FAMILLE_REPLI = "DejaVu Sans Mono";

// Font index order, also the index of a run's font.
enum IndicePolice : int { POLICE_NORMALE = 0, POLICE_GRASSE = 1, POLICE_ITALIQUE = 2, POLICE_GRASSE_ITALIQUE = 3 };

struct CacheGlyphes;

struct PolicesTerminal {
    std::array<PangoFont*, 4> polices{};  // normal 400, bold 700, italic 400, bold italic 700
    int32_t largeur_cellule = 1;          // at least 1
    int32_t hauteur_cellule = 1;          // at least 1
    int32_t ascendante = 0;               // from the cell's top to the baseline
    std::string famille;                  // the family the faces were asked for
    int32_t taille_pixels = 0;

    // What drawing needs besides the faces: their descriptions for Pango's
    // layouts, the context those layouts are made in, the glyph cache.
    std::array<PangoFontDescription*, 4> descriptions{};
    PangoFontMap* carte = nullptr;
    PangoContext* contexte = nullptr;
    std::unique_ptr<CacheGlyphes> cache;

    PolicesTerminal();
    PolicesTerminal(PolicesTerminal&& autre) noexcept;
    PolicesTerminal& operator=(PolicesTerminal&& autre) noexcept;
    PolicesTerminal(const PolicesTerminal&) = delete;
    PolicesTerminal& operator=(const PolicesTerminal&) = delete;
    ~PolicesTerminal();
};

// The family the faces use: `FAMILLE_PREFEREE` only when fontconfig's best
// match for it is exactly that family.
std::string choisir_famille_terminal();

// The pixel size of the faces at a dpi (96 = 100 %): 15 at 96, 22 at 144.
int32_t taille_police_terminal(uint32_t dpi);

// The fonts for a dpi. A family that does not load falls back to
// `FAMILLE_REPLI`; a face that still does not load stays null and its text
// is not drawn (the cell keeps at least 1 × 1).
PolicesTerminal creer_polices_terminal(uint32_t dpi);
// The same with the family given (tests and the fallback path).
PolicesTerminal creer_polices_terminal(uint32_t dpi, const std::string& famille);

// Releases the four faces, in order, and what came with them; the record is
// left empty and may be released again.
void liberer_polices_terminal(PolicesTerminal& polices);

// The glyph id of a character in one face, or nothing when the face lacks it.
std::optional<uint32_t> glyphe_police(const PolicesTerminal& polices, int indice, char32_t c);

// The face's cairo form, or null.
cairo_scaled_font_t* police_cairo(const PolicesTerminal& polices, int indice);

// Frames and blocks (U+2500-U+259F) are drawn in the face's full-block box
// stretched onto the cell, so lines and shades meet from one cell to the
// next instead of leaving a seam where the font's box and the rounded cell
// differ by a fraction of a pixel.
inline bool caractere_de_cadre(char32_t c) { return c >= 0x2500 && c <= 0x259F; }

// The full block's ink box in a face (x, y from the glyph origin), or
// nothing when the face has no full block.
std::optional<cairo_text_extents_t> boite_cadre(const PolicesTerminal& polices, int indice);
// The unhinted face frames are drawn with, or null.
cairo_scaled_font_t* police_cadre(const PolicesTerminal& polices, int indice);

}  // namespace qv
