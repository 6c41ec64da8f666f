/*
 * Tests that history pages are built from a terminal model's scrollback and checked by their exact
 * bytes, by which lines a start and a count select, by the history a fresh receiver rebuilds from
 * them, and by the byte limit. Each test feeds output to a small model through avec_historique, so
 * that lines scroll into its history. It then calls preparer_page_historique with a start index, a
 * line count and a byte limit, and reads back the bytes, the lines sent, the history total and the
 * column count.
 */
#include "session/instantane/page_historique.h"

#include <gtest/gtest.h>

#include <string>

#include "session/modele/modele_terminal.h"
#include "session/modele/verifications.h"

namespace qv {
namespace {

std::unique_ptr<ModeleTerminal> avec_historique(const std::string& sortie, uint16_t lignes = 2,
                                                uint16_t colonnes = 10) {
    auto m = creer_modele_terminal(lignes, colonnes);
    alimenter_modele(*m, sortie);
    return m;
}

TEST(PageHistorique, TroisLignesOctetsExacts) {
    // Two screen rows: a, b and c scroll into the history, oldest first.
    auto m = avec_historique("a\r\nb\r\nc\r\nd\r\n");
    ASSERT_EQ(historique_principal(*m), 3u);
    PageHistorique p = preparer_page_historique(*m, 0, 3, LIMITE_PAGE_HISTORIQUE);
    // The page sets a two-row region, and on such a receiver each line break scrolls the line
    // before it into history. The break after c is the one that pushes c out.
    EXPECT_EQ(p.octets, "\033[1;2r\033[0m\033]8;;\033\\a\r\nb\r\nc\r\n\r\n\033[r");
    EXPECT_EQ(p.lignes, 3u);
    EXPECT_EQ(p.total, 3u);
    EXPECT_EQ(p.colonnes, 10);
}

TEST(PageHistorique, LignesBlanches) {
    auto m = avec_historique("\r\n\r\n\r\n\r\n");
    ASSERT_EQ(historique_principal(*m), 3u);
    PageHistorique p = preparer_page_historique(*m, 0, 3, LIMITE_PAGE_HISTORIQUE);
    EXPECT_EQ(p.octets, "\033[1;2r\r\n\r\n\033[0m\033]8;;\033\\\r\n\r\n\033[r");
}

TEST(PageHistorique, SelectionEtFin) {
    std::string sortie;
    for (int i = 0; i < 122; ++i) sortie += "l" + std::to_string(i) + "\r\n";
    auto m = avec_historique(sortie);
    ASSERT_EQ(historique_principal(*m), 121u);
    // Worked case: 122 lines on a two-row screen leave 121 in history. Starting at 101 with a
    // count of 500 is clamped to 121 - 101 = 20 lines.
    PageHistorique p = preparer_page_historique(*m, 101, 500, LIMITE_PAGE_HISTORIQUE);
    EXPECT_EQ(p.lignes, 20u);
    // A start equal to the total gives an empty page that still reports the total.
    PageHistorique fin = preparer_page_historique(*m, 121, 500, LIMITE_PAGE_HISTORIQUE);
    EXPECT_TRUE(fin.octets.empty());
    EXPECT_EQ(fin.lignes, 0u);
    EXPECT_EQ(fin.total, 121u);
}

// Fed to a fresh two-row model, a page rebuilds exactly its lines as that
// model's history, wraps and colours included, and a coloured line end does
// not leak its background into the next line.
TEST(PageHistorique, ReconstruitLHistorique) {
    std::string sortie =
        "\033[41mrouge\033[K\033[0m\r\n0123456789abc\r\nfin\r\n\033[44mbleu\r\n"
        "\033[0m0123456789 \r\tX\r\n";
    // The extra breaks push the last lines off the two-row screen into history.
    for (int i = 0; i < 3; ++i) sortie += "\r\n";
    auto m = avec_historique(sortie);
    uint64_t total = historique_principal(*m);
    PageHistorique p = preparer_page_historique(*m, 0, total, LIMITE_PAGE_HISTORIQUE);
    ASSERT_EQ(p.lignes, total);
    // The receiver takes the page's column count and two rows, matching the region the page sets.
    auto recepteur = creer_modele_terminal(2, p.colonnes);
    alimenter_modele(*recepteur, p.octets);
    EXPECT_EQ(texte_historique(*recepteur).lignes, texte_historique(*m).lignes);
    for (uint64_t j = 0; j < total; ++j) {
        const Ligne& a = ligne_historique(*m, j);
        const Ligne& b = ligne_historique(*recepteur, j);
        EXPECT_EQ(a.retour(), b.retour()) << j;
        for (int c = 0; c < a.taille(); ++c) {
            EXPECT_EQ(a[c].fond, b[c].fond) << "ligne " << j << " colonne " << c;
        }
    }
}

TEST(PageHistorique, RetreciePourTenirDansLaLimite) {
    std::string sortie;
    for (int i = 0; i < 100; ++i) sortie += "\033[3" + std::to_string(i % 8) + "mxxxxxxxx\r\n";
    auto m = avec_historique(sortie);
    // Every line changes colour, so each costs extra bytes and the page must drop lines to stay
    // within 400.
    PageHistorique p = preparer_page_historique(*m, 0, 100, 400);
    EXPECT_LE(p.octets.size(), 400u);
    EXPECT_GT(p.lignes, 0u);
    EXPECT_LT(p.lignes, 100u);
}

// A single line too long for the limit still comes, lighter, never dropped.
TEST(PageHistorique, UneLigneTropLongueArriveQuandMeme) {
    std::string sortie;
    for (int c = 0; c < 200; ++c) {
        // Each cell carries its own link and two combining marks, so this one line is far longer
        // than the 2000-byte limit.
        sortie += "\033]8;;http://exemple.org/" + std::to_string(c) + "\033\\x\xCC\x81\xCC\x82";
    }
    sortie += "\033]8;;\033\\\r\n\r\n\r\n";
    auto m = avec_historique(sortie, 2, 200);
    PageHistorique p = preparer_page_historique(*m, historique_principal(*m) - 1, 1, 2000);
    EXPECT_EQ(p.lignes, 1u);
    EXPECT_LE(p.octets.size(), 2000u);
    EXPECT_FALSE(p.octets.empty());
}

}  // namespace
}  // namespace qv
