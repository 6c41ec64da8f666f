#include "emulateur/ligne_compacte.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace qv {

namespace {

constexpr uint16_t DRAPEAUX_DISPOSITION = LARGE | ESPACEUR | ESPACEUR_TETE | RETOUR;

// A cell's pen is its colours and attribute flags (bytes 4 to 15, the
// layout flags masked) and its supplement (bytes 16 to 23): three word
// comparisons, where a field-by-field test was most of the cost of packing.
static_assert(offsetof(Cellule, avant) == 4 && offsetof(Cellule, drapeaux) == 14 &&
              offsetof(Cellule, supplement) == 16 && sizeof(Cellule) == 24 && sizeof(PtrSupplement) == 8);
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t MASQUE_STYLO_BAS = 0xffffffff00000000ull;
constexpr uint64_t MASQUE_STYLO_HAUT = ~(static_cast<uint64_t>(DRAPEAUX_DISPOSITION) << 48);

// The layout flags a cell keeps in the side list: the last cell's wrap flag
// is the line's own.
uint16_t disposition(const Cellule& c, bool derniere) {
    uint16_t d = c.drapeaux & DRAPEAUX_DISPOSITION;
    if (derniere) d &= static_cast<uint16_t>(~RETOUR);
    return d;
}

bool hors_octet(const Cellule& c, bool derniere) { return c.c == 0 || c.c > 0xff || disposition(c, derniere) != 0; }

}  // namespace

void LigneCompacte::detruire_supplements() {
    Entete& e = entete_mut();
    auto* s = reinterpret_cast<PtrSupplement*>(bloc_ + kEntete);
    for (uint16_t i = 0; i < e.n_supplements; ++i) s[i].~PtrSupplement();
    e.n_supplements = 0;
}

void LigneCompacte::liberer() {
    if (!bloc_) return;
    detruire_supplements();
    ::operator delete(bloc_);
    bloc_ = nullptr;
}

uint8_t* LigneCompacte::allouer(size_t taille) {
    // The allocator's chunks grow by 16 bytes and carry 8 of their own: the
    // bytes up to the chunk's end cost nothing and let a longer line reuse
    // the block later.
    const size_t capacite = ((taille + 8 + 15) & ~size_t{15}) - 8;
    auto* bloc = static_cast<uint8_t*>(::operator new(capacite));
    Entete e{};
    e.capacite = static_cast<uint32_t>(capacite);
    std::memset(bloc, 0, kEntete);
    std::memcpy(bloc, &e, sizeof e);
    return bloc;
}

LigneCompacte::LigneCompacte(const LigneCompacte& autre) {
    if (!autre.bloc_) return;
    const Entete& e = autre.entete();
    const size_t taille = taille_bloc(e);
    bloc_ = allouer(taille);
    const uint32_t capacite = entete().capacite;
    std::memcpy(bloc_, autre.bloc_, kEntete);
    entete_mut().capacite = capacite;
    const size_t apres = kEntete + e.n_supplements * sizeof(PtrSupplement);
    for (uint16_t i = 0; i < e.n_supplements; ++i)
        new (bloc_ + kEntete + i * sizeof(PtrSupplement)) PtrSupplement(autre.supplements()[i]);
    std::memcpy(bloc_ + apres, autre.bloc_ + apres, taille - apres);
}

LigneCompacte& LigneCompacte::operator=(const LigneCompacte& autre) {
    if (this != &autre) {
        LigneCompacte copie(autre);
        *this = std::move(copie);
    }
    return *this;
}

LigneCompacte LigneCompacte::compacter(const Cellule* cellules, int largeur, int occupees) {
    return compacter(cellules, largeur, occupees, LigneCompacte());
}

LigneCompacte LigneCompacte::preparer(Entete e, LigneCompacte& recyclee) {
    LigneCompacte l;
    const size_t taille = taille_bloc(e);
    if (recyclee.bloc_ && recyclee.entete().capacite >= taille) {
        recyclee.detruire_supplements();
        l.bloc_ = std::exchange(recyclee.bloc_, nullptr);
    } else {
        recyclee.liberer();
        l.bloc_ = allouer(taille);
    }
    e.capacite = l.entete().capacite;
    std::memset(l.bloc_, 0, kEntete);
    std::memcpy(l.bloc_, &e, sizeof e);
    return l;
}

// One run, no side list, no supplement: the block's size is known before
// any cell is read, and each character goes straight into it.
LigneCompacte LigneCompacte::compacter_un_stylo(const Cellule* cellules, Entete e, LigneCompacte recyclee) {
    const int longueur = e.longueur;
    e.n_plages = longueur > 0 ? 1 : 0;
    LigneCompacte l = preparer(e, recyclee);
    uint8_t* p = l.bloc_ + kEntete;
    if (longueur == 0) return l;
    Plage pl{};
    pl.drapeaux = static_cast<uint16_t>(cellules[0].drapeaux & ~DRAPEAUX_DISPOSITION);
    pl.avant = cellules[0].avant;
    pl.fond = cellules[0].fond;
    std::memcpy(p, &pl, sizeof pl);
    p += sizeof pl;
    for (int i = 0; i < longueur; ++i) p[i] = static_cast<uint8_t>(cellules[i].c);
    return l;
}

LigneCompacte LigneCompacte::compacter(const Cellule* cellules, int largeur, int occupees, LigneCompacte recyclee,
                                       bool un_stylo) {
    Entete e{};
    e.largeur = static_cast<uint16_t>(std::max(largeur, 0));
    occupees = std::clamp(occupees, 0, std::max(largeur, 0));
    e.retour = largeur > 0 && occupees == largeur && cellules[largeur - 1].a(RETOUR);

    // The last cell's wrap flag does not make that cell worth storing.
    int longueur = occupees;
    while (longueur > 0) {
        const Cellule& c = cellules[longueur - 1];
        const uint16_t d = longueur == largeur ? static_cast<uint16_t>(c.drapeaux & ~RETOUR) : c.drapeaux;
        if (!(c.c == U' ' && c.avant.est_defaut() && c.fond.est_defaut() && d == 0 && !c.supplement)) break;
        --longueur;
    }
    e.longueur = static_cast<uint16_t>(longueur);
    if (un_stylo) return compacter_un_stylo(cellules, e, std::move(recyclee));

    // One pass into scratch space, then one allocation of the exact size.
    thread_local std::vector<Plage> plages;
    thread_local std::vector<Exception> exceptions;
    thread_local std::vector<const PtrSupplement*> supplements;
    thread_local std::vector<uint8_t> octets;
    plages.clear();
    exceptions.clear();
    supplements.clear();
    // Grown, never shrunk or cleared: every byte up to `longueur` is written below.
    if (octets.size() < static_cast<size_t>(longueur)) octets.resize(static_cast<size_t>(longueur));
    uint8_t* const o = octets.data();
    auto nouvelle_plage = [&](const Cellule& c, int i) {
        Plage pl{};
        pl.debut = static_cast<uint16_t>(i);
        pl.drapeaux = static_cast<uint16_t>(c.drapeaux & ~DRAPEAUX_DISPOSITION);
        pl.avant = c.avant;
        pl.fond = c.fond;
        if (c.supplement) {
            if (supplements.empty() || !(*supplements.back() == c.supplement)) supplements.push_back(&c.supplement);
            pl.supplement = static_cast<uint16_t>(supplements.size());
        }
        plages.push_back(pl);
    };
    // The cells are read as words: the character and the flags come out of
    // the words the pen is compared with. No pen yet: the masked words never
    // equal all ones, so the first cell opens a run.
    const auto* source = reinterpret_cast<const unsigned char*>(cellules);
    uint64_t stylo[3] = {~0ull, ~0ull, ~0ull};
    for (int i = 0; i < longueur; ++i, source += sizeof(Cellule)) {
        uint64_t mots[3];
        std::memcpy(&mots[0], source, 8);
        std::memcpy(&mots[1], source + 8, 8);
        std::memcpy(&mots[2], source + 16, 8);
        const uint64_t bas = mots[0] & MASQUE_STYLO_BAS;
        const uint64_t haut = mots[1] & MASQUE_STYLO_HAUT;
        if (((bas ^ stylo[0]) | (haut ^ stylo[1]) | (mots[2] ^ stylo[2])) != 0) [[unlikely]] {
            nouvelle_plage(cellules[i], i);
            stylo[0] = bas;
            stylo[1] = haut;
            stylo[2] = mots[2];
        }
        const auto car = static_cast<uint32_t>(mots[0]);
        const auto drapeaux = static_cast<uint16_t>(mots[1] >> 48);
        if (car - 1u < 0xffu && (drapeaux & DRAPEAUX_DISPOSITION) == 0) [[likely]] {
            o[i] = static_cast<uint8_t>(car);
        } else if (hors_octet(cellules[i], i == largeur - 1)) {
            exceptions.push_back({car, static_cast<uint16_t>(i), disposition(cellules[i], i == largeur - 1)});
            o[i] = 0;
        } else {
            o[i] = static_cast<uint8_t>(car);  // only the line's own wrap flag
        }
    }
    e.n_plages = static_cast<uint16_t>(plages.size());
    e.n_exceptions = static_cast<uint16_t>(exceptions.size());
    e.n_supplements = static_cast<uint16_t>(supplements.size());

    LigneCompacte l = preparer(e, recyclee);
    uint8_t* p = l.bloc_ + kEntete;
    for (const PtrSupplement* s : supplements) {
        new (p) PtrSupplement(*s);
        p += sizeof(PtrSupplement);
    }
    if (!exceptions.empty()) std::memcpy(p, exceptions.data(), exceptions.size() * sizeof(Exception));
    p += exceptions.size() * sizeof(Exception);
    if (!plages.empty()) std::memcpy(p, plages.data(), plages.size() * sizeof(Plage));
    p += plages.size() * sizeof(Plage);
    if (longueur > 0) std::memcpy(p, octets.data(), static_cast<size_t>(longueur));
    return l;
}

void LigneCompacte::appliquer_plage(Cellule& c, const Plage& p) const {
    c.avant = p.avant;
    c.fond = p.fond;
    c.drapeaux = p.drapeaux;
    if (p.supplement)
        c.supplement = supplements()[p.supplement - 1u];
    else
        c.supplement.reset();
}

Cellule LigneCompacte::cellule(int colonne) const {
    Cellule c;
    const Entete& e = entete();
    if (colonne < e.longueur) {
        const Plage* debut = plages();
        const Plage* fin = debut + e.n_plages;
        const Plage* p = std::upper_bound(debut, fin, colonne, [](int col, const Plage& pl) { return col < pl.debut; });
        appliquer_plage(c, *(p - 1));
        const uint8_t o = octets()[colonne];
        if (o != 0) {
            c.c = o;
        } else {
            const Exception* xd = exceptions();
            const Exception* xf = xd + e.n_exceptions;
            const Exception* x =
                std::lower_bound(xd, xf, colonne, [](const Exception& ex, int col) { return ex.colonne < col; });
            c.c = x->c;
            c.drapeaux |= x->drapeaux;
        }
    }
    if (e.retour && colonne == e.largeur - 1) c.drapeaux |= RETOUR;
    return c;
}

uint16_t LigneCompacte::drapeaux(int colonne) const { return cellule(colonne).drapeaux; }

void LigneCompacte::deployer(Cellule* cellules) const {
    const Entete& e = entete();
    const Plage* pl = plages();
    const uint8_t* o = octets();
    const Exception* ex = exceptions();
    int p = 0, x = 0;
    for (int i = 0; i < e.longueur; ++i) {
        Cellule& c = cellules[i];
        if (p < e.n_plages && pl[p].debut == i) ++p;
        appliquer_plage(c, pl[p - 1]);
        if (o[i] != 0) {
            c.c = o[i];
        } else {
            c.c = ex[x].c;
            c.drapeaux |= ex[x].drapeaux;
            ++x;
        }
    }
    for (int i = e.longueur; i < e.largeur; ++i) cellules[i] = Cellule{};
    if (e.retour && e.largeur > 0) cellules[e.largeur - 1].drapeaux |= RETOUR;
}

}  // namespace qv
