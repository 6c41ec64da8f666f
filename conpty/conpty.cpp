#include "conpty/conpty.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "plateforme/lancement.h"
#include "plateforme/mots_commande.h"

extern char** environ;

namespace qv {

namespace {

int32_t hresult_depuis_errno(int code) {
    return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFFu));
}

// --- The console operations over a Linux pty ---------------------------------

int32_t creer_pty(uint16_t colonnes, uint16_t lignes, int* maitre, int* esclave) {
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return hresult_depuis_errno(errno);
    char nom[128];
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, nom, sizeof nom) != 0) {
        int e = errno;
        ::close(m);
        return hresult_depuis_errno(e);
    }
    int s = ::open(nom, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        int e = errno;
        ::close(m);
        return hresult_depuis_errno(e);
    }
    termios modes{};
    if (::tcgetattr(s, &modes) == 0) {
        // The line discipline must erase whole UTF-8 characters.
        modes.c_iflag |= IUTF8;
        (void)::tcsetattr(s, TCSANOW, &modes);
    }
    winsize taille{};
    taille.ws_col = colonnes;
    taille.ws_row = lignes;
    if (::ioctl(m, TIOCSWINSZ, &taille) != 0) {
        int e = errno;
        ::close(s);
        ::close(m);
        return hresult_depuis_errno(e);
    }
    *maitre = m;
    *esclave = s;
    return 0;
}

int32_t redimensionner_pty(int maitre, uint16_t colonnes, uint16_t lignes) {
    winsize taille{};
    taille.ws_col = colonnes;
    taille.ws_row = lignes;
    if (::ioctl(maitre, TIOCSWINSZ, &taille) != 0) return hresult_depuis_errno(errno);
    return 0;
}

void fermer_pty(int maitre) { ::close(maitre); }

// --- Killing a session ---------------------------------------------------------
// Also runs in the guardian, a forked copy of a threaded process: system calls
// and stack buffers only.

struct EntreeRepertoire {
    uint64_t inode;
    int64_t decalage;
    unsigned short longueur;
    unsigned char type;
    char nom[];
};

