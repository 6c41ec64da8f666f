// One line of cells, always exactly as wide as the screen. Whether it wraps
// onto the next line is the RETOUR flag of its last cell.
#pragma once

#include <algorithm>
#include <vector>

#include "emulateur/cellule.h"

namespace qv {

struct Ligne {
    std::vector<Cellule> cellules;

    Ligne() = default;
    Ligne(int colonnes, const Cellule& vide) : cellules(static_cast<size_t>(colonnes), vide) {}

    int taille() const { return static_cast<int>(cellules.size()); }
    Cellule& operator[](int i) { return cellules[static_cast<size_t>(i)]; }
    const Cellule& operator[](int i) const { return cellules[static_cast<size_t>(i)]; }

    bool retour() const { return !cellules.empty() && cellules.back().a(RETOUR); }
    void fixer_retour(bool oui) {
        if (cellules.empty()) return;
        if (oui) cellules.back().drapeaux |= RETOUR;
        else cellules.back().drapeaux &= static_cast<uint16_t>(~RETOUR);
    }

    void remplir(const Cellule& vide) { std::fill(cellules.begin(), cellules.end(), vide); }

    // Count of cells up to the last one that is not a default blank.
    int longueur_utile() const {
        int n = taille();
        while (n > 0 && cellules[static_cast<size_t>(n - 1)].est_blanc_defaut()) --n;
        return n;
    }
};

}  // namespace qv
