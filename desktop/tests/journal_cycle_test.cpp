// The desktop shell without a window: its journal (folder rule, whole
// lines under concurrency), the forced stop, fatal errors with their place,
// and the administrator's availability and launch with stand-in launchers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/contexte.h"
#include "desktop/cycle_vie.h"
#include "desktop/elevation.h"
#include "desktop/journal_client.h"
#include "desktop/webvue/erreur_fatale.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

class Bureau : public testing::Test {
protected:
    void SetUp() override {
        char modele[] = "/tmp/qv-bureau-XXXXXX";
        racine_ = mkdtemp(modele);
        dossier_ = racine_ + "/donnees/profond";
        setenv("WEBVIEW2_USER_DATA_FOLDER", dossier_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("WEBVIEW2_USER_DATA_FOLDER");
        fs::remove_all(racine_);
    }
    std::vector<nlohmann::json> lignes() {
        std::ifstream f(dossier_ + "/client.jsonl");
        std::vector<nlohmann::json> r;
        std::string l;
        while (std::getline(f, l)) r.push_back(nlohmann::json::parse(l, nullptr, false));
        return r;
    }
    // Runs `corps` in a forked child; gives its exit code and duration.
    std::pair<int, double> enfant(const std::function<void()>& corps) {
        auto debut = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            corps();
            _exit(0);
        }
        int statut = 0;
        waitpid(pid, &statut, 0);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
        return {WIFEXITED(statut) ? WEXITSTATUS(statut) : -1, s};
    }
    std::string racine_, dossier_;
};

}  // namespace

