// Colour values shared by the escape-sequence processor and both screen
// models. A colour as SGR names it: the slot's default, an index into the
// palette, or a direct RGB value. An index keeps the form it came in: one of
// the sixteen short forms (SGR 30-37, 40-47, 90-97, 100-107) or the long one
// (38;5;N, 48;5;N). Receivers may draw them apart (a terminal that brightens
// bold text does so for the sixteen only), so they are kept and written back
// apart. The full model keeps a 269-entry palette:
// the 256 indexed colours, then the named slots below.
#pragma once

#include <cstdint>

namespace qv {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Palette slots beyond the 256 indexed colours. OSC 10/11/12 (and their
// resets 110/111/112) address the first three.
inline constexpr uint16_t INDEX_AVANT_PLAN = 256;
inline constexpr uint16_t INDEX_ARRIERE_PLAN = 257;
inline constexpr uint16_t INDEX_CURSEUR = 258;
// 259..266 dim black..dim white, 267 bright foreground, 268 dim foreground.
inline constexpr uint16_t INDEX_NOIR_ATTENUE = 259;
inline constexpr uint16_t INDEX_AVANT_PLAN_VIF = 267;
inline constexpr uint16_t INDEX_AVANT_PLAN_ATTENUE = 268;
inline constexpr uint16_t TAILLE_PALETTE = 269;

struct Couleur {
    enum class Genre : uint8_t { Defaut, Indexee, Directe };

    Genre genre = Genre::Defaut;
    uint8_t index = 0;  // meaningful for Indexee
    // Meaningful for Directe. For Indexee, rgb.r is 1 when the colour came in
    // a short form: the cell stays 16 bytes (see cellule.h).
    Rgb rgb{};

    static constexpr Couleur defaut() { return {}; }
    // 38;5;N / 48;5;N.
    static constexpr Couleur indexee(uint8_t i) { return {Genre::Indexee, i, {}}; }
    // One of the sixteen (i < 16) in its short form.
    static constexpr Couleur seize(uint8_t i) { return {Genre::Indexee, i, {1, 0, 0}}; }
    static constexpr Couleur directe(Rgb c) { return {Genre::Directe, 0, c}; }
    static constexpr Couleur directe(uint8_t r, uint8_t g, uint8_t b) { return {Genre::Directe, 0, {r, g, b}}; }

    constexpr bool est_defaut() const { return genre == Genre::Defaut; }
    constexpr bool forme_courte() const { return genre == Genre::Indexee && rgb.r != 0 && index < 16; }
    friend constexpr bool operator==(const Couleur& a, const Couleur& b) {
        if (a.genre != b.genre) return false;
        switch (a.genre) {
            case Genre::Defaut: return true;
            case Genre::Indexee: return a.index == b.index && a.forme_courte() == b.forme_courte();
            case Genre::Directe: return a.rgb == b.rgb;
        }
        return false;
    }
};

}  // namespace qv
