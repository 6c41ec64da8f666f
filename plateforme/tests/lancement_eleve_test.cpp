// The elevation prompt with stand-in launchers (pkexec needs a polkit
// daemon): the exact argument list, a dismissed prompt, a started program,
// an authorisation failure, a launcher that cannot start; nothing is left
// unreaped.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "essais/attendre.h"
#include "essais/utilisateur_essai.h"
#include "plateforme/lancement_eleve.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

class Lanceurs : public testing::Test {
protected:
    void SetUp() override {
        char modele[] = "/tmp/qv-eleve-XXXXXX";
        dossier_ = mkdtemp(modele);
    }
    void TearDown() override { fs::remove_all(dossier_); }

    // A launcher script that records its arguments, then runs `suite`.
    std::string lanceur(const std::string& nom, const std::string& suite) {
        std::string chemin = dossier_ + "/" + nom;
        std::ofstream(chemin) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " << dossier_ << "/argv-" << nom << "\n"
                              << suite << "\n";
        chmod(chemin.c_str(), 0755);
        return chemin;
    }
    std::string lire(const std::string& nom) {
        std::ifstream f(dossier_ + "/" + nom);
        std::ostringstream o;
        o << f.rdbuf();
        return o.str();
    }
    // Children of this process, all of them or only the zombies.
    int enfants(bool seulement_zombies = false) {
        int n = 0;
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::ifstream f(e.path() / "stat");
            std::string ligne;
            if (!std::getline(f, ligne)) continue;
            size_t p = ligne.rfind(')');
            if (p == std::string::npos) continue;
            std::istringstream reste(ligne.substr(p + 2));
            char etat;
            int parent;
            reste >> etat >> parent;
            if (parent == getpid() && (etat == 'Z' || !seulement_zombies)) ++n;
        }
        return n;
    }
    int zombies() { return enfants(true); }
    std::string dossier_;
};

}  // namespace

TEST_F(Lanceurs, ReponsesDuLanceur) {
    if (geteuid() == 0) GTEST_SKIP() << "en root : LanceursEnRoot le rejoue sous l'utilisateur d'essai";
    // Dismissed: exit 126 with the witness still open.
    auto r = lancer_eleve(lanceur("annule", "exit 126"), "/opt/q/quor-admin", {"--profil", "powershell"});
    ASSERT_TRUE(r.ok()) << r.erreur();
    EXPECT_FALSE(*r);
    EXPECT_EQ(lire("argv-annule"), dossier_ + "/annule\n/opt/q/quor-admin\n--profil\npowershell\n");

    // Authorised: the fds >= 3 close, the program runs on.
    r = lancer_eleve(lanceur("lance", "exec 3>&-\nexec sleep 1"), "/opt/q/quor-admin", {});
    ASSERT_TRUE(r.ok()) << r.erreur();
    EXPECT_TRUE(*r);
    EXPECT_EQ(lire("argv-lance"), dossier_ + "/lance\n/opt/q/quor-admin\n");

    r = lancer_eleve(lanceur("refus", "exec 3>&-\nexit 127"), "/opt/q/quor-admin", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "pkexec : autorisation impossible (127)");

    r = lancer_eleve(dossier_ + "/absent", "/opt/q/quor-admin", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "pkexec : No such file or directory (os error 2)");

    // The waiter reaps every one of them, the started one once it ends (a
    // second from its start): no child is left, running or unreaped.
    EXPECT_TRUE(essais::attendre_que([&] { return enfants() == 0; }, std::chrono::seconds(60)))
        << enfants() << " enfant(s), dont " << zombies() << " non recueilli(s)";
}

// Root starts the program without a prompt; CI runs as root, so the
// launcher cases run again as the test user.
TEST(LanceursEnRoot, RejouesSousUtilisateurEssai) {
    if (geteuid() != 0) GTEST_SKIP() << "déjà sans privilèges : Lanceurs.ReponsesDuLanceur";
    auto u = essais::utilisateur_essai();
    if (!u) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "QV_UTILISATEUR_ESSAI manquant";
        GTEST_SKIP() << "QV_UTILISATEUR_ESSAI manquant";
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (!essais::devenir(*u)) _exit(125);
        execl("/proc/self/exe", "lancement_eleve_test", "--gtest_filter=Lanceurs.*", nullptr);
        _exit(126);
    }
    int statut = 0;
    waitpid(pid, &statut, 0);
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << statut;
}
