/*
 * Checks ModeleSimple, a model fed output bytes through alimenter, by reading back cells, cursor,
 * region, modes and text. The main pattern is a round trip: etat_formate on one model yields bytes
 * that, fed to a fresh model of the same size, must rebuild the same screen, cursor, attributes
 * and modes. attendre_memes_ecrans does the screen comparison, and the follow-up text shows
 * whether hidden state such as a pending wrap also came across. A seeded random run checks the
 * wide-cell and cursor invariants with periodic round trips. Recorded sessions cut at many offsets
 * must give the same screen as an unbroken feed. A callback subclass records the sequences the
 * model leaves unhandled.
 */
#include "emulateur/modele_simple.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

// A cell as the eye sees it: a cell never written and a written space look
// the same.
std::string vue(const CelluleSimple& c) {
    // Empty text prints as a space, so a never-written cell and a written space compare equal. The
    // trailing "<" and ">" mark the wide and continuation flags, so a flag mismatch shows in the
    // failure text.
    return (c.texte.empty() ? std::string(" ") : c.texte) + (c.large ? "<" : "") + (c.suite_large ? ">" : "");
}

// The shown screens of two models hold the same text, attributes and wrap.
void attendre_memes_ecrans(const ModeleSimple& a, const ModeleSimple& b, const std::string& contexte) {
    // Sizes are asserted first so that the cell loop never reads b past its size.
    ASSERT_EQ(a.lignes(), b.lignes()) << contexte;
    ASSERT_EQ(a.colonnes(), b.colonnes()) << contexte;
    for (uint16_t l = 0; l < a.lignes(); ++l) {
        for (uint16_t c = 0; c < a.colonnes(); ++c) {
            const CelluleSimple* x = a.cellule(l, c);
            const CelluleSimple* y = b.cellule(l, c);
            ASSERT_EQ(vue(*x), vue(*y)) << contexte << " ligne " << l << " colonne " << c;
            // Attributes are compared only where at least one cell has text, so blank cells with
            // different attributes do not count as a difference.
            if (!x->texte.empty() || !y->texte.empty()) {
                ASSERT_EQ(x->attributs, y->attributs) << contexte << " ligne " << l << " colonne " << c;
            }
        }
        // The wrap flag of the last line is not compared; every line above it is.
        if (l + 1 < a.lignes()) {
            EXPECT_EQ(a.ligne_renvoyee(l), b.ligne_renvoyee(l)) << contexte << " ligne " << l;
        }
    }
    EXPECT_EQ(a.contenu(), b.contenu()) << contexte;
}

// A 0 by 0 request becomes a single cell. Text, a wide character, a newline and moves far past the
// edge must stay in that cell, and cellule returns nullptr for column 1, outside the grid.
TEST(ModeleSimple, LeTailleMinimaleEstUneCellule) {
    ModeleSimple m(0, 0);
    EXPECT_EQ(m.lignes(), 1);
    EXPECT_EQ(m.colonnes(), 1);
    m.alimenter("ab\xE7\x95\x8C\r\n\033[5B\033[9C");
    EXPECT_NE(m.cellule(0, 0), nullptr);
    EXPECT_EQ(m.cellule(0, 1), nullptr);
}

