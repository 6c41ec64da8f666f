// Window tests: a display of their own (Xvfb with openbox, ended by pid),
// programs started as the unprivileged test user (QV_UTILISATEUR_ESSAI when
// the tests run as root, as in CI; oneself otherwise), their output read
// line by line, screenshots.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "essais/processus_lies.h"
#include "essais/utilisateur_essai.h"

namespace qv::essais {

struct Compte {
    bool changer = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The identity the windows run as; nothing (with the reason) when the tests
// run as root without a test user.
inline std::optional<Compte> compte_fenetres(std::string& raison) {
    if (geteuid() != 0) return Compte{false, geteuid(), getegid()};
    auto u = utilisateur_essai();
    if (!u) {
        raison = "tests lancés en root sans QV_UTILISATEUR_ESSAI : la fenêtre refuse root";
        return std::nullopt;
    }
    return Compte{true, u->uid, u->gid};
}

// A missing tool or identity fails under CI=true and skips elsewhere.
#define QV_EXIGER(condition, raison)                                              \
    do {                                                                          \
        if (!(condition)) {                                                       \
            const char* ci_ = std::getenv("CI");                                  \
            if (ci_ != nullptr && std::string(ci_) == "true") FAIL() << (raison); \
            GTEST_SKIP() << (raison);                                             \
        }                                                                         \
    } while (0)

inline bool outil_present(const std::string& nom) {
    std::string c = "command -v " + nom + " >/dev/null 2>&1";
    return std::system(c.c_str()) == 0;
}

// A folder the test user owns (0700), removed at the end.
class DossierEssai {
public:
    explicit DossierEssai(const Compte& c) {
        char modele[] = "/tmp/qv-fenetre-XXXXXX";
        chemin_ = mkdtemp(modele);
        chmod(chemin_.c_str(), 0755);
        compte_ = c;
    }
    ~DossierEssai() {
        // What the program under test started detached (a manager and its
        // hosts, living on this folder) ends with the test.
        terminer_processus_lies(chemin_);
        std::error_code ec;
        std::filesystem::remove_all(chemin_, ec);
    }
    // A sub-folder owned by the test user.
    std::string sous(const std::string& nom, mode_t mode = 0700) const {
        std::string p = chemin_ + "/" + nom;
        mkdir(p.c_str(), mode);
        chmod(p.c_str(), mode);
        if (compte_.changer && chown(p.c_str(), compte_.uid, compte_.gid) != 0) return p;
        return p;
    }
    const std::string& chemin() const { return chemin_; }

private:
    std::string chemin_;
    Compte compte_;
};

class Processus {
public:
    Processus() = default;
    Processus(const Processus&) = delete;
    Processus& operator=(const Processus&) = delete;
    Processus(Processus&& o) noexcept { *this = std::move(o); }
    Processus& operator=(Processus&& o) noexcept {
        std::swap(pid, o.pid);
        std::swap(sortie, o.sortie);
        std::swap(position_, o.position_);
        std::swap(lu, o.lu);
        std::swap(code_, o.code_);
        return *this;
    }
    ~Processus() {
        tuer();
        if (sortie >= 0) close(sortie);
    }

    // argv[0] is a path. Standard output and error go to an unnamed file
    // read through `sortie`: with a pipe, a window that logs much while the
    // test waits on something else would block on its next write, its page
    // frozen with it. `fd3` (when >= 0) becomes the child's descriptor 3.
    static Processus lancer(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            const Compte& compte, int fd3 = -1) {
        Processus p;
        const int fichier = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fichier < 0) return p;
        std::vector<char*> a, e;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            int nul = open("/dev/null", O_RDONLY);
            dup2(nul, 0);
            dup2(fichier, 1);
            dup2(fichier, 2);
            if (fd3 >= 0) {
                dup2(fd3, 3);
            }
            if (compte.changer) {
                UtilisateurEssai u{compte.uid, compte.gid};
                if (!devenir(u)) _exit(125);
            }
            // A test killed in the middle leaves no display behind. Set after
            // the change of identity, which would clear it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (int s = 1; s < 32; ++s) signal(s, SIG_DFL);
            sigset_t vide;
            sigemptyset(&vide);
            sigprocmask(SIG_SETMASK, &vide, nullptr);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
        p.pid = pid;
        p.sortie = fichier;
        return p;
    }

    // Reads what was written since, waiting at most `ms` for something new.
    void lire(int ms) {
        if (sortie < 0) return;
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            char tampon[65536];
            bool nouveau = false;
            for (;;) {
                const ssize_t n = pread(sortie, tampon, sizeof tampon, position_);
                if (n <= 0) break;
                lu.append(tampon, static_cast<size_t>(n));
                position_ += n;
                nouveau = true;
            }
            if (nouveau || std::chrono::steady_clock::now() >= fin) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
        }
    }

    // Waits until a line holding `motif` has been written.
    bool attendre_texte(const std::string& motif, std::chrono::milliseconds delai) {
        auto fin = std::chrono::steady_clock::now() + delai;
        while (lu.find(motif) == std::string::npos) {
            if (std::chrono::steady_clock::now() > fin) return false;
            lire(50);
            if (lu.find(motif) == std::string::npos && termine()) {
                lire(0);
                return lu.find(motif) != std::string::npos;
            }
        }
        return true;
    }

    bool termine() {
        if (code_) return true;
        if (pid <= 0) return true;
        int statut = 0;
        if (waitpid(pid, &statut, WNOHANG) == pid) {
            code_ = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
            return true;
        }
        return false;
    }

    std::optional<int> attendre_fin(std::chrono::milliseconds delai) {
        auto fin = std::chrono::steady_clock::now() + delai;
        while (!termine()) {
            if (std::chrono::steady_clock::now() > fin) return std::nullopt;
            lire(20);
        }
        lire(0);
        return code_;
    }

