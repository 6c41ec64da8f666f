/*
 * Tests that lire_sequence_en_attente reports the unfinished tail of the output a Processeur has
 * been fed: the held bytes, the parser state, the continuation bytes still due, and an overflow
 * flag. Each table case is fed in one piece, then cut at every position into two chunks, then fed
 * byte by byte. Its expected tail is also replayed into a fresh parser, to show the held bytes
 * alone bring a parser at rest to the same state. Two further tests check the continuation count
 * and the cap at MAX_OCTETS_EN_ATTENTE, along with its reset.
 */
#include "session/modele/sequence_en_attente.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// One table row: `nom` becomes the test name, `entree` is fed, and `attendu` and `etat` are the
// held bytes and state expected afterwards.
struct Cas {
    const char* nom;
    std::string entree;
    std::string attendu;
    EtatSequence etat;
};

// The handler that Processeur::avancer drives; nothing it receives is checked here.
struct Neutre : GestionnaireNeutre<Neutre> {};

// The output goes through a parser as a screen model's would; what it holds
// is read from it.
struct Sortie {
    Processeur processeur;
    Neutre gestionnaire;

    // The same Processeur is kept across calls, so a second call continues where the first stopped
    // and the result describes everything fed so far.
    SequenceEnAttente alimenter(std::string_view octets) {
        processeur.avancer(gestionnaire, octets);
        return lire_sequence_en_attente(processeur);
    }
};

class SequenceEnAttenteCas : public ::testing::TestWithParam<Cas> {};

TEST_P(SequenceEnAttenteCas, TientLaFinInachevee) {
    const Cas& c = GetParam();
    Sortie sortie;
    const SequenceEnAttente s = sortie.alimenter(c.entree);
    EXPECT_EQ(s.octets_en_attente, c.attendu);
    EXPECT_EQ(s.etat_sequence, c.etat);
    // No table case comes near the cap, so the overflow flag must stay clear.
    EXPECT_FALSE(s.depassement);
}

// The host reads the output in chunks cut anywhere: the held bytes do not
// depend on where the cuts fall, and fed to a parser at rest they leave it
// waiting in the same state.
TEST_P(SequenceEnAttenteCas, MemeFinQuelleQueSoitLaCoupure) {
    const Cas& c = GetParam();
    // The cut runs from 0 to size inclusive, so an empty first chunk and an empty second chunk are
    // both tried; "x\xC3" is cut at 0, 1 and 2.
    for (size_t coupure = 0; coupure <= c.entree.size(); ++coupure) {
        // A fresh Sortie on each cut keeps parser state from leaking between iterations.
        Sortie sortie;
        sortie.alimenter(std::string_view(c.entree).substr(0, coupure));
        const SequenceEnAttente s = sortie.alimenter(std::string_view(c.entree).substr(coupure));
        EXPECT_EQ(s.octets_en_attente, c.attendu) << "coupure " << coupure;
        EXPECT_EQ(s.etat_sequence, c.etat) << "coupure " << coupure;
    }
    Sortie octet_par_octet;
    // Each one-byte view points at the loop variable and is consumed before the next iteration
    // overwrites it.
    for (char o : c.entree) octet_par_octet.alimenter(std::string_view(&o, 1));
    EXPECT_EQ(lire_sequence_en_attente(octet_par_octet.processeur).octets_en_attente, c.attendu);

    Sortie rejouee;
    // The replay only holds if the kept bytes are enough to rebuild the state; for a complete
    // input the empty string must leave the parser in Sol.
    const SequenceEnAttente r = rejouee.alimenter(c.attendu);
    EXPECT_EQ(r.octets_en_attente, c.attendu);
    EXPECT_EQ(r.etat_sequence, c.etat);
}

// A std::string, so it joins literals with +, and a following hex-digit character cannot be read
// into the escape.
const std::string ESC = "\x1b";