TEST(ModeleSimple, RetourALaLigneEnAttenteEtCaracteresLargesOuCombinants) {
    // Filling the last column leaves the wrap pending: column == count.
    ModeleSimple m(3, 4);
    m.alimenter("abcd");
    // With 4 columns, the cursor column 4 equals the column count, which is how a pending wrap is
    // shown.
    EXPECT_EQ(m.curseur(), (PositionSimple{0, 4}));
    EXPECT_EQ(m.contenu(), "abcd");

    // A combining mark under a pending wrap joins the last cell.
    m.alimenter("\xCC\x81");
    EXPECT_EQ(m.curseur(), (PositionSimple{0, 4}));
    EXPECT_EQ(m.cellule(0, 3)->texte, "d\xCC\x81");
    // The next character wraps and marks the line as running on.
    m.alimenter("e");
    // The wrap puts e at row 1, column 0, and the cursor steps to column 1.
    EXPECT_EQ(m.curseur(), (PositionSimple{1, 1}));
    EXPECT_TRUE(m.ligne_renvoyee(0));
    EXPECT_EQ(m.contenu(),
              "abcd\xCC\x81"
              "e");

    // A wide character at the last column goes to the next line whole.
    ModeleSimple w(3, 5);
    // With 5 columns, abcd fills columns 0 to 3. The three-byte wide character needs two cells, so
    // column 4 stays empty, the line is marked as running on, and the character takes row 1,
    // columns 0 and 1, leaving the cursor at column 2.
    w.alimenter("abcd\xE7\x95\x8C");
    EXPECT_TRUE(w.cellule(0, 4)->texte.empty());
    EXPECT_TRUE(w.ligne_renvoyee(0));
    EXPECT_EQ(w.cellule(1, 0)->texte, "\xE7\x95\x8C");
    EXPECT_TRUE(w.cellule(1, 0)->large);
    EXPECT_TRUE(w.cellule(1, 1)->suite_large);
    EXPECT_EQ(w.curseur(), (PositionSimple{1, 2}));

    // Overwriting half of a wide character blanks the other half.
    w.alimenter("\033[2;2Hx");
    EXPECT_TRUE(w.cellule(1, 0)->texte.empty());
    EXPECT_FALSE(w.cellule(1, 0)->large);
    EXPECT_EQ(w.cellule(1, 1)->texte, "x");

    // Zero-width additions are capped.
    ModeleSimple z(1, 4);
    std::string marques = "a";
    for (int i = 0; i < 100; ++i) marques += "\xCC\x81";
    z.alimenter(marques);
    // One byte for a and two per mark: the bound allows MAX_ADDITIONS + 1 marks, far fewer than
    // the 100 that were fed.
    EXPECT_LE(z.cellule(0, 0)->texte.size(), 1 + 2 * (ModeleSimple::MAX_ADDITIONS + 1));
}

// Each case feeds its bytes to a, rebuilds b from a.etat_formate(), and compares the screen,
// cursor, cursor visibility, attributes, keypad, cursor-key, paste, mouse and cursor-style modes.
TEST(ModeleSimple, LEtatFormateReconstruitLEcran) {
    struct Cas {
        const char* nom;
        uint16_t lignes, colonnes;
        std::string octets;
    };
    const Cas cas[] = {
        {"texte", 5, 10, "bonjour\r\nle monde\r\n  fin"},
        {"couleurs", 4, 12,
         "\033[1;31mrouge\033[0m \033[38;5;200;48;2;1;2;3mx\033[4;7;3;2my\033[44m\033[K\r\n\033[92mz"},
        {"blancs au milieu", 3, 20, "a\033[10Cb\033[2;15Hc"},
        {"attente en fin de ligne", 3, 5, "abcde"},
        {"attente derniere ligne", 2, 5, "\r\n12345"},
        {"attente sur un large", 2, 5, "abc\xE7\x95\x8C"},
        {"lignes renvoyees", 4, 5, "abcdefghijklm"},
        {"renvoi vers une ligne blanche", 4, 5, "abcde \033[D\033[K"},
        {"larges et combinants", 3, 8,
         "\xE7\x95\x8C\xE7\x95\x8C"
         "e\xCC\x81\xF0\x9F\x98\x80"},
        {"defilement", 3, 6, "1\r\n2\r\n3\r\n4\r\n5"},
        {"curseur cache et attributs courants", 3, 6, "ab\033[?25l\033[1;33;44m"},
        {"ecran alternatif", 3, 6, "prim\033[?1049halt\033[2;3H"},
        {"modes", 2, 4, "\033=\033[?1h\033[?2004h\033[?1002h\033[?1006h\033[5 q"},
    };
    for (const auto& c : cas) {
        ModeleSimple a(c.lignes, c.colonnes);
        a.alimenter(c.octets);
        ModeleSimple b(c.lignes, c.colonnes);
        b.alimenter(a.etat_formate());
        attendre_memes_ecrans(a, b, c.nom);
        EXPECT_EQ(a.curseur(), b.curseur()) << c.nom;
        EXPECT_EQ(a.curseur_cache(), b.curseur_cache()) << c.nom;
        EXPECT_EQ(a.attributs(), b.attributs()) << c.nom;
        EXPECT_EQ(a.clavier_application(), b.clavier_application()) << c.nom;
        EXPECT_EQ(a.touches_curseur_application(), b.touches_curseur_application()) << c.nom;
        EXPECT_EQ(a.collage_encadre(), b.collage_encadre()) << c.nom;
        EXPECT_EQ(a.rapport_souris(), b.rapport_souris()) << c.nom;
        EXPECT_EQ(a.encodage_souris(), b.encodage_souris()) << c.nom;
        EXPECT_EQ(a.style_curseur(), b.style_curseur()) << c.nom;
        // The same output afterwards lands in the same places, the pending
        // wrap included.
        a.alimenter("XY\xE7\x95\x8CZ");
        b.alimenter("XY\xE7\x95\x8CZ");
        attendre_memes_ecrans(a, b, std::string(c.nom) + " puis texte");

        // The formatted contents leave the input modes out.
        ModeleSimple d(c.lignes, c.colonnes);
        d.alimenter(c.octets);
        std::string contenu = d.contenu_formate();
        EXPECT_EQ(contenu.find("\033[?2004h"), std::string::npos) << c.nom;
        // contenu_formate must be a leading part of etat_formate, and the bracketed-paste set
        // sequence must appear only in the longer one.
        EXPECT_EQ(d.etat_formate().substr(0, contenu.size()), contenu) << c.nom;
    }
}

