// One line of cells, always exactly as wide as the screen. Whether it wraps
// onto the next line is the RETOUR flag of its last cell.
//
// A line is held whole (a cell each, what printing writes into) or packed
// (`LigneCompacte`, what the history keeps). Reads see the same cells either
// way; a write to a packed line unpacks it first.
//
// The line remembers how far it may hold anything but default blanks: the
// cells past that point read as default blanks whatever they still hold, so
// clearing a recycled line (once per line feed at the bottom) costs nothing,
// and the cells a write skips over are cleared only when a write reaches
// past them. Printing is bound by memory traffic; printed cells are written
// once, never cleared first.
//
// It also remembers whether those cells are plain text in one pen (one byte
// each, no supplement, no layout flag but the last cell's wrap flag): most
// lines a shell prints are, and such a line is packed without comparing
// every cell's pen. Only runs of printable ASCII keep that mark; any other
// write through a cell reference drops it.
#pragma once

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "emulateur/cellule.h"
#include "emulateur/ligne_compacte.h"

namespace qv {

class Ligne {
public:
    Ligne() = default;
    Ligne(int colonnes, const Cellule& vide)
        : cellules_(static_cast<size_t>(colonnes), vide),
          occupees_(vide.est_blanc_defaut() ? 0 : colonnes),
          un_stylo_(texte_simple(vide)) {}

    // Lines change places on every scroll inside a region: exchange the
    // buffers, never the cells.
    friend void swap(Ligne& a, Ligne& b) noexcept {
        a.cellules_.swap(b.cellules_);
        std::swap(a.occupees_, b.occupees_);
        std::swap(a.un_stylo_, b.un_stylo_);
        swap(a.compacte_, b.compacte_);
    }

    int taille() const { return compacte() ? compacte_.largeur() : static_cast<int>(cellules_.size()); }
    bool compacte() const { return static_cast<bool>(compacte_); }

    // Every write goes through here (or the calls below), so the occupied
    // span stays an upper bound of the non-blank cells.
    Cellule& operator[](int i) {
        if (compacte()) [[unlikely]]
            deployer();
        if (i >= occupees_) occuper(i + 1);
        un_stylo_ = false;
        return cellules_[static_cast<size_t>(i)];
    }
    // A copy: a packed line has no cell to refer to.
    Cellule operator[](int i) const {
        if (compacte()) return compacte_.cellule(i);
        return i < occupees_ ? cellules_[static_cast<size_t>(i)] : Cellule{};
    }
    // The flags of one cell, without copying it (printing asks for every
    // character whether it lands on half of a wide one).
    uint16_t drapeaux(int i) const {
        if (compacte()) return compacte_.drapeaux(i);
        return i < occupees_ ? cellules_[static_cast<size_t>(i)].drapeaux : 0;
    }

    // The cells [debut, fin), about to be overwritten whole by the caller,
    // marked occupied once instead of cell by cell.
    Cellule* cellules_a_ecrire(int debut, int fin) {
        un_stylo_ = false;
        return reserver(debut, fin);
    }
    // The same for a run of printable ASCII in the pen `stylo` (its
    // attributes and colours; its character and layout flags do not count),
    // whose cells the caller gives that pen and no supplement.
    Cellule* cellules_ascii_a_ecrire(int debut, int fin, const Cellule& stylo) {
        if (compacte()) [[unlikely]]
            deployer();
        if (debut == 0 && fin >= occupees_) {
            un_stylo_ = true;  // every occupied cell is written again
        } else if (un_stylo_) {
            if (debut > occupees_) {
                // The cells skipped become default blanks.
                un_stylo_ = meme_stylo(stylo, Cellule{}) && (occupees_ == 0 || meme_stylo(cellules_[0], stylo));
            } else {
                un_stylo_ = meme_stylo(cellules_[0], stylo);
            }
        }
        return reserver(debut, fin);
    }

    bool retour() const {
        if (compacte()) return compacte_.retour();
        return occupees_ > 0 && occupees_ == taille() && cellules_.back().a(RETOUR);
    }
    void fixer_retour(bool oui) {
        if (compacte()) return compacte_.fixer_retour(oui);
        if (cellules_.empty()) return;
        if (oui) {
            // The wrap flag is the line's own: it keeps a full line plain.
            const bool un_stylo = un_stylo_ && occupees_ == taille();
            (*this)[taille() - 1].drapeaux |= RETOUR;
            un_stylo_ = un_stylo;
        } else if (occupees_ == taille())
            cellules_.back().drapeaux &= static_cast<uint16_t>(~RETOUR);
    }

