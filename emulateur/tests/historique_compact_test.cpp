// The history keeps its lines packed: what it gives back must be, cell for
// cell, what the screen held (text, colours, attributes, links, wrap and
// layout flags), before and after a rewrap.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "emulateur/ligne.h"
#include "emulateur/tests/outils_essai.h"

namespace qv {
namespace {

using essai::Banc;

// Formats one cell for a failure message: code point, flags, the genre and index of both colours,
// the number of combining marks and the link's URI, or "-" without a link. std::hex stays set on
// the stream, so every integer after the code point prints in hex as well.
std::string decrire(const Cellule& c) {
    std::ostringstream s;
    s << "U+" << std::hex << static_cast<uint32_t>(c.c) << " drapeaux " << c.drapeaux << " avant "
      << static_cast<int>(c.avant.genre) << "/" << static_cast<int>(c.avant.index) << " fond "
      << static_cast<int>(c.fond.genre) << "/" << static_cast<int>(c.fond.index) << " zl " << c.zero_largeur().size()
      << " lien " << (c.lien() ? c.lien()->uri : "-");
    return s.str();
}

// Every cell and the wrap flag of two lines, as a list of differences.
std::string comparer(const Ligne& obtenue, const Ligne& attendue) {
    // Returns an empty string when the lines match, so a test only needs to compare the result
    // with "". Otherwise each difference is followed by "; ".
    std::ostringstream e;
    if (obtenue.taille() != attendue.taille())
        e << "largeur " << obtenue.taille() << " / " << attendue.taille() << "; ";
    if (obtenue.retour() != attendue.retour()) e << "retour " << obtenue.retour() << "; ";
    if (obtenue.longueur_utile() != attendue.longueur_utile())
        e << "longueur utile " << obtenue.longueur_utile() << " / " << attendue.longueur_utile() << "; ";
    int ecarts = 0;
    // Compares up to the narrower width and stops after three differing cells, so a shifted line
    // still gives a short message.
    for (int i = 0; i < std::min(obtenue.taille(), attendue.taille()) && ecarts < 3; ++i) {
        // Flags are also read through the line's own drapeaux(i), so a packed line's per-cell
        // flags are checked as well as the cell that operator[] rebuilds.
        if (!(obtenue[i] == attendue[i]) || obtenue.drapeaux(i) != attendue[i].drapeaux) {
            e << "col " << i << ": " << decrire(obtenue[i]) << " au lieu de " << decrire(attendue[i]) << "; ";
            ++ecarts;
        }
    }
    return e.str();
}

// Builds a cell from a character, two colours and flags. Colours default to a default-constructed
// Couleur and the flags to 0.
Cellule cellule(char32_t c, Couleur avant = {}, Couleur fond = {}, uint16_t drapeaux = 0) {
    Cellule x;
    x.c = c;
    x.avant = avant;
    x.fond = fond;
    x.drapeaux = drapeaux;
    return x;
}

// For each case, one width-12 line is packed, and then the packed line, a copy, an unpacked copy
// and a copy written through the subscript must all equal the source.
TEST(LigneCompacte, RendLesCellulesTellesQuelles) {
    auto lien = std::make_shared<const Hyperlien>(Hyperlien{"a", "https://exemple.org/", "id=a"});
    Cellule avec_lien = cellule(U'l', Couleur::indexee(4));
    avec_lien.modifier_supplement([&](SupplementCellule& s) { s.lien = lien; });
    Cellule combinee = cellule(U'e', Couleur::directe(1, 2, 3), {}, GRAS);
    combinee.ajouter_zero_largeur(0x301);
    Cellule soulignee = cellule(U's', {}, {}, SOULIGNE_ONDULE);
    soulignee.modifier_supplement([](SupplementCellule& s) { s.couleur_soulignement = Couleur::indexee(9); });

    struct Cas {
        const char* nom;
        std::vector<Cellule> cellules;
    };
    const int w = 12;
    // Pads the leading cells to w with default cells, then overwrites the listed columns. For
    // example, {w - 1, c} sets column 11, the last one, so the cases can place wrap or spacer
    // flags at the end.
    auto ligne_de = [&](std::vector<Cellule> debut, std::vector<std::pair<int, Cellule>> fin = {}) {
        debut.resize(w);
        for (auto& [i, c] : fin) debut[static_cast<size_t>(i)] = c;
        return debut;
    };
    const Cas cas[] = {
        {"vide", ligne_de({})},
        {"vide qui continue", ligne_de({}, {{w - 1, cellule(U' ', {}, {}, RETOUR)}})},
        {"texte simple", ligne_de({cellule(U'a'), cellule(U'b'), cellule(U' '), cellule(U'c')})},
        {"couleurs et attributs",
         ligne_de({cellule(U'r', Couleur::indexee(1), Couleur::indexee(200), GRAS | ITALIQUE),
                   cellule(U'r', Couleur::indexee(1), Couleur::indexee(200), GRAS | ITALIQUE),
                   cellule(U'v', Couleur::directe(9, 8, 7), {}, INVERSE | BARRE | CACHE), cellule(U'x')})},
        {"fond jusqu'au bout", std::vector<Cellule>(w, cellule(U' ', {}, Couleur::indexee(3)))},
        {"latin-1, au-dela, zero",
         ligne_de({cellule(0xe9), cellule(0xff), cellule(0x100), cellule(0x1F600), cellule(0), cellule(0x7f)})},
        {"large et espaceur", ligne_de({cellule(0x4E2D, Couleur::indexee(2), {}, LARGE),
                                        cellule(U' ', Couleur::indexee(2), {}, ESPACEUR), cellule(U'z')})},
        {"large repousse, retour", ligne_de({cellule(U'q')}, {{w - 1, cellule(U' ', {}, {}, ESPACEUR_TETE | RETOUR)}})},
        {"derniere cellule ecrite et retour", ligne_de({}, {{w - 1, cellule(U'!', Couleur::indexee(5), {}, RETOUR)}})},
        {"lien, combinaison, soulignement",
         ligne_de({avec_lien, avec_lien, combinee, soulignee, avec_lien, cellule(U' ')})},
        {"drapeau de retour hors fin", ligne_de({cellule(U'a', {}, {}, RETOUR), cellule(U'b')})},
    };
    for (const Cas& c : cas) {
        // The source is filled cell by cell, so it starts unpacked.
        Ligne source(w, Cellule{});
        for (int i = 0; i < w; ++i) source[i] = c.cellules[static_cast<size_t>(i)];
        Ligne paquet = source;
        paquet.compacter();
        // ASSERT ends the test here, because every later check assumes the line really is packed.
        ASSERT_TRUE(paquet.compacte()) << c.nom;
        EXPECT_EQ(comparer(paquet, source), "") << c.nom;
        const Ligne copie = paquet;  // a copy shares nothing it could change
        EXPECT_EQ(comparer(copie, source), "") << c.nom << " (copie)";
        Ligne rendue = paquet;
        // deployer unpacks in place, and the line must then report itself as no longer packed.
        rendue.deployer();
        EXPECT_FALSE(rendue.compacte());
        EXPECT_EQ(comparer(rendue, source), "") << c.nom << " (deployee)";
        // Unpacked by a write, the line is whole again and still the same.
        Ligne ecrite = paquet;
        // Assigning a cell to itself changes nothing, yet it goes through the writable subscript.
        ecrite[0] = ecrite[0];
        EXPECT_EQ(comparer(ecrite, source), "") << c.nom << " (ecrite)";
        // A packed line in the history still takes the wrap flag.
        paquet.fixer_retour(!source.retour());
        EXPECT_EQ(paquet.retour(), !source.retour()) << c.nom;
        // The wrap flag is read back two ways, through retour() and as the RETOUR flag of the last
        // cell, and both must show the new value.
        EXPECT_EQ(paquet[w - 1].a(RETOUR), !source.retour()) << c.nom;
    }
}

// Text of every kind the model stores: plain, Latin-1, wide, combining,
// colours of the three forms, attributes, underline colour, links with and
// without an id, long lines that wrap. A scroll fills the new line with the
// pen's background where a tall screen's lines were blank from the start:
// no background is left set when a line feed or a wrap can come, so that
// both screens hold the same lines.
std::string flux_varie(unsigned graine, int lignes, int colonnes) {
    // A fixed seed gives the same stream for the same graine, so both terminals receive identical
    // bytes and a failure can be reproduced.
    std::mt19937 alea(graine);
    // Draws an integer in 0 to n - 1 by modulo.
    auto tirer = [&](int n) { return static_cast<int>(alea() % static_cast<unsigned>(n)); };
    // A chunk of text with the cell width of each character. The generator uses these widths to
    // follow the cursor column without running a terminal.
    struct Morceau {
        const char* texte;
        std::vector<int> largeurs;  // one per character; -1 for a tab
    };
    const Morceau morceaux[] = {{"abc", {1, 1, 1}},
                                {"d\xC3\xA9j\xC3\xA0", {1, 1, 1, 1}},
                                {"\xE4\xB8\xAD\xE6\x96\x87", {2, 2}},
                                {"e\xCC\x81", {1}},
                                {"\xF0\x9F\x98\x80", {2}},
                                {"  ", {1, 1}},
                                {"\t", {-1}},
                                {"xyz0123456789", std::vector<int>(13, 1)}};
    std::string s;
    // The column after the last chunk, from 0 up to colonnes. At colonnes the last cell has been
    // written and a wrap is pending.
    int col = 0;  // colonnes: a wrap is pending
    bool fond = false;
    for (int l = 0; l < lignes; ++l) {
        // Each line gets 1 to 12 segments, so a line can span several rows and wrap.
        const int segments = 1 + tirer(12);
        for (int k = 0; k < segments; ++k) {
            // Draws from 9 cases: 0 to 6 emit an escape sequence and 7 and 8 emit nothing, so
            // about two segments in nine keep the previous pen.
            switch (tirer(9)) {
                case 0: s += "\033[38;5;" + std::to_string(tirer(256)) + "m"; break;
                case 1:
                    // Sets a direct-colour background. fond records it so that it can be cleared
                    // before a wrap.
                    s += "\033[48;2;" + std::to_string(tirer(256)) + ";7;" + std::to_string(tirer(256)) + "m";
                    fond = true;
                    break;
                case 2: s += "\033[" + std::to_string(1 + tirer(9)) + "m"; break;
                // Sets underline style 3 and an underline colour from the 256-colour palette.
                case 3: s += "\033[4:3;58;5;" + std::to_string(tirer(256)) + "m"; break;
                case 4:
                    // Half of the links carry one of three ids. The other half have no id and get
                    // a generated one.
                    s += tirer(2) ? "\033]8;id=l" + std::to_string(tirer(3)) + ";https://q.example/" +
                                        std::to_string(tirer(5)) + "\033\\"
                                  : "\033]8;;https://sans-id.example/\033\\";
                    break;
                case 5: s += "\033]8;;\033\\"; break;
                case 6:
                    s += "\033[0m";
                    fond = false;
                    break;
                default: break;
            }
            // The chunk's widths are simulated first, and only then is its text appended, so the
            // background can be cleared beforehand if needed.
            const Morceau& m = morceaux[tirer(8)];
            int fin = col;
            bool retour = false;
            for (int w : m.largeurs) {
                if (w < 0) {
                    // A tab moves to the next multiple of 8 but never past the last column. With
                    // 37 columns, fin 30 gives min(32, 36) = 32, fin 35 gives 36, and fin 36 stays
                    // put.
                    if (fin < colonnes - 1) fin = std::min((fin / 8 + 1) * 8, colonnes - 1);
                    continue;
                }
                // A character that does not fit starts the next row. With 37 columns, fin 36 and
                // width 2 give 38 > 37, so fin becomes 2. A pending wrap at fin 37 wraps even for
                // width 1.
                if (fin + w > colonnes) {
                    retour = true;
                    fin = 0;
                }
                fin += w;
            }
            // The background is cleared before any chunk that wraps or reaches the last column, so
            // the line feed or wrap that may follow never fills a new line with the pen's
            // background.
            if (fond && (retour || fin >= colonnes)) {
                s += "\033[49m";
                fond = false;
            }
            s += m.texte;
            col = fin;
        }
        // Each line ends with a full reset one time in four, and otherwise with only a background
        // reset. In both cases no background is set across the CR LF.
        s += tirer(4) == 0 ? "\033[0m\r\n" : "\033[49m\r\n";
        fond = false;
        col = 0;
    }
    return s;
}

// Lines of `a` (with its history) against the same lines of `b`, which
// holds all of them on its screen: aligned on the cursor's line.
std::string comparer_avec_reference(const Terminal& a, const Terminal& b, bool historique_compact) {
    // k counts back from each cursor line, so line ca - k of a is matched with line cb - k of b
    // even though their history sizes differ.
    std::ostringstream e;
    const Grille& ga = a.ecran_principal().grille;
    const Grille& gb = b.ecran_principal().grille;
    const int ca = a.ecran_principal().curseur.ligne;
    const int cb = b.ecran_principal().curseur.ligne;
    // Without history the walk below would only compare screen lines, which would prove nothing
    // about packing.
    if (ga.historique() == 0) e << "pas d'historique\n";
    int lignes_fausses = 0;
    // The walk goes back to a's oldest history line, or stops after five wrong lines.
    for (int k = 0; ca - k >= -ga.historique() && lignes_fausses < 5; ++k) {
        const int la = ca - k;
        const int lb = cb - k;
        // If the reference runs out of lines first, the walk is reported and stopped instead of
        // reading outside b's grid.
        if (lb < -gb.historique()) {
            e << "la reference n'a pas la ligne " << la << "\n";
            break;
        }
        // Lines with a negative index are history, and when historique_compact is set they must
        // still be packed.
        if (historique_compact && la < 0 && !ga[la].compacte()) e << "ligne " << la << " pas compacte\n";
        std::string d = comparer(ga[la], gb[lb]);
        if (!d.empty()) {
            e << "ligne " << la << ": " << d << "\n";
            ++lignes_fausses;
        }
    }
    return e.str();
}

TEST(HistoriqueCompact, MemesLignesQueLEcranAvantEtApresReflow) {
    for (unsigned graine : {1u, 2u, 3u}) {
        // 160 lines of generated output at 37 columns, the width both terminals start with.
        const std::string flux = flux_varie(graine, 160, 37);
        // a has 8 rows and the default history. b has no history and 1500 rows, tall enough to
        // hold the whole output on its screen as the reference.
        Banc a(8, 37);
        ReglagesTerminal sans_historique;
        sans_historique.capacite_historique = 0;
        Banc b(1500, 37, sans_historique);
        a << flux;
        b << flux;
        EXPECT_EQ(comparer_avec_reference(a.t, b.t, true), "") << "graine " << graine;
        // a takes each size in turn, while b keeps its 1500 rows and only takes the same width, so
        // b's rewrapped screen remains the reference for a's history.
        for (auto [lignes, colonnes] : {std::pair{8, 23}, std::pair{13, 61}, std::pair{5, 37}}) {
            a.t.redimensionner(static_cast<uint16_t>(lignes), static_cast<uint16_t>(colonnes));
            b.t.redimensionner(1500, static_cast<uint16_t>(colonnes));
            EXPECT_EQ(comparer_avec_reference(a.t, b.t, true), "")
                << "graine " << graine << " apres " << colonnes << " colonnes";
        }
        // More output after the rewraps packs the new width's lines as well.
        const std::string suite = flux_varie(graine + 10, 40, 37);
        a << suite;
        b << suite;
        EXPECT_EQ(comparer_avec_reference(a.t, b.t, true), "") << "graine " << graine << " suite";
        EXPECT_EQ(a.t.texte_selection(), b.t.texte_selection());
    }
}

// Lines that a run of plain text keeps in one pen are packed without
// comparing each cell's pen: whatever wrote a line before it leaves the
// screen (pen changes, skipped cells, erasures, wide characters, links,
// wraps, a background from the pen), the history gives back what the
// screen held.
TEST(HistoriqueCompact, LignesEcritesDeToutesLesFaconsRenduesTellesQuelles) {
    const struct {
        const char* nom;
        const char* flux;
    } cas[] = {
        {"texte simple", "abc def"},
        {"texte colore", "\033[1;31mabc def\033[0m"},
        {"stylo change en cours de ligne", "ab\033[31mcd\033[0mef"},
        {"reecrite en partie dans un autre stylo", "abcdef\r\033[1mXY\033[0m"},
        {"reecrite en entier dans un autre stylo", "\033[31mab\033[0mcd\r\033[32mwxyz\033[0m"},
        {"reecrite presque en entier", "\033[31mab\033[0mcd\r\033[32mwxy\033[0m"},
        {"reecrite au milieu dans le meme stylo", "abcdef\r\033[2Cxy"},
        {"cellules sautees, stylo par defaut", "ab\033[3Ccd\tef"},
        {"cellules sautees puis couleur", "ab\033[3C\033[34mcd\033[0m"},
        {"couleur puis cellules sautees", "\033[35mab\033[0m\033[3Ccd"},
        {"sautees des le debut en couleur", "\033[4C\033[7mcd\033[0m"},
        {"ligne qui continue", "\033[33mabcdefghijklmnopqrstuvwxyz\033[0m"},
        {"ligne pleine sans continuer", "abcdefghijklmnopqrst\r\n"},
        {"effacement a droite avec fond", "abcdef\r\033[3C\033[44m\033[K\033[0m"},
        {"effacement puis texte", "abcdef\r\033[2C\033[K\rXY"},
        {"fond sur toute la ligne puis texte", "\033[42m\033[2K\033[0mab"},
        {"fond sur toute la ligne puis texte du fond", "\033[42m\033[2Kab\033[0m"},
        {"suppression, insertion, effacement de caracteres", "abcdef\r\033[2P\r\n123456\r\033[2@\r\nxyzxyz\r\033[2X"},
        {"repetition", "a\033[5b\033[31m-\033[3b"},
        {"large puis texte",
         "\xE4\xB8\xAD\xE6\x96\x87"
         "ab\rxy"},
        {"texte puis large coupe", "abcd\r\033[1C\xE4\xB8\xAD"},
        {"latin-1 et au-dela",
         "ab\xC3\xA9"
         "cd\xE2\x82\xAC"},
        {"lien", "\033]8;;https://q.example/\033\\ab\033]8;;\033\\cd"},
        {"couleur de soulignement", "\033[4;58;5;3mab\033[59mcd\033[0m"},
        {"insertion", "abcdef\r\033[4hXY\033[4l"},
        {"retour arriere et inverse", "abc\b\b\033[7mX\033[0m"},
        {"defilement avec fond", "ab\r\n\033[45m\r\n\r\n\r\n\033[0mcd"},
    };
    for (const auto& c : cas) {
        // 3 rows by 20 columns: the 26-letter case wraps, and the full 20-character line lands
        // exactly on the width.
        Banc a(3, 20);
        a << c.flux;
        std::vector<Ligne> ecran;
        // Copies of the three screen lines, taken before they scroll away.
        for (int l = 0; l < 3; ++l) ecran.push_back(a.t.grille()[l]);
        // CSI 3 S scrolls three lines up, so former screen row l becomes history line l - 3.
        a << "\033[3S";
        ASSERT_GE(a.t.lignes_historique(), 3) << c.nom;
        for (int l = 0; l < 3; ++l) {
            const Ligne& rangee = a.t.grille()[l - 3];
            // Every scrolled-out line must come back packed and equal to the copy taken while it
            // was on the screen.
            EXPECT_TRUE(rangee.compacte()) << c.nom << ", ligne " << l;
            EXPECT_EQ(comparer(rangee, ecran[static_cast<size_t>(l)]), "") << c.nom << ", ligne " << l;
        }
    }
}

}  // namespace
}  // namespace qv