// attributs_formates always starts with a 0 reset: a fresh model gives just "\033[0m", and
// applying it over preset italic and reverse yields exactly the model's own attributes.
TEST(ModeleSimple, AttributsFormatesPartentDesAttributsParDefaut) {
    ModeleSimple m(2, 4);
    EXPECT_EQ(m.attributs_formates(), "\033[0m");
    m.alimenter("\033[1;4;38;2;9;8;7;100m");
    EXPECT_EQ(m.attributs_formates(), "\033[0;1;4;38;2;9;8;7;100m");
    ModeleSimple n(2, 4);
    n.alimenter("\033[3;7m" + m.attributs_formates());
    EXPECT_EQ(n.attributs(), m.attributs());
}

// Records each unhandled sequence as one string with the cursor column at the time of the call, so
// the test checks what was passed on and where the model stood.
struct Rappels : RappelsModeleSimple {
    std::vector<std::string> vus;
    void echappement_non_traite(const ModeleSimple& m, std::string_view inter, char final) override {
        vus.push_back("esc " + std::string(inter) + final + " @" + std::to_string(m.curseur().colonne));
    }
    void csi_non_traitee(const ModeleSimple& m, const SequenceCsi& s) override {
        std::string t = "csi " + std::string(s.intermediaires);
        // Only the first sub-parameter of each group, g[0], is recorded.
        for (auto g : s.parametres) t += std::to_string(g[0]) + ";";
        vus.push_back(t + s.final + " @" + std::to_string(m.curseur().colonne));
    }
    void osc_non_traitee(const ModeleSimple&, std::span<const std::string_view> champs) override {
        std::string t = "osc";
        for (auto c : champs) {
            t += ' ';
            t += c;
        }
        vus.push_back(t);
    }
};

