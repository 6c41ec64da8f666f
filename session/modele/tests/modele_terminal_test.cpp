/*
 * Checks the full model against raw output: size bounds, scroll regions, unknown modes and
 * limitations, the title stack, RIS, the in-place ED 2 switch, the alternate screen's saved cursor
 * across resizes, tab stops, shell marks, and link ids in descriptions. Each case feeds escape
 * sequences through alimenter_modele and then reads the emulator, Suivi or the read helpers.
 */
#include "session/modele/modele_terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "session/modele/verifications.h"

namespace qv {
namespace {

// A 0×0 request becomes 1×2, with a stop only at column 0 and a region bottom equal to the row
// count.
TEST(ModeleTerminal, CreationBornee) {
    auto m = creer_modele_terminal(0, 0);
    EXPECT_EQ(m->emulateur.lignes(), 1);
    EXPECT_EQ(m->emulateur.colonnes(), 2);
    EXPECT_EQ(m->emulateur.tabulations(), (std::vector<bool>{true, false}));
    EXPECT_EQ(m->emulateur.region_bas(), 1);
}

TEST(ModeleTerminal, RegionDeDefilement) {
    struct Cas {
        const char* sortie;
        int haut;
        int bas;
    };
    // In these readings the top is 0-based and the bottom equals the row count: CSI 5;10 r gives 4
    // and 10. An inverted pair or an out-of-range top keeps the whole screen, and a bottom of 99
    // is clamped to 30.
    const Cas cas[] = {
        {"\033[5;10r", 4, 10},
        {"\033[10;5r", 0, 30},
        {"\033[5;99r", 4, 30},
        // A top beyond the screen changes nothing.
        {"\033[40;50r", 0, 30},
        {"\033[31r", 0, 30},
        // A clamped bottom leaves a one-row region, which the model refuses.
        {"\033[30;99r", 0, 30},
        {"\033[29;99r", 28, 30},
    };
    for (const Cas& c : cas) {
        auto m = creer_modele_terminal(30, 80);
        alimenter_modele(*m, c.sortie);
        EXPECT_EQ(m->emulateur.region_haut(), c.haut) << c.sortie;
        EXPECT_EQ(m->emulateur.region_bas(), c.bas) << c.sortie;
    }
}

TEST(ModeleTerminal, ModesInconnusEtLimitations) {
    auto m = creer_modele_terminal(24, 80);
    // Mode 47 is unknown and recorded once although it is sent twice. Mode 1 still applies from
    // the combined list, and the two blink codes leave one limitation.
    alimenter_modele(*m, "\033[?47h\033[?47h\033[12h\033[?1;47;2026h\033[5m\033[6m");
    EXPECT_EQ(m->suivi.modes_inconnus, (std::vector<std::string>{"?47", "12"}));
    EXPECT_TRUE(m->suivi.synchro);
    EXPECT_TRUE(m->emulateur.modes().touches_curseur_application);
    EXPECT_EQ(m->suivi.limitations, std::vector<std::string>{"sgr_blink_dropped"});
    // Twenty more unknown modes fill the list up to the cap, and no further entries are added.
    for (int i = 100; i < 120; ++i) alimenter_modele(*m, "\033[?" + std::to_string(i) + "h");
    EXPECT_EQ(m->suivi.modes_inconnus.size(), MAX_MODES_INCONNUS);
}

TEST(ModeleTerminal, PileDeTitres) {
    auto m = creer_modele_terminal(24, 80);
    // A pop on an empty stack does nothing, and 5000 pushes stop at MAX_PILE_TITRES. Popping after
    // the title changed restores the empty title that was pushed.
    alimenter_modele(*m, "\033[23t");
    EXPECT_EQ(m->emulateur.profondeur_pile_titres(), 0u);
    std::string pousses;
    for (int i = 0; i < 5000; ++i) pousses += "\033[22t";
    alimenter_modele(*m, pousses);
    EXPECT_EQ(m->emulateur.profondeur_pile_titres(), MAX_PILE_TITRES);
    auto n = creer_modele_terminal(24, 80);
    alimenter_modele(*n, "\033[22t\033]2;x\007");
    EXPECT_EQ(n->titre_fenetre->lire(), std::optional<std::string>("x"));
    alimenter_modele(*n, "\033[23t");
    EXPECT_EQ(n->titre_fenetre->lire(), std::nullopt);
}

TEST(ModeleTerminal, RisGardeLeCaractereRep) {
    auto m = creer_modele_terminal(24, 80);
    // RIS clears the unknown modes and the title, yet CSI 3 b still repeats the "a" printed before
    // it, giving "aaa".
    alimenter_modele(*m, "\033[?47h\033]2;t\007a\033c\033[3b");
    EXPECT_TRUE(m->suivi.modes_inconnus.empty());
    EXPECT_EQ(m->titre_fenetre->lire(), std::nullopt);
    EXPECT_EQ(texte_ecran(*m).substr(0, 4), "aaa ");
}

TEST(ModeleTerminal, Ed2SansHistorique) {
    // Runs once with the variable set to "1" and once with it unset. Each model is created after
    // the variable is set, because the switch is read at creation.
    for (bool interrupteur : {true, false}) {
        if (interrupteur)
            setenv("QV_ED2_SANS_HISTORIQUE", "1", 1);
        else
            unsetenv("QV_ED2_SANS_HISTORIQUE");
        auto m = creer_modele_terminal(3, 4);
        alimenter_modele(*m, "abcd");  // pending wrap at the last column
        alimenter_modele(*m, "\033[2J");
        EXPECT_EQ(texte_ecran(*m), "    \n    \n    ");
        // Without the switch the model keeps the erased text in its history.
        EXPECT_EQ(historique_principal(*m) > 0, !interrupteur) << interrupteur;
        // With the switch on, the cursor keeps its pending wrap at column 3 after the clear.
        if (interrupteur) {
            EXPECT_TRUE(curseur_affiche(*m).retour_en_attente);
            EXPECT_EQ(curseur_affiche(*m).colonne, 3);
        }
    }
    unsetenv("QV_ED2_SANS_HISTORIQUE");
}

TEST(ModeleTerminal, CurseurSauveAlternatifEtRedimensionnement) {
    auto m = creer_modele_terminal(30, 80);
    // Leaving the alternate screen without entering it records nothing. ESC 7 at row 21 (1-based)
    // is then kept as row 20.
    alimenter_modele(*m, "\033[?1049l");
    EXPECT_FALSE(m->suivi.curseur_sauve_alternatif);
    alimenter_modele(*m, "\033[?1049h\033[21;5H\0337\033[?1049l");
    ASSERT_TRUE(m->suivi.curseur_sauve_alternatif);
    EXPECT_EQ(m->suivi.curseur_sauve_alternatif->ligne, 20);
    alimenter_modele(*m, "\033[5;10r");
    // A same-size resize keeps the region. Shrinking to 5 rows clamps the saved cursor to row 4
    // and the region bottom to 5, and narrowing to 20 columns shortens the stop vector.
    redimensionner_modele(*m, 30, 80);
    EXPECT_EQ(m->emulateur.region_haut(), 4);
    redimensionner_modele(*m, 5, 80);
    EXPECT_EQ(m->suivi.curseur_sauve_alternatif->ligne, 4);
    EXPECT_EQ(m->emulateur.region_bas(), 5);
    redimensionner_modele(*m, 5, 20);
    EXPECT_EQ(m->emulateur.tabulations().size(), 20u);
}

TEST(ModeleTerminal, Tabulations) {
    auto m = creer_modele_terminal(4, 20);
    auto taquets = [&] {
        std::string t;
        for (size_t c = 0; c < m->emulateur.tabulations().size(); ++c) {
            if (m->emulateur.tabulations()[c]) t += std::to_string(c) + ",";
        }
        return t;
    };
    // HTS at column 6 adds stop 5, and TBC 0 at column 9 removes the default stop 8, leaving 0, 5
    // and 16.
    alimenter_modele(*m, "\033[1;6H\033H\033[1;9H\033[g");
    EXPECT_EQ(taquets(), "0,5,16,");
    // DECST8C is only noted: the custom stops stay, in the model too.
    alimenter_modele(*m, "\033[?5W");
    EXPECT_EQ(taquets(), "0,5,16,");
    EXPECT_EQ(m->suivi.limitations, std::vector<std::string>{"decst8c_ignored"});
    // CR then TAB goes from column 0 to the custom stop at 5.
    alimenter_modele(*m, "\r\t");
    EXPECT_EQ(curseur_affiche(*m).colonne, 5);
    alimenter_modele(*m, "\033[3g");
    EXPECT_EQ(taquets(), "");
    // Columns added by a resize get the every-8 rule, the others keep theirs.
    alimenter_modele(*m, "\033[1;3H\033H\033[2;3r");
    redimensionner_modele(*m, 4, 30);
    EXPECT_EQ(taquets(), "2,24,");
    EXPECT_EQ(m->emulateur.region_haut(), 0);
    EXPECT_EQ(m->emulateur.region_bas(), 4);
}

TEST(ModeleTerminal, InterrupteurEd2LuALaCreationEtAuRis) {
    // The variable is unset at creation and set afterwards, so the first ED 2 still pushes
    // history. After RIS it is read again and the next ED 2 leaves the history count unchanged,
    // while origin mode bypasses the switch.
    unsetenv("QV_ED2_SANS_HISTORIQUE");
    auto m = creer_modele_terminal(2, 4);
    setenv("QV_ED2_SANS_HISTORIQUE", "1", 1);
    alimenter_modele(*m, "ab\033[2J");
    const uint64_t avant_ris = historique_principal(*m);
    EXPECT_GT(avant_ris, 0u);
    alimenter_modele(*m, "\033cab\033[2J");
    EXPECT_EQ(historique_principal(*m), avant_ris);
    EXPECT_TRUE(m->suivi.ed2_sans_historique);
    // Under origin mode the model's own erase runs, history and all.
    alimenter_modele(*m, "\033[?6hab\033[2J");
    EXPECT_GT(historique_principal(*m), avant_ris);
    // Values other than exactly "1" leave the switch off.
    for (const char* valeur : {"01", " 1", "true", ""}) {
        setenv("QV_ED2_SANS_HISTORIQUE", valeur, 1);
        EXPECT_FALSE(creer_suivi().ed2_sans_historique) << '"' << valeur << '"';
    }
    unsetenv("QV_ED2_SANS_HISTORIQUE");
}

// The shell's marks reach whoever feeds the model, once each, in order,
// also when cut between two chunks; the screen shows nothing of them and a
// feed without a listener drops them.
TEST(ModeleTerminal, MarquesShellVersLEcouteur) {
    // Records each mark as its fields in brackets, in arrival order.
    struct Ecouteur : EcouteurMarquesShell {
        std::vector<std::string> marques;
        void marque_shell(std::span<const std::string_view> champs) override {
            std::string t;
            for (auto c : champs) t += "[" + std::string(c) + "]";
            marques.push_back(t);
        }
    } e;
    auto m = creer_modele_terminal(5, 20);
    // The 633 mark is split over three feeds and arrives whole with the feed that completes its
    // ESC \. OSC 0 goes to the title only, 133;C without a listener is dropped, and the screen
    // shows just "abc".
    alimenter_modele(*m, "a\033]133;A\007b\033]6", &e);
    alimenter_modele(*m, "33;E;ls;j;1\033", &e);
    alimenter_modele(*m, "\\c\033]0;titre\007", &e);
    alimenter_modele(*m, "\033]133;C\007", nullptr);
    EXPECT_EQ(e.marques, (std::vector<std::string>{"[133][A]", "[633][E][ls][j][1]"}));
    EXPECT_EQ(texte_ecran(*m).substr(0, 3), "abc");
}

// Pins the hash to fixed values for empty and one-byte input.
TEST(Verifications, Fnv1a) {
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
}

TEST(Verifications, IdsDeLiensGeneresRenumerotes) {
    auto a = creer_modele_terminal(2, 10);
    auto b = creer_modele_terminal(2, 10);
    // A link without an id and one with id "qv~77" describe the same, so that id is treated as
    // generated and renumbered. compter_liens is expected to report 2.
    alimenter_modele(*a, "\033]8;;http://x\033\\ab\033]8;;\033\\");
    alimenter_modele(*b, "\033]8;id=qv~77;http://x\033\\ab\033]8;;\033\\");
    EXPECT_EQ(decrire_ecran(*a), decrire_ecran(*b));
    EXPECT_EQ(compter_liens(*a), 2u);
}

}  // namespace
}  // namespace qv