std::size_t ecrire_nombre(char* p, uint32_t n) {
    char chiffres[12];
    std::size_t k = 0;
    do {
        chiffres[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (std::size_t i = 0; i < k; ++i) p[i] = chiffres[k - 1 - i];
    return k;
}

// True with the session id when /proc/<pid>/stat names a live process.
bool session_de(uint32_t pid, int* session) {
    char chemin[32] = "/proc/";
    std::size_t l = 6 + ecrire_nombre(chemin + 6, pid);
    std::memcpy(chemin + l, "/stat", 6);
    int fd = ::open(chemin, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char tampon[1024];
    ssize_t n = ::read(fd, tampon, sizeof tampon - 1);
    ::close(fd);
    if (n <= 0) return false;
    tampon[n] = '\0';
    char* p = nullptr;
    for (char* q = tampon; *q != '\0'; ++q)
        if (*q == ')') p = q;
    if (p == nullptr || p[1] != ' ') return false;
    char etat = p[2];
    if (etat == 'Z' || etat == 'X') return false;
    // state, ppid, pgrp, session
    p += 2;
    for (int i = 0; i < 3; ++i) {
        while (*p != '\0' && *p != ' ') ++p;
        if (*p == '\0') return false;
        ++p;
    }
    int s = 0;
    while (*p >= '0' && *p <= '9') s = s * 10 + (*p++ - '0');
    *session = s;
    return true;
}

int signaler_session(pid_t session) {
    int dossier = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dossier < 0) return 0;
    int touches = 0;
    alignas(8) char tampon[8192];
    for (;;) {
        long n = ::syscall(SYS_getdents64, dossier, tampon, sizeof tampon);
        if (n <= 0) break;
        for (long decalage = 0; decalage < n;) {
            auto* e = reinterpret_cast<EntreeRepertoire*>(tampon + decalage);
            decalage += e->longueur;
            uint32_t pid = 0;
            const char* c = e->nom;
            if (*c == '\0') continue;
            bool nombre = true;
            for (; *c != '\0'; ++c) {
                if (*c < '0' || *c > '9') {
                    nombre = false;
                    break;
                }
                pid = pid * 10 + static_cast<uint32_t>(*c - '0');
            }
            int s = 0;
            if (nombre && session_de(pid, &s) && s == session) {
                if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) ++touches;
            }
        }
    }
    ::close(dossier);
    return touches;
}

// A process may fork while we walk /proc: walk again until a pass finds no
// one left (the killed become zombies, which the walk skips).
void tuer_processus_de_session(pid_t session) {
    for (int passe = 0; passe < 50; ++passe) {
        if (signaler_session(session) == 0) return;
        timespec pause{0, 2 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// The guardian outlives us: when our end of its pipe closes without the
// dismissal byte (we died, even by SIGKILL), it kills the shell's session.
[[noreturn]] void vie_du_gardien(int tube) {
    ::setsid();
    struct sigaction ignorer {};
    ignorer.sa_handler = SIG_IGN;
    for (int s : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
        (void)::sigaction(s, &ignorer, nullptr);
    sigset_t aucun;
    sigemptyset(&aucun);
    ::sigprocmask(SIG_SETMASK, &aucun, nullptr);
    ::prctl(PR_SET_NAME, "quor-gardien", 0, 0, 0);
    if (tube > 0) ::close_range(0, static_cast<unsigned>(tube - 1), 0);
    ::close_range(static_cast<unsigned>(tube + 1), ~0U, 0);
    int32_t session = 0;
    std::size_t lu = 0;
    while (lu < sizeof session) {
        ssize_t n = ::read(tube, reinterpret_cast<char*>(&session) + lu, sizeof session - lu);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(0);  // no shell was started
        lu += static_cast<std::size_t>(n);
    }
    char octet;
    ssize_t n;
    do {
        n = ::read(tube, &octet, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) ::_exit(0);  // dismissed: the console ended normally
    if (session > 1) tuer_processus_de_session(session);
    ::_exit(0);
}

// --- The launcher thread ------------------------------------------------------
// PR_SET_PDEATHSIG fires when the thread that forked the shell ends, not the
// process: every fork happens on this thread, which is never stopped.

class FilLanceur {
public:
    void executer(const std::function<void()>& travail) {
        std::promise<void> fini;
        auto attente = fini.get_future();
        std::function<void()> tache = [&] {
            travail();
            fini.set_value();
        };
        {
            std::lock_guard<std::mutex> verrou(verrou_);
            taches_.push_back(&tache);
        }
        condition_.notify_one();
        attente.wait();
    }

    void demarrer() {
        std::thread([this] { boucle(); }).detach();
    }

private:
    void boucle() {
        for (;;) {
            std::function<void()>* tache;
            {
                std::unique_lock<std::mutex> verrou(verrou_);
                condition_.wait(verrou, [&] { return !taches_.empty(); });
                tache = taches_.front();
                taches_.pop_front();
            }
            (*tache)();
        }
    }

    std::mutex verrou_;
    std::condition_variable condition_;
    std::deque<std::function<void()>*> taches_;
};

std::atomic<FilLanceur*> g_fil_lanceur{nullptr};

FilLanceur& fil_lanceur() {
    // A forked child has no launcher thread even if its parent had one.
    static const bool enregistre = [] {
        ::pthread_atfork(nullptr, nullptr, [] { g_fil_lanceur.store(nullptr); });
        return true;
    }();
    (void)enregistre;
    FilLanceur* actuel = g_fil_lanceur.load();
    if (actuel != nullptr) return *actuel;
    auto* neuf = new FilLanceur();
    if (g_fil_lanceur.compare_exchange_strong(actuel, neuf)) {
        neuf->demarrer();
        return *neuf;
    }
    delete neuf;
    return *actuel;
}

bool texte_utf8(const char* v) {
    std::string t(v);
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t.find("utf-8") != std::string::npos || t.find("utf8") != std::string::npos;
}

const char* non_vide(const char* v) { return (v != nullptr && *v != '\0') ? v : nullptr; }

std::vector<std::string> environnement_shell() {
    auto env = environnement_processus();
    // Both windows draw 256 and 24-bit colours, whatever launched them.
    fixer_variable(env, "TERM", "xterm-256color");
    fixer_variable(env, "COLORTERM", "truecolor");
    const char* tout = non_vide(lire_variable(env, "LC_ALL"));
    const char* ctype = non_vide(lire_variable(env, "LC_CTYPE"));
    const char* lang = non_vide(lire_variable(env, "LANG"));
    const char* effectif = tout ? tout : ctype ? ctype : lang;
    if (effectif == nullptr || !texte_utf8(effectif)) fixer_variable(env, tout ? "LC_ALL" : "LC_CTYPE", "C.UTF-8");
    return env;
}

// A shell starts in the user's home folder, as it would in a fresh login:
// the folder the window or the manager happened to run in means nothing to
// the user. $HOME when it names a folder, else the account's entry; empty
// when neither does.
std::string dossier_personnel(const std::vector<std::string>& env) {
    auto dossier = [](const char* d) {
        struct stat st {};
        return d != nullptr && d[0] == '/' && ::stat(d, &st) == 0 && S_ISDIR(st.st_mode);
    };
    const char* home = lire_variable(env, "HOME");
    if (dossier(home)) return home;
    std::vector<char> tampon(16384);
    passwd entree{};
    passwd* trouve = nullptr;
    if (::getpwuid_r(::geteuid(), &entree, tampon.data(), tampon.size(), &trouve) == 0 && trouve != nullptr &&
        dossier(trouve->pw_dir))
        return trouve->pw_dir;
    return {};
}

void signaler(int evenement) {
    uint64_t un = 1;
    ssize_t r;
    do {
        r = ::write(evenement, &un, sizeof un);
    } while (r < 0 && errno == EINTR);
}

// What the shell's child does before its exec: leader of its own session
// with the pty as controlling terminal and standard streams, killed with
// the launcher thread's process when asked. Runs in the forked child:
// system calls only.
struct ContexteShell {
    int esclave;
    bool tuer_a_la_fermeture;
    pid_t parent;
    const char* dossier;  // null or empty: stay where we are
};

int preparer_shell(void* donnees) {
    const auto& c = *static_cast<const ContexteShell*>(donnees);
    if (::setsid() < 0 || ::ioctl(c.esclave, TIOCSCTTY, 0) != 0) return errno;
    if (int e = placer_flux_standard(c.esclave); e != 0) return e;
    // A home folder we cannot enter leaves the shell where it was, as a
    // login does with a missing home.
    if (c.dossier != nullptr && c.dossier[0] != '\0') (void)::chdir(c.dossier);
    if (c.tuer_a_la_fermeture) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        // The parent already died: nobody would reap or kill the shell.
        if (::getppid() != c.parent) return ESRCH;
    }
    return 0;
}

}  // namespace

ApiPseudoConsole charger_api_pseudo_console() {
    ApiPseudoConsole api;
    api.creer = creer_pty;
    api.redimensionner = redimensionner_pty;
    api.fermer = fermer_pty;
    return api;
}

// --- Output side ----------------------------------------------------------------

SortieConsole::SortieConsole(int maitre, int fin) : maitre_(maitre), fin_(fin) {}

void SortieConsole::liberer() {
    maitre_.fermer();
    fin_.fermer();
}

std::size_t SortieConsole::lire(void* tampon, std::size_t taille) {
    if (!maitre_.valide() || taille == 0) return 0;
    if (taille > TAILLE_LECTURE_CONSOLE) taille = TAILLE_LECTURE_CONSOLE;
    for (;;) {
        pollfd attente[2] = {{maitre_.get(), POLLIN, 0}, {fin_.get(), POLLIN, 0}};
        // Once the console is closed, what the shell wrote before is still
        // handed out; the end comes when nothing is left to read.
        int r = ::poll(attente, vidange_ ? 1 : 2, vidange_ ? 0 : -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            liberer();
            return 0;
        }
        if (!vidange_ && (attente[1].revents & POLLIN)) {
            vidange_ = true;
            continue;
        }
        if (r == 0 || attente[0].revents == 0) {
            if (vidange_) {
                liberer();
                return 0;
            }
            continue;
        }
        ssize_t n = ::read(maitre_.get(), tampon, taille);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (vidange_ && errno == EAGAIN) {
                liberer();
                return 0;
            }
            continue;
        }
        // EIO: no process holds the terminal any more.
        liberer();
        return 0;
    }
}

std::size_t SortieConsole::lire_si_pret(void* tampon, std::size_t taille, int attente_ms) {
    if (!maitre_.valide() || vidange_ || taille == 0) return 0;
    if (taille > TAILLE_LECTURE_CONSOLE) taille = TAILLE_LECTURE_CONSOLE;
    pollfd attente{maitre_.get(), POLLIN, 0};
    if (::poll(&attente, 1, attente_ms) <= 0 || !(attente.revents & POLLIN)) return 0;
    ssize_t n = ::read(maitre_.get(), tampon, taille);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// --- The console ----------------------------------------------------------------

// The shell's argv and envp, built before any fork: the child of a threaded
// process may not allocate.
struct LigneShell {
    std::vector<std::string> mots;
    std::vector<std::string> env;
    std::string dossier;  // where the shell starts; empty: where we are
    std::vector<char*> argv;
    std::vector<char*> envp;
};

Resultat<LigneShell> preparer_ligne_shell(std::string_view commande) {
    auto mots = decouper_mots_commande(commande);
    if (!mots.ok()) return echec("CreateProcessW : ligne de commande invalide (" + mots.erreur() + ")");
    if (mots->empty()) return echec("CreateProcessW : ligne de commande vide");
    LigneShell l;
    l.mots = std::move(*mots);
    l.env = environnement_shell();
    l.dossier = dossier_personnel(l.env);
    if (!l.dossier.empty()) fixer_variable(l.env, "PWD", l.dossier);
    for (auto& m : l.mots) l.argv.push_back(m.data());
    l.argv.push_back(nullptr);
    for (auto& e : l.env) l.envp.push_back(e.data());
    l.envp.push_back(nullptr);
    return l;
}

struct LancementConsole {
    static Resultat<int> ouvrir_console(PseudoConsole& c, Taille taille);
    static Resultat<pid_t> demarrer_shell(PseudoConsole& c, const LigneShell& ligne, int esclave,
                                          bool tuer_a_la_fermeture);
    static Statut suivre_shell(PseudoConsole& c, pid_t pid);
};

// Opens the pty and gives each user of the master its own descriptor: input,
// resizes and the reader, so closing one slot never pulls a descriptor from
// under a thread using another. Non-blocking: a writer facing a full
// terminal waits in poll, where the close can reach it. The slave, or the
// failure (what was made is released by the console's destructor).
Resultat<int> LancementConsole::ouvrir_console(PseudoConsole& c, Taille taille) {
    c.fin_entree_ = Descripteur(::eventfd(0, EFD_CLOEXEC));
    c.fin_console_ = Descripteur(::eventfd(0, EFD_CLOEXEC));
    if (!c.fin_entree_.valide() || !c.fin_console_.valide()) return echec(message_erreur_os("CreatePipe", errno));

    int maitre = -1, esclave = -1;
    int32_t hr = c.api_.creer(taille.colonnes, taille.lignes, &maitre, &esclave);
    if (hr < 0) {
        char texte[64];
        std::snprintf(texte, sizeof texte, "CreatePseudoConsole HRESULT 0x%08x", static_cast<uint32_t>(hr));
        return echec(std::string(texte));
    }
    c.console_ = maitre;
    int entree = ::fcntl(maitre, F_DUPFD_CLOEXEC, 3);
    int sortie = entree >= 0 ? ::fcntl(maitre, F_DUPFD_CLOEXEC, 3) : -1;
    int fin_sortie = sortie >= 0 ? ::fcntl(c.fin_console_.get(), F_DUPFD_CLOEXEC, 3) : -1;
    c.entree_ = Descripteur(entree);
    if (sortie >= 0) c.sortie_.emplace(sortie, fin_sortie);
    if (fin_sortie < 0 || ::fcntl(maitre, F_SETFL, ::fcntl(maitre, F_GETFL) | O_NONBLOCK) != 0) {
        int e = errno;
        ::close(esclave);
        return echec(message_erreur_os("CreatePipe", e));
    }
    return esclave;
}

// On the launcher thread: the guardian when asked, then the shell. Gives the
// shell's pid.
Resultat<pid_t> LancementConsole::demarrer_shell(PseudoConsole& c, const LigneShell& ligne, int esclave,
                                                 bool tuer_a_la_fermeture) {
    int erreur_gardien = 0, erreur_lancement = 0;
    pid_t pid = -1;
    int tube_gardien = -1;
    pid_t pid_gardien = -1;
    fil_lanceur().executer([&] {
        if (tuer_a_la_fermeture) {
            int tube[2];
            if (::pipe2(tube, O_CLOEXEC) != 0) {
                erreur_gardien = errno;
                return;
            }
            pid_gardien = ::fork();
            if (pid_gardien < 0) {
                erreur_gardien = errno;
                ::close(tube[0]);
                ::close(tube[1]);
                return;
            }
            if (pid_gardien == 0) vie_du_gardien(tube[0]);
            ::close(tube[0]);
            tube_gardien = tube[1];
        }
        ContexteShell contexte{esclave, tuer_a_la_fermeture, ::getpid(), ligne.dossier.c_str()};
        auto lance = forker_executer(ligne.argv.data(), ligne.envp.data(), preparer_shell, &contexte);
        if (lance.ok())
            pid = *lance;
        else
            erreur_lancement = lance.erreur();
    });
    c.gardien_ = Descripteur(tube_gardien);
    c.pid_gardien_ = pid_gardien;
    if (erreur_gardien != 0) return echec(message_erreur_os("CreateJobObjectW", erreur_gardien));
    if (erreur_lancement != 0) return echec(message_erreur_os("CreateProcessW", erreur_lancement));
    return pid;
}

// The shell followed through its pidfd, and the guardian told which session
// to kill should we die.
Statut LancementConsole::suivre_shell(PseudoConsole& c, pid_t pid) {
    auto enfant = ProcessusEnfant::ouvrir(pid);
    if (!enfant.ok()) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        return echec("CreateProcessW : " + enfant.erreur());
    }
    c.shell_ = std::move(*enfant);
    c.pid_shell_ = static_cast<uint32_t>(pid);
    c.creation_shell_ = creation_processus(c.pid_shell_).valeur_ou(0);
    if (c.gardien_.valide()) {
        int32_t session = pid;
        (void)!::write(c.gardien_.get(), &session, sizeof session);
    }
    return {};
}

Resultat<std::shared_ptr<PseudoConsole>> lancer_dans_pseudo_console(const ApiPseudoConsole& api,
                                                                    std::string_view commande, Taille taille,
                                                                    bool tuer_a_la_fermeture) {
    if (api.creer == nullptr) return echec("CreatePseudoConsole absent");
    if (api.fermer == nullptr) return echec("ClosePseudoConsole absent");
    auto ligne = preparer_ligne_shell(commande);
    if (!ligne.ok()) return echec(ligne.erreur());

    std::shared_ptr<PseudoConsole> console(new PseudoConsole());
    console->api_ = api;
    // From here on, a failure leaves the destructor to release what was made.
    auto esclave = LancementConsole::ouvrir_console(*console, taille);
    if (!esclave.ok()) return echec(esclave.erreur());
    auto pid = LancementConsole::demarrer_shell(*console, *ligne, *esclave, tuer_a_la_fermeture);
    ::close(*esclave);
    if (!pid.ok()) return echec(pid.erreur());
    if (auto suivi = LancementConsole::suivre_shell(*console, *pid); !suivi.ok()) return echec(suivi.erreur());
    return console;
}

Statut ecrire_pseudo_console(PseudoConsole& console, std::span<const uint8_t> octets) {
    std::lock_guard<std::mutex> verrou(console.verrou_ecriture_);
    if (!console.entree_.valide()) return echec("entrée déjà fermée");
    const int fd = console.entree_.get();
    std::size_t fait = 0;
    while (fait < octets.size()) {
        ssize_t n = ::write(fd, octets.data() + fait, octets.size() - fait);
        if (n > 0) {
            fait += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return echec(message_erreur_os("WriteFile", errno));
        pollfd attente[2] = {{fd, POLLOUT, 0}, {console.fin_entree_.get(), POLLIN, 0}};
        int r = ::poll(attente, 2, -1);
        if (r < 0 && errno != EINTR) return echec(message_erreur_os("WriteFile", errno));
        if (attente[1].revents & POLLIN) return echec("entrée déjà fermée");
        if ((attente[0].revents & (POLLHUP | POLLERR)) && !(attente[0].revents & POLLOUT))
            return echec(message_erreur_os("WriteFile", EIO));
    }
    return {};
}

int32_t redimensionner_pseudo_console(PseudoConsole& console, Taille taille) {
    std::shared_lock<std::shared_mutex> verrou(console.verrou_console_);
    if (!console.console_) return HRESULT_E_HANDLE;
    if (console.api_.redimensionner == nullptr) return HRESULT_E_ABSENT;
    return console.api_.redimensionner(*console.console_, taille.colonnes, taille.lignes);
}

void fermer_entree_console(PseudoConsole& console) {
    // Wake a writer blocked on a full terminal first, or the lock would wait
    // for a shell that may never read again.
    if (console.fin_entree_.valide()) signaler(console.fin_entree_.get());
    std::lock_guard<std::mutex> verrou(console.verrou_ecriture_);
    console.entree_.fermer();
}

void PseudoConsole::tuer_session() {
    std::lock_guard<std::mutex> verrou(verrou_shell_);
    // While the shell is not reaped its id cannot be reused, so the session
    // it leads is still the one we started.
    if (pid_shell_ > 1 && shell_.valide()) tuer_processus_de_session(static_cast<pid_t>(pid_shell_));
}

void fermer_pseudo_console(PseudoConsole& console) {
    fermer_entree_console(console);
    std::unique_lock<std::shared_mutex> verrou(console.verrou_console_);
    if (!console.console_) return;
    int maitre = *console.console_;
    console.console_.reset();
    console.tuer_session();
    if (console.fin_console_.valide()) signaler(console.fin_console_.get());
    console.api_.fermer(maitre);
}

std::optional<SortieConsole> prendre_sortie_console(PseudoConsole& console) {
    std::lock_guard<std::mutex> verrou(console.verrou_sortie_);
    std::optional<SortieConsole> sortie = std::move(console.sortie_);
    console.sortie_.reset();
    return sortie;
}

bool attendre_fin_shell(PseudoConsole& console, uint32_t delai_ms) {
    if (!console.shell_.valide()) return false;
    return console.shell_.attendre_fin(delai_ms == ATTENTE_INFINIE ? -1 : static_cast<int64_t>(delai_ms));
}

uint32_t code_sortie_processus(PseudoConsole& console) {
    std::lock_guard<std::mutex> verrou(console.verrou_shell_);
    if (!console.shell_.valide()) return CODE_ILLISIBLE;
    if (!console.shell_.attendre_fin(0)) return CODE_ENCORE_ACTIF;
    return console.shell_.code_sortie().value_or(CODE_ILLISIBLE);
}

PseudoConsole::~PseudoConsole() {
    if (console_) {
        fermer_pseudo_console(*this);
    } else {
        fermer_entree_console(*this);
    }
    {
        std::lock_guard<std::mutex> verrou(verrou_sortie_);
        sortie_.reset();
    }
    if (gardien_.valide()) {
        const char conge = 'q';
        (void)!::write(gardien_.get(), &conge, 1);
        gardien_.fermer();
    }
    if (pid_gardien_ > 0) {
        while (::waitpid(pid_gardien_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    if (shell_.valide()) {
        // The session was killed by the close; reap the shell so that no
        // zombie is left behind.
        (void)shell_.attendre_fin(5000);
        (void)shell_.recolter();
    }
}

}  // namespace qv
