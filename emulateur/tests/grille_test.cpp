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
