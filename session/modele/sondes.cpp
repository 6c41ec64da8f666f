#include "session/modele/sondes.h"

#include <algorithm>

namespace qv {

bool tabulations_par_defaut(const Sondes& s) {
    return s.tabulations_posees.empty() && s.tabulations_effacees.empty() && !s.toutes_effacees;
}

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
    return colonnes == 0 ? 0 : std::min<uint16_t>(colonne, colonnes - 1);
}

}  // namespace

void sonde_echappement(Sondes& s, std::string_view intermediaires, uint8_t final,
                       uint16_t colonne_curseur, uint16_t colonnes) {
    if (!intermediaires.empty() || final != 'H') return;
    uint16_t k = colonne_bornee(colonne_curseur, colonnes);
    s.tabulations_effacees.erase(k);
    s.tabulations_posees.insert(k);
}

void sonde_csi(Sondes& s, std::span<const uint16_t> parametres,
               std::string_view intermediaires, uint8_t final,
               uint16_t colonne_curseur, uint16_t colonnes) {
    uint16_t premier = parametres.empty() ? 0 : parametres[0];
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

void sonde_osc(Sondes& s, std::string_view corps) {
    size_t p1 = corps.find(';');
    if (p1 == std::string_view::npos || corps.substr(0, p1) != "8") return;
    size_t p2 = corps.find(';', p1 + 1);
    if (p2 == std::string_view::npos) return;  // fewer than three fields
    std::string_view parametres = corps.substr(p1 + 1, p2 - p1 - 1);
    std::string_view uri = corps.substr(p2 + 1);
    if (uri.empty()) {
        s.lien_ouvert.reset();
        return;
    }
    std::string lien = "8;";
    lien += parametres;
    lien += ';';
    lien += uri;
    s.lien_ouvert = std::move(lien);
    s.lien_vu = true;
}

}  // namespace qv
