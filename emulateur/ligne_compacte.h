// A line at rest in the history, packed. The screen's cells are 24 bytes so
// that printing stays a plain copy; a history line is never printed on
// again and may be ten thousand times over, so it keeps only:
//   - one byte per cell up to its last cell that is not a default blank
//     (default blanks after it are not stored at all);
//   - the pen (colours, attribute flags, supplement) once per run of cells
//     that share it;
//   - the few cells a byte cannot tell (a character above U+00FF or U+0000,
//     a wide character, its spacer, the mark of a wide character pushed to
//     the next line) in a side list: their byte is 0.
// The wrap flag of the last cell is the line's own flag. Unpacking gives
// back exactly the cells that were packed, supplement records included
// (shared, not copied).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "emulateur/cellule.h"

namespace qv {

class LigneCompacte {
public:
    LigneCompacte() = default;
    LigneCompacte(const LigneCompacte& autre);
    LigneCompacte& operator=(const LigneCompacte& autre);
    LigneCompacte(LigneCompacte&& autre) noexcept : bloc_(std::exchange(autre.bloc_, nullptr)) {}
    LigneCompacte& operator=(LigneCompacte&& autre) noexcept {
        if (this != &autre) {
            liberer();
            bloc_ = std::exchange(autre.bloc_, nullptr);
        }
        return *this;
    }
    ~LigneCompacte() { liberer(); }
    friend void swap(LigneCompacte& a, LigneCompacte& b) noexcept { std::swap(a.bloc_, b.bloc_); }

    // Packs `largeur` cells, of which those from `occupees` on are default
    // blanks whatever they hold. The block of `recyclee` (a line leaving the
    // history) is reused when the new line fits in it: once the history is
    // full, every line feed frees one line and packs another. `un_stylo`
    // says the caller knows the occupied cells to be characters of one
    // byte (not 0) in the first cell's pen, with no supplement and no layout
    // flag but the last cell's wrap flag: their pens are then not compared.
    static LigneCompacte compacter(const Cellule* cellules, int largeur, int occupees, LigneCompacte recyclee,
                                   bool un_stylo = false);
    static LigneCompacte compacter(const Cellule* cellules, int largeur, int occupees);

    // False for a default-constructed (or moved-from) one, which holds no line.
    explicit operator bool() const { return bloc_ != nullptr; }

    int largeur() const { return entete().largeur; }
    bool retour() const { return entete().retour; }
    void fixer_retour(bool oui) { entete_mut().retour = oui; }
    // Cells up to the last one that is not a default blank (as Ligne counts).
    int longueur_utile() const { return entete().retour ? entete().largeur : entete().longueur; }

    Cellule cellule(int colonne) const;
    uint16_t drapeaux(int colonne) const;
    // Writes the `largeur()` cells, in order.
    void deployer(Cellule* cellules) const;

    // Heap bytes held (for measurements).
    size_t octets_tas() const { return bloc_ ? entete().capacite : 0; }
    const void* adresse() const { return bloc_; }

private:
    // Everything lives in one allocation: this header, the supplements
    // (shared records), the side list, the runs, one byte per stored cell.
    struct Entete {
        uint16_t largeur;
        uint16_t longueur;
        uint16_t n_plages;
        uint16_t n_exceptions;
        uint16_t n_supplements;
        bool retour;
        uint32_t capacite;  // bytes of the block, at least taille_bloc()
    };
    // The pen of the cells from `debut` to the next run.
    struct Plage {
        uint16_t debut;
        uint16_t drapeaux;    // attribute flags only
        uint16_t supplement;  // 0: none, else index + 1 among the supplements
        Couleur avant;
        Couleur fond;
    };
    struct Exception {
        char32_t c;
        uint16_t colonne;
        uint16_t drapeaux;  // layout flags of that cell
    };
    static_assert(std::is_trivially_copyable_v<Plage> && std::is_trivially_copyable_v<Exception>);
    static constexpr size_t kEntete = 16;
    // The block comes from plain operator new, aligned for any of its parts.
    static_assert(sizeof(Entete) <= kEntete && alignof(PtrSupplement) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
                  kEntete % alignof(PtrSupplement) == 0);

    static size_t taille_bloc(const Entete& e) {
        return kEntete + e.n_supplements * sizeof(PtrSupplement) + e.n_exceptions * sizeof(Exception) +
               e.n_plages * sizeof(Plage) + e.longueur;
    }
    const Entete& entete() const { return *reinterpret_cast<const Entete*>(bloc_); }
    Entete& entete_mut() { return *reinterpret_cast<Entete*>(bloc_); }
    const PtrSupplement* supplements() const { return reinterpret_cast<const PtrSupplement*>(bloc_ + kEntete); }
    const Exception* exceptions() const {
        return reinterpret_cast<const Exception*>(bloc_ + kEntete + entete().n_supplements * sizeof(PtrSupplement));
    }
    const Plage* plages() const {
        return reinterpret_cast<const Plage*>(reinterpret_cast<const uint8_t*>(exceptions()) +
                                              entete().n_exceptions * sizeof(Exception));
    }
    const uint8_t* octets() const {
        return reinterpret_cast<const uint8_t*>(plages()) + entete().n_plages * sizeof(Plage);
    }
    void appliquer_plage(Cellule& c, const Plage& p) const;
    // A block for the line `e` describes, with its header: the block of
    // `recyclee` when it is large enough, else a new one.
    static LigneCompacte preparer(Entete e, LigneCompacte& recyclee);
    static LigneCompacte compacter_un_stylo(const Cellule* cellules, Entete e, LigneCompacte recyclee);
    void detruire_supplements();
    void liberer();
    // A block of at least `taille` bytes, its capacity in the header.
    static uint8_t* allouer(size_t taille);

    uint8_t* bloc_ = nullptr;
};

}  // namespace qv
