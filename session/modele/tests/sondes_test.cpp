#include "session/modele/sondes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/modele/modele_simple.h"
#include "session/modele/modele_terminal.h"
#include "session/moteur/moteur.h"

namespace qv {
namespace {

std::vector<std::string_view> champs(std::initializer_list<std::string_view> l) { return l; }

TEST(Sondes, TabulationsPoseesEffaceesEtRemisesATout8) {
    Sondes s;
    EXPECT_TRUE(tabulations_par_defaut(s));
    EXPECT_EQ(cible_tabulation(s, 0, 20), 8);
    EXPECT_EQ(cible_tabulation(s, 17, 20), 19);  // no stop left: the last column

    // A cursor waiting to wrap stands past the last column: HTS and TBC 0
    // act on the last column, never beyond the screen.
    sonde_echappement(s, "", 'H', 20, 20);
    EXPECT_EQ(s.tabulations_posees, std::set<uint16_t>{19});
    sonde_csi(s, 0, "", 'g', 8, 20);
    EXPECT_EQ(s.tabulations_effacees, std::set<uint16_t>{8});
    EXPECT_FALSE(est_tabulation(s, 8));
    EXPECT_TRUE(est_tabulation(s, 16));
    EXPECT_EQ(cible_tabulation(s, 0, 20), 16);
    sonde_echappement(s, "", 'H', 8, 20);  // set again: leaves the cleared set
    EXPECT_TRUE(s.tabulations_effacees.empty());
    EXPECT_TRUE(est_tabulation(s, 8));

    sonde_csi(s, 3, "", 'g', 0, 20);
    EXPECT_TRUE(s.toutes_effacees);
    EXPECT_TRUE(s.tabulations_posees.empty());
    EXPECT_FALSE(est_tabulation(s, 8));
    EXPECT_EQ(cible_tabulation(s, 0, 20), 19);

    sonde_csi(s, 5, "?", 'W', 0, 20);  // DECST8C: back to every 8
    EXPECT_TRUE(tabulations_par_defaut(s));

    // Look-alikes change nothing.
    Sondes t;
    sonde_echappement(t, "#", 'H', 3, 20);
    sonde_csi(t, 3, "?", 'g', 3, 20);
    sonde_csi(t, 5, "", 'W', 3, 20);
    sonde_csi(t, 2, "", 'g', 3, 20);
    EXPECT_TRUE(tabulations_par_defaut(t));
}

TEST(Sondes, LienOuvert) {
    Sondes s;
    sonde_osc(s, champs({"8", "id=a", "http://x/a;b"}));
    EXPECT_EQ(s.lien_ouvert, "8;id=a;http://x/a;b");
    sonde_osc(s, champs({"8", "id=a", "http://x/a", "b"}));  // ';' split the URI
    EXPECT_EQ(s.lien_ouvert, "8;id=a;http://x/a;b");
    sonde_osc(s, champs({"8", "", ""}));
    EXPECT_FALSE(s.lien_ouvert);
    EXPECT_TRUE(s.lien_vu);

    Sondes t;
    sonde_osc(t, champs({"8", "x"}));  // two fields only
    sonde_osc(t, champs({"08", "", "x"}));
    sonde_osc(t, champs({"2", "titre", "x"}));
    sonde_osc(t, champs({"8", "", ""}));  // an empty URI is no link seen
    EXPECT_FALSE(t.lien_ouvert);
    EXPECT_FALSE(t.lien_vu);
}

// The probes fed through the engine: the simple model hands them what it
// does not act on, with its cursor.
TEST(MoteurSimple, AlimentationEtTabulations) {
    Moteur m = creer_moteur(false, Taille{0, 0});
    EXPECT_EQ(taille_moteur(m).lignes, 1);
    EXPECT_EQ(taille_moteur(m).colonnes, 1);

    m = creer_moteur(false, Taille{20, 5});
    auto& s = *static_cast<ModeleSimpleSession*>(m.modele_simple());
    alimenter_moteur(m, "\t");
    EXPECT_EQ(s.curseur().colonne, 8);  // default stops: the model's own TAB

    alimenter_moteur(m, "\r\033[3g\033[1;6H\033H\r\t");
    EXPECT_EQ(s.curseur().colonne, 5);
    alimenter_moteur(m, "\t");
    EXPECT_EQ(s.curseur().colonne, 19);
    alimenter_moteur(m, "\t");
    EXPECT_EQ(s.curseur().colonne, 19);

    // A TAB inside a sequence is the sequence's business, not a move.
    alimenter_moteur(m, "\r\033]2;a\tb\007");
    EXPECT_EQ(s.curseur().colonne, 0);

    // Cut between ESC and c, RIS still clears the stops.
    alimenter_moteur(m, "\033]8;;http://x\033\\\033");
    alimenter_moteur(m, "c");
    EXPECT_TRUE(tabulations_par_defaut(s.sondes));
    EXPECT_TRUE(s.sondes.lien_vu);
    alimenter_moteur(m, "\t");
    EXPECT_EQ(s.curseur().colonne, 8);

    // Resizing keeps the records; a stop beyond the screen is never reached.
    alimenter_moteur(m, "\033[3g\033[1;15H\033H\r");
    redimensionner_moteur(m, Taille{10, 0});
    EXPECT_EQ(taille_moteur(m).lignes, 1);
    EXPECT_EQ(s.sondes.tabulations_posees, std::set<uint16_t>{14});
    alimenter_moteur(m, "\t");
    EXPECT_EQ(s.curseur().colonne, 9);
}

// Every forward tab the parser executes lands where the full engine puts
// it: CHT, a TAB inside a control sequence, and after RIS that ends a string.
TEST(MoteurSimple, TabulationsCommeLeMoteurComplet) {
    const char* const cas[] = {
        "\033[3g\033[1;6H\033H\033[1;12H\033H\r\033[2I",
        "\033[3g\033[1;6H\033H\r\033[3\t1mx",
        "\033[3g\033[1;6H\033H\033]2;t\033c\t",
    };
    for (const char* sortie : cas) {
        Moteur simple = creer_moteur(false, Taille{20, 5});
        Moteur complet = creer_moteur(true, Taille{20, 5});
        alimenter_moteur(simple, sortie);
        alimenter_moteur(complet, sortie);
        EXPECT_EQ(simple.modele_simple()->curseur().colonne, curseur_affiche(*complet.modele_terminal()).colonne)
            << sortie;
    }
}

TEST(MoteurSimple, SansHistorique) {
    Moteur m = creer_moteur(false, Taille{10, 3});
    for (int i = 0; i < 100; ++i) alimenter_moteur(m, "ligne\r\n");
    EXPECT_EQ(lignes_historique(m), 0u);
    EXPECT_FALSE(page_historique_moteur(m, 0, 10).has_value());
    EXPECT_EQ(texte_ecran_moteur(m), "ligne\nligne");
}

}  // namespace
}  // namespace qv
