/*
 * Tests the host journal on real files. It checks the record format and timestamp bounds, that a
 * record is returned when there is no file, and that an existing file is appended to. It also
 * checks that lines stay whole under concurrent threads and two processes, and that writing
 * recovers after a record is cut by a file size limit. Each test gets a fresh directory from
 * mkdtemp and reads the file back as raw bytes.
 */
#include "session/journal/journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session/canal/json_texte.h"

namespace qv {
namespace {

class JournalEssai : public ::testing::Test {
protected:
    void SetUp() override {
        char modele[] = "/tmp/qv-journal-XXXXXX";
        ASSERT_NE(mkdtemp(modele), nullptr);
        dossier_ = modele;
        chemin_ = dossier_ + "/hote-demo.jsonl";
    }
    void TearDown() override {
        ::unlink(chemin_.c_str());
        ::rmdir(dossier_.c_str());
    }
    std::string lire() const {
        std::ifstream f(chemin_, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string dossier_, chemin_;
};

TEST_F(JournalEssai, FormatDuRecordEtHorodatage) {
    JournalHote j = ouvrir_journal(chemin_);
    ASSERT_TRUE(j.ouvert());
    // avant and apres bracket both calls, so the recorded timestamp must fall between them.
    const uint64_t avant = horodatage_unix_ms();
    const std::string sans = ecrire_journal(j, "ctrl_c_non_retabli", "");
    const std::string avec = ecrire_journal(j, "erreur", ",\"message\":\"" + echapper_json("a\"b\n") + "\"");
    const uint64_t apres = horodatage_unix_ms();

    auto t = extraire_nombre_json(sans, "horodatage_unix_ms");
    ASSERT_TRUE(t.has_value());
    EXPECT_GE(*t, avant);
    EXPECT_LE(*t, apres);
    // The returned record has no line feed, while the file holds it with one, as checked just
    // below.
    EXPECT_EQ(sans, "{\"horodatage_unix_ms\":" + std::to_string(*t) + ",\"evenement\":\"ctrl_c_non_retabli\"}");
    EXPECT_EQ(avec.substr(avec.find(",\"evenement\"")), ",\"evenement\":\"erreur\",\"message\":\"a\\\"b\\u000a\"}");
    EXPECT_EQ(lire(), sans + "\n" + avec + "\n");
    // A fixed timestamp of 0 gives a fully predictable record.
    EXPECT_EQ(construire_enregistrement(0, "e", ""), "{\"horodatage_unix_ms\":0,\"evenement\":\"e\"}");
}

TEST_F(JournalEssai, SansFichierLeRecordEstQuandMemeRendu) {
    // An empty path and a path under a missing directory must both give an absent journal.
    for (const std::string& chemin : {std::string(), dossier_ + "/absent/hote.jsonl"}) {
        JournalHote j = ouvrir_journal(chemin);
        EXPECT_FALSE(j.ouvert());
        const std::string r = ecrire_journal(j, "fin_session", ",\"code_sortie\":0,\"derniere_seq\":7");
        EXPECT_NE(r.find("\"evenement\":\"fin_session\",\"code_sortie\":0,\"derniere_seq\":7}"), std::string::npos);
    }
    JournalHote absent;
    EXPECT_FALSE(absent.ouvert());
    // Even with no file, a non-empty record is returned.
    EXPECT_FALSE(ecrire_journal(absent, "x", "").empty());
}

TEST_F(JournalEssai, FichierExistantAppenduJamaisVide) {
    {
        // This old line must survive, because the journal appends and never truncates.
        std::ofstream f(chemin_);
        f << "ancienne ligne\n";
    }
    JournalHote j = ouvrir_journal(chemin_);
    const std::string r = ecrire_journal(j, "demarrage", "");
    EXPECT_EQ(lire(), "ancienne ligne\n" + r + "\n");
}

TEST_F(JournalEssai, LignesEntieresDepuisPlusieursThreadsEtProcessus) {
    // Two processes append to one file, as a host and a reader of its
    // journal might; every line must come out whole.
    constexpr int THREADS = 4, LIGNES = 300;
    // A 3000-character message makes each record large, so interleaved or split writes would show
    // up as broken lines.
    const std::string membres = ",\"message\":\"" + std::string(3000, 'm') + "\"";
    // Each process opens its own journal; its threads share that journal's lock, while the two
    // processes only share the appending file.
    auto ecrire = [&] {
        JournalHote j = ouvrir_journal(chemin_);
        std::vector<std::thread> ts;
        for (int t = 0; t < THREADS; ++t)
            ts.emplace_back([&] {
                for (int i = 0; i < LIGNES; ++i) ecrire_journal(j, "erreur", membres);
            });
        for (auto& t : ts) t.join();
    };
    // The child and the parent write at the same time, giving 2 × 4 × 300 = 2400 lines in all.
    pid_t pid = fork();
    if (pid == 0) {
        ecrire();
        _exit(0);
    }
    ecrire();
    waitpid(pid, nullptr, 0);
    std::istringstream s(lire());
    std::string ligne;
    int n = 0;
    while (std::getline(s, ligne)) {
        ++n;
        ASSERT_EQ(ligne.rfind("{\"horodatage_unix_ms\":", 0), 0u) << n;
        // Every line must carry the exact whole payload, so a split or glued record fails here.
        ASSERT_EQ(ligne.substr(ligne.find(",\"evenement\"")), ",\"evenement\":\"erreur\"" + membres + "}") << n;
    }
    EXPECT_EQ(n, 2 * THREADS * LIGNES);
}

TEST_F(JournalEssai, UnRecordCoupeNEmportePasLeSuivant) {
    // A file size limit cuts the second record half way and refuses the
    // third outright; once lifted, the fourth must be a line of its own.
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        JournalHote j = ouvrir_journal(chemin_);
        ecrire_journal(j, "demarrage", "");
        struct stat st {};
        if (::stat(chemin_.c_str(), &st) != 0) _exit(1);
        // The limit is the current size plus 30, so the next record can get at most 30 bytes out.
        rlimit limite{static_cast<rlim_t>(st.st_size) + 30, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limite) != 0) _exit(2);
        // Only the first 30 bytes of this record of more than 200 get out; the cut sets
        // ligne_coupee.
        ecrire_journal(j, "erreur", ",\"message\":\"" + std::string(200, 'c') + "\"");
        // The file is already at the limit, so nothing gets out; with zero bytes written,
        // ligne_coupee stays set.
        ecrire_journal(j, "erreur", ",\"message\":\"refuse\"");
        limite.rlim_cur = RLIM_INFINITY;
        if (setrlimit(RLIMIT_FSIZE, &limite) != 0) _exit(3);
        // Once the limit is lifted, this record goes out after a leading line feed that ends the
        // cut fragment, so it starts a line of its own.
        ecrire_journal(j, "fin_session", ",\"code_sortie\":0,\"derniere_seq\":1");
        // The previous record was whole, so this one is written with no extra line feed.
        ecrire_journal(j, "detache", ",\"client\":2");
        _exit(0);
    }
    int statut = 0;
    waitpid(pid, &statut, 0);
    ASSERT_TRUE(WIFEXITED(statut));
    ASSERT_EQ(WEXITSTATUS(statut), 0);
    std::vector<std::string> lignes;
    std::istringstream s(lire());
    for (std::string l; std::getline(s, l);) lignes.push_back(l);
    // The four lines are demarrage, the cut fragment, fin_session and detache.
    ASSERT_EQ(lignes.size(), 4u) << lire();
    EXPECT_NE(lignes[0].find("\"evenement\":\"demarrage\"}"), std::string::npos);
    // The second line holds only the fragment of the cut record.
    EXPECT_EQ(lignes[1].find("refuse"), std::string::npos) << "le troisième n'est jamais sorti";
    EXPECT_EQ(lignes[2].rfind("{\"horodatage_unix_ms\":", 0), 0u) << lignes[2];
    EXPECT_NE(lignes[2].find("\"evenement\":\"fin_session\",\"code_sortie\":0,\"derniere_seq\":1}"), std::string::npos);
    EXPECT_EQ(lignes[3].rfind("{\"horodatage_unix_ms\":", 0), 0u) << lignes[3];
    // The file must end with a line feed, so no record is left cut.
    EXPECT_EQ(lire().back(), '\n');
}

}  // namespace
}  // namespace qv
