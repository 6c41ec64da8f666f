// One cell of the screen: a character with its attributes. Rarely used parts
// (zero-width additions, underline colour, hyperlink) live in a shared,
// copy-on-write supplement so that the common cell stays small and cheap to
// copy while printing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "emulateur/couleur.h"
#include "emulateur/hyperlien.h"

namespace qv {

// Cell flags. The attribute flags come first; the last four describe the
// layout of the line (wide characters and wrapping), never a pen.
enum DrapeauCellule : uint16_t {
    GRAS = 1u << 0,
    ATTENUE = 1u << 1,
    ITALIQUE = 1u << 2,
    SOULIGNE = 1u << 3,
    DOUBLE_SOULIGNE = 1u << 4,
    SOULIGNE_ONDULE = 1u << 5,
    SOULIGNE_POINTILLE = 1u << 6,
    SOULIGNE_TIRETS = 1u << 7,
    INVERSE = 1u << 8,
    CACHE = 1u << 9,
    BARRE = 1u << 10,
    LARGE = 1u << 11,          // first half of a two-column character
    ESPACEUR = 1u << 12,       // second half of a two-column character
    ESPACEUR_TETE = 1u << 13,  // last column left empty because a wide character wrapped
    RETOUR = 1u << 14,         // on the last cell: the line continues on the next one
};

inline constexpr uint16_t TOUS_SOULIGNEMENTS =
    SOULIGNE | DOUBLE_SOULIGNE | SOULIGNE_ONDULE | SOULIGNE_POINTILLE | SOULIGNE_TIRETS;
inline constexpr uint16_t DRAPEAUX_ATTRIBUTS = GRAS | ATTENUE | ITALIQUE | TOUS_SOULIGNEMENTS | INVERSE | CACHE | BARRE;

// A hyperlink as cells share it: one record per OSC 8 opening, so cells of
// the same link compare equal by pointer.
using LienPartage = std::shared_ptr<const Hyperlien>;

// At most this many zero-width characters stay on a cell; more are dropped so
// a stream of combining marks cannot grow one cell without bound.
inline constexpr size_t MAX_ZERO_LARGEUR = 5;

struct SupplementCellule {
    std::vector<char32_t> zero_largeur;
    std::optional<Couleur> couleur_soulignement;
    LienPartage lien;

    bool vide() const { return zero_largeur.empty() && !couleur_soulignement && !lien; }
    friend bool operator==(const SupplementCellule& a, const SupplementCellule& b) {
        return a.zero_largeur == b.zero_largeur && a.couleur_soulignement == b.couleur_soulignement &&
               (a.lien == b.lien || (a.lien && b.lien && *a.lien == *b.lien));
    }
};

// A shared, immutable supplement: one pointer wide (a cell stays 24 bytes,
// which matters since printing is bound by memory traffic), counted so that
// every cell of one pen shares one record.
class PtrSupplement {
public:
    PtrSupplement() = default;
    PtrSupplement(std::nullptr_t) {}
    static PtrSupplement creer(SupplementCellule valeur) {
        PtrSupplement p;
        p.b_ = new Bloc{{1}, std::move(valeur)};
        return p;
    }
    PtrSupplement(const PtrSupplement& o) : b_(o.b_) {
        if (b_) b_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    PtrSupplement(PtrSupplement&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
    PtrSupplement& operator=(const PtrSupplement& o) {
        if (b_ != o.b_) {
            PtrSupplement t(o);
            std::swap(b_, t.b_);
        }
        return *this;
    }
    PtrSupplement& operator=(PtrSupplement&& o) noexcept {
        if (this != &o) {
            reset();
            b_ = std::exchange(o.b_, nullptr);
        }
        return *this;
    }
    ~PtrSupplement() { reset(); }

    void reset() {
        if (b_ && b_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b_;
        b_ = nullptr;
    }
    // The record itself when this pointer is its only holder: nobody else
    // can see a change made in place, so no copy is needed.
    SupplementCellule* seul_detenteur() {
        return b_ && b_->refs.load(std::memory_order_acquire) == 1 ? &b_->valeur : nullptr;
    }
    explicit operator bool() const { return b_ != nullptr; }
    const SupplementCellule* get() const { return b_ ? &b_->valeur : nullptr; }
    const SupplementCellule* operator->() const { return get(); }
    const SupplementCellule& operator*() const { return b_->valeur; }
    friend bool operator==(const PtrSupplement& a, const PtrSupplement& b) { return a.b_ == b.b_; }

private:
    struct Bloc {
        std::atomic<uint32_t> refs;
        SupplementCellule valeur;
    };
    Bloc* b_ = nullptr;
};

struct Cellule {
    char32_t c = U' ';
    Couleur avant{};
    Couleur fond{};
    uint16_t drapeaux = 0;
    PtrSupplement supplement;

    // Reads.
    const std::vector<char32_t>& zero_largeur() const {
        static const std::vector<char32_t> aucun;
        return supplement ? supplement->zero_largeur : aucun;
    }
    std::optional<Couleur> couleur_soulignement() const {
        return supplement ? supplement->couleur_soulignement : std::nullopt;
    }
    const LienPartage& lien() const {
        static const LienPartage aucun;
        return supplement ? supplement->lien : aucun;
    }
    bool a(uint16_t d) const { return (drapeaux & d) != 0; }

    // A space with default colours, no flag and nothing attached.
    bool est_blanc_defaut() const {
        return c == U' ' && avant.est_defaut() && fond.est_defaut() && drapeaux == 0 && !supplement;
    }

    // Copy-on-write change of the supplement: the other cells sharing it
    // keep theirs.
    template <class F>
    void modifier_supplement(F&& changer) {
        if (SupplementCellule* seul = supplement.seul_detenteur()) {
            changer(*seul);
            if (seul->vide()) supplement.reset();
            return;
        }
        SupplementCellule s = supplement ? *supplement : SupplementCellule{};
        changer(s);
        supplement = s.vide() ? PtrSupplement{} : PtrSupplement::creer(std::move(s));
    }
    void ajouter_zero_largeur(char32_t z) {
        if (supplement && supplement->zero_largeur.size() >= MAX_ZERO_LARGEUR) return;
        modifier_supplement([&](SupplementCellule& s) { s.zero_largeur.push_back(z); });
    }

    friend bool operator==(const Cellule& a, const Cellule& b) {
        if (a.c != b.c || !(a.avant == b.avant) || !(a.fond == b.fond) || a.drapeaux != b.drapeaux) return false;
        if (a.supplement == b.supplement) return true;
        if (!a.supplement || !b.supplement) return false;
        return *a.supplement == *b.supplement;
    }
};

// The character, colours and flags sit in a cell's first 16 bytes with no
// padding between them: the printing and clearing loops copy them as one
// block instead of field by field.
static_assert(std::is_standard_layout_v<Cellule>);
static_assert(sizeof(Couleur) == 5 && offsetof(Cellule, avant) == 4 && offsetof(Cellule, fond) == 9 &&
              offsetof(Cellule, drapeaux) == 14 && offsetof(Cellule, supplement) == 16);
inline constexpr size_t OCTETS_VALEUR_CELLULE = 16;

// Character, colours and flags of `source` into `cible`; the supplement
// stays as it was.
inline void copier_valeur(Cellule& cible, const Cellule& source) {
    std::memcpy(reinterpret_cast<char*>(&cible), reinterpret_cast<const char*>(&source), OCTETS_VALEUR_CELLULE);
}

}  // namespace qv
