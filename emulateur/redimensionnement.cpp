// Resizing: the primary screen rewraps its logical lines (rows joined by
// their wrap flags) to the new width, keeping the cursor on the character
// it stood on; the alternate screen is cut or padded as it is.
#include <algorithm>
#include <utility>

#include "emulateur/terminal.h"

namespace qv {

namespace {

struct Position {
    long ligne;  // index in the list of all lines, oldest first
    int colonne;
};

void retirer_retour(Cellule& c) { c.drapeaux &= static_cast<uint16_t>(~RETOUR); }

}  // namespace

void Terminal::redimensionner(uint16_t l, uint16_t c) {
    const int lignes = std::max<int>(1, l);
    const int colonnes = std::max<int>(2, c);
    if (lignes == lignes_ && colonnes == colonnes_) return;

    reflow_principal(lignes, colonnes);
    if (alternatif_actif_) {
        // Leaving the alternate screen restores the cursor saved on entry,
        // which stood where the primary cursor stands: follow the rewrap.
        Curseur& sauve = principal_.curseur_sauve;
        sauve.ligne = principal_.curseur.ligne;
        sauve.colonne = principal_.curseur.colonne;
        sauve.retour_en_attente = principal_.curseur.retour_en_attente;
    }
    redimensionner_alternatif(lignes, colonnes);

    if (colonnes != colonnes_) {
        const size_t ancien = tabulations_.size();
        tabulations_.resize(static_cast<size_t>(colonnes));
        for (size_t i = ancien; i < tabulations_.size(); ++i) tabulations_[i] = i % 8 == 0;
    }
    lignes_ = lignes;
    colonnes_ = colonnes;
    region_haut_ = 0;
    region_bas_ = lignes;
    for (Curseur* k : {&principal_.curseur_sauve, &alternatif_.curseur_sauve, &alternatif_.curseur}) {
        k->ligne = std::clamp(k->ligne, 0, lignes - 1);
        if (k->colonne >= colonnes) k->colonne = colonnes - 1;
        // A pending wrap only means something at the last column.
        if (k->colonne != colonnes - 1) k->retour_en_attente = false;
    }
    decalage_ = 0;
    selection_.reset();
}

void Terminal::reflow_principal(int lignes, int colonnes) {
    Grille& g = principal_.grille;
    Curseur& k = principal_.curseur;
    const long cible_curseur = static_cast<long>(g.historique()) + k.ligne;
    const bool attente = k.retour_en_attente;
    std::vector<Ligne> anciennes = g.extraire();

    std::vector<Ligne> nouvelles;
    nouvelles.reserve(anciennes.size() + 8);
    Position curseur{-1, 0};
    bool curseur_place = false;

    // Finished lines are packed at once and the old ones dropped as soon as
    // they are read: a rewrap of a full history never holds it unpacked.
    Ligne courante(colonnes, Cellule{});
    int pos = 0;
    auto terminer_ligne = [&](bool retour) {
        courante.fixer_retour(retour);
        Ligne suivante;
        courante.compacter_vers(suivante, Cellule{});
        nouvelles.push_back(std::move(courante));
        courante = std::move(suivante);
        pos = 0;
    };
    auto ajouter = [&](Cellule cel, bool est_curseur) {
        const int largeur = cel.a(LARGE) ? 2 : 1;
        if (pos + largeur > colonnes) {
            if (largeur == 2 && pos == colonnes - 1) {
                courante[pos] = Cellule{};
                courante[pos].drapeaux |= ESPACEUR_TETE;
            }
            terminer_ligne(true);
        }
        if (est_curseur) {
            curseur = {static_cast<long>(nouvelles.size()), pos};
            curseur_place = true;
        }
        retirer_retour(cel);
        courante[pos] = std::move(cel);
        if (largeur == 2) {
            Cellule espaceur = courante[pos];
            espaceur.c = U' ';
            espaceur.drapeaux = static_cast<uint16_t>((espaceur.drapeaux & DRAPEAUX_ATTRIBUTS) | ESPACEUR);
            espaceur.supplement.reset();
            courante[pos + 1] = std::move(espaceur);
        }
        pos += largeur;
    };

    const long total = static_cast<long>(anciennes.size());
    long i = 0;
    while (i < total) {
        // One logical line: rows i .. j, all but the last wrapping.
        long j = i;
        while (j < total - 1 && anciennes[static_cast<size_t>(j)].retour()) ++j;
        for (long r = i; r <= j; ++r) {
            const Ligne& ligne = anciennes[static_cast<size_t>(r)];
            const int w = ligne.taille();
            int n;
            if (r < j) {
                n = w;
                if (n > 0 && ligne[n - 1].a(ESPACEUR_TETE)) --n;
            } else {
                n = ligne.longueur_utile();
                // Trailing blanks after the content are dropped, but never
                // those the cursor stands on.
                if (r == cible_curseur) n = std::max(n, std::min(w, k.colonne + 1));
            }
            for (int col = 0; col < n; ++col) {
                Cellule cel = ligne[col];
                if (cel.a(ESPACEUR)) continue;  // rebuilt beside its wide character
                if (cel.a(ESPACEUR_TETE)) cel = Cellule{};
                const bool est_curseur =
                    r == cible_curseur && (col == k.colonne || (col + 1 == k.colonne && cel.a(LARGE)));
                if (cel.a(LARGE) && colonnes < 2) cel.drapeaux &= static_cast<uint16_t>(~LARGE);
                ajouter(std::move(cel), est_curseur && !curseur_place);
            }
            if (r == cible_curseur && !curseur_place) {
                // The cursor stood past the content kept: place it after it.
                curseur = {static_cast<long>(nouvelles.size()), std::min(pos, colonnes - 1)};
                curseur_place = true;
            }
            anciennes[static_cast<size_t>(r)] = Ligne();
        }
        terminer_ligne(false);
        i = j + 1;
    }

    long cy = curseur_place ? curseur.ligne : static_cast<long>(nouvelles.size()) - 1;
    int cx = curseur_place ? curseur.colonne : 0;
    bool nouvelle_attente = false;
    if (attente) {
        // The cursor was past the last written cell: it moves after it, or
        // stays pending when that cell now ends a line too.
        if (cx + 1 < colonnes) {
            ++cx;
        } else {
            nouvelle_attente = true;
        }
    }

    // Blank lines below the cursor give way before lines are pushed into
    // the history.
    while (static_cast<long>(nouvelles.size()) > lignes && static_cast<long>(nouvelles.size()) - 1 > cy &&
           nouvelles.back().longueur_utile() == 0)
        nouvelles.pop_back();
    while (static_cast<long>(nouvelles.size()) < lignes) nouvelles.emplace_back(colonnes, Cellule{});

    const long premier_ecran = static_cast<long>(nouvelles.size()) - lignes;
    g.reconstruire(std::move(nouvelles), lignes, colonnes);
    k.ligne = static_cast<int>(std::clamp<long>(cy - premier_ecran, 0, lignes - 1));
    k.colonne = std::clamp(cx, 0, colonnes - 1);
    k.retour_en_attente = nouvelle_attente;
}

void Terminal::redimensionner_alternatif(int lignes, int colonnes) {
    Grille& g = alternatif_.grille;
    Curseur& k = alternatif_.curseur;
    std::vector<Ligne> toutes = g.extraire();
    for (Ligne& ligne : toutes) {
        const bool retour = ligne.retour();
        Cellule& ancienne_fin = ligne[ligne.taille() - 1];
        retirer_retour(ancienne_fin);
        if (ancienne_fin.a(ESPACEUR_TETE)) ancienne_fin = Cellule{};
        ligne.changer_largeur(colonnes);
        Cellule& derniere = ligne[colonnes - 1];
        if (derniere.a(LARGE)) derniere = Cellule{};
        ligne.fixer_retour(retour);
    }
    while (static_cast<int>(toutes.size()) > lignes) {
        if (static_cast<int>(toutes.size()) - 1 > k.ligne) {
            toutes.pop_back();
        } else {
            toutes.erase(toutes.begin());
            --k.ligne;
        }
    }
    while (static_cast<int>(toutes.size()) < lignes) toutes.emplace_back(colonnes, Cellule{});
    g.reconstruire(std::move(toutes), lignes, colonnes);
    k.ligne = std::clamp(k.ligne, 0, lignes - 1);
    if (k.colonne >= colonnes) {
        k.colonne = colonnes - 1;
    } else if (colonnes != colonnes_) {
        k.retour_en_attente = false;
    }
}

}  // namespace qv
