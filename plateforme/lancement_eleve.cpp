#include "plateforme/lancement_eleve.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "plateforme/lancement.h"
#include "plateforme/processus.h"

extern char** environ;

namespace qv {

namespace {

// Waits on the pidfd up to `ms` (negative: no limit); true once ended.
bool fin_dans(int pidfd, int ms) {
    pollfd p{pidfd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

std::optional<int> code_sans_recolter(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        return std::nullopt;
    return static_cast<int>(code_sortie_depuis_statut(info.si_code, info.si_status));
}

int preparer_temoin(void* temoin) { return placer_descripteur(*static_cast<int*>(temoin), 3); }

}  // namespace

Resultat<bool> lancer_eleve(const std::string& lanceur, const std::string& programme,
                            const std::vector<std::string>& arguments) {
    std::vector<std::string> mots;
    if (geteuid() != 0) mots.push_back(lanceur);
    mots.push_back(programme);
    mots.insert(mots.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& m : mots) argv.push_back(m.data());
    argv.push_back(nullptr);

    int temoin[2];
    if (pipe2(temoin, O_CLOEXEC) != 0) return echec(message_erreur_os("pkexec", errno));
    // The witness's write end stays open across the exec at fd 3, and only it.
    auto lance = forker_executer(argv.data(), environ, preparer_temoin, &temoin[1], 4);
    close(temoin[1]);
    if (!lance.ok()) {
        close(temoin[0]);
        return echec(message_erreur_os("pkexec", lance.erreur()));
    }
    const pid_t pid = *lance;
    // Only the waiter below reaps: a pid reaped twice could be another child.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // The prompt is up: wait for the witness's end (authorised, or gone).
    pollfd p{temoin[0], POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, -1);
    } while (r < 0 && errno == EINTR);
    close(temoin[0]);
    std::optional<int> code;
    if (pidfd >= 0 && fin_dans(pidfd, 200)) code = code_sans_recolter(pid);
    if (pidfd >= 0) close(pidfd);
    // Whatever happens next, someone reaps the process.
    std::thread([pid] {
        int statut;
        while (waitpid(pid, &statut, 0) < 0 && errno == EINTR) {}
    }).detach();
    if (code && *code == 126) return false;
    if (code && *code == 127) return echec("pkexec : autorisation impossible (127)");
    return true;
}

}  // namespace qv
