#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session/instantane/encodeur_complet.h"
#include "session/instantane/entete_instantane.h"
#include "session/instantane/page_historique.h"
#include "session/modele/modele_simple.h"
#include "session/modele/modele_terminal.h"
#include "session/modele/verifications.h"
#include "session/moteur/moteur.h"

namespace qv {
namespace {

FluxInstantane instantane_de(std::string_view sortie, uint16_t lignes = 24, uint16_t colonnes = 80) {
    auto m = creer_modele_terminal(lignes, colonnes);
    alimenter_modele(*m, sortie);
    return encoder_instantane_complet(*m);
}

struct Cas {
    const char* nom;
    std::string sortie;
    std::string attendu;
};

TEST(InstantaneComplet, OctetsExacts) {
    const Cas cas[] = {
        {"modele_neuf", "", "\033[1;1H\033[0m\033]8;;\033\\\0337\033[1;1H"},
        {"abc", "abc", "\033[1;1H\033[0m\033]8;;\033\\abc\033[1;1H\0337\033[1;3Hc"},
        {"tabulations", "\033[3g\033[1;6H\033H\033[H",
         "\033[3g\033[1;6H\033H\033[1;1H\033[0m\033]8;;\033\\\0337\033[1;1H"},
        {"titre", "\033]2;x\007", "\033[1;1H\033[0m\033]8;;\033\\\0337\033]2;x\007\033[1;1H"},
        {"csi_inacheve", "\033[", "\033[1;1H\033[0m\033]8;;\033\\\0337\033[1;1H\033["},
        // The primary screen and its cursor come first, under the switch.
        {"alternatif", "p\033[?1049h\033[2;2Hxy",
         "\033[1;1H\033[0m\033]8;;\033\\p\033[1;2H\033[?1049h\033[2;1H\033[2Gxy\033[1;1H\0337"
         "\033[2;3Hy"},
        // Modes in their fixed order; wrap and insert only after the cursor.
        {"modes_couleurs",
         "\033[4h\033[?7l\033[?25l\033[?1h\033=\033[4 q"
         "\033]4;1;rgb:ff/00/80\033\\\033]10;rgb:01/02/03\033\\x",
         "\033[1;1H\033[0m\033]8;;\033\\x\033[1;1H\0337\033[?1h\033=\033[?25l\033[4 q"
         "\033]4;1;rgb:ff/00/80\033\\\033]10;rgb:01/02/03\033\\\033[1;1Hx\033[?7l\033[4h"},
        {"origine", "\033[2;5r\033[?6h\033[9;1H", "\033[1;1H\033[0m\033]8;;\033\\\0337\033[2;5r\033[?6h\033[4;1H"},
    };
    for (const Cas& c : cas) {
        FluxInstantane f = instantane_de(c.sortie);
        EXPECT_EQ(f.octets, c.attendu) << c.nom;
        EXPECT_TRUE(f.limitations.empty()) << c.nom;
    }
    EXPECT_EQ(instantane_de("").octets.size(), 25u);
}

// A palette index set as one of the sixteen and the same index set as
// 38;5;N / 48;5;N may be drawn apart by a receiver: both encoders and the
// history pages write each back in the form it came in.
TEST(FormesDeCouleur, SeizeEtIndexRevenantCommeEllesSontVenues) {
    const std::string sortie =
        "\033[31ma\033[38;5;1mb\033[91mc\033[38;5;9md\033[41me\033[48;5;1mf\033[101mg\033[48;5;9mh\033[0m";
    const std::vector<std::string> formes = {";31m", ";38;5;1m", ";91m",  ";38;5;9m",
                                             ";41m", ";48;5;1m", ";101m", ";48;5;9m"};
    auto dans_l_ordre = [&](const std::string& octets, const char* ou) {
        size_t p = 0;
        for (const auto& f : formes) {
            p = octets.find(f, p);
            ASSERT_NE(p, std::string::npos) << ou << " : " << f;
        }
    };
    // Full engine: the snapshot, then the same cells rebuilt from it.
    auto m = creer_modele_terminal(3, 20);
    alimenter_modele(*m, sortie);
    FluxInstantane f = encoder_instantane_complet(*m);
    dans_l_ordre(f.octets, "complet");
    auto recu = creer_modele_terminal(3, 20);
    alimenter_modele(*recu, f.octets);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(vue_ecran_affiche(*recu).ligne(0)[c].avant, vue_ecran_affiche(*m).ligne(0)[c].avant) << c;
        EXPECT_EQ(vue_ecran_affiche(*recu).ligne(0)[c].fond, vue_ecran_affiche(*m).ligne(0)[c].fond) << c;
    }
    EXPECT_TRUE(vue_ecran_affiche(*m).ligne(0)[0].avant.forme_courte());
    EXPECT_FALSE(vue_ecran_affiche(*m).ligne(0)[1].avant.forme_courte());

