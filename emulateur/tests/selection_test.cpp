/*
 * Checks the text a Terminal gives back for a selection: plain, word and block selections, wide
 * and combining characters, and lines scrolling into history. Each case starts a selection at one
 * point, extends it to another and reads the text through the Terminal that a Banc has fed bytes
 * to.
 */
#include <gtest/gtest.h>

#include "emulateur/tests/outils_essai.h"

namespace qv {
namespace {

using essai::Banc;

// Starts at a and extends to b, so b may come before a; the result is nullopt when no cell is
// covered, as in the half-cell case.
std::optional<std::string> selectionner(Terminal& t, GenreSelection g, PointSelection a, PointSelection b) {
    t.commencer_selection(g, a);
    t.etendre_selection(b);
    return t.texte_selection();
}

TEST(Selection, TexteSelonLeGenre) {
    Banc b(4, 10);
    b << "un deux\r\n0123456789abc\r\nfoo(bar) z";
    // Screen: "un deux" / "0123456789" (wraps) / "abc" / "foo(bar) z"
    struct Cas {
        const char* nom;
        GenreSelection genre;
        PointSelection a, b;
        std::optional<std::string> attendu;
    };
    // In the block case, columns 1 to 2 of row 0 hold "n" and a blank; the trailing blank is
    // dropped, giving "n".
    const Cas cas[] = {
        {"simple sur une ligne", GenreSelection::Simple, {0, 0, Cote::Gauche}, {0, 1, Cote::Droite}, "un"},
        {"simple inversee", GenreSelection::Simple, {0, 1, Cote::Droite}, {0, 0, Cote::Gauche}, "un"},
        {"rien dans la moitie gauche",
         GenreSelection::Simple,
         {0, 3, Cote::Gauche},
         {0, 3, Cote::Gauche},
         std::nullopt},
        {"une cellule", GenreSelection::Simple, {0, 3, Cote::Gauche}, {0, 3, Cote::Droite}, "d"},
        {"ligne enroulee sans saut", GenreSelection::Simple, {1, 8, Cote::Gauche}, {2, 1, Cote::Droite}, "89ab"},
        {"blancs de fin retires", GenreSelection::Simple, {0, 3, Cote::Gauche}, {1, 1, Cote::Droite}, "deux\n01"},
        {"mot", GenreSelection::Mot, {0, 4, Cote::Gauche}, {0, 4, Cote::Gauche}, "deux"},
        {"mot a travers le retour", GenreSelection::Mot, {2, 1, Cote::Gauche}, {2, 1, Cote::Gauche}, "0123456789abc"},
        {"mot borne par parentheses", GenreSelection::Mot, {3, 5, Cote::Gauche}, {3, 5, Cote::Gauche}, "bar"},
        {"bloc", GenreSelection::Bloc, {0, 1, Cote::Gauche}, {3, 2, Cote::Droite}, "n\n12\nbc\noo"},
    };
    for (const Cas& c : cas) {
        EXPECT_EQ(selectionner(b.t, c.genre, c.a, c.b), c.attendu) << c.nom;
    }
}

TEST(Selection, LargesEtCombinants) {
    Banc b(2, 10);
    // The wide character takes two cells and the accent joins the e, so the text fills 5 of the 10
    // columns; selecting to column 9 returns exactly the bytes written.
    b << "a日e\xcc\x81z";
    EXPECT_EQ(selectionner(b.t, GenreSelection::Simple, {0, 0, Cote::Gauche}, {0, 9, Cote::Droite}), "a日e\xcc\x81z");
}

TEST(Selection, SuitLesLignesQuiPartentDansLHistorique) {
    Banc b(3, 10);
    b << "garde\r\n";
    b.t.commencer_selection(GenreSelection::Simple, {0, 0, Cote::Gauche});
    b.t.etendre_selection({0, 4, Cote::Droite});
    // The cursor is on row 1, so three line feeds push two lines off the screen; negative rows
    // name history lines, hence -2.
    b << "\r\n\r\n\r\n";
    ASSERT_TRUE(b.t.selection());
    EXPECT_EQ(b.t.selection()->origine().ligne, -2);
    EXPECT_EQ(b.t.texte_selection(), "garde");
    // Lines leaving a full history take the selection with them.
    ReglagesTerminal r;
    r.capacite_historique = 1;
    Banc c(2, 10, r);
    c.t.commencer_selection(GenreSelection::Simple, {0, 0, Cote::Gauche});
    // Four line feeds from row 0 push three lines off a 2-row screen; the history keeps one, so
    // the selected line is dropped and the selection with it.
    c << "x\r\n\r\n\r\n\r\n";
    EXPECT_FALSE(c.t.selection());
}

}  // namespace
}  // namespace qv