TEST_F(Bureau, JournalDansLeDossierDeLaVariableLignesEntieres) {
    journaliser("demarrage");
    struct stat st {};
    ASSERT_EQ(stat(dossier_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(stat((dossier_ + "/client.jsonl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // 50 long lines from threads and processes at once stay whole. The
    // processes are forked first (a fork beside running threads could
    // inherit a held lock) and all released together with the threads.
    const std::string long_texte(6000, 'x');
    int depart[2];
    ASSERT_EQ(pipe(depart), 0);
    std::vector<pid_t> pids;
    for (int i = 25; i < 50; ++i) {
        pid_t p = fork();
        if (p == 0) {
            close(depart[1]);
            char c;
            if (read(depart[0], &c, 1) < 0) _exit(2);
            journaliser("essai", ",\"i\":" + std::to_string(i) + ",\"t\":\"" + long_texte + "\"");
            _exit(0);
        }
        pids.push_back(p);
    }
    close(depart[0]);
    std::vector<std::thread> fils;
    for (int i = 0; i < 25; ++i)
        fils.emplace_back(
            [&, i] { journaliser("essai", ",\"i\":" + std::to_string(i) + ",\"t\":\"" + long_texte + "\""); });
    close(depart[1]);
    for (auto& f : fils) f.join();
    for (pid_t p : pids) waitpid(p, nullptr, 0);
    auto l = lignes();
    ASSERT_EQ(l.size(), 51u);
    EXPECT_EQ(l[0]["evenement"], "demarrage");
    EXPECT_EQ(l[0]["pid"], getpid());
    std::set<int> vus;
    for (size_t k = 1; k < l.size(); ++k) {
        ASSERT_FALSE(l[k].is_discarded()) << "ligne " << k << " coupée";
        EXPECT_EQ(l[k]["t"], long_texte);
        vus.insert(l[k]["i"].get<int>());
    }
    EXPECT_EQ(vus.size(), 50u);
    std::ifstream f(dossier_ + "/client.jsonl");
    std::string premiere;
    std::getline(f, premiere);
    EXPECT_EQ(premiere.rfind("{\"horodatage_unix_ms\":", 0), 0u) << premiere;
    EXPECT_NE(premiere.find(",\"evenement\":\"demarrage\",\"pid\":" + std::to_string(getpid()) + "}"),
              std::string::npos)
        << premiere;
}

TEST_F(Bureau, SansDossierRienNEstEcrit) {
    auto [code, duree] = enfant([] {
        unsetenv("WEBVIEW2_USER_DATA_FOLDER");
        unsetenv("LOCALAPPDATA");
        unsetenv("XDG_DATA_HOME");
        unsetenv("HOME");
        if (chdir("/") != 0) _exit(3);
        journaliser("demarrage");
        _exit(0);
    });
    (void)duree;
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(dossier_));
}

// A variable set but empty still counts: the files go to the current
// directory (the data folder), or to the identifier inside it (the local
// data folder), never to the default folder.
TEST_F(Bureau, VariablesVidesDonnentLeDossierCourant) {
    struct Cas {
        const char* donnees;  // WEBVIEW2_USER_DATA_FOLDER, null: unset
        const char* local;    // LOCALAPPDATA, null: unset
        std::string attendu;  // under the current directory
    };
    const std::string id(IDENTIFIANT_APPLICATION);
    for (const Cas& c :
         {Cas{"", nullptr, "client.jsonl"}, Cas{nullptr, "", id + "/client.jsonl"}, Cas{"", "", "client.jsonl"}}) {
        const std::string courant = racine_ + "/courant";
        fs::create_directories(courant);
        auto [code, duree] = enfant([&] {
            if (c.donnees)
                setenv("WEBVIEW2_USER_DATA_FOLDER", c.donnees, 1);
            else
                unsetenv("WEBVIEW2_USER_DATA_FOLDER");
            if (c.local)
                setenv("LOCALAPPDATA", c.local, 1);
            else
                unsetenv("LOCALAPPDATA");
            setenv("HOME", (racine_ + "/maison").c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            if (chdir(courant.c_str()) != 0) _exit(3);
            journaliser("demarrage");
            _exit(0);
        });
        (void)duree;
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(fs::exists(courant + "/" + c.attendu)) << c.attendu;
        EXPECT_FALSE(fs::exists(racine_ + "/maison")) << c.attendu;
        fs::remove_all(courant);
    }
}

TEST_F(Bureau, ArretForceApresTroisSecondes) {
    auto [code, duree] = enfant([] {
        journaliser("demarrage");
        forcer_arret();
    });
    EXPECT_EQ(code, 0);
    EXPECT_GE(duree, 2.9);
    EXPECT_LT(duree, 6);
    auto l = lignes();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back()["evenement"], "arret_force");
}

TEST_F(Bureau, ErreurFataleJournaliseSonLieu) {
    // On another thread: that thread ends, the process goes on.
    auto [code_fil, d1] = enfant([] {
        installer_crochet_panique();
        std::thread([] { webvue::executer_garde([] { webvue::erreur_fatale("fil perdu"); }); }).join();
        journaliser("apres");
        _exit(0);
    });
    (void)d1;
    EXPECT_EQ(code_fil, 0);
    // On the main thread: exit 101.
    constexpr int LIGNE_ERREUR = __LINE__ + 3;
    auto [code, d2] = enfant([&] {
        installer_crochet_panique();
        webvue::erreur_fatale("invariant rompu");
    });
    (void)d2;
    EXPECT_EQ(code, 101);
    auto l = lignes();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0]["evenement"], "panique");
    EXPECT_EQ(l[1]["evenement"], "apres");
    EXPECT_EQ(l[2]["evenement"], "panique");
    std::string lieu = l[2]["lieu"];
    EXPECT_EQ(lieu.find('\\'), std::string::npos);
    EXPECT_TRUE(lieu.ends_with("desktop/tests/journal_cycle_test.cpp:" + std::to_string(LIGNE_ERREUR))) << lieu;
}

TEST_F(Bureau, AdministrateurDisponibleEtLance) {
    const std::string prog = racine_ + "/bin";
    fs::create_directories(prog);
    const std::string moi = prog + "/quor-ui-poc";
    EXPECT_EQ(etat_administrateur(moi),
              "{\"eleve\":" + std::string(geteuid() == 0 ? "true" : "false") +
                  ",\"disponible\":false,\"raison\":\"quor-admin introuvable\",\"profil\":null}");
    fs::create_directory(prog + "/quor-admin");  // a folder does not count
    std::ofstream(prog + "/quor-session-poc") << "";
    EXPECT_NE(etat_administrateur(moi).find("\"raison\":\"quor-admin introuvable\""), std::string::npos);
    fs::remove(prog + "/quor-admin");
    std::ofstream(prog + "/quor-admin") << "";
    EXPECT_NE(etat_administrateur(moi).find("\"disponible\":true,\"raison\":null,\"profil\":null}"), std::string::npos);
    fs::remove(prog + "/quor-session-poc");
    EXPECT_NE(etat_administrateur(moi).find("\"raison\":\"quor-session-poc introuvable\""), std::string::npos);

    // Refused before any prompt.
    const std::string temoin = racine_ + "/appele";
    const std::string lanceur = racine_ + "/lanceur";
    std::ofstream(lanceur) << "#!/bin/sh\nprintf '%s ' \"$@\" >> " << temoin << "\nexit 126\n";
    chmod(lanceur.c_str(), 0755);
    for (const char* mauvais : {"CMD", "pwsh", "", "cmd "})
        EXPECT_EQ(ouvrir_administrateur(std::string(mauvais), moi, lanceur).erreur(), "profil invalide");
    EXPECT_EQ(ouvrir_administrateur(std::nullopt, moi, lanceur).erreur(), "quor-session-poc introuvable");
    EXPECT_FALSE(fs::exists(temoin));
    if (geteuid() == 0) return;  // root starts the program without a prompt
    std::ofstream(prog + "/quor-session-poc") << "";
    EXPECT_EQ(*ouvrir_administrateur(std::string("powershell"), moi, lanceur), "annule");
    EXPECT_EQ(*ouvrir_administrateur(std::nullopt, moi, lanceur), "annule");
    std::ifstream f(temoin);
    std::ostringstream o;
    o << f.rdbuf();
    EXPECT_EQ(o.str(), prog + "/quor-admin --profil powershell " + prog + "/quor-admin ");
}