    // Simple engine.
    Moteur simple = creer_moteur(GenreMoteur::Simple, Taille{20, 3});
    alimenter_moteur(simple, sortie);
    dans_l_ordre(construire_instantane(simple, 1).octets, "simple");

    // History pages.
    auto h = creer_modele_terminal(2, 20);
    alimenter_modele(*h, sortie + "\r\n\r\n\r\n");
    ASSERT_GE(historique_principal(*h), 1u);
    dans_l_ordre(preparer_page_historique(*h, 0, historique_principal(*h), LIMITE_PAGE_HISTORIQUE).octets, "page");
}

// Output that ends in the middle of an ill-formed character: what the model
// already replaced is on the screen, and the held bytes must not replay it.
TEST(SequenceEnAttente, CaractereMalFormeEnFinNeSeDoublePas) {
    for (GenreMoteur genre : {GenreMoteur::Complet, GenreMoteur::Simple}) {
        for (const std::string fin : {"\xE0\x80", "\xED\xA0", "\xF4\x90", "\xC3"}) {
            Moteur a = creer_moteur(genre, Taille{20, 3});
            alimenter_moteur(a, "x" + fin);
            Instantane inst = construire_instantane(a, 1);
            Moteur b = creer_moteur(genre, Taille{20, 3});
            alimenter_moteur(b, inst.octets);
            // Both then get the same next byte.
            alimenter_moteur(a, "y");
            alimenter_moteur(b, "y");
            EXPECT_EQ(texte_ecran_moteur(b), texte_ecran_moteur(a)) << mot_cle_moteur(genre) << " " << fin.size();
        }
    }
}

TEST(InstantaneComplet, Limitations) {
    const std::pair<std::string, const char*> cas[] = {
        {"\033]2;a\xC2\x85"
         "b\007",
         limitation::TEXTE_DANGEREUX},
        {"\033[5mx", limitation::CLIGNOTEMENT},
        {"\033[?47h", limitation::MODE_INCONNU},
        {"\033[22t", limitation::PILE_TITRES},
        {"\033[?5W", limitation::DECST8C},
        {"\033]0;" + std::string(5000, 'x'), limitation::SEQUENCE_PARTIELLE},
    };
    for (const auto& [sortie, code] : cas) {
        FluxInstantane f = instantane_de(sortie);
        EXPECT_NE(std::find(f.limitations.begin(), f.limitations.end(), code), f.limitations.end()) << code;
    }
    // The last printed character stands nowhere and no default blank is
    // left to print it into.
    {
        FluxInstantane f = instantane_de("a\033[41m\033[2K\033[0m", 1, 2);
        EXPECT_EQ(f.limitations, std::vector<std::string>{limitation::CARACTERE_REP});
    }
    // A cursor restored above the region under origin mode: reported, and
    // put on the region's first row rather than on a row that cannot parse.
    {
        FluxInstantane f = instantane_de("\033[?6h\033[1;1H\0337\033[5;10r\0338", 30, 80);
        EXPECT_EQ(f.limitations, std::vector<std::string>{limitation::CURSEUR_HORS_REGION});
        EXPECT_TRUE(f.octets.ends_with("\033[?6h\033[1;1H")) << f.octets;
    }
    // The title with a C1 control is left out whole.
    EXPECT_EQ(instantane_de("\033]2;a\xC2\x85"
                            "b\007")
                  .octets.find("\033]2;"),
              std::string::npos);
}

TEST(InstantaneComplet, HistoriqueTronqueAPartirDeDixMille) {
    auto m = creer_modele_terminal(2, 10);
    std::string lignes;
    for (int i = 0; i < 10000; ++i) lignes += "l\r\n";
    alimenter_modele(*m, lignes);
    ASSERT_EQ(historique_principal(*m), 9999u);
    auto codes = encoder_instantane_complet(*m).limitations;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), limitation::HISTORIQUE_TRONQUE), 0);
    alimenter_modele(*m, "l\r\n");
    codes = encoder_instantane_complet(*m).limitations;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), limitation::HISTORIQUE_TRONQUE), 1);
}

