#include <gtest/gtest.h>

#include <string>

#include "emulateur/grille.h"

namespace qv {
namespace {

// Marks each line with a letter in its first cell, to follow it around.
void marquer(Grille& g, int l, char32_t c) { g[l][0].c = c; }
std::string lettres(const Grille& g) {
    std::string s;
    for (int l = -g.historique(); l < g.lignes(); ++l) s.push_back(static_cast<char>(g[l][0].c));
    return s;
}

TEST(Grille, AnneauRecycleLaPlusVieilleLigne) {
    Grille g(3, 4, 2);
    marquer(g, 0, 'a');
    marquer(g, 1, 'b');
    marquer(g, 2, 'c');
    for (char32_t c : {U'd', U'e', U'f'}) {
        g.defiler_haut(0, 3, 1, Cellule{});
        marquer(g, 2, c);
    }
    EXPECT_EQ(g.historique(), 2);
    EXPECT_EQ(lettres(g), "bcdef");
    // A recycled line comes back blank and as wide as the screen.
    g.defiler_haut(0, 3, 1, Cellule{});
    EXPECT_EQ(g[2].longueur_utile(), 0);
    EXPECT_EQ(g[2].taille(), 4);
}

// A line feed hands the packed top line's cells to the new bottom line
// without clearing them: whatever they still hold must never show, be
// packed again or survive a write further along the line.
TEST(Grille, LigneRecycleeNeMontreRienDeLAncienne) {
    auto lien = std::make_shared<const Hyperlien>(Hyperlien{"a", "https://exemple.org/", "id=a"});
    Cellule pleine;
    pleine.c = U'x';
    pleine.avant = Couleur::indexee(3);
    pleine.fond = Couleur::directe(1, 2, 3);
    pleine.drapeaux = GRAS;
    pleine.modifier_supplement([&](SupplementCellule& s) { s.lien = lien; });
    const Cellule blanc;
    // History capacity 1: the second line feed recycles a packed block too.
    Grille g(2, 8, 1);
    for (int tour = 0; tour < 3; ++tour) {
        for (int i = 0; i < 8; ++i) g[1][i] = pleine;
        g[1].fixer_retour(true);
        g.defiler_haut(0, 2, 1, Cellule{});
        g.defiler_haut(0, 2, 1, Cellule{});
        const Ligne& lue = g[1];
        EXPECT_FALSE(lue.retour()) << tour;
        EXPECT_EQ(lue.longueur_utile(), 0) << tour;
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(lue[i] == blanc) << tour << " col " << i;
            EXPECT_EQ(lue.drapeaux(i), 0) << tour << " col " << i;
        }
        // A write at column 5 leaves 0-4 blank, as a read through the
        // writable line, and once the line is packed and unpacked.
        Cellule* c = g[1].cellules_a_ecrire(5, 6);
        *c = Cellule{};
        c->c = U'y';
        EXPECT_TRUE(g[1][2] == blanc) << tour;
        EXPECT_EQ(g[1].longueur_utile(), 6) << tour;
        Ligne paquet = g[1];
        paquet.compacter();
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(paquet[i] == (i == 5 ? *c : blanc)) << tour << " col " << i;
        EXPECT_FALSE(paquet.retour()) << tour;
    }
}

TEST(Grille, RegionsAvecLignesFixes) {
    struct Cas {
        const char* nom;
        bool haut;  // scroll up, else down
        int debut, fin, n;
        const char* attendu;
        int historique;
    };
    const Cas cas[] = {
        {"haut, bas fixe", true, 0, 3, 1,
         "a"
         "bc de",
         1},
        {"haut, milieu", true, 1, 4, 2, "ad  e", 0},
        {"bas, milieu", false, 1, 4, 1, "a bce", 0},
        {"n plus grand que la region", true, 1, 3, 9, "a  de", 0},
    };
    for (const Cas& c : cas) {
        Grille g(5, 2, 10);
        int l = 0;
        for (char32_t x : {U'a', U'b', U'c', U'd', U'e'}) marquer(g, l++, x);
        if (c.haut)
            g.defiler_haut(c.debut, c.fin, c.n, Cellule{});
        else
            g.defiler_bas(c.debut, c.fin, c.n, Cellule{});
        EXPECT_EQ(lettres(g), c.attendu) << c.nom;
        EXPECT_EQ(g.historique(), c.historique) << c.nom;
    }
}

}  // namespace
}  // namespace qv
