/*
 * Provides environment-list and descriptor helpers and three ways to start a program.
 * lancer_enfant uses posix_spawn and returns a ProcessusEnfant. forker_executer forks and execs,
 * with a close-on-exec pipe that carries the child's errno back when anything fails before the
 * exec. lancer_detache forks an intermediate that starts the program through forker_executer, so
 * the program is not the caller's child. Launch failures are formatted as "CreateProcessW : <text>
 * (os error N)".
 */
#include "plateforme/lancement.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace qv {

namespace {

// argv/envp arrays are built before any fork: the child of a threaded
// process may not allocate.
struct TableauC {
    // These point into the strings of textes, so a TableauC must not outlive that vector or see
    // its strings change.
    std::vector<char*> pointeurs;
    explicit TableauC(const std::vector<std::string>& textes) {
        pointeurs.reserve(textes.size() + 1);
        for (const auto& t : textes) pointeurs.push_back(const_cast<char*>(t.c_str()));
        pointeurs.push_back(nullptr);
    }
    char* const* get() const { return pointeurs.data(); }
};

std::string echec_lancement(int code) { return message_erreur_os("CreateProcessW", code); }

// Sends the raw int for lire_rapport to read. The call is retried only on EINTR.
void ecrire_entier(int fd, int valeur) {
    ssize_t r;
    do {
        r = ::write(fd, &valeur, sizeof valeur);
    } while (r < 0 && errno == EINTR);
}

// The errno a child reported before its exec, or 0 when the pipe closed
// without a word (the exec went through).
int lire_rapport(int fd) {
    int code = 0;
    ssize_t n;
    do {
        n = ::read(fd, &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    // A read of fewer than sizeof(int) bytes means the pipe closed at exec, so the start
    // succeeded. A reported 0 becomes EIO, so a report is never mistaken for success.
    if (n != static_cast<ssize_t>(sizeof code)) return 0;
    return code != 0 ? code : EIO;
}

void attendre_fin(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

// The detached start's grandchild: a session of its own, /dev/null on 0-2.
int preparer_detache(void*) {
    int nul = ::open("/dev/null", O_RDWR);
    if (nul < 0) return errno;
    return placer_flux_standard(nul);
}

}  // namespace

std::string message_erreur_os(std::string_view operation, int code) {
    const char* texte = strerrordesc_np(code);
    std::string message(operation);
    message += " : ";
    message += texte != nullptr ? texte : "Unknown error";
    message += " (os error ";
    message += std::to_string(code);
    message += ')';
    return message;
}

void reinitialiser_signaux_enfant() {
    struct sigaction defaut {};
    defaut.sa_handler = SIG_DFL;
    // Every handler goes back to its default and no signal stays blocked. sigaction fails for
    // SIGKILL and SIGSTOP, and those results are ignored.
    for (int s = 1; s < NSIG; ++s) (void)::sigaction(s, &defaut, nullptr);
    sigset_t aucun;
    sigemptyset(&aucun);
    ::sigprocmask(SIG_SETMASK, &aucun, nullptr);
}

std::vector<std::string> environnement_processus() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
    return env;
}

void fixer_variable(std::vector<std::string>& environnement, std::string_view nom, std::string_view valeur) {
    std::string entree(nom);
    entree += '=';
    entree += valeur;
    for (auto& e : environnement) {
        // A name matches only when it is followed by '='. With nom "HOME", "HOMEDIR=/x" is skipped
        // and "HOME=/y" is replaced. The size test keeps e[nom.size()] in range. Only the first
        // match is changed, and a new entry is appended when none matches.
        if (e.size() > nom.size() && e.compare(0, nom.size(), nom) == 0 && e[nom.size()] == '=') {
            e = std::move(entree);
            return;
        }
    }
    environnement.push_back(std::move(entree));
}

// The pointer stays valid only while that entry and the vector are left unchanged.
const char* lire_variable(const std::vector<std::string>& environnement, std::string_view nom) {
    for (const auto& e : environnement) {
        if (e.size() > nom.size() && e.compare(0, nom.size(), nom) == 0 && e[nom.size()] == '=')
            return e.c_str() + nom.size() + 1;
    }
    return nullptr;
}

Resultat<std::string> chemin_programme() {
    // readlink writes no NUL and gives no sign of truncation, so a length that fills the buffer is
    // treated as too long.
    std::string chemin(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", chemin.data(), chemin.size());
    if (n < 0) return echec(message_erreur_os("readlink /proc/self/exe", errno));
    if (static_cast<std::size_t>(n) >= chemin.size()) return echec("readlink /proc/self/exe : chemin trop long");
    chemin.resize(static_cast<std::size_t>(n));
    return chemin;
}

int placer_descripteur(int source, int cible) {
    // dup2 onto itself would leave FD_CLOEXEC set, and the descriptor would then close at exec.
    // Clearing the flag keeps it open.
    if (source == cible) return ::fcntl(cible, F_SETFD, 0) == 0 ? 0 : errno;
    return ::dup2(source, cible) == cible ? 0 : errno;
}

int placer_flux_standard(int fd) {
    for (int cible = 0; cible <= 2; ++cible)
        if (int e = placer_descripteur(fd, cible); e != 0) return e;
    return 0;
}

// The parent blocks until the report pipe closes at a successful exec, or until the child writes
// its errno and exits with 127. On failure the parent reaps the child before returning, so no
// zombie is left.
Resultat<pid_t, int> forker_executer(char* const* argv, char* const* envp, int (*preparer)(void*), void* contexte,
                                     int premier_ferme) {
    int rapport[2];
    if (::pipe2(rapport, O_CLOEXEC) != 0) return echec(errno);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(rapport[0]);
        ::close(rapport[1]);
        return echec(e);
    }
    if (pid == 0) {
        reinitialiser_signaux_enfant();
        int e = preparer != nullptr ? preparer(contexte) : 0;
        if (e == 0) {
            // Nothing of ours (sockets, lock files, other pipes) may stay
            // open in the program; the report pipe closes at exec.
            ::close_range(static_cast<unsigned>(premier_ferme), ~0U, CLOSE_RANGE_CLOEXEC);
            ::execvpe(argv[0], argv, envp);
            e = errno;
        }
        ecrire_entier(rapport[1], e);
        ::_exit(127);
    }
    ::close(rapport[1]);
    const int e = lire_rapport(rapport[0]);
    ::close(rapport[0]);
    if (e != 0) {
        attendre_fin(pid);
        return echec(e);
    }
    return pid;
}

Resultat<ProcessusEnfant> lancer_enfant(const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environnement) {
    if (arguments.empty() || arguments[0].empty()) return echec(echec_lancement(EINVAL));
    TableauC argv(arguments);
    TableauC envp(environnement);

    posix_spawnattr_t attributs;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributs);
    posix_spawn_file_actions_init(&actions);
    sigset_t tous, aucun;
    sigfillset(&tous);
    sigemptyset(&aucun);
    // The child gets its own session. SETSIGDEF with a full set resets every signal to its
    // default.
    posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // SIGPIPE ignored here must not leak into the child: every disposition
    // goes back to its default and nothing stays blocked.
    posix_spawnattr_setsigdefault(&attributs, &tous);
    posix_spawnattr_setsigmask(&attributs, &aucun);
    // stdin reads from /dev/null, stdout writes to it, and stderr is a copy of stdout.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Lock files and listening sockets of this process stay with it, even a
    // descriptor someone forgot to open close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = -1;
    // glibc reports a failed exec as the result here (its own close-on-exec
    // pipe), so a missing program never looks like a child ending 127.
    int r = arguments[0].find('/') == std::string::npos
                ? posix_spawnp(&pid, arguments[0].c_str(), &actions, &attributs, argv.get(), envp.get())
                : posix_spawn(&pid, arguments[0].c_str(), &actions, &attributs, argv.get(), envp.get());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributs);
    if (r != 0) return echec(echec_lancement(r));
    return ProcessusEnfant::ouvrir(pid);
}

