// The lines of one screen and its history, in a ring: scrolling the whole
// screen into the history moves an index instead of every line, and once the
// history is full its oldest line is recycled as the new bottom line.
//
// Lines are numbered from the top of the screen: 0 .. lignes()-1 are the
// screen, -1 is the history line just above it, -historique() the oldest.
// History lines are kept packed (ligne_compacte.h); screen lines whole.
#pragma once

#include <cstddef>
#include <vector>

#include "emulateur/ligne.h"

namespace qv {

class Grille {
public:
    Grille(int lignes, int colonnes, size_t capacite_historique);

    int lignes() const { return lignes_; }
    int colonnes() const { return colonnes_; }
    int historique() const { return static_cast<int>(historique_); }
    size_t capacite_historique() const { return capacite_; }

    Ligne& operator[](int l) { return tampon_[physique(l)]; }
    const Ligne& operator[](int l) const { return tampon_[physique(l)]; }

    // Scrolls the lines [haut, bas) up by n, new lines filled with `vide`.
    // When haut is 0 the lines leaving the top enter the history (if it has
    // any capacity); lines below bas stay in place.
    void defiler_haut(int haut, int bas, int n, const Cellule& vide);
    // Scrolls the lines [haut, bas) down by n; the history is untouched.
    void defiler_bas(int haut, int bas, int n, const Cellule& vide);

    void effacer_historique();

    // Every line, oldest history line first, for a rebuild (resize).
    std::vector<Ligne> extraire();
    // Rebuilds from lines laid out for `colonnes`: the last `lignes` of them
    // are the screen (blank lines are added on top when fewer), the rest the
    // history, cut to its capacity from the oldest end. History lines are
    // packed, screen lines whole, whatever they were given as.
    void reconstruire(std::vector<Ligne> toutes, int lignes, int colonnes);

private:
    size_t physique(int l) const {
        // l is never below -historique_ nor past the screen, so the sum lies
        // in [debut_, debut_ + size): one subtraction wraps it, where a
        // division on every cell access would cost more than the write.
        const size_t i = static_cast<size_t>(static_cast<long>(debut_ + historique_) + l);
        return i >= tampon_.size() ? i - tampon_.size() : i;
    }
    void normaliser();
    // A line whose continuation was moved away or dropped no longer wraps
    // onto whatever follows it now.
    void couper_continuation(int l);

    std::vector<Ligne> tampon_;
    size_t debut_ = 0;       // physical index of the oldest line
    size_t historique_ = 0;  // history lines held
    size_t capacite_;
    int lignes_;
    int colonnes_;
};

}  // namespace qv