    void remplir(const Cellule& vide) {
        if (compacte()) {
            const int largeur = compacte_.largeur();
            compacte_ = LigneCompacte();
            cellules_.assign(static_cast<size_t>(largeur), Cellule{});
            occupees_ = 0;
        }
        if (vide.est_blanc_defaut()) {
            occupees_ = 0;
        } else {
            std::fill(cellules_.begin(), cellules_.end(), vide);
            occupees_ = taille();
        }
        un_stylo_ = texte_simple(vide);
    }

    // New width: cells cut on the right, or default blanks added. A line
    // made much narrower gives its memory back.
    void changer_largeur(int colonnes) {
        if (compacte()) deployer();
        un_stylo_ = false;
        const size_t avant = cellules_.capacity();
        cellules_.resize(static_cast<size_t>(colonnes), Cellule{});
        if (static_cast<size_t>(colonnes) * 2 < avant) cellules_.shrink_to_fit();
        occupees_ = std::min(occupees_, colonnes);
    }

    // Count of cells up to the last one that is not a default blank.
    int longueur_utile() const {
        if (compacte()) return compacte_.longueur_utile();
        int n = occupees_;
        while (n > 0 && cellules_[static_cast<size_t>(n - 1)].est_blanc_defaut()) --n;
        return n;
    }

    // Packs the line for the history. Its cell buffer is handed to `suivante`
    // (which may be packed or empty), which becomes a whole line of blanks
    // `vide` as wide as this one: scrolling moves buffers, it allocates none.
    void compacter_vers(Ligne& suivante, const Cellule& vide) {
        if (compacte()) {
            suivante = Ligne(taille(), vide);
            return;
        }
        compacte_ = LigneCompacte::compacter(cellules_.data(), static_cast<int>(cellules_.size()), occupees_,
                                             std::move(suivante.compacte_), un_stylo_);
        suivante.compacte_ = LigneCompacte();
        suivante.cellules_.swap(cellules_);
        suivante.occupees_ = occupees_;
        std::vector<Cellule>().swap(cellules_);
        occupees_ = 0;
        suivante.remplir(vide);
    }
    // Packs the line, its cells given back.
    void compacter() {
        if (compacte()) return;
        compacte_ = LigneCompacte::compacter(cellules_.data(), static_cast<int>(cellules_.size()), occupees_,
                                             LigneCompacte(), un_stylo_);
        std::vector<Cellule>().swap(cellules_);
        occupees_ = 0;
    }
    // Back to a cell each.
    void deployer() {
        if (!compacte()) return;
        cellules_.resize(static_cast<size_t>(compacte_.largeur()));
        compacte_.deployer(cellules_.data());
        occupees_ = compacte_.longueur_utile();
        un_stylo_ = false;
        compacte_ = LigneCompacte();
    }

    // Heap bytes held (for measurements).
    size_t octets_tas() const { return compacte() ? compacte_.octets_tas() : cellules_.capacity() * sizeof(Cellule); }

    // Where a packed line's block lies, for a prefetch before it is freed.
    const void* adresse_compacte() const { return compacte_.adresse(); }

private:
    Cellule* reserver(int debut, int fin) {
        if (compacte()) [[unlikely]]
            deployer();
        if (debut > occupees_) [[unlikely]]
            effacer(occupees_, debut);
        if (fin > occupees_) occupees_ = fin;
        return cellules_.data() + debut;
    }
    // What a line of such cells packs as one byte each.
    static bool texte_simple(const Cellule& c) {
        return c.c != 0 && c.c <= 0xff && (c.drapeaux & (LARGE | ESPACEUR | ESPACEUR_TETE | RETOUR)) == 0 &&
               !c.supplement;
    }
    // Same colours, byte for byte as packing compares them, and same
    // attribute flags.
    static bool meme_stylo(const Cellule& a, const Cellule& b) {
        return std::memcmp(&a.avant, &b.avant, 2 * sizeof(Couleur)) == 0 &&
               (a.drapeaux & DRAPEAUX_ATTRIBUTS) == (b.drapeaux & DRAPEAUX_ATTRIBUTS);
    }
    // The cells [debut, fin) back to default blanks (they may still hold
    // what an earlier line left there).
    void effacer(int debut, int fin) {
        const Cellule blanc;
        Cellule* const f = cellules_.data() + fin;
        for (Cellule* c = cellules_.data() + debut; c != f; ++c) {
            copier_valeur(*c, blanc);
            if (c->supplement) [[unlikely]]
                c->supplement.reset();
        }
    }
    void occuper(int fin) {
        effacer(occupees_, fin);
        occupees_ = fin;
    }

    std::vector<Cellule> cellules_;
    int occupees_ = 0;
    bool un_stylo_ = true;    // the occupied cells are plain text in one pen
    LigneCompacte compacte_;  // holds the line when packed
};

}  // namespace qv