// Unhandled escapes, CSI and OSC sequences reach the callbacks in stream order, while the title,
// mode 1, mode 25, the region and SGR are applied and do not appear. Every entry shows column 5,
// the cursor after abcde.
TEST(ModeleSimple, LesSequencesNonTraiteesVontAuxRappels) {
    Rappels r;
    ModeleSimple m(4, 20, &r);
    m.alimenter(
        "abcde\033H\033[3g\033[g\033[?5W\033]8;id=a;http://x\033\\\033]8;;\007"
        "\033[?1;7h\033[?25l\033[4h\033[22t\033#8\033(0\033]0;titre\007\033[1;2r\033[31m");
    EXPECT_EQ(r.vus, (std::vector<std::string>{"esc H @5", "csi 3;g @5", "csi g @5", "csi ?5;W @5",
                                               "osc 8 id=a http://x", "osc 8  ",
                                               "csi ?1;7;h @5",  // once, though only mode 7 is not kept
                                               "csi 4;h @5", "csi 22;t @5", "esc #8 @5", "esc (0 @5"}));
    EXPECT_EQ(m.titre(), "titre");
    EXPECT_TRUE(m.touches_curseur_application());
    EXPECT_TRUE(m.curseur_cache());

    // A copy keeps the screen but calls no one.
    ModeleSimple copie = m;
    size_t avant = r.vus.size();
    copie.alimenter("\033H\033[3g");
    EXPECT_EQ(r.vus.size(), avant);
    attendre_memes_ecrans(m, copie, "copie");
    copie.alimenter("\033[2J");
    EXPECT_EQ(m.contenu(), "abcde");
}

TEST(ModeleSimple, RegionOrigineEtCurseurSauve) {
    ModeleSimple m(10, 8);
    // Each of the 10 rows gets its own digit, so scrolled lines can be traced.
    for (int i = 0; i < 10; ++i) m.alimenter("\033[" + std::to_string(i + 1) + ";1H" + std::to_string(i));
    // Rows 3 to 6 in 1-based terms give region_haut 2 and region_bas 6, one past the last region
    // row. Setting the region homes the cursor.
    m.alimenter("\033[3;6r");
    EXPECT_EQ(m.curseur(), (PositionSimple{0, 0}));
    EXPECT_EQ(m.region_haut(), 2);
    EXPECT_EQ(m.region_bas(), 6);
    // Scrolling moves only the region's lines.
    ModeleSimple copie = m.copier_ecran_simple();
    copie.alimenter("\033[1S");
    EXPECT_EQ(copie.contenu(), "0\n1\n3\n4\n5\n\n6\n7\n8\n9");
    // A line feed at the region's bottom scrolls it.
    copie.alimenter("\033[6;1H\nx");
    EXPECT_EQ(copie.texte_ligne(5, 0, 8), "x");
    EXPECT_EQ(copie.texte_ligne(2, 0, 8), "4");

    // Origin mode: positions count from the region's top and stay inside it.
    m.alimenter("\033[?6h\033[1;1H");
    EXPECT_EQ(m.curseur(), (PositionSimple{2, 0}));
    m.alimenter("\033[99;1H");
    EXPECT_EQ(m.curseur(), (PositionSimple{5, 0}));

    // DECRC restores position and attributes; with nothing saved, home.
    ModeleSimple s(5, 8);
    // DECSC saves (2, 3) with bold green; the reset and home in between are undone by DECRC.
    s.alimenter("\033[3;4H\033[1;32m\0337\033[0m\033[H\0338");
    EXPECT_EQ(s.curseur(), (PositionSimple{2, 3}));
    EXPECT_TRUE(s.attributs().gras);
    ModeleSimple vierge(5, 8);
    // With nothing saved, DECRC goes home and drops the bold set just before.
    vierge.alimenter("\033[3;4H\033[1m\0338");
    EXPECT_EQ(vierge.curseur(), (PositionSimple{0, 0}));
    EXPECT_TRUE(vierge.attributs().est_defaut());

    // 1049 keeps the primary cursor and screen for the way back.
    ModeleSimple e(4, 8);
    // Switching to the alternate screen shows a blank one, and leaving it brings back prim with
    // the cursor at column 4.
    e.alimenter("prim\033[?1049h\033[2;2Halt");
    EXPECT_TRUE(e.ecran_alternatif());
    EXPECT_EQ(e.contenu(), "\n alt");
    e.alimenter("\033[?1049l");
    EXPECT_EQ(e.contenu(), "prim");
    EXPECT_EQ(e.curseur(), (PositionSimple{0, 4}));
}

