// Seeded random streams (odd scroll regions, resizes, DECCOLM, RIS, tab
// stops, the alternate screen, wide and combining characters) must never
// leave the model in a state the snapshot encoders cannot read.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "emulateur/tests/outils_essai.h"

namespace qv {
namespace {

using essai::Banc;

// Walks every line from the oldest history line (index minus historique) to the last screen line
// and appends one message per broken rule, so a failing step reports all its faults at once. A
// line of the wrong width is reported and its cells skipped, because the cell loop runs to cols
// and would index past a shorter line.
std::string verifier_grille(const Grille& g, const char* nom) {
    std::ostringstream e;
    const int cols = g.colonnes();
    for (int l = -g.historique(); l < g.lignes(); ++l) {
        const Ligne& li = g[l];
        if (li.taille() != cols) {
            e << nom << " ligne " << l << " largeur " << li.taille() << " au lieu de " << cols << "\n";
            continue;
        }
        for (int c = 0; c < cols; ++c) {
            const Cellule& cel = li[c];
            // A wide cell needs its spacer in the next column, so a wide cell in the last column
            // is itself an error; testing c + 1 >= cols first keeps li[c + 1] in range.
            if (cel.a(LARGE) && (c + 1 >= cols || !li[c + 1].a(ESPACEUR)))
                e << nom << " ligne " << l << " col " << c << ": caractere large sans espaceur\n";
            // The mirror rule: a spacer must sit right after a wide cell. c == 0 short-circuits
            // before li[c - 1] is read.
            if (cel.a(ESPACEUR) && (c == 0 || !li[c - 1].a(LARGE)))
                e << nom << " ligne " << l << " col " << c << ": espaceur orphelin\n";
            // RETOUR and ESPACEUR_TETE are accepted only on the last column of a line.
            if (cel.a(RETOUR) && c != cols - 1) e << nom << " ligne " << l << " col " << c << ": retour hors fin\n";
            if (cel.a(ESPACEUR_TETE) && c != cols - 1)
                e << nom << " ligne " << l << " col " << c << ": espaceur de tete hors fin\n";
            if (cel.zero_largeur().size() > MAX_ZERO_LARGEUR) e << nom << " trop de caracteres sans largeur\n";
        }
    }
    // With capacite_historique set to 50 by the test, a 51-line history is reported.
    if (static_cast<size_t>(g.historique()) > g.capacite_historique()) e << nom << " historique trop long\n";
    return e.str();
}

// The cursor must lie inside lignes by cols. A pending wrap is accepted only on the last column:
// with cols 10, a pending wrap at column 9 passes and one at column 5 is reported.
std::string verifier_curseur(const Curseur& k, int lignes, int cols, const char* nom) {
    std::ostringstream e;
    if (k.ligne < 0 || k.ligne >= lignes || k.colonne < 0 || k.colonne >= cols)
        e << nom << " hors ecran (" << k.ligne << "," << k.colonne << ")\n";
    if (k.retour_en_attente && k.colonne != cols - 1) e << nom << " retour en attente hors derniere colonne\n";
    return e.str();
}

// An empty result means the whole terminal is readable. Both grids are checked and must have the
// terminal's row count, even though only one is shown at a time.
std::string verifier(const Terminal& t) {
    std::string e;
    e += verifier_grille(t.ecran_principal().grille, "principal");
    e += verifier_grille(t.ecran_alternatif().grille, "alternatif");
    if (t.ecran_principal().grille.lignes() != t.lignes() || t.ecran_alternatif().grille.lignes() != t.lignes())
        e += "nombre de lignes d'une grille\n";
    e += verifier_curseur(t.ecran_principal().curseur, t.lignes(), t.colonnes(), "curseur principal");
    e += verifier_curseur(t.ecran_alternatif().curseur, t.lignes(), t.colonnes(), "curseur alternatif");
    // One tab-stop entry is kept per column, so the table must follow every column change.
    if (t.tabulations().size() != static_cast<size_t>(t.colonnes())) e += "tabulations: pas une par colonne\n";
    // The region must be non-empty with region_bas at most lignes: on a 24-line screen, 0 and 24
    // pass, while 5 and 5 fail.
    if (t.region_haut() < 0 || t.region_haut() >= t.region_bas() || t.region_bas() > t.lignes())
        e += "region hors ecran\n";
    if (t.decalage_affichage() < 0 || t.decalage_affichage() > t.grille().historique()) e += "decalage\n";
    return e;
}

// Draws one of 28 cases with equal odds; cases 0 to 2 share plain text, so printable runs come
// three times as often as any single control. Row, column and region arguments are drawn from 0 to
// a little past the current size, so zero, default and out-of-range parameters all occur.
std::string sequence_au_hasard(std::mt19937& h, const Terminal& t) {
    auto n = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(h); };
    const int L = t.lignes();
    const int C = t.colonnes();
    switch (n(0, 27)) {
        case 0:
        case 1:
        case 2: {
            std::string s;
            // Between 1 and 2*C bytes, so a run often crosses the right edge and wraps.
            for (int i = n(1, 2 * C); i > 0; --i) s.push_back(static_cast<char>(n(0x21, 0x7e)));
            return s;
        }
        case 3: return "日本語";
        case 4: return "e\xcc\x81\xcc\x81";
        case 5: return "\xcc\x81";  // a lone combining mark
        case 6: return "\r\n";
        case 7: return "\n\n\n";
        case 8: return "\033[" + std::to_string(n(0, L + 3)) + ";" + std::to_string(n(0, C + 3)) + "H";
        case 9: return "\033[" + std::to_string(n(0, L + 2)) + ";" + std::to_string(n(0, L + 2)) + "r";
        // This string is never parsed: the test loop recognises the prefix and calls
        // redimensionner itself. Both bounds include 0, so zero-size requests are drawn too.
        case 10: return "\033[8;" + std::to_string(n(0, 40)) + ";" + std::to_string(n(0, 100)) + "t";  // resize marker
        case 11: return n(0, 1) ? "\033[?3h" : "\033[?3l";
        case 12: return "\033c";
        case 13: return n(0, 1) ? "\033H" : (n(0, 1) ? "\033[3g" : "\033[0g");
        case 14: return n(0, 1) ? "\033[?1049h" : "\033[?1049l";
        case 15: return "\033[" + std::to_string(n(0, 5)) + "L";
        case 16: return "\033[" + std::to_string(n(0, 5)) + "M";
        case 17: return "\033[" + std::to_string(n(0, C)) + "@";
        case 18: return "\033[" + std::to_string(n(0, C)) + "P";
        case 19: return "\033[" + std::to_string(n(0, C)) + "X";
        case 20: return "\033[" + std::to_string(n(0, 3)) + "J\033[" + std::to_string(n(0, 2)) + "K";
        case 21: return n(0, 1) ? "\033[" + std::to_string(n(0, 4)) + "S" : "\033[" + std::to_string(n(0, 4)) + "T";
        case 22: return n(0, 1) ? "\033M\033M" : "\033D\033E";
        case 23: return n(0, 1) ? "\033[?6h" : "\033[?6l";
        case 24: return n(0, 1) ? "\033[?7l" : "\033[?7h";
        case 25: return n(0, 1) ? "\033[4h" : "\033[4l";
        case 26: return "\t\t\b\033[Z\0337";
        // Covers case 27: restores the saved cursor, which may never have been saved, then moves
        // it up and down.
        default: return "\0338\033[" + std::to_string(n(0, 4)) + "A\033[" + std::to_string(n(0, 4)) + "B";
    }
}

// 250 seeds, each a fresh terminal with a 50-line history. Rows are 1 + graine % 30 and columns 2
// + graine % 90, so seed 31 gives 2 rows by 33 columns. The state is checked after every one of
// 250 sequences, so a failure names the step that broke it.
TEST(Invariants, SequencesAuHasardGardentUnEtatLisible) {
    for (unsigned graine = 1; graine <= 250; ++graine) {
        std::mt19937 h(graine);
        ReglagesTerminal r;
        r.capacite_historique = 50;
        Banc b(static_cast<uint16_t>(1 + graine % 30), static_cast<uint16_t>(2 + graine % 90), r);
        std::string journal;
        for (int pas = 0; pas < 250; ++pas) {
            std::string s = sequence_au_hasard(h, b.t);
            // rfind with position 0 is a prefix test. sscanf reads the two numbers, both drawn
            // from 0 to 100, so they fit the uint16_t casts.
            if (s.rfind("\033[8;", 0) == 0) {
                // Resize through the model itself, as the host does.
                int lignes = 0, cols = 0;
                std::sscanf(s.c_str(), "\033[8;%d;%dt", &lignes, &cols);
                b.t.redimensionner(static_cast<uint16_t>(lignes), static_cast<uint16_t>(cols));
            } else {
                b << s;
            }
            // Keeps only the first 12 bytes of each sequence and the last 400 characters, so the
            // failure message shows recent history without growing.
            journal += s.substr(0, 12) + " | ";
            if (journal.size() > 400) journal.erase(0, journal.size() - 400);
            const std::string e = verifier(b.t);
            ASSERT_TRUE(e.empty()) << "graine " << graine << " pas " << pas << "\n" << e << "derniers: " << journal;
        }
        // The view and selection reads hold on whatever state was reached.
        b.t.defiler_affichage(1000);
        // Scrolling back 1000 lines asks for more than the 50-line history. Whatever offset
        // results, the visible cells must still number exactly lignes times colonnes.
        int n = 0;
        for (auto c : b.t.cellules_visibles()) {
            (void)c;
            ++n;
        }
        EXPECT_EQ(n, b.t.lignes() * b.t.colonnes());
        // Selects from the top shown line (grid row minus decalage_affichage) to the bottom-right
        // corner. The extracted text is discarded, so only the call completing is checked.
        b.t.commencer_selection(GenreSelection::Mot, {-b.t.decalage_affichage(), 0, Cote::Gauche});
        b.t.etendre_selection({b.t.lignes() - 1, b.t.colonnes() - 1, Cote::Droite});
        (void)b.t.texte_selection();
    }
}

}  // namespace
}  // namespace qv