TEST(EnteteInstantane, TexteCompact) {
    auto m = creer_moteur(GenreMoteur::Complet, Taille{120, 30});
    alimenter_moteur(m, "\033[?47h\033[5m");
    Instantane i = construire_instantane(m, 42);
    EXPECT_EQ(texte_entete_instantane(i.entete),
              "{\"seq_start\":42,\"cols\":120,\"rows\":30,\"alt_active\":false,"
              "\"scrollback_lines\":0,\"taille\":" +
                  std::to_string(i.octets.size()) +
                  ",\"serializer_version\":3,\"serialiseur\":\"quorvane-complet\","
                  "\"moteur\":\"complet\",\"modes_inconnus\":[\"?47\"],"
                  "\"limitations\":[\"unknown_private_mode\",\"sgr_blink_dropped\"]}");
}

TEST(EnteteInstantane, Pieces) {
    EXPECT_TRUE(pieces_instantane("").empty());
    std::string flux(65537, 'x');
    auto pieces = pieces_instantane(flux);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 65536u);
    EXPECT_EQ(pieces[1].size(), 1u);
}

// ---- Round trip over recorded transcripts --------------------------------

std::string lire_fichier(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The simple model has no canonical description of its own: its formatted
// state redraws every cell, and what it leaves out (title, region, origin
// mode, the probes' stops and link) is added here.
std::string description_simple(const ModeleSimpleSession& s) {
    std::string d = s.etat_formate();
    d += "|titre=" + s.titre();
    d += "|alt=" + std::to_string(s.ecran_alternatif());
    d += "|region=" + std::to_string(s.region_haut()) + "," + std::to_string(s.region_bas());
    d += "|origine=" + std::to_string(s.mode_origine());
    d += "|tabs=";
    for (uint16_t c = 1; c < s.colonnes(); ++c) {
        if (est_tabulation(s.sondes, c)) d += std::to_string(c) + ",";
    }
    d += "|lien=" + s.sondes.lien_ouvert.value_or("-");
    return d;
}

std::string description(const Moteur& m) {
    const ModeleTerminal* t = m.modele_terminal();
    if (t) return decrire_ecran(*t);
    return description_simple(*static_cast<const ModeleSimpleSession*>(m.modele_simple()));
}

// The simple engine keeps no link per cell, so the code that says links on
// the screen are not carried changes nothing it could be compared on.
bool limitations_sans_effet(const std::vector<std::string>& codes, GenreMoteur genre) {
    for (const std::string& c : codes) {
        if (genre == GenreMoteur::Simple && c == limitation::LIENS_EXISTANTS) continue;
        return false;
    }
    return true;
}

struct Transcription {
    const char* fichier;
    uint16_t colonnes;
    uint16_t lignes;
};

class AllerRetour : public ::testing::TestWithParam<std::tuple<Transcription, GenreMoteur>> {};

TEST_P(AllerRetour, LeSnapshotReconstruitLEcran) {
    auto [t, genre] = GetParam();
    std::string sortie = lire_fichier(std::string(QV_FIXTURES) + "/" + t.fichier);
    ASSERT_FALSE(sortie.empty());
    const size_t coupes = 40;
    for (size_t k = 0; k <= coupes; ++k) {
        // Cut points spread over the file, shifted so that some land inside
        // sequences and UTF-8 characters.
        size_t n = std::min(sortie.size(), sortie.size() * k / coupes + (k % 7));
        Moteur a = creer_moteur(genre, Taille{t.colonnes, t.lignes});
        alimenter_moteur(a, std::string_view(sortie).substr(0, n));
        Instantane inst = construire_instantane(a, n);
        Moteur b = creer_moteur(genre, Taille{inst.entete.cols, inst.entete.rows});
        alimenter_moteur(b, inst.octets);
        ASSERT_EQ(description(a), description(b)) << t.fichier << " coupe " << n;

        if (!limitations_sans_effet(inst.entete.limitations, genre)) continue;
        std::string suite = "\0338\t\t\033[" + std::to_string(t.lignes) + ";1H\n\n\033[b";
        suite += sortie.substr(n);
        alimenter_moteur(a, suite);
        alimenter_moteur(b, suite);
        ASSERT_EQ(description(a), description(b)) << t.fichier << " suite apres " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Transcriptions, AllerRetour,
                         ::testing::Combine(::testing::Values(Transcription{"scenario.bin", 80, 24},
                                                              Transcription{"bash_interactif.bin", 80, 24},
                                                              Transcription{"vim.bin", 80, 24},
                                                              Transcription{"less.bin", 80, 24}),
                                            ::testing::Values(GenreMoteur::Complet, GenreMoteur::Simple)),
                         [](const auto& i) {
                             std::string nom = std::get<0>(i.param).fichier;
                             nom = nom.substr(0, nom.find('.'));
                             return nom + (std::get<1>(i.param) == GenreMoteur::Complet ? "_complet" : "_simple");
                         });

}  // namespace
}  // namespace qv
