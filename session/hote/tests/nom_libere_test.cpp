// A host's name goes with it: whatever ends a real `quor-session-poc hote`,
// its socket file and its lock file are gone once it has ended, and a host
// killed with no chance to clean up leaves them to the next host of that
// name, which replaces them and removes them in its turn. Root's socket
// folder here is the test's own (a /run of its own), so what is left in it
// is this test's alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>

#include "essais/outil_absent.h"
#include "essais/run_prive.h"
#include "plateforme/tube.h"
#include "session/hote/tests/hote_essai.h"

namespace qv {
namespace {

using namespace essais;

const char* kBash = "bash --norc --noprofile -i";

// The program as our child, on bash, with its journal in `dossier`.
struct Programme {
    pid_t pid = -1;
    std::string journal;
    std::optional<int> code;  // the exit code, or 128 + the signal

    Programme(const std::string& dossier, const std::string& session) {
        journal = dossier + "/" + session + "-" + std::to_string(++numero_) + ".jsonl";
        std::vector<std::string> args = {QV_PROGRAMME, "hote", "--session", session,
                                         "--commande", kBash,  "--journal", journal};
        pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Programme() {
        if (pid > 0 && !code) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool demarre() {
        return attendre_que([&] { return lire_fichier(journal).find("\"demarrage\"") != std::string::npos; });
    }
    bool fini() {
        return attendre_que([&] {
            int st = 0;
            if (!code && ::waitpid(pid, &st, WNOHANG) == pid)
                code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return code.has_value();
        });
    }

private:
    static inline int numero_ = 0;
};

struct NomLibere : ::testing::Test {
    std::string dossier;
    void SetUp() override {
        if (::geteuid() != 0) QV_OUTIL_ABSENT("root (un /run à soi pour le dossier des sockets)");
        ASSERT_TRUE(run_prive());
        dossier = dossier_temporaire();
    }
    void TearDown() override {
        std::error_code ignore;
        if (!dossier.empty()) std::filesystem::remove_all(dossier, ignore);
    }
    static std::string chemin(const std::string& session) { return *chemin_tube(nom_canal_de(session)); }
    static bool est_socket(const std::string& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    static std::vector<std::string> restes() {
        std::vector<std::string> r;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(DOSSIER_SOCKETS_ROOT), ec))
            r.push_back(e.path().filename());
        return r;
    }
};

TEST_F(NomLibere, FichiersRetiresAChaqueFin) {
    struct Cas {
        const char* fin;
        int code;  // what the end leaves as exit code (128 + the signal)
        std::function<void(Programme&, ClientEssai&)> finir;
    };
    const Cas cas[] = {
        {"le shell se termine", 0,
         [](Programme&, ClientEssai& c) { (void)c.envoyer(EtiquetteTrame::INPUT, "exit\r"); }},
        {"close_session", 0, [](Programme&, ClientEssai& c) { c.controle("{\"action\":\"close_session\"}"); }},
        {"SIGTERM", 128 + SIGTERM, [](Programme& p, ClientEssai&) { ::kill(p.pid, SIGTERM); }},
        {"SIGINT", 128 + SIGINT, [](Programme& p, ClientEssai&) { ::kill(p.pid, SIGINT); }},
        {"SIGHUP", 128 + SIGHUP, [](Programme& p, ClientEssai&) { ::kill(p.pid, SIGHUP); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.fin);
        const std::string session = nom_session_unique("fin");
        Programme p(dossier, session);
        ASSERT_TRUE(p.demarre()) << lire_fichier(p.journal);
        EXPECT_TRUE(est_socket(chemin(session)));
        EXPECT_EQ(::access((chemin(session) + ".verrou").c_str(), F_OK), 0);
        {
            ClientEssai ecrivain(nom_canal_de(session));
            ASSERT_TRUE(ecrivain.attacher(0, true)) << ecrivain.erreur_ouverture;
            ASSERT_TRUE(ecrivain.attendre_controle("grant"));
            c.finir(p, ecrivain);
            ASSERT_TRUE(p.fini());
        }
        EXPECT_EQ(*p.code, c.code);
        EXPECT_EQ(restes(), std::vector<std::string>{});
    }
}

TEST_F(NomLibere, ApresSigkillLeSuivantNettoie) {
    const std::string session = nom_session_unique("tue");
    {
        Programme tue(dossier, session);
        ASSERT_TRUE(tue.demarre()) << lire_fichier(tue.journal);
        ::kill(tue.pid, SIGKILL);
        ASSERT_TRUE(tue.fini());
    }
    // Nothing could remove them: they stay, and nobody answers.
    EXPECT_TRUE(est_socket(chemin(session)));
    EXPECT_EQ(::access((chemin(session) + ".verrou").c_str(), F_OK), 0);
    EXPECT_FALSE(ClientEssai(nom_canal_de(session)).ouvert());

    Programme suivant(dossier, session);
    ASSERT_TRUE(suivant.demarre()) << lire_fichier(suivant.journal);
    {
        ClientEssai client(nom_canal_de(session));
        ASSERT_TRUE(client.attacher()) << client.erreur_ouverture;
    }
    ::kill(suivant.pid, SIGTERM);
    ASSERT_TRUE(suivant.fini());
    EXPECT_EQ(restes(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv
