#include "emulateur/ligne_compacte.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace qv {

namespace {

constexpr uint16_t DRAPEAUX_DISPOSITION = LARGE | ESPACEUR | ESPACEUR_TETE | RETOUR;

// The two colours sit side by side: one comparison of their bytes. Same
// bytes, so that a run gives back each of its cells exactly as it was.
constexpr size_t kDebutCouleurs = offsetof(Cellule, avant);
static_assert(offsetof(Cellule, fond) == kDebutCouleurs + sizeof(Couleur));
inline bool meme_stylo(const Cellule& a, const Cellule& b) {
    return std::memcmp(reinterpret_cast<const char*>(&a) + kDebutCouleurs,
                       reinterpret_cast<const char*>(&b) + kDebutCouleurs, 2 * sizeof(Couleur)) == 0 &&
           ((a.drapeaux ^ b.drapeaux) & ~DRAPEAUX_DISPOSITION) == 0 && a.supplement == b.supplement;
}

// The layout flags a cell keeps in the side list: the last cell's wrap flag
// is the line's own.
uint16_t disposition(const Cellule& c, bool derniere) {
    uint16_t d = c.drapeaux & DRAPEAUX_DISPOSITION;
    if (derniere) d &= static_cast<uint16_t>(~RETOUR);
    return d;
}

bool hors_octet(const Cellule& c, bool derniere) { return c.c == 0 || c.c > 0xff || disposition(c, derniere) != 0; }

}  // namespace

void LigneCompacte::liberer() {
    if (!bloc_) return;
    const Entete& e = entete();
    auto* s = reinterpret_cast<PtrSupplement*>(bloc_ + kEntete);
    for (uint16_t i = 0; i < e.n_supplements; ++i) s[i].~PtrSupplement();
    ::operator delete(bloc_);
    bloc_ = nullptr;
}

LigneCompacte::LigneCompacte(const LigneCompacte& autre) {
    if (!autre.bloc_) return;
    const Entete& e = autre.entete();
    const size_t taille = taille_bloc(e);
    bloc_ = static_cast<uint8_t*>(::operator new(taille));
    std::memcpy(bloc_, autre.bloc_, kEntete);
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

LigneCompacte LigneCompacte::compacter(const Cellule* cellules, int largeur) {
    Entete e{};
    e.largeur = static_cast<uint16_t>(std::max(largeur, 0));
    e.retour = largeur > 0 && cellules[largeur - 1].a(RETOUR);

    // The last cell's wrap flag does not make that cell worth storing.
    int longueur = largeur;
    while (longueur > 0) {
        const Cellule& c = cellules[longueur - 1];
        const uint16_t d = longueur == largeur ? static_cast<uint16_t>(c.drapeaux & ~RETOUR) : c.drapeaux;
        if (!(c.c == U' ' && c.avant.est_defaut() && c.fond.est_defaut() && d == 0 && !c.supplement)) break;
        --longueur;
    }
    e.longueur = static_cast<uint16_t>(longueur);

    // One pass into scratch space, then one allocation of the exact size.
    thread_local std::vector<Plage> plages;
    thread_local std::vector<Exception> exceptions;
    thread_local std::vector<const PtrSupplement*> supplements;
    thread_local std::vector<uint8_t> octets;
    plages.clear();
    exceptions.clear();
    supplements.clear();
    octets.resize(static_cast<size_t>(longueur));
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
    for (int i = 0; i < longueur; ++i) {
        const Cellule& c = cellules[i];
        if (i == 0 || !meme_stylo(c, cellules[i - 1])) [[unlikely]]
            nouvelle_plage(c, i);
        const uint32_t car = c.c;
        if (car - 1u < 0xffu && (c.drapeaux & DRAPEAUX_DISPOSITION) == 0) [[likely]] {
            o[i] = static_cast<uint8_t>(car);
        } else if (hors_octet(c, i == largeur - 1)) {
            exceptions.push_back({c.c, static_cast<uint16_t>(i), disposition(c, i == largeur - 1)});
            o[i] = 0;
        } else {
            o[i] = static_cast<uint8_t>(car);  // only the line's own wrap flag
        }
    }
    e.n_plages = static_cast<uint16_t>(plages.size());
    e.n_exceptions = static_cast<uint16_t>(exceptions.size());
    e.n_supplements = static_cast<uint16_t>(supplements.size());

    LigneCompacte l;
    l.bloc_ = static_cast<uint8_t*>(::operator new(taille_bloc(e)));
    std::memset(l.bloc_, 0, kEntete);
    std::memcpy(l.bloc_, &e, sizeof e);
    uint8_t* p = l.bloc_ + kEntete;
    for (const PtrSupplement* s : supplements) {
        new (p) PtrSupplement(*s);
        p += sizeof(PtrSupplement);
    }
    if (!exceptions.empty()) std::memcpy(p, exceptions.data(), exceptions.size() * sizeof(Exception));
    p += exceptions.size() * sizeof(Exception);
    if (!plages.empty()) std::memcpy(p, plages.data(), plages.size() * sizeof(Plage));
    p += plages.size() * sizeof(Plage);
    if (longueur > 0) std::memcpy(p, octets.data(), octets.size());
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
