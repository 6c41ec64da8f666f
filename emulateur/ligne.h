// One line of cells, always exactly as wide as the screen. Whether it wraps
// onto the next line is the RETOUR flag of its last cell.
//
// The line remembers how far it may hold anything but default blanks, so
// that clearing a recycled line (once per line feed at the bottom) only
// touches the cells that were written: printing is bound by memory traffic.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "emulateur/cellule.h"

namespace qv {

class Ligne {
public:
    // Read freely; write only through operator[] and the calls below.
    std::vector<Cellule> cellules;

    Ligne() = default;
    Ligne(int colonnes, const Cellule& vide)
        : cellules(static_cast<size_t>(colonnes), vide), occupees_(vide.est_blanc_defaut() ? 0 : colonnes) {}

    // Lines change places on every scroll inside a region: exchange the
    // buffers, never the cells.
    friend void swap(Ligne& a, Ligne& b) noexcept {
        a.cellules.swap(b.cellules);
        std::swap(a.occupees_, b.occupees_);
    }

    int taille() const { return static_cast<int>(cellules.size()); }

    // Every write goes through here (or the calls below), so the occupied
    // span stays an upper bound of the non-blank cells.
    Cellule& operator[](int i) {
        if (i >= occupees_) occupees_ = i + 1;
        return cellules[static_cast<size_t>(i)];
    }
    const Cellule& operator[](int i) const { return cellules[static_cast<size_t>(i)]; }

    // The cells [debut, fin), about to be overwritten by the caller, marked
    // occupied once instead of cell by cell.
    Cellule* cellules_a_ecrire(int debut, int fin) {
        if (fin > occupees_) occupees_ = fin;
        return cellules.data() + debut;
    }

    bool retour() const { return !cellules.empty() && cellules.back().a(RETOUR); }
    void fixer_retour(bool oui) {
        if (cellules.empty()) return;
        if (oui) (*this)[taille() - 1].drapeaux |= RETOUR;
        else cellules.back().drapeaux &= static_cast<uint16_t>(~RETOUR);
    }

    void remplir(const Cellule& vide) {
        if (vide.est_blanc_defaut()) {
            const Cellule blanc;
            Cellule* const fin = cellules.data() + occupees_;
            for (Cellule* c = cellules.data(); c != fin; ++c) {
                copier_valeur(*c, blanc);
                if (c->supplement) [[unlikely]] c->supplement.reset();
            }
            occupees_ = 0;
        } else {
            std::fill(cellules.begin(), cellules.end(), vide);
            occupees_ = taille();
        }
    }

    // New width: cells cut on the right, or default blanks added.
    void changer_largeur(int colonnes) {
        cellules.resize(static_cast<size_t>(colonnes), Cellule{});
        occupees_ = std::min(occupees_, colonnes);
    }

    // Count of cells up to the last one that is not a default blank.
    int longueur_utile() const {
        int n = occupees_;
        while (n > 0 && cellules[static_cast<size_t>(n - 1)].est_blanc_defaut()) --n;
        return n;
    }

private:
    int occupees_ = 0;
};

}  // namespace qv
