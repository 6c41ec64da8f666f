/*
 * Tests the simple engine's snapshot by running shell output through an engine made with
 * creer_moteur(false, ...), taking a snapshot and checking its bytes, header and limitations. The
 * round-trip tests feed the snapshot to a fresh engine sized from the header, compare what each
 * model reports, then feed both the same continuation and compare again. A pen saved with DECSC is
 * checked for every pairing of saved and current pen.
 */
#include "session/instantane/encodeur_simple.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "session/instantane/entete_instantane.h"
#include "session/modele/modele_simple.h"
#include "session/moteur/moteur.h"

namespace qv {
namespace {

// The static cast is unchecked: it is only valid when the engine's simple model really is a
// ModeleSimpleSession.
ModeleSimpleSession& simple(Moteur& m) { return *static_cast<ModeleSimpleSession*>(m.modele_simple()); }

struct Essai {
    Moteur moteur;
    Instantane instantane;
};

// The engine travels with its snapshot so a test can read the source model afterwards; sequence
// number 7 and the 30x120 default are what the header check below expects.
Essai instantane_de(std::string_view sortie, uint16_t lignes = 30, uint16_t colonnes = 120) {
    Moteur m = creer_moteur(false, Taille{colonnes, lignes});
    alimenter_moteur(m, sortie);
    Instantane i = construire_instantane(m, 7);
    return {std::move(m), std::move(i)};
}

bool contient(const std::string& s, std::string_view morceau) { return s.find(morceau) != std::string::npos; }

TEST(InstantaneSimple, MoteurNeuf) {
    Essai e = instantane_de("");
    const ModeleSimpleSession& s = simple(e.moteur);
    // A fresh engine yields only the screen state, the saved cursor at home with its pen and
    // DECSC, then the cursor state and the pen: default tab stops, a whole-screen region, no REP
    // character, no title, no link and no pending bytes add nothing.
    EXPECT_EQ(e.instantane.octets, s.etat_formate() + "\033[1;1H" + s.attributs_formates() + "\0337" +
                                       s.etat_curseur_formate() + s.attributs_formates());
    // "taille" must equal the stream's byte length, and both arrays are empty.
    EXPECT_EQ(texte_entete_instantane(e.instantane.entete),
              "{\"seq_start\":7,\"cols\":120,\"rows\":30,\"alt_active\":false,\"scrollback_lines\":0,"
              "\"taille\":" +
                  std::to_string(e.instantane.octets.size()) +
                  ",\"serializer_version\":2,\"serialiseur\":\"quorvane-simple\",\"moteur\":\"simple\","
                  "\"modes_inconnus\":[],\"limitations\":[]}");
}

TEST(InstantaneSimple, OctetsDesSondesEtDesProbes) {
    struct Cas {
        const char* nom;
        std::string sortie;
        std::string attendu;  // found in the stream
        std::vector<std::string> limitations;
    };
    // An empty "attendu" checks nothing, since every string contains it; those cases test only the
    // limitations. In lien_c1 the order is fixed: LIENS_EXISTANTS is added at the start of
    // encoding and TEXTE_DANGEREUX later.
    const Cas cas[] = {
        {"tabulations", "\033[3g\033[1;6H\033H\033[H", "\033[3g\033[1;6H\033H\033[1;1H", {}},
        {"region", "\033[5;10r", "\033[5;10r", {}},
        {"origine", "\033[5;10r\033[?6h\033[3;4H", "\033[5;10r\033[?6h\033[3;4H", {}},
        {"titre", "\033]2;x\007", "\033]2;x\007", {}},
        {"lien_ouvert", "\033]8;id=a;x\033\\", "\033]8;id=a;x\033\\", {limitation::LIENS_EXISTANTS}},
        {"lien_puis_csi", "\033]8;id=a;x\033\\\033[3", "\033]8;id=a;x\033\\\033[3", {limitation::LIENS_EXISTANTS}},
        {"lien_puis_ris", "\033]8;;x\033\\\033[3g\033c", "", {limitation::LIENS_EXISTANTS}},
        {"titre_c1",
         "\033]2;a\xC2\x85"
         "b\007",
         "",
         {limitation::TEXTE_DANGEREUX}},
        {"lien_c1", "\033]8;;x\xC2\x85y\033\\", "", {limitation::LIENS_EXISTANTS, limitation::TEXTE_DANGEREUX}},
        {"osc_trop_long", "\033]0;" + std::string(5000, 'x'), "", {limitation::SEQUENCE_PARTIELLE}},
    };
    for (const Cas& c : cas) {
        Essai e = instantane_de(c.sortie);
        const std::string& o = e.instantane.octets;
        EXPECT_TRUE(contient(o, c.attendu)) << c.nom;
        EXPECT_EQ(e.instantane.entete.limitations, c.limitations) << c.nom;
    }
    // The open link comes last but for the pending bytes.
    Essai lien = instantane_de("\033]8;id=a;x\033\\\033[3");
    // Only the pending partial CSI comes after the open link, so a shell's next bytes complete it
    // in the receiver.
    EXPECT_TRUE(lien.instantane.octets.ends_with("\033]8;id=a;x\033\\\033[3"));
    // RIS brings the stops back: no tab stop is written.
    EXPECT_FALSE(contient(instantane_de("\033[3g\033c").instantane.octets, "\033[3g"));
    // Unsafe title and link are left out whole.
    EXPECT_FALSE(contient(instantane_de("\033]2;a\xC2\x85"
                                        "b\007")
                              .instantane.octets,
                          "\033]2;"));
    EXPECT_FALSE(contient(instantane_de("\033]8;;x\xC2\x85y\033\\").instantane.octets, "\033]8;"));
    // Once the link is closed no link is open, so no OSC 8 is written at all.
    EXPECT_FALSE(contient(instantane_de("\033]8;;x\033\\y\033]8;;\033\\").instantane.octets, "\033]8;"));
}

// Origin mode on with the cursor above the region (restored by DECRC after
// the region moved down): the row written is never below 1.
TEST(InstantaneSimple, OrigineCurseurAuDessusDeLaRegion) {
    // The region 5-10 with origin mode homes the cursor to row 4, DECSC saves it, the region moves
    // to 10-20 and DECRC brings back row 4 under top 9: 4 - 9 + 1 = -4 is clamped to row 1.
    Essai e = instantane_de("\033[5;10r\033[?6h\0337\033[10;20r\0338");
    const ModeleSimpleSession& s = simple(e.moteur);
    ASSERT_TRUE(s.mode_origine());
    ASSERT_LT(s.curseur().ligne, s.region_haut());
    EXPECT_TRUE(contient(e.instantane.octets, "\033[?6h\033[1;1H"));
    EXPECT_FALSE(contient(e.instantane.octets, "\033[0;"));
    EXPECT_FALSE(contient(e.instantane.octets, "\033[-"));
}

// ---- Rebuilt in a fresh engine ------------------------------------------------

std::string description(const ModeleSimpleSession& s) {
    // Holds the pieces the encoder rebuilds from probes and model reads, so two engines that agree
    // here agree on the saved cursor, region, origin mode, title and link.
    std::string d = s.etat_formate();
    d += "|titre=" + s.titre();
    d += "|region=" + std::to_string(s.region_haut()) + "," + std::to_string(s.region_bas());
    d += "|origine=" + std::to_string(s.mode_origine());
    d += "|lien=" + s.sondes.lien_ouvert.value_or("-");
    return d;
}

// Only cols and rows from the header size the receiver, so a wrong header size shows up as a
// mismatch.
Moteur recevoir(const Instantane& i) {
    Moteur b = creer_moteur(false, Taille{i.entete.cols, i.entete.rows});
    alimenter_moteur(b, i.octets);
    return b;
}

// Small screens where each piece the probes recover matters; after the
// snapshot both engines get the same continuation (restore the saved cursor,
// tabs, line feeds at the bottom, REP, text) and must still agree.
TEST(InstantaneSimple, AllerRetourDeCasChoisis) {
    struct Cas {
        const char* nom;
        std::string sortie;
        uint16_t lignes, colonnes;
        std::vector<std::string> limitations;
    };
    // rep_introuvable: on a 1x2 screen "ab" then "c" at home leaves "cb"; the only slot with s + 1
    // <= 1 is column 0, which holds 'c', so no blank cell can carry the REP character.
    const Cas cas[] = {
        {"curseur_sauve_gras", "\033[1;31mA\0337\033[0;4mB\033[3;3H", 5, 10, {}},
        {"curseur_sauve_defaut", "\033[7mx\033[2;2H\033[0m\0337\033[1m", 5, 10, {}},
        {"retour_en_attente", "abcdefghij", 3, 10, {}},
        {"large_en_attente", "abcdefgh\xE6\x97\xA5", 3, 10, {}},
        {"rep_efface", "xyz\033[2K\033[1;1H", 3, 10, {}},
        {"rep_large", "\xE6\x97\xA5\033[2K\033[2;1H", 3, 10, {}},
        {"alternatif", "prim\033[2;3H\0337\033[?1049h\033[1malt\0337\033[3;1H", 5, 10, {}},
        {"region_origine", "\033[2;4r\033[?6h\033[2;5Hdans\0337", 6, 10, {}},
        {"origine_en_attente", "\033[2;4r\033[?6h\033[3;1H0123456789", 6, 10, {}},
        // No position tells origin mode apart here, but the region the shell
        // sets next does.
        {"origine_ecran_entier", "\033[?6h\033[2;3Hx", 6, 10, {}},
        {"tabulations", "\033[3g\033[1;4H\033H\033[1;7H\033H\r\tX", 4, 10, {}},
        {"utf8_coupe", "ab\xC3", 3, 10, {}},
        {"rep_introuvable", "ab\033[1;1Hc", 1, 2, {limitation::CARACTERE_REP}},
    };
    for (const Cas& c : cas) {
        Moteur a = creer_moteur(false, Taille{c.colonnes, c.lignes});
        alimenter_moteur(a, c.sortie);
        Instantane i = construire_instantane(a, 1);
        EXPECT_EQ(i.entete.limitations, c.limitations) << c.nom;
        Moteur b = recevoir(i);
        ASSERT_EQ(description(simple(a)), description(simple(b))) << c.nom;
        // A case with limitations may differ after the continuation, so only its immediate state
        // is compared.
        if (!c.limitations.empty()) continue;
        // DECRC, two tabs, a row past the bottom clamped, line feeds that scroll, REP once and
        // three times, then text ending in a two-byte UTF-8 character.
        const std::string suite = "\0338\t\t\033[99;1H\n\n\033[b\033[3bfin\xC2\xA9";
        alimenter_moteur(a, suite);
        alimenter_moteur(b, suite);
        EXPECT_EQ(description(simple(a)), description(simple(b))) << c.nom << " apres la suite";
    }
}

// A pen saved with DECSC must come back exactly, whatever pen the snapshot
// left in force just before it wrote the saved cursor.
TEST(InstantaneSimple, StyloSauveRestaure) {
    // Sixteen pairings; "zz" is written first in another pen so that a stray bold, underline or
    // colour would show in the restored pen.
    const char* stylos[] = {"\033[1;31m", "\033[0m", "\033[3;48;5;200m", "\033[7;38;2;1;2;3m"};
    for (const char* sauve : stylos) {
        for (const char* courant : stylos) {
            Moteur a = creer_moteur(false, Taille{12, 4});
            alimenter_moteur(a, std::string("\033[1;4;35mzz\033[0m") + sauve + "\0337" + courant + "q");
            Moteur b = recevoir(construire_instantane(a, 1));
            alimenter_moteur(a, "\0338");
            alimenter_moteur(b, "\0338");
            // The pen and the cursor are compared only after DECRC on both sides, which is where
            // the saved state becomes visible.
            EXPECT_EQ(simple(a).attributs(), simple(b).attributs()) << sauve << " puis " << courant;
            EXPECT_EQ(simple(a).curseur(), simple(b).curseur());
        }
    }
}

}  // namespace
}  // namespace qv
