// Colour values shared by the escape-sequence processor and both screen
// models. A colour as SGR names it: the slot's default, an index into the
// palette, or a direct RGB value. The full model keeps a 269-entry palette:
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
    Rgb rgb{};          // meaningful for Directe

    static constexpr Couleur defaut() { return {}; }
    static constexpr Couleur indexee(uint8_t i) { return {Genre::Indexee, i, {}}; }
    static constexpr Couleur directe(Rgb c) { return {Genre::Directe, 0, c}; }
    static constexpr Couleur directe(uint8_t r, uint8_t g, uint8_t b) {
        return {Genre::Directe, 0, {r, g, b}};
    }

    constexpr bool est_defaut() const { return genre == Genre::Defaut; }
    friend constexpr bool operator==(const Couleur& a, const Couleur& b) {
        if (a.genre != b.genre) return false;
        switch (a.genre) {
            case Genre::Defaut: return true;
            case Genre::Indexee: return a.index == b.index;
            case Genre::Directe: return a.rgb == b.rgb;
        }
        return false;
    }
};

}  // namespace qv