Statut lancer_detache(const std::vector<std::string>& arguments, const std::vector<std::string>& environnement) {
    if (arguments.empty() || arguments[0].empty()) return echec(echec_lancement(EINVAL));
    TableauC argv(arguments);
    TableauC envp(environnement);
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return echec(message_erreur_os("pipe", errno));

    // The intermediate calls setsid, starts the program through forker_executer and exits at once.
    // The program is left without a parent waiting on it, and the caller reaps only the
    // intermediate. Any errno from the program's start travels through forker_executer's own pipe,
    // and the intermediate forwards it on tube.
    pid_t intermediaire = ::fork();
    if (intermediaire < 0) {
        int e = errno;
        ::close(tube[0]);
        ::close(tube[1]);
        return echec(echec_lancement(e));
    }
    if (intermediaire == 0) {
        ::close(tube[0]);
        ::setsid();
        auto r = forker_executer(argv.get(), envp.get(), preparer_detache, nullptr);
        if (!r.ok()) ecrire_entier(tube[1], r.erreur());
        ::_exit(0);
    }
    ::close(tube[1]);
    int statut = 0;
    // Once the intermediate has exited, every write end of tube is closed, so lire_rapport reads
    // either a code or end of file without blocking.
    while (::waitpid(intermediaire, &statut, 0) < 0 && errno == EINTR) {}
    const int code = lire_rapport(tube[0]);
    ::close(tube[0]);
    if (code != 0) return echec(echec_lancement(code));
    return {};
}

}  // namespace qv