// The name lambda turns `nom` into the test name, so every `nom` must be unique and a valid
// identifier. Some rows contrast each other: in "c0_dans_csi" the CR is executed and dropped,
// leaving "ESC[31". In "c0_dans_osc" the newline stays inside the string. In "osc_abandonne" the
// ESC followed by '[' drops the whole OSC and keeps only the new "ESC[".
INSTANTIATE_TEST_SUITE_P(
    Table, SequenceEnAttenteCas,
    ::testing::Values(Cas{"csi_ouvert", "ab" + ESC + "[31", ESC + "[31", EtatSequence::Csi},
                      Cas{"csi_complet", ESC + "[31m", "", EtatSequence::Sol},
                      Cas{"debut_utf8", "x\xC3", "\xC3", EtatSequence::SuiteUtf8},
                      Cas{"utf8_interrompu",
                          "\xC3"
                          "A",
                          "", EtatSequence::Sol},
                      Cas{"utf8_quatre", "\xF0\x9F", "\xF0\x9F", EtatSequence::SuiteUtf8},
                      Cas{"utf8_complet", "\xF0\x9F\x98\x80", "", EtatSequence::Sol},
                      // A second byte the parser refuses ends the character there: the
                      // lead byte is already on the screen as U+FFFD, nothing is held.
                      Cas{"utf8_trop_long", "\xE0\x80", "", EtatSequence::Sol},
                      Cas{"utf8_surrogat", "\xED\xA0", "", EtatSequence::Sol},
                      Cas{"utf8_au_dela", "\xF4\x90", "", EtatSequence::Sol},
                      Cas{"utf8_trois_valide", "\xE0\xA0", "\xE0\xA0", EtatSequence::SuiteUtf8},
                      Cas{"osc_ouvert", ESC + "]0;abc", ESC + "]0;abc", EtatSequence::Chaine},
                      Cas{"osc_bel", ESC + "]0;abc\x07", "", EtatSequence::Sol},
                      Cas{"osc_st", ESC + "]0;abc" + ESC + "\\", "", EtatSequence::Sol},
                      Cas{"osc_abandonne", ESC + "]0;abc" + ESC + "[", ESC + "[", EtatSequence::Csi},
                      Cas{"osc_esc_final", ESC + "]0;a" + ESC, ESC + "]0;a" + ESC, EtatSequence::EchappementDansChaine},
                      Cas{"can", ESC + "[3\x18", "", EtatSequence::Sol},
                      Cas{"sub", ESC + "]0;x\x1a", "", EtatSequence::Sol},
                      // A second ESC starts over, as the parser does: the receiver must
                      // wait with us for the new sequence's end.
                      Cas{"esc_esc", ESC + ESC, ESC, EtatSequence::Echappement},
                      Cas{"esc_intermediaire_esc", ESC + "(" + ESC, ESC, EtatSequence::Echappement},
                      Cas{"csi_esc", ESC + "[" + ESC, ESC, EtatSequence::Echappement},
                      // C0 controls inside a sequence are executed at once, not held.
                      Cas{"c0_dans_csi", ESC + "[3\r1", ESC + "[31", EtatSequence::Csi},
                      Cas{"c0_apres_esc", ESC + "\n", ESC, EtatSequence::Echappement},
                      Cas{"c0_dans_intermediaire", ESC + "(\b", ESC + "(", EtatSequence::Intermediaire},
                      Cas{"del_dans_csi", ESC + "[1\x7f", ESC + "[1", EtatSequence::Csi},
                      Cas{"intermediaire_complet", ESC + "(0", "", EtatSequence::Sol},
                      Cas{"st_seul", ESC + "\\", "", EtatSequence::Sol}, Cas{"c1_brut", "\x9b", "", EtatSequence::Sol},
                      Cas{"c0_brut", "\xc0", "", EtatSequence::Sol}, Cas{"c1_brut2", "\xc1", "", EtatSequence::Sol},
                      Cas{"f5", "\xf5", "", EtatSequence::Sol}, Cas{"ff", "\xff", "", EtatSequence::Sol},
                      Cas{"utf8_puis_esc", "\xE2\x82" + ESC, ESC, EtatSequence::Echappement},
                      Cas{"csi_prive", ESC + "[?25", ESC + "[?25", EtatSequence::Csi},
                      Cas{"csi_intermediaire", ESC + "[2 ", ESC + "[2 ", EtatSequence::Csi},
                      Cas{"csi_ignoree", ESC + "[1 2", ESC + "[1 2", EtatSequence::Csi},
                      // Bytes the parser skips inside a sequence are not held either.
                      Cas{"octets_hauts_dans_csi",
                          ESC + "[1\xC3\xA9"
                                "2",
                          ESC + "[12", EtatSequence::Csi},
                      Cas{"dcs_ouvert", ESC + "P1$q", ESC + "P1$q", EtatSequence::Chaine},
                      Cas{"dcs_bel", ESC + "P1$q\x07", "", EtatSequence::Sol},
                      Cas{"c0_dans_osc", ESC + "]0;a\nb", ESC + "]0;a\nb", EtatSequence::Chaine}),
    [](const ::testing::TestParamInfo<Cas>& i) { return std::string(i.param.nom); });

TEST(SequenceEnAttente, SuitesRestantesDecomptees) {
    Sortie sortie;
    // A four-byte lead followed by one continuation byte leaves 4 − 2 = 2 continuation bytes still
    // to come.
    const SequenceEnAttente s = sortie.alimenter("\xF0\x9F");
    EXPECT_EQ(s.suites_restantes, 2);
}

TEST(SequenceEnAttente, DepassementPuisFinDeChaine) {
    Sortie sortie;
    // The 4-byte introducer plus 5000 bytes runs past the cap. The held bytes stop at the cap and
    // keep the start of the sequence, its introducer included, while the state still says Chaine.
    std::string osc = "\x1b]0;" + std::string(5000, 'x');
    SequenceEnAttente s = sortie.alimenter(osc);
    EXPECT_EQ(s.octets_en_attente.size(), MAX_OCTETS_EN_ATTENTE);
    EXPECT_EQ(s.octets_en_attente, osc.substr(0, MAX_OCTETS_EN_ATTENTE));
    EXPECT_TRUE(s.depassement);
    EXPECT_EQ(s.etat_sequence, EtatSequence::Chaine);
    // BEL ends the string, so both the held bytes and the overflow flag clear: the overflow does
    // not outlast its sequence.
    s = sortie.alimenter("\x07");
    EXPECT_TRUE(s.octets_en_attente.empty());
    EXPECT_FALSE(s.depassement);
    EXPECT_EQ(s.etat_sequence, EtatSequence::Sol);
}

}  // namespace
}  // namespace qv