    void tuer() {
        if (pid > 0 && !termine()) {
            kill(pid, SIGKILL);
            int statut;
            waitpid(pid, &statut, 0);
            code_ = 137;
        }
    }

    pid_t pid = -1;
    int sortie = -1;
    std::string lu;

private:
    off_t position_ = 0;
    std::optional<int> code_;
};

// Xvfb on a display number of its own and openbox with the tests' rc.xml.
class Affichage {
public:
    Affichage(const Compte& compte, const std::string& maison, const std::string& rc,
              const std::string& ecran = "1920x1080")
        : compte_(compte) {
        // A start that fails (a display number another server took at the
        // same moment, a window manager that never comes) is tried again
        // on a new display; what went wrong is kept for the test's message.
        for (int essai = 0; essai < 3 && !pret; ++essai) demarrer(maison, rc, ecran);
    }

    // Runs a shell command line on this display (X clients of the tests:    // Runs a shell command line on this
    // display (X clients of the tests: xdotool, wmctrl, xprop, xclip) and returns its output.
    std::string commande(const std::string& ligne) const {
        std::string c = "export DISPLAY=" + nom + "; " + ligne + " 2>/dev/null";
        std::string sortie;
        if (FILE* f = popen(c.c_str(), "r")) {
            char t[4096];
            size_t n;
            while ((n = fread(t, 1, sizeof t, f)) > 0) sortie.append(t, n);
            pclose(f);
        }
        return sortie;
    }

    // A screenshot of the whole screen as PNG.
    void capture(const std::string& fichier) const {
        std::string c = "DISPLAY=" + nom + " import -window root " + fichier + " 2>/dev/null";
        if (std::system(c.c_str()) != 0) return;
    }

    std::string nom;
    bool pret = false;
    // Why the last start failed.
    std::string raison;

private:
    void demarrer(const std::string& maison, const std::string& rc, const std::string& ecran) {
        openbox_.tuer();
        xvfb_.tuer();
        nom.clear();
        int tube[2];
        if (pipe(tube) != 0) {
            raison = "pipe";
            return;
        }
        xvfb_ =
            Processus::lancer({"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", ecran + "x24"},
                              {"PATH=/usr/bin:/bin", "HOME=" + maison}, compte_, tube[1]);
        close(tube[1]);
        std::string numero;
        pollfd pf{tube[0], POLLIN, 0};
        // Xvfb and openbox start in well under a second on a calm machine;
        // the deadlines leave room for a machine loaded many times over.
        auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (numero.find('\n') == std::string::npos && std::chrono::steady_clock::now() < fin) {
            if (poll(&pf, 1, 100) > 0) {
                char c[16];
                ssize_t n = read(tube[0], c, sizeof c);
                if (n <= 0) break;
                numero.append(c, static_cast<size_t>(n));
            }
        }
        close(tube[0]);
        if (numero.find('\n') == std::string::npos) {
            xvfb_.lire(0);
            raison = "Xvfb n'a pas donné de numéro d'affichage (" +
                     std::string(xvfb_.termine() ? "terminé" : "vivant") + ") : " + xvfb_.lu;
            return;
        }
        nom = ":" + numero.substr(0, numero.find('\n'));
        openbox_ = Processus::lancer({"/usr/bin/openbox", "--config-file", rc},
                                     {"PATH=/usr/bin:/bin", "HOME=" + maison, "DISPLAY=" + nom}, compte_);
        // openbox is up once it has published the work area: the screen
        // less the rc's 40-pixel bottom margin.
        const std::string zone = ", " + std::to_string(std::stoi(ecran.substr(ecran.find('x') + 1)) - 40);
        fin = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        std::string vu;
        while (std::chrono::steady_clock::now() < fin) {
            vu = commande("xprop -root _NET_WORKAREA");
            if (vu.find(zone) != std::string::npos) {
                pret = true;
                return;
            }
            if (openbox_.termine()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        openbox_.lire(0);
        raison = "openbox sur " + nom + " (" + (openbox_.termine() ? "terminé" : "vivant") + ") : zone de travail « " +
                 vu + " », sortie : " + openbox_.lu;
    }

    Compte compte_;
    Processus xvfb_;
    Processus openbox_;
};

// The common start of a window test: the account the windows run as, the
// tools the test needs, a folder with a home and a runtime folder, then a
// display with its window manager. A test's SetUp returns at once when
// `interrompu()` says a requirement failed or skipped it.
class EssaiFenetre : public testing::Test {
protected:
    void preparer(std::initializer_list<const char*> outils) {
        std::string raison;
        auto c = compte_fenetres(raison);
        QV_EXIGER(c.has_value(), raison);
        compte_ = *c;
        for (const char* outil : outils) QV_EXIGER(outil_present(outil), std::string("outil absent : ") + outil);
        dossier_ = std::make_unique<DossierEssai>(compte_);
        maison_ = dossier_->sous("maison");
        run_ = dossier_->sous("run");
    }

    // `ecran`: the screen's size, "<width>x<height>".
    void ouvrir_affichage(const std::string& rc_openbox, const std::string& ecran = "1920x1080") {
        affichage_ = std::make_unique<Affichage>(compte_, maison_, rc_openbox, ecran);
        ASSERT_TRUE(affichage_->pret) << "Xvfb ou openbox n'a pas démarré : " << affichage_->raison;
    }

    bool interrompu() const { return HasFatalFailure() || IsSkipped(); }

    Compte compte_;
    std::unique_ptr<DossierEssai> dossier_;
    std::string maison_, run_;
    std::unique_ptr<Affichage> affichage_;
};

}  // namespace qv::essais