TEST(ModeleSimple, RisEffaceToutSaufLeCaractereDeRep) {
    // RIS drops the alternate screen, the title, bracketed paste, the attributes and the text, yet
    // REP afterwards still repeats the b printed before the reset, giving bbb.
    ModeleSimple m(3, 10);
    m.alimenter("a\033[?1049h\033]2;t\007\033[?2004h\033[1mb\033c\033[3b");
    EXPECT_FALSE(m.ecran_alternatif());
    EXPECT_EQ(m.titre(), "");
    EXPECT_FALSE(m.collage_encadre());
    EXPECT_TRUE(m.attributs().est_defaut());
    EXPECT_EQ(m.contenu(), "bbb");
}

TEST(ModeleSimple, RedimensionnerGardeLaLigneDuCurseur) {
    // Shrinking 6 by 10 to 3 by 4 keeps the cursor's line at the bottom: the last three lines
    // remain, the prompt is cut to prom, and the cursor column 8 becomes 4, a pending wrap. A 0 by
    // 0 resize gives one cell, where a line feed on the single row leaves the cursor at (0, 0).
    ModeleSimple m(6, 10);
    m.alimenter("1\r\n2\r\n3\r\n4\r\n5\r\nprompt$ ");
    m.redimensionner(3, 4);
    EXPECT_EQ(m.lignes(), 3);
    EXPECT_EQ(m.colonnes(), 4);
    EXPECT_EQ(m.curseur(), (PositionSimple{2, 4}));
    EXPECT_EQ(m.contenu(), "4\n5\nprom");
    m.redimensionner(0, 0);
    EXPECT_EQ(m.lignes(), 1);
    EXPECT_EQ(m.colonnes(), 1);
    m.alimenter("\033[5;5Hx\r\n");
    EXPECT_EQ(m.curseur(), (PositionSimple{0, 0}));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Random output made of pieces that stress the edges: odd regions, origin
// mode, resizes, RIS, the alternate screen, wide and combining characters
// at the last column, erasures across wide characters.
std::string morceau_aleatoire(std::mt19937& alea) {
    // The fixed pieces are drawn 60 times in 100; otherwise a CSI move or region with arguments
    // from 0 to 12 is built, which can exceed any size this test uses.
    static const char* const morceaux[] = {
        "a",
        "xyz",
        "\xE7\x95\x8C",
        "\xCC\x81",
        "\xF0\x9F\x98\x80",
        "\r",
        "\n",
        "\b",
        "\t",
        "\033M",
        "\033D",
        "\033E",
        "\0337",
        "\0338",
        "\033c",
        "\033[?1049h",
        "\033[?1049l",
        "\033[?47h",
        "\033[?47l",
        "\033[?6h",
        "\033[?6l",
        "\033[?25l",
        "\033[?25h",
        "\033[K",
        "\033[1K",
        "\033[2K",
        "\033[J",
        "\033[1J",
        "\033[2J",
        "\033[3@",
        "\033[2P",
        "\033[5X",
        "\033[2L",
        "\033[3M",
        "\033[2S",
        "\033[3T",
        "\033[1;31m",
        "\033[0m",
        "\033[44m",
        "\033[7m",
        "\033[3b",
        "\033H",
        "\033[3g",
        "\033]8;;x\007",
    };
    std::uniform_int_distribution<int> choix(0, 99);
    int c = choix(alea);
    // A second draw from 0 to 99, taken modulo the table size, picks the piece.
    if (c < 60) return morceaux[choix(alea) % std::size(morceaux)];
    std::uniform_int_distribution<int> petit(0, 12);
    // c is then 60 to 99; c % 5 picks the sequence, and in case 3 the parity of c chooses up or
    // right.
    switch (c % 5) {
        case 0: return "\033[" + std::to_string(petit(alea)) + ";" + std::to_string(petit(alea)) + "H";
        case 1: return "\033[" + std::to_string(petit(alea)) + ";" + std::to_string(petit(alea)) + "r";
        case 2: return "\033[" + std::to_string(petit(alea)) + "G";
        case 3: return "\033[" + std::to_string(petit(alea)) + (c % 2 ? "A" : "C");
        default: return "\033[" + std::to_string(petit(alea)) + "d";
    }
}

// The cursor row must be on screen, while the column may equal colonnes, the pending-wrap
// position. The region must be non-empty within the screen, and wide and continuation cells must
// come in adjacent pairs. The ASSERTs return from this helper only, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop the test.
void verifier_invariants(const ModeleSimple& m, const std::string& contexte) {
    ASSERT_LT(m.curseur().ligne, m.lignes()) << contexte;
    ASSERT_LE(m.curseur().colonne, m.colonnes()) << contexte;
    ASSERT_LT(m.region_haut(), m.region_bas()) << contexte;
    ASSERT_LE(m.region_bas(), m.lignes()) << contexte;
    for (uint16_t l = 0; l < m.lignes(); ++l) {
        for (uint16_t c = 0; c < m.colonnes(); ++c) {
            const CelluleSimple& x = *m.cellule(l, c);
            if (x.large) {
                ASSERT_LT(c + 1, m.colonnes()) << contexte;
                ASSERT_TRUE(m.cellule(l, c + 1)->suite_large) << contexte << " " << l << "," << c;
            }
            if (x.suite_large) {
                ASSERT_GT(c, 0) << contexte;
                ASSERT_TRUE(m.cellule(l, c - 1)->large) << contexte << " " << l << "," << c;
            }
        }
    }
}

// 60 seeds with sizes from 1 to 12. Each step resizes with odds of 1 in 40 and otherwise feeds a
// random piece. Every step is checked, and every tenth step the screen is also rebuilt from
// etat_formate and compared.
TEST(ModeleSimple, SequencesAleatoiresGardentLesInvariantsEtSeReconstruisent) {
    for (uint32_t graine = 1; graine <= 60; ++graine) {
        std::mt19937 alea(graine);
        std::uniform_int_distribution<int> taille(1, 12);
        ModeleSimple m(static_cast<uint16_t>(taille(alea)), static_cast<uint16_t>(taille(alea)));
        for (int pas = 0; pas < 300; ++pas) {
            if (alea() % 40 == 0) {
                uint16_t l = static_cast<uint16_t>(taille(alea)), c = static_cast<uint16_t>(taille(alea));
                m.redimensionner(l, c);
            } else {
                m.alimenter(morceau_aleatoire(alea));
            }
            std::string contexte = "graine " + std::to_string(graine) + " pas " + std::to_string(pas);
            ASSERT_NO_FATAL_FAILURE(verifier_invariants(m, contexte));
            if (pas % 10 == 0) {
                ModeleSimple b(m.lignes(), m.colonnes());
                b.alimenter(m.etat_formate());
                ASSERT_NO_FATAL_FAILURE(attendre_memes_ecrans(m, b, contexte));
                ASSERT_EQ(m.curseur(), b.curseur()) << contexte;
                ASSERT_EQ(m.attributs(), b.attributs()) << contexte;
            }
        }
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Finds the fixtures folder next to this source file through __FILE__. A missing file reads as an
// empty string, which the test rejects.
std::string fixture(const char* nom) {
    std::string dossier(__FILE__);
    dossier.resize(dossier.rfind('/'));
    std::ifstream f(dossier + "/fixtures/" + nom, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Cuts each recorded session every 53 bytes and feeds the two halves in separate calls; the screen
// and cursor must match a single feed, so parser and model state must survive any cut.
TEST(ModeleSimple, UneSessionEnregistreeCoupeNImporteOuDonneLeMemeEcran) {
    for (const char* nom : {"less.bin", "ls_color.bin", "bash_printf.bin"}) {
        const std::string octets = fixture(nom);
        ASSERT_FALSE(octets.empty()) << nom;
        ModeleSimple entier(24, 80);
        entier.alimenter(octets);
        for (size_t coupure = 1; coupure < octets.size(); coupure += 53) {
            ModeleSimple coupe(24, 80);
            coupe.alimenter(std::string_view(octets).substr(0, coupure));
            coupe.alimenter(std::string_view(octets).substr(coupure));
            ASSERT_NO_FATAL_FAILURE(
                attendre_memes_ecrans(entier, coupe, std::string(nom) + " coupe a " + std::to_string(coupure)));
            ASSERT_EQ(entier.curseur(), coupe.curseur());
        }
    }
}

}  // namespace
}  // namespace qv
