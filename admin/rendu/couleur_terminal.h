// The colour a cell's colour value shows, from the palette the
// shell set and, for every entry it left alone, our defaults: a Campbell-
// like set of sixteen, the xterm 6 × 6 × 6 cube and grey ramp, and the named
// slots (default foreground 256, background 257, cursor 258, dim 259-266,
// bright and dim foreground 267-268).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "emulateur/couleur.h"
#include "emulateur/couleurs_defaut.h"

namespace qv {

using PaletteTerminal = std::array<std::optional<Rgb>, TAILLE_PALETTE>;

// Our default for a slot 0..268 (black for anything past the table).
Rgb couleur_defaut(uint16_t emplacement);

// The window's colours as its terminals' models keep them, so that what
// a program asks for is what is painted.
CouleursDefaut couleurs_fenetre();

// Two thirds of each component, rounded down.
Rgb deux_tiers(Rgb c);

// The colour of a slot: bold brightens the eight basic colours (0..7 → 8..15)
// and leaves every other slot alone; then the shell's entry, else our default.
Rgb resoudre_emplacement(uint16_t emplacement, const PaletteTerminal& palette, bool gras);

// The colour a cell's colour value names. A direct colour is returned as it
// is; an indexed one is its slot; the default colour is the named slot the
// caller gives (256 for a foreground, 257 for a background).
Rgb resoudre_couleur(const Couleur& couleur, uint16_t emplacement_defaut, const PaletteTerminal& palette, bool gras);

}  // namespace qv
