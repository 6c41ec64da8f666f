/*
 * Tracks tab stops as changes against the every-8 default (columns set, columns cleared, or all
 * cleared), and tracks the open OSC 8 link. The simple model's tabs are resolved from these
 * records, and RIS clears only the tab part.
 */
#include "session/modele/sondes.h"

#include <algorithm>

namespace qv {

bool tabulations_par_defaut(const Sondes& s) {
    return s.tabulations_posees.empty() && s.tabulations_effacees.empty() && !s.toutes_effacees;
}

// A set stop always wins. Otherwise a column is a stop only on the every-8 grid, and only if
// neither all stops nor that column were cleared; column 16 after a TBC 0 there is not a stop.
bool est_tabulation(const Sondes& s, uint16_t c) {
    if (s.tabulations_posees.count(c)) return true;
    return !s.toutes_effacees && c % 8 == 0 && !s.tabulations_effacees.count(c);
}

void reinitialiser_tabulations(Sondes& s) {
    s.tabulations_posees.clear();
    s.tabulations_effacees.clear();
    s.toutes_effacees = false;
}

namespace {

uint16_t colonne_bornee(uint16_t colonne, uint16_t colonnes) {
    return colonnes == 0 ? 0 : std::min<uint16_t>(colonne, static_cast<uint16_t>(colonnes - 1));
}

}  // namespace

uint16_t cible_tabulation(const Sondes& s, uint16_t colonne_curseur, uint16_t colonnes) {
    if (colonnes == 0) return 0;
    // The search starts one past the clamped cursor, so a cursor past the edge counts as the last
    // column. With 10 columns and stops at 0 and 8, a cursor at 8 finds no stop and lands on 9.
    for (uint32_t g = colonne_bornee(colonne_curseur, colonnes) + 1u; g < colonnes; ++g) {
        if (est_tabulation(s, static_cast<uint16_t>(g))) return static_cast<uint16_t>(g);
    }
    return static_cast<uint16_t>(colonnes - 1);
}

void sonde_echappement(Sondes& s, std::string_view intermediaires, uint8_t final, uint16_t colonne_curseur,
                       uint16_t colonnes) {
    if (!intermediaires.empty() || final != 'H') return;
    uint16_t k = colonne_bornee(colonne_curseur, colonnes);
    s.tabulations_effacees.erase(k);
    s.tabulations_posees.insert(k);
}

void sonde_csi(Sondes& s, uint16_t premier, std::string_view intermediaires, uint8_t final, uint16_t colonne_curseur,
               uint16_t colonnes) {
    // DECST8C restores the default grid. TBC 3 drops all records and turns the grid off. TBC 0
    // moves the cursor column from the set records to the cleared ones.
    if (final == 'W' && intermediaires == "?" && premier == 5) {
        reinitialiser_tabulations(s);
    } else if (final == 'g' && intermediaires.empty() && premier == 3) {
        s.tabulations_posees.clear();
        s.tabulations_effacees.clear();
        s.toutes_effacees = true;
    } else if (final == 'g' && intermediaires.empty() && premier == 0) {
        uint16_t k = colonne_bornee(colonne_curseur, colonnes);
        s.tabulations_posees.erase(k);
        s.tabulations_effacees.insert(k);
    }
}

void sonde_osc(Sondes& s, std::span<const std::string_view> champs) {
    if (champs.size() < 3 || champs[0] != "8") return;
    // A URI may itself hold ';': everything after the parameters is the URI.
    std::string uri(champs[2]);
    for (size_t i = 3; i < champs.size(); ++i) {
        uri += ';';
        uri += champs[i];
    }
    // An empty URI closes the link. lien_vu stays true once any link has been opened.
    if (uri.empty()) {
        s.lien_ouvert.reset();
        return;
    }
    std::string lien = "8;";
    lien += champs[1];
    lien += ';';
    lien += uri;
    s.lien_ouvert = std::move(lien);
    s.lien_vu = true;
}

}  // namespace qv
