// What the simple screen model does not keep for itself: tab stops other
// than every 8 columns, and the hyperlink currently open. Fed by the model's
// callbacks for the sequences it does not handle.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace qv {

struct Sondes {
    std::set<uint16_t> tabulations_posees;
    std::set<uint16_t> tabulations_effacees;
    bool toutes_effacees = false;
    std::optional<std::string> lien_ouvert;  // OSC 8 body: "8;" params ";" URI
    bool lien_vu = false;
};

// True while the stops are still the model's own, one every 8 columns.
bool tabulations_par_defaut(const Sondes& s);
bool est_tabulation(const Sondes& s, uint16_t colonne);
// RIS clears the tab records; the link records stay.
void reinitialiser_tabulations(Sondes& s);
// Where a TAB from this cursor column lands: the next stop, else the last
// column. A cursor column past the screen (pending wrap) counts as the last.
uint16_t cible_tabulation(const Sondes& s, uint16_t colonne_curseur, uint16_t colonnes);

// ESC with its intermediates and final byte.
void sonde_echappement(Sondes& s, std::string_view intermediaires, uint8_t final, uint16_t colonne_curseur,
                       uint16_t colonnes);
// CSI with its first parameter (absent as 0), intermediates (the private
// marker "?" included) and final byte.
void sonde_csi(Sondes& s, uint16_t premier_parametre, std::string_view intermediaires, uint8_t final,
               uint16_t colonne_curseur, uint16_t colonnes);
// OSC as its fields, split at ';'.
void sonde_osc(Sondes& s, std::span<const std::string_view> champs);

}  // namespace qv
