/*
 * Tests the output recording against real files in a fresh temporary directory. One test checks
 * exact line contents and that an old file is emptied; another checks the creation error text and
 * that an absent recording drops lines. The third forks a child under a file size limit so that a
 * write fails, then checks that the recording stays off for good while the journal keeps writing
 * and reports the interruption only once.
 */
#include "session/journal/enregistrement_sortie.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qv {
namespace {

// Reads the whole file as raw bytes, so line feeds are compared exactly.
std::string contenu(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class EnregistrementEssai : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, giving each test its own directory.
        char modele[] = "/tmp/qv-enregistrement-XXXXXX";
        ASSERT_NE(mkdtemp(modele), nullptr);
        dossier_ = modele;
        chemin_ = dossier_ + "/sortie.jsonl";
        journal_chemin_ = dossier_ + "/hote.jsonl";
    }
    void TearDown() override {
        ::unlink(chemin_.c_str());
        ::unlink(journal_chemin_.c_str());
        ::rmdir(dossier_.c_str());
    }
    std::string dossier_, chemin_, journal_chemin_;
};

TEST_F(EnregistrementEssai, TailleEtOctetsEnHexadecimal) {
    {
        // This leftover line must be gone afterwards, which shows that creation truncates.
        std::ofstream f(chemin_);
        f << "reste d'une autre session\n";
    }
    JournalHote journal;
    auto e = creer_enregistrement(chemin_);
    ASSERT_TRUE(e.ok()) << e.erreur();
    e->enregistrer_taille(Taille{120, 30}, journal);
    // 27, 91 and 65 must come out as "1b5b41".
    const uint8_t octets[] = {27, 91, 65};
    e->enregistrer_octets(octets, journal);
    const uint8_t tous[] = {0x00, 0x0f, 0xa0, 0xff};
    e->enregistrer_octets(tous, journal);
    // A raw line is written exactly as given, with only its line feed added.
    e->enregistrer_ligne("{\"taille\":[24,80]}", journal);
    EXPECT_EQ(contenu(chemin_),
              "{\"taille\":[30,120]}\n{\"octets\":\"1b5b41\"}\n{\"octets\":\"000fa0ff\"}\n{\"taille\":[24,80]}\n");
}

TEST_F(EnregistrementEssai, CreationImpossible) {
    // The parent directory does not exist, so open fails with ENOENT.
    auto e = creer_enregistrement(dossier_ + "/absent/sortie.jsonl");
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.erreur(), "enregistrement : No such file or directory (os error 2)");
    EnregistrementSortie absent;
    JournalHote journal;
    absent.enregistrer_ligne("rien", journal);  // dropped, no crash
    EXPECT_FALSE(absent.ouvert());
}

TEST_F(EnregistrementEssai, PremierEchecArretePourDeBonLeJournalContinue) {
    // A file size limit makes the disk "full" for this child alone (high
    // enough for the journal's first line); it is lifted again before the
    // next chunk, and the recording must stay off.
    pid_t pid = fork();
    if (pid == 0) {
        // Ignoring SIGXFSZ keeps a write past the size limit from killing the child; the write
        // fails instead.
        signal(SIGXFSZ, SIG_IGN);
        JournalHote journal = ouvrir_journal(journal_chemin_);
        auto e = creer_enregistrement(chemin_);
        if (!e.ok()) _exit(1);
        e->enregistrer_taille(Taille{120, 30}, journal);
        // With a 120-byte soft limit, the 20-byte size line is already in, but a 200-byte chunk's
        // line of over 400 characters cannot fit. At most 100 bytes get out before the write fails
        // and the recording closes.
        rlimit limite{120, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limite) != 0) _exit(2);
        const uint8_t gros[200] = {};
        e->enregistrer_octets(gros, journal);
        // The second chunk finds the descriptor closed and returns without journaling again.
        e->enregistrer_octets(gros, journal);
        const uint8_t octets[] = {1, 2, 3};
        // Lifting the limit shows that it is the closed descriptor, not the limit, that keeps the
        // next chunk out.
        limite.rlim_cur = RLIM_INFINITY;
        if (setrlimit(RLIMIT_FSIZE, &limite) != 0) _exit(3);
        e->enregistrer_octets(octets, journal);
        // Each distinct exit code tells the parent which step of the child failed.
        if (e->ouvert()) _exit(4);
        ecrire_journal(journal, "fin_session", "");
        _exit(0);
    }
    int statut = 0;
    waitpid(pid, &statut, 0);
    ASSERT_TRUE(WIFEXITED(statut));
    ASSERT_EQ(WEXITSTATUS(statut), 0);
    const std::string r = contenu(chemin_);
    EXPECT_EQ(r.rfind("{\"taille\":[30,120]}\n", 0), 0u);
    // Part of the first large chunk may have got out, but never past the limit.
    EXPECT_LE(r.size(), 120u);
    EXPECT_EQ(r.find("010203"), std::string::npos) << "rien après l'échec";
    const std::string j = contenu(journal_chemin_);
    const size_t i = j.find("\"evenement\":\"enregistrement_interrompu\"}\n");
    ASSERT_NE(i, std::string::npos) << j;
    // Searching again from past the first mention proves there is no second report.
    EXPECT_EQ(j.find("enregistrement_interrompu", i + 40), std::string::npos) << "signalé une seule fois";
    EXPECT_NE(j.find("\"evenement\":\"fin_session\"}\n"), std::string::npos);
}

}  // namespace
}  // namespace qv
