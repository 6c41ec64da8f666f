#include "emulateur/grille.h"

#include <algorithm>
#include <utility>

namespace qv {

namespace {
// Line feeds between the prefetch of a history block and its release.
constexpr size_t AVANCE_PRECHARGEMENT = 4;
}  // namespace

Grille::Grille(int lignes, int colonnes, size_t capacite_historique)
    : capacite_(capacite_historique), lignes_(lignes), colonnes_(colonnes) {
    tampon_.assign(static_cast<size_t>(lignes), Ligne(colonnes, Cellule{}));
}

void Grille::normaliser() {
    if (debut_ == 0) return;
    std::rotate(tampon_.begin(), tampon_.begin() + static_cast<long>(debut_), tampon_.end());
    debut_ = 0;
}

void Grille::defiler_haut(int haut, int bas, int n, const Cellule& vide) {
    if (haut < 0) haut = 0;
    if (bas > lignes_) bas = lignes_;
    if (haut >= bas || n <= 0) return;
    if (n > bas - haut) n = bas - haut;

    if (haut == 0 && capacite_ > 0) {
        for (int k = 0; k < n; ++k) {
            // The screen's top line becomes history, packed; its cells, still
            // in the cache, become the new bottom line: either a line added
            // to the ring or its oldest line, recycled.
            if (historique_ < capacite_) {
                normaliser();
                tampon_.emplace_back();
                tampon_[historique_].compacter_vers(tampon_.back(), vide);
                ++historique_;
            } else {
                // The oldest line's block is freed below, long after it was
                // last touched: fetch the one freed a few line feeds from now
                // while this one is packed.
                const void* bientot = tampon_[(debut_ + AVANCE_PRECHARGEMENT) % tampon_.size()].adresse_compacte();
                if (bientot) {
                    __builtin_prefetch(bientot);
                    __builtin_prefetch(static_cast<const char*>(bientot) - 16);
                }
                Ligne& haut = (*this)[0];
                debut_ = (debut_ + 1) % tampon_.size();
                haut.compacter_vers((*this)[lignes_ - 1], vide);
            }
            // The new line sits at the bottom of the screen: move it up to
            // the region's end, the fixed lines below keep their places.
            for (int l = lignes_ - 1; l > bas - 1; --l) swap((*this)[l], (*this)[l - 1]);
        }
        if (bas < lignes_) couper_continuation(bas - n - 1);
        return;
    }
    // Inside the screen only: rotate the region's lines, walking the ring
    // by physical index (a line feed in a region does this for every line).
    if (haut < bas - n) {
        const size_t taille = tampon_.size();
        size_t a = physique(haut);
        size_t b = physique(haut + n);
        for (int l = haut; l < bas - n; ++l) {
            swap(tampon_[a], tampon_[b]);
            if (++a == taille) a = 0;
            if (++b == taille) b = 0;
        }
    }
    for (int l = bas - n; l < bas; ++l) (*this)[l].remplir(vide);
    couper_continuation(haut - 1);
    if (bas < lignes_) couper_continuation(bas - n - 1);
}

void Grille::couper_continuation(int l) {
    if (l >= -static_cast<int>(historique_) && l < lignes_) (*this)[l].fixer_retour(false);
}

void Grille::defiler_bas(int haut, int bas, int n, const Cellule& vide) {
    if (haut < 0) haut = 0;
    if (bas > lignes_) bas = lignes_;
    if (haut >= bas || n <= 0) return;
    if (n > bas - haut) n = bas - haut;
    if (bas - 1 >= haut + n) {
        const size_t taille = tampon_.size();
        size_t a = physique(bas - 1);
        size_t b = physique(bas - 1 - n);
        for (int l = bas - 1; l >= haut + n; --l) {
            swap(tampon_[a], tampon_[b]);
            a = a == 0 ? taille - 1 : a - 1;
            b = b == 0 ? taille - 1 : b - 1;
        }
    }
    for (int l = haut; l < haut + n; ++l) (*this)[l].remplir(vide);
    couper_continuation(haut - 1);
    couper_continuation(bas - 1);
}

void Grille::effacer_historique() {
    normaliser();
    tampon_.erase(tampon_.begin(), tampon_.begin() + static_cast<long>(historique_));
    historique_ = 0;
}

std::vector<Ligne> Grille::extraire() {
    normaliser();
    std::vector<Ligne> toutes = std::move(tampon_);
    tampon_.clear();
    historique_ = 0;
    return toutes;
}

void Grille::reconstruire(std::vector<Ligne> toutes, int lignes, int colonnes) {
    lignes_ = lignes;
    colonnes_ = colonnes;
    if (toutes.size() < static_cast<size_t>(lignes)) {
        std::vector<Ligne> complet;
        complet.reserve(static_cast<size_t>(lignes));
        for (size_t i = toutes.size(); i < static_cast<size_t>(lignes); ++i) complet.emplace_back(colonnes, Cellule{});
        for (auto& l : toutes) complet.push_back(std::move(l));
        toutes = std::move(complet);
    }
    size_t hist = toutes.size() - static_cast<size_t>(lignes);
    if (hist > capacite_) {
        toutes.erase(toutes.begin(), toutes.begin() + static_cast<long>(hist - capacite_));
        hist = capacite_;
    }
    tampon_ = std::move(toutes);
    debut_ = 0;
    historique_ = hist;
    for (size_t i = 0; i < tampon_.size(); ++i) {
        if (i < hist)
            tampon_[i].compacter();
        else
            tampon_[i].deployer();
    }
}

}  // namespace qv
