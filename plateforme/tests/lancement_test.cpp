#include "plateforme/lancement.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string lire_fichier(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

// Fields after the command name of /proc/<pid>/stat: state, ppid, pgrp, session.
struct Stat {
    char etat = '?';
    int ppid = 0, pgrp = 0, session = 0;
};
Stat lire_stat(pid_t pid) {
    Stat s;
    std::string ligne = lire_fichier("/proc/" + std::to_string(pid) + "/stat");
    auto p = ligne.rfind(')');
    if (p != std::string::npos) std::istringstream(ligne.substr(p + 2)) >> s.etat >> s.ppid >> s.pgrp >> s.session;
    return s;
}

std::string ligne_status(pid_t pid, const std::string& cle) {
    std::istringstream f(lire_fichier("/proc/" + std::to_string(pid) + "/status"));
    for (std::string l; std::getline(f, l);)
        if (l.rfind(cle + ":", 0) == 0) return l.substr(cle.size() + 1);
    return "";
}

fs::path dossier_essai() {
    fs::path d = fs::temp_directory_path() / ("qv-lancement-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

TEST(Lancement, EnfantPropreDansUneSessionASoi) {
    ::signal(SIGPIPE, SIG_IGN);
    const int fuite = ::dup2(STDIN_FILENO, 61);  // not close-on-exec
    ASSERT_EQ(fuite, 61);
    auto enfant = lancer_enfant({"sleep", "30"}, {"QV_ESSAI=valeur", "PATH=/usr/bin:/bin"});
    ::close(fuite);
    ASSERT_TRUE(enfant.ok()) << enfant.erreur();
    const pid_t pid = static_cast<pid_t>(enfant->pid());
    const std::string chemin_env = "/proc/" + std::to_string(pid) + "/environ";
    // The spawn returns while the kernel is still setting up the new image.
    auto limite = std::chrono::steady_clock::now() + 15s;
    while (lire_fichier(chemin_env).empty() && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(10ms);

    Stat s = lire_stat(pid);
    EXPECT_EQ(s.session, pid);
    EXPECT_EQ(s.ppid, ::getpid());
    // The new program's loader opens its libraries for a moment after the
    // exec: only a descriptor that stays is one we handed down.
    std::map<std::string, std::string> fds;
    auto lire_fds = [&] {
        fds.clear();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code ec_lien;
            fds[e.path().filename()] = fs::read_symlink(e.path(), ec_lien).string();
        }
        return fds.size() == 3;
    };
    while (!lire_fds() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(fds, (std::map<std::string, std::string>{{"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}}));
    // glibc's own signals 32 and 33 stay as its spawn leaves them (the new
    // program's libc installs its handlers again); no signal a program can
    // use is ignored or blocked, SIGPIPE included.
    const unsigned long long internes = 0x180000000ull;
    EXPECT_EQ(std::stoull(ligne_status(pid, "SigIgn"), nullptr, 16) & ~internes, 0u);
    EXPECT_EQ(std::stoull(ligne_status(pid, "SigBlk"), nullptr, 16) & ~internes, 0u);
    std::string env = lire_fichier(chemin_env);
    EXPECT_EQ(env, std::string("QV_ESSAI=valeur\0PATH=/usr/bin:/bin\0", 35));

    EXPECT_FALSE(enfant->attendre_fin(20));
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(enfant->attendre_fin(15000));
    EXPECT_EQ(enfant->recolter(), 128u + SIGTERM);
}

TEST(Lancement, CodeDeSortieParLePidfd) {
    auto enfant = lancer_enfant({"/bin/sh", "-c", "exit 5"}, {});
    ASSERT_TRUE(enfant.ok()) << enfant.erreur();
    EXPECT_TRUE(enfant->attendre_fin(-1));
    EXPECT_EQ(enfant->code_sortie(), 5u);
    EXPECT_EQ(enfant->recolter(), 5u);
}

TEST(Lancement, EchecDExecutionRapporteCommeEchecDeDemarrage) {
    const std::vector<std::vector<std::string>> cas_ = {{"/nulle/part/programme"}, {"qv-programme-qui-n-existe-pas"}};
    for (const auto& arguments : cas_) {
        auto enfant = lancer_enfant(arguments, {});
        ASSERT_FALSE(enfant.ok()) << arguments[0];
        EXPECT_EQ(enfant.erreur(), "CreateProcessW : No such file or directory (os error 2)");
        auto detache = lancer_detache(arguments, {});
        ASSERT_FALSE(detache.ok()) << arguments[0];
        EXPECT_EQ(detache.erreur(), "CreateProcessW : No such file or directory (os error 2)");
    }
    auto dossier = lancer_enfant({"/etc"}, {});
    ASSERT_FALSE(dossier.ok());
    EXPECT_EQ(dossier.erreur(), "CreateProcessW : Permission denied (os error 13)");
}

// The one fork-and-exec with its report pipe: what goes wrong before or at
// the exec comes back as the errno, the failed child already reaped.
TEST(Lancement, ForkerExecuterRapporteLErrnoDuPreparatifOuDeLExec) {
    char vrai[] = "true", absent[] = "programme-introuvable-qv";
    char* argv_vrai[] = {vrai, nullptr};
    char* argv_absent[] = {absent, nullptr};
    char* envp[] = {nullptr};
    auto refuse = [](void* v) { return *static_cast<int*>(v); };
    int code = EACCES;
    auto r = forker_executer(argv_vrai, envp, refuse, &code);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), EACCES);
    r = forker_executer(argv_absent, envp, nullptr, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), ENOENT);
    code = 0;
    r = forker_executer(argv_vrai, envp, refuse, &code);
    ASSERT_TRUE(r.ok());
    int statut = 0;
    ASSERT_EQ(::waitpid(*r, &statut, 0), *r);
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
}

// Descriptors placed for the program survive its exec, whether they had to
// move or already stood in place (close-on-exec set); nothing else does.
TEST(Lancement, DescripteursPlacesPourLeProgramme) {
    struct Cas {
        const char* nom;
        bool deja_en_place;
    };
    for (const Cas c : {Cas{"deplace", false}, Cas{"en place", true}}) {
        // The program's descriptor: the first free one (a test runner may
        // hold 3); both ends of the pipe well above it.
        int cible = 3;
        while (::fcntl(cible, F_GETFD) != -1) ++cible;
        ASSERT_LT(cible, 10);
        int brut[2];
        ASSERT_EQ(::pipe2(brut, O_CLOEXEC), 0);
        int tube[2] = {::fcntl(brut[0], F_DUPFD_CLOEXEC, 10), ::fcntl(brut[1], F_DUPFD_CLOEXEC, 10)};
        ::close(brut[0]);
        ::close(brut[1]);
        int source = tube[1];
        if (c.deja_en_place) {
            // The place taken by the write end itself, close-on-exec.
            ASSERT_EQ(::dup3(tube[1], cible, O_CLOEXEC), cible);
            ::close(tube[1]);
            source = cible;
        }
        // Not close-on-exec: the start must still close it.
        const int nul = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int temoin_ferme = ::fcntl(nul, F_DUPFD, 20);
        ::close(nul);
        ASSERT_GE(temoin_ferme, 20);
        const std::string fd = std::to_string(cible);
        const std::string script = "echo ok >&" + fd + "; [ -e /proc/self/fd/" + std::to_string(temoin_ferme) +
                                   " ] && echo fuite >&" + fd + "; exit 0";
        std::string sh = "sh", moins_c = "-c";
        std::string s = script;
        char* argv[] = {sh.data(), moins_c.data(), s.data(), nullptr};
        char* envp[] = {nullptr};
        struct Contexte {
            int source, cible;
        } contexte{source, cible};
        auto preparer = [](void* v) {
            auto* c = static_cast<Contexte*>(v);
            return placer_descripteur(c->source, c->cible);
        };
        auto r = forker_executer(argv, envp, preparer, &contexte, cible + 1);
        ::close(source);
        ::close(temoin_ferme);
        ASSERT_TRUE(r.ok()) << c.nom;
        std::string lu;
        char tampon[64];
        for (ssize_t n; (n = ::read(tube[0], tampon, sizeof tampon)) > 0;) lu.append(tampon, static_cast<size_t>(n));
        ::close(tube[0]);
        int statut = 0;
        ASSERT_EQ(::waitpid(*r, &statut, 0), *r);
        EXPECT_EQ(lu, "ok\n") << c.nom;
    }
}

TEST(Lancement, LeLancementDetacheNeLaissePasDEnfant) {
    fs::path d = dossier_essai();
    fs::path fichier = d / "pid";
    auto r = lancer_detache(
        {"/bin/sh", "-c", "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 30", "sh", fichier.string()},
        {"PATH=/usr/bin:/bin"});
    ASSERT_TRUE(r.ok()) << r.erreur();
    // Nothing of ours to reap: the intermediate process was reaped already.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    auto limite = std::chrono::steady_clock::now() + 15s;
    while (!fs::exists(fichier) && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(fichier));
    pid_t pid = std::stoi(lire_fichier(fichier));
    Stat s = lire_stat(pid);
    EXPECT_NE(s.ppid, ::getpid());
    EXPECT_NE(s.session, lire_stat(::getpid()).session);
    ::kill(pid, SIGKILL);
    fs::remove_all(d);
}

TEST(Lancement, Environnement) {
    std::vector<std::string> env = {"PATHX=1", "PATH=/bin", "A="};
    fixer_variable(env, "PATH", "/usr/bin");
    fixer_variable(env, "NOUVELLE", "v=w");
    EXPECT_EQ(env, (std::vector<std::string>{"PATHX=1", "PATH=/usr/bin", "A=", "NOUVELLE=v=w"}));
    EXPECT_STREQ(lire_variable(env, "PATH"), "/usr/bin");
    EXPECT_STREQ(lire_variable(env, "A"), "");
    EXPECT_EQ(lire_variable(env, "PAT"), nullptr);
    auto moi = chemin_programme();
    ASSERT_TRUE(moi.ok());
    EXPECT_EQ(fs::path(*moi).filename(), "plateforme_lancement_test");
}

}  // namespace
}  // namespace qv
