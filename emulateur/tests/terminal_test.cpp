#include <gtest/gtest.h>

#include <vector>

#include "emulateur/tests/outils_essai.h"

namespace qv {
namespace {

using essai::Banc;

struct Journal : RecepteurEvenements {
    std::vector<EvenementTerminal> recus;
    void recevoir_evenement(const EvenementTerminal& e) override { recus.push_back(e); }
};

TEST(Terminal, TailleMinimale) {
    Terminal t(0, 0);
    EXPECT_EQ(t.lignes(), 1);
    EXPECT_EQ(t.colonnes(), 2);
    EXPECT_EQ(t.tabulations(), (std::vector<bool>{true, false}));
    EXPECT_EQ(t.region_bas(), 1);
}

TEST(Terminal, RetourEnAttenteALaDerniereColonne) {
    Banc b(3, 10);
    b << "0123456789";
    EXPECT_EQ(b.t.curseur().colonne, 9);
    EXPECT_TRUE(b.t.curseur().retour_en_attente);
    EXPECT_FALSE(b.t.grille()[0].retour());
    b << "A";
    EXPECT_TRUE(b.t.grille()[0].retour());
    EXPECT_EQ(b.ligne(1), "A");
    EXPECT_EQ(b.t.curseur().colonne, 1);

    // CR, BS and cursor moves end the pending wrap; autowrap off keeps
    // overwriting the last column.
    Banc c(3, 10);
    c << "0123456789\r";
    EXPECT_FALSE(c.t.curseur().retour_en_attente);
    c << "\033[?7l\033[1;8Habcdef";
    EXPECT_EQ(c.ligne(0), "0123456abf");
    EXPECT_EQ(c.t.curseur().ligne, 0);

    // Under a pending wrap the cursor is past the last column: erasing to
    // the right keeps the last character (ls ends coloured lines so), and a
    // wrap at the bottom of the screen keeps the line's wrap flag.
    Banc d(2, 10);
    d << "0123456789\033[K\033[J";
    EXPECT_EQ(d.ligne(0), "0123456789");
    d << "abcdefghijkl";
    EXPECT_EQ(d.t.lignes_historique(), 1);
    EXPECT_TRUE(d.t.grille()[-1].retour());
    EXPECT_TRUE(d.t.grille()[0].retour());
}

TEST(Terminal, CaractereLargeALaDerniereColonne) {
    Banc b(3, 10);
    b << "123456789日";
    const Ligne& l0 = b.t.grille()[0];
    EXPECT_TRUE(l0[9].a(ESPACEUR_TETE));
    EXPECT_TRUE(l0.retour());
    const Ligne& l1 = b.t.grille()[1];
    EXPECT_EQ(l1[0].c, U'日');
    EXPECT_TRUE(l1[0].a(LARGE));
    EXPECT_TRUE(l1[1].a(ESPACEUR));
    EXPECT_EQ(b.t.curseur().ligne, 1);
    EXPECT_EQ(b.t.curseur().colonne, 2);

    // A wide character ending exactly on the last column leaves the cursor
    // on its spacer with a pending wrap.
    Banc c(3, 10);
    c << "12345678日";
    EXPECT_EQ(c.t.curseur().colonne, 9);
    EXPECT_TRUE(c.t.curseur().retour_en_attente);

    // Overwriting either half of a wide character blanks the other half.
    Banc d(2, 10);
    d << "日本\033[1;2Hx\033[1;3Hy";
    EXPECT_EQ(d.ligne(0), " xy");
    EXPECT_FALSE(d.t.grille()[0][0].a(LARGE));
    EXPECT_FALSE(d.t.grille()[0][3].a(ESPACEUR));
}

TEST(Terminal, CaracteresSansLargeur) {
    // Under a pending wrap the mark goes on the last printed cell, which
    // the cursor still stands on, and the wrap stays pending.
    Banc b(3, 5);
    b << "abcde\xcc\x81";
    EXPECT_EQ(b.t.grille()[0][4].zero_largeur(), std::vector<char32_t>{0x301});
    EXPECT_TRUE(b.t.curseur().retour_en_attente);
    // After a wide character the mark joins the wide cell, not its spacer.
    Banc c(3, 10);
    c << "日\xcc\x81";
    EXPECT_EQ(c.t.grille()[0][0].zero_largeur(), std::vector<char32_t>{0x301});
    // The additions are capped.
    Banc d(3, 10);
    d << "e";
    for (int i = 0; i < 20; ++i) d << "\xcc\x81";
    EXPECT_EQ(d.t.grille()[0][0].zero_largeur().size(), MAX_ZERO_LARGEUR);
}

TEST(Terminal, UneMarqueNeTouchePasLesCellulesQuiPartagentLeSupplement) {
    // Cells written with one pen share its underline colour record; a mark
    // added to one of them must leave its neighbour and the pen alone.
    Banc b(3, 20);
    b << "\033[58;5;9mab\xcc\x81\xcc\x80"
         "c";
    const Ligne& l = b.t.grille()[0];
    EXPECT_TRUE(l[0].zero_largeur().empty());
    EXPECT_EQ(l[1].zero_largeur(), (std::vector<char32_t>{0x301, 0x300}));
    EXPECT_TRUE(l[2].zero_largeur().empty());
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(l[c].couleur_soulignement(), std::optional<Couleur>(Couleur::indexee(9))) << c;
    // The saved cursor shares the pen's record too: changing the pen after
    // DECSC must not change what DECRC brings back, nor the cells written.
    b << "\0337\033[58;5;10mdg\0338e";
    EXPECT_EQ(l[3].c, U'e');
    EXPECT_EQ(l[3].couleur_soulignement(), std::optional<Couleur>(Couleur::indexee(9)));
    EXPECT_EQ(l[4].c, U'g');
    EXPECT_EQ(l[4].couleur_soulignement(), std::optional<Couleur>(Couleur::indexee(10)));
    EXPECT_EQ(l[0].couleur_soulignement(), std::optional<Couleur>(Couleur::indexee(9)));
}

TEST(Terminal, HistoriqueEtAnneau) {
    ReglagesTerminal r;
    r.capacite_historique = 5;
    Banc b(3, 10, r);
    for (int i = 0; i < 12; ++i) b << "l" + std::to_string(i) + "\r\n";
    // 12 lines + the empty cursor line: 13 lines, 3 on screen, 5 kept.
    EXPECT_EQ(b.t.lignes_historique(), 5);
    EXPECT_EQ(b.ligne(-5), "l5");
    EXPECT_EQ(b.ligne(-1), "l9");
    EXPECT_EQ(b.ligne(0), "l10");
    EXPECT_EQ(b.ligne(2), "");

    // Inside a region that does not start at the top nothing enters the
    // history and the lines outside the region stay.
    Banc c(5, 10);
    c << "A\r\nB\r\nC\r\nD\r\nE\033[2;4r\033[4;1H\n\nx";
    EXPECT_EQ(c.t.lignes_historique(), 0);
    EXPECT_EQ(c.ligne(0), "A");
    EXPECT_EQ(c.ligne(1), "D");
    EXPECT_EQ(c.ligne(3), "x");
    EXPECT_EQ(c.ligne(4), "E");

    // ED 2 keeps the erased screen in the history; ED 3 drops the history.
    Banc d(3, 10);
    d << "un\r\ndeux\033[2J";
    EXPECT_EQ(d.t.lignes_historique(), 2);
    EXPECT_EQ(d.ligne(-1), "deux");
    EXPECT_EQ(d.t.curseur().colonne, 4);
    d << "\033[3J";
    EXPECT_EQ(d.t.lignes_historique(), 0);
}

TEST(Terminal, EcransEtCurseursSauvesLisiblesSansBasculer) {
    Banc b(5, 20);
    b << "\033[31mprincipal\033[2;3H\0337\033[?1049h";
    EXPECT_TRUE(b.t.ecran_alternatif_actif());
    EXPECT_EQ(b.ligne(0), "");
    b << "\033[4;6H\033(0\0337alt";
    const Ecran& p = b.t.ecran_principal();
    const Ecran& a = b.t.ecran_alternatif();
    EXPECT_EQ(p.grille[0][0].c, U'p');
    EXPECT_EQ(p.grille[0][0].avant, Couleur::seize(1));
    EXPECT_EQ(p.curseur_sauve.ligne, 1);
    EXPECT_EQ(a.curseur_sauve.ligne, 3);
    EXPECT_EQ(a.curseur_sauve.colonne, 5);
    EXPECT_EQ(a.curseur_sauve.jeux[0], JeuCaracteres::DessinLignes);
    b << "\033[?1049l";
    EXPECT_FALSE(b.t.ecran_alternatif_actif());
    EXPECT_EQ(b.t.curseur().ligne, 1);
    EXPECT_EQ(b.t.curseur().colonne, 2);
    EXPECT_EQ(b.ligne(0), "principal");
    // What was on the alternate screen stays readable after leaving it.
    EXPECT_EQ(b.t.ecran_alternatif().curseur_sauve.ligne, 3);
}

TEST(Terminal, TitresEtEvenements) {
    auto j = std::make_shared<Journal>();
    Banc b(3, 10, {}, j);
    b << "\033]2;x\007";
    ASSERT_EQ(j->recus.size(), 1u);
    EXPECT_EQ(j->recus[0].genre, EvenementTerminal::Genre::Titre);
    EXPECT_EQ(j->recus[0].texte, "x");
    j->recus.clear();
    for (int i = 0; i < 5000; ++i) b << "\033[22t";
    EXPECT_EQ(b.t.profondeur_pile_titres(), MAX_PILE_TITRES);
    b << "\033]2;y\007\033[23t";
    EXPECT_EQ(b.t.titre(), std::optional<std::string>("x"));
    // A title pushed while none was set pops back as a reset.
    Banc c(3, 10, {}, j);
    j->recus.clear();
    c << "\033[22t\033]2;z\007\033[23t";
    ASSERT_EQ(j->recus.size(), 2u);
    EXPECT_EQ(j->recus[1].genre, EvenementTerminal::Genre::ReinitialiserTitre);
    EXPECT_FALSE(c.t.titre());
    // Queries only reach the sink; the screen does not change.
    j->recus.clear();
    c << "\033[c\033[6n";
    ASSERT_EQ(j->recus.size(), 2u);
    EXPECT_EQ(j->recus[0].genre, EvenementTerminal::Genre::Reponse);
    EXPECT_EQ(c.ligne(0), "");
}

// The shell asks for a colour with "?": the answer names the colour asked
// for, carries it in xterm's form and ends like the query, so that a
// program (vim asks for the background at start-up) reads it as an answer
// and never as typed keys. Unset colours are the viewer's.
TEST(Terminal, QuestionsDeCouleurs) {
    CouleursDefaut theme = couleurs_xterm();
    theme.avant_plan = {0xcc, 0xcc, 0xcc};
    theme.arriere_plan = {0x0c, 0x11, 0x1a};
    theme.curseur = {0x12, 0x34, 0x56};
    theme.indexees[1] = {0xc5, 0x0f, 0x1f};
    struct Cas {
        const char* requete;
        const char* reponse;
    };
    const Cas cas[] = {
        {"\033]10;?\007", "\033]10;rgb:cccc/cccc/cccc\007"},
        {"\033]10;?\033\\", "\033]10;rgb:cccc/cccc/cccc\033\\"},
        {"\033]11;?\007", "\033]11;rgb:0c0c/1111/1a1a\007"},
        {"\033]11;?\033\\", "\033]11;rgb:0c0c/1111/1a1a\033\\"},
        {"\033]12;?\007", "\033]12;rgb:1212/3434/5656\007"},
        {"\033]12;?\033\\", "\033]12;rgb:1212/3434/5656\033\\"},
        {"\033]4;1;?\007", "\033]4;1;rgb:c5c5/0f0f/1f1f\007"},
        {"\033]4;1;?\033\\", "\033]4;1;rgb:c5c5/0f0f/1f1f\033\\"},
        {"\033]4;255;?\007", "\033]4;255;rgb:eeee/eeee/eeee\007"},
        {"\033]4;255;?\033\\", "\033]4;255;rgb:eeee/eeee/eeee\033\\"},
        // Several in one sequence: each is answered, in order.
        {"\033]4;1;?;196;?\007", "\033]4;1;rgb:c5c5/0f0f/1f1f\007\033]4;196;rgb:ffff/0000/0000\007"},
        {"\033]10;?;?\033\\", "\033]10;rgb:cccc/cccc/cccc\033\\\033]11;rgb:0c0c/1111/1a1a\033\\"},
        // Colours the shell set, then reset.
        {"\033]11;rgb:00/00/80\007\033]11;?\007", "\033]11;rgb:0000/0000/8080\007"},
        {"\033]111\007\033]11;?\007", "\033]11;rgb:0c0c/1111/1a1a\007"},
        {"\033]4;1;#102030\007\033]4;1;?\007", "\033]4;1;rgb:1010/2020/3030\007"},
        {"\033]104;1\007\033]4;1;?\007", "\033]4;1;rgb:c5c5/0f0f/1f1f\007"},
        {"\033]12;rgb:ff/ff/00\033\\\033]12;?\007", "\033]12;rgb:ffff/ffff/0000\007"},
        {"\033]112\007\033]12;?\007", "\033]12;rgb:1212/3434/5656\007"},
    };
    auto j = std::make_shared<Journal>();
    Banc b(3, 20, {}, j);
    b.t.fixer_couleurs_defaut(theme);
    for (const Cas& c : cas) {
        j->recus.clear();
        b << c.requete;
        std::string reponses;
        for (const auto& e : j->recus)
            if (e.genre == EvenementTerminal::Genre::Reponse) reponses += e.texte;
        EXPECT_EQ(reponses, c.reponse) << c.requete;
    }
    EXPECT_EQ(b.ligne(0), "");
    // A reset of the whole terminal keeps the viewer's colours.
    j->recus.clear();
    b << "\033]11;rgb:00/00/80\007\033c\033]11;?\007";
    ASSERT_FALSE(j->recus.empty());
    EXPECT_EQ(j->recus.back().texte, "\033]11;rgb:0c0c/1111/1a1a\007");

    // Without a viewer's colours: xterm's.
    Banc x(3, 20, {}, j);
    j->recus.clear();
    x << "\033]11;?\007\033]4;1;?\007";
    ASSERT_EQ(j->recus.size(), 2u);
    EXPECT_EQ(j->recus[0].texte, "\033]11;rgb:0000/0000/0000\007");
    EXPECT_EQ(j->recus[1].texte, "\033]4;1;rgb:cdcd/0000/0000\007");
}

TEST(Terminal, HyperliensPartages) {
    Banc b(3, 20);
    b << "\033]8;;http://a\033\\ab\033]8;;\033\\c\033]8;id=x1;http://b\033\\d";
    const Ligne& l = b.t.grille()[0];
    ASSERT_TRUE(l[0].lien());
    EXPECT_EQ(l[0].lien(), l[1].lien());  // one shared record
    EXPECT_EQ(l[0].lien()->uri, "http://a");
    EXPECT_TRUE(l[0].lien()->id.ends_with(SUFFIXE_LIEN_GENERE));
    EXPECT_FALSE(l[2].lien());
    EXPECT_EQ(l[3].lien()->id, "x1");
    // SGR 0 leaves the link open; a new opening gets a new generated id.
    b << "\033]8;;http://a\033\\e\033[0mf";
    EXPECT_EQ(l[5].lien(), l[4].lien());
    EXPECT_NE(l[4].lien()->id, l[0].lien()->id);
}

TEST(Terminal, AttributsEtCouleurDeSoulignement) {
    Banc b(2, 20);
    b << "\033[1;4;58;5;9ma\033[4:3mb\033[21mc\033[24;59md\033[2;22me";
    const Ligne& l = b.t.grille()[0];
    EXPECT_EQ(l[0].drapeaux & DRAPEAUX_ATTRIBUTS, GRAS | SOULIGNE);
    EXPECT_EQ(l[0].couleur_soulignement(), std::optional<Couleur>(Couleur::indexee(9)));
    EXPECT_EQ(l[1].drapeaux & TOUS_SOULIGNEMENTS, SOULIGNE_ONDULE);
    EXPECT_EQ(l[2].drapeaux & TOUS_SOULIGNEMENTS, DOUBLE_SOULIGNE);
    EXPECT_EQ(l[3].drapeaux & DRAPEAUX_ATTRIBUTS, GRAS);
    EXPECT_FALSE(l[3].couleur_soulignement());
    EXPECT_EQ(l[4].drapeaux & DRAPEAUX_ATTRIBUTS, 0);
    // Erasing uses the pen's background, nothing else of it.
    b << "\033[1;44m\033[2;1H\033[K";
    EXPECT_EQ(b.t.grille()[1][5].fond, Couleur::seize(4));
    EXPECT_EQ(b.t.grille()[1][5].drapeaux, 0);
}

TEST(Terminal, TabulationsEtJeuxDeCaracteres) {
    Banc b(2, 30);
    b << "\033[3g\033[1;6H\033H\033[1;1Ha\tb";
    EXPECT_EQ(b.t.curseur().colonne, 6);
    EXPECT_EQ(b.t.grille()[0][1].c, U'\t');  // kept for copying
    EXPECT_TRUE(b.t.tabulations()[5]);
    EXPECT_FALSE(b.t.tabulations()[8]);
    b << "\033[?5W";
    EXPECT_TRUE(b.t.tabulations()[8]);
    b << "\r\n\033(0qx\033(B\033)0\016q\017q";
    EXPECT_EQ(b.ligne(1), "─│─q");
}

TEST(Terminal, RegionOrigineEtDeccolm) {
    Banc b(10, 20);
    b << "\033[3;6r";
    EXPECT_EQ(b.t.region_haut(), 2);
    EXPECT_EQ(b.t.region_bas(), 6);
    b << "\033[6;3r";  // invalid: nothing changes
    EXPECT_EQ(b.t.region_haut(), 2);
    b << "\033[?6h\033[1;1Hx\033[99;1Hy";
    EXPECT_EQ(b.ligne(2), "x");
    EXPECT_EQ(b.ligne(5), "y");
    b << "\033[?6l\033[10;1Hz\033[?3h";
    EXPECT_EQ(b.t.region_haut(), 0);
    EXPECT_EQ(b.t.region_bas(), 10);
    EXPECT_EQ(b.ligne(9), "");
    EXPECT_EQ(b.t.curseur().ligne, 0);
}

TEST(Terminal, InsertionEtEditionDeLigne) {
    Banc b(2, 10);
    b << "abcdef\033[1;2H\033[4hXY\033[4l";
    EXPECT_EQ(b.ligne(0), "aXYbcdef");
    b << "\033[2P";
    EXPECT_EQ(b.ligne(0), "aXYdef");
    b << "\033[2@";
    EXPECT_EQ(b.ligne(0), "aXY  def");
    b << "\033[1;1H\033[2X";
    EXPECT_EQ(b.ligne(0), "  Y  def");
}

TEST(Terminal, RisGardeLHistoriqueEtVideLeReste) {
    auto j = std::make_shared<Journal>();
    Banc b(3, 10, {}, j);
    b << "a\r\nb\r\nc\r\nd\033]2;t\007\033[?1049h\033[3g\033[2;3r\033[?2004h\033]4;1;rgb:ff/00/00\033\\";
    b << "\033c";
    EXPECT_FALSE(b.t.ecran_alternatif_actif());
    EXPECT_EQ(b.t.lignes_historique(), 1);
    EXPECT_EQ(b.ligne(0), "");
    EXPECT_TRUE(b.t.tabulations()[8]);
    EXPECT_EQ(b.t.region_bas(), 3);
    EXPECT_FALSE(b.t.modes().collage_encadre);
    EXPECT_FALSE(b.t.palette()[1]);
    EXPECT_FALSE(b.t.titre());
    EXPECT_EQ(j->recus.back().genre, EvenementTerminal::Genre::ReinitialiserTitre);
}

TEST(Terminal, RedimensionnementRecoupeLesLignesEnroulees) {
    Banc b(4, 10);
    b << "0123456789abcdefghijKLM";
    EXPECT_EQ(b.t.curseur().ligne, 2);
    b.t.redimensionner(4, 20);
    EXPECT_EQ(b.ligne(0), "0123456789abcdefghij");
    EXPECT_EQ(b.ligne(1), "KLM");
    EXPECT_EQ(b.t.curseur().ligne, 1);
    EXPECT_EQ(b.t.curseur().colonne, 3);
    b.t.redimensionner(4, 8);
    EXPECT_EQ(b.ligne(0), "01234567");
    EXPECT_EQ(b.ligne(1), "89abcdef");
    EXPECT_EQ(b.ligne(2), "ghijKLM");
    EXPECT_EQ(b.t.curseur().ligne, 2);
    EXPECT_EQ(b.t.curseur().colonne, 7);
    EXPECT_EQ(b.t.tabulations().size(), 8u);

    // A wide character that no longer fits moves to the next line behind a
    // leading spacer, and comes back when the width allows.
    Banc c(3, 6);
    c << "abcd日";
    c.t.redimensionner(3, 5);
    EXPECT_TRUE(c.t.grille()[0][4].a(ESPACEUR_TETE));
    EXPECT_EQ(c.ligne(1), "日");
    c.t.redimensionner(3, 6);
    EXPECT_EQ(c.ligne(0), "abcd日");

    // Fewer rows: blank lines below the cursor go first, then the top lines
    // enter the history; more rows bring them back.
    Banc d(5, 10);
    d << "1\r\n2\r\n3";
    d.t.redimensionner(3, 10);
    EXPECT_EQ(d.t.lignes_historique(), 0);
    d.t.redimensionner(2, 10);
    EXPECT_EQ(d.t.lignes_historique(), 1);
    EXPECT_EQ(d.ligne(-1), "1");
    d.t.redimensionner(5, 10);
    EXPECT_EQ(d.t.lignes_historique(), 0);
    EXPECT_EQ(d.ligne(0), "1");
    EXPECT_EQ(d.t.curseur().ligne, 2);
}

TEST(Terminal, RedimensionnementPendantLEcranAlternatif) {
    Banc b(4, 10);
    b << "0123456789abc[?1049h[2;2Hvue";
    b.t.redimensionner(4, 20);
    // The primary screen was rewrapped underneath; the alternate one is cut.
    EXPECT_EQ(b.t.ecran_principal().grille[0][12].c, U'c');
    EXPECT_EQ(b.ligne(1), " vue");
    b << "[?1049l";
    EXPECT_EQ(b.t.curseur().ligne, 0);
    EXPECT_EQ(b.t.curseur().colonne, 13);
    b << "d";
    EXPECT_EQ(b.ligne(0), "0123456789abcd");
}

TEST(Terminal, AffichageDecaleEtCellulesVisibles) {
    Banc b(3, 4);
    for (int i = 0; i < 10; ++i) b << std::to_string(i) + "\r\n";
    EXPECT_EQ(b.t.lignes_historique(), 8);
    b.t.defiler_affichage(100);
    EXPECT_EQ(b.t.decalage_affichage(), 8);
    b.t.defiler_affichage(-6);
    EXPECT_EQ(b.t.decalage_affichage(), 2);
    auto it = b.t.cellules_visibles().begin();
    EXPECT_EQ((*it).ligne, -2);
    EXPECT_EQ((*it).cellule.c, U'8' - 2);
    // More output keeps the view on the same lines.
    b << "x\r\n";
    EXPECT_EQ(b.t.decalage_affichage(), 3);
    EXPECT_EQ((*b.t.cellules_visibles().begin()).cellule.c, U'6');
}

}  // namespace
}  // namespace qv
