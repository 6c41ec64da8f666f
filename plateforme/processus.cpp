/*
 * Reads a process's state and start time from /proc/<pid>/stat and holds a child through a pidfd.
 * lire_stat gives the state letter and the start ticks, and en_100ns turns the ticks into the
 * creation time that tells a recorded process from a later one reusing its id. etat_processus adds
 * a non-reaping waitid for zombies. ProcessusEnfant keeps recolte_ and code_ across calls:
 * code_sortie reads the exit status with WNOWAIT, recolter reaps once and caches the code, and the
 * destructor reaps an ended child not yet reaped.
 */
#include "plateforme/processus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "plateforme/lancement.h"

namespace qv {

namespace {

// Field 3 (state letter) and field 22 (start time in clock ticks); '?' and 0 until read.
struct StatProcessus {
    char etat = '?';
    uint64_t debut_ticks = 0;
};

// /proc/<pid>/stat: the command name may hold spaces and parentheses, so the
// fields are counted from the last ")".
Resultat<StatProcessus, int> lire_stat(uint32_t pid) {
    // pid 0 and ids beyond INT_MAX cannot name a process, so they are reported as absent, like a
    // missing /proc entry.
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return echec(ENOENT);
    char chemin[48];
    std::snprintf(chemin, sizeof chemin, "/proc/%u/stat", pid);
    int fd = ::open(chemin, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return echec(errno);
    char tampon[1024];
    std::size_t lu = 0;
    for (;;) {
        ssize_t n = ::read(fd, tampon + lu, sizeof tampon - 1 - lu);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return echec(e);
        }
        // Reading stops at end of file or once the buffer is full, with one byte kept for the
        // terminator; a longer line is cut at 1023 bytes.
        if (n == 0 || lu + static_cast<std::size_t>(n) >= sizeof tampon - 1) {
            lu += static_cast<std::size_t>(n);
            break;
        }
        lu += static_cast<std::size_t>(n);
    }
    ::close(fd);
    tampon[lu] = '\0';
    char* parenthese = std::strrchr(tampon, ')');
    if (parenthese == nullptr || parenthese[1] != ' ') return echec(EIO);
    StatProcessus stat;
    // Field 3 (state) follows ") "; field 22 (start time) is 19 fields later.
    char* p = parenthese + 2;
    stat.etat = *p;
    // Each pass skips one space, so after 19 passes p points at field 22.
    for (int champ = 3; champ < 22; ++champ) {
        p = std::strchr(p, ' ');
        if (p == nullptr) return echec(EIO);
        ++p;
    }
    char* fin = nullptr;
    errno = 0;
    unsigned long long ticks = std::strtoull(p, &fin, 10);
    if (fin == p || errno != 0) return echec(EIO);
    stat.debut_ticks = ticks;
    return stat;
}

uint64_t en_100ns(uint64_t ticks) {
    static const long hz = [] {
        long h = sysconf(_SC_CLK_TCK);
        return h > 0 ? h : 100;
    }();
    // Widened to 128 bits so the product cannot overflow: at 100 ticks per second, 250 ticks give
    // 250 * 10000000 / 100 = 25000000, i.e. 2.5 s in 100-ns units.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ticks) * 10000000u / static_cast<unsigned long>(hz));
}

}  // namespace

uint32_t code_sortie_depuis_statut(int genre_fin, int statut) {
    // A normal exit keeps only the low 8 bits; otherwise si_status is the signal, so SIGKILL (9)
    // gives 137.
    if (genre_fin == CLD_EXITED) return static_cast<uint32_t>(statut) & 0xFFu;
    return 128u + static_cast<uint32_t>(statut);
}

std::string decrire_etat_processus(const EtatProcessus& etat) {
    switch (etat.genre) {
        case EtatProcessus::Vivant: return "Vivant";
        case EtatProcessus::TermineConserve: return "TermineConserve(" + std::to_string(etat.code) + ")";
        case EtatProcessus::Disparu: return "Disparu";
        case EtatProcessus::PidReutilise: return "PidReutilise";
        case EtatProcessus::Inaccessible: return "Inaccessible(" + std::to_string(etat.code) + ")";
    }
    return "?";
}

Resultat<uint64_t, int> creation_processus(uint32_t pid) {
    auto stat = lire_stat(pid);
    if (!stat.ok()) return echec(stat.erreur());
    return en_100ns(stat->debut_ticks);
}

IdentiteProcessus heure_creation_processus() {
    IdentiteProcessus id;
    id.pid = static_cast<uint32_t>(::getpid());
    auto creation = creation_processus(id.pid);
    if (creation.ok()) id.creation = *creation;
    return id;
}

EtatProcessus etat_processus(uint32_t pid, uint64_t creation) {
    auto stat = lire_stat(pid);
    if (!stat.ok()) {
        int e = stat.erreur();
        if (e == ENOENT || e == ESRCH) return EtatProcessus::disparu();
        return EtatProcessus::inaccessible(static_cast<uint32_t>(e));
    }
    // A start time that differs from the recorded one means the id now belongs to another process.
    if (en_100ns(stat->debut_ticks) != creation) return EtatProcessus::pid_reutilise();
    if (stat->etat != 'Z' && stat->etat != 'X') return EtatProcessus::vivant();
    // A zombie: only its parent can read the exit status, and must not reap
    // it here (the owner of the child does that when it is done with it).
    siginfo_t info{};
    // WNOWAIT leaves the zombie in place; for a zombie that is not our child waitid fails, and the
    // result is Disparu.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == static_cast<pid_t>(pid)) {
        return EtatProcessus::termine_conserve(code_sortie_depuis_statut(info.si_code, info.si_status));
    }
    return EtatProcessus::disparu();
}

ProcessusEnfant::ProcessusEnfant(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

ProcessusEnfant::ProcessusEnfant(ProcessusEnfant&&) noexcept = default;

ProcessusEnfant& ProcessusEnfant::operator=(ProcessusEnfant&& autre) noexcept {
    // The child held until now is let go of as at the end of its owner
    // (reaped if it has ended), then the other one is taken over.
    if (this != &autre) {
        // destroy_at runs the destructor, which reaps the held child if it has ended and closes
        // its pidfd, before autre's members are moved in.
        std::destroy_at(this);
        std::construct_at(this, std::move(autre));
    }
    return *this;
}

ProcessusEnfant::~ProcessusEnfant() {
    if (pidfd_.valide() && !recolte_) (void)recolter();
}

Resultat<ProcessusEnfant> ProcessusEnfant::ouvrir(pid_t pid) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return echec(message_erreur_os("pidfd_open", errno));
    return ProcessusEnfant(pid, fd);
}

bool ProcessusEnfant::attendre_fin(int64_t delai_ms) const {
    if (recolte_) return true;
    if (!pidfd_.valide()) return false;
    using horloge = std::chrono::steady_clock;
    // The deadline is fixed once, so a retry after EINTR or an early poll return waits only for
    // the time left.
    const auto limite = horloge::now() + std::chrono::milliseconds(delai_ms < 0 ? 0 : delai_ms);
    for (;;) {
        int attente = -1;
        if (delai_ms >= 0) {
            auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - horloge::now()).count();
            if (reste < 0) reste = 0;
            attente = reste > INT_MAX ? INT_MAX : static_cast<int>(reste);
        }
        pollfd pfd{pidfd_.get(), POLLIN, 0};
        int r = ::poll(&pfd, 1, attente);
        if (r > 0) return true;
        if (r == 0) {
            if (delai_ms >= 0 && horloge::now() >= limite) return false;
            continue;
        }
        if (errno != EINTR) return false;
    }
}

std::optional<uint32_t> ProcessusEnfant::code_sortie() {
    if (code_ || !pidfd_.valide()) return code_;
    siginfo_t info{};
    // P_PIDFD names exactly the process behind the pidfd; WNOWAIT leaves it reapable, and si_pid 0
    // under WNOHANG means it still runs.
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG | WNOWAIT) !=
            0 ||
        info.si_pid == 0) {
        return std::nullopt;
    }
    code_ = code_sortie_depuis_statut(info.si_code, info.si_status);
    return code_;
}

std::optional<uint32_t> ProcessusEnfant::recolter() {
    if (recolte_ || !pidfd_.valide()) return code_;
    siginfo_t info{};
    int r;
    do {
        // Without WNOWAIT this consumes the zombie, after which its id may be reused; code_ keeps
        // the result for later calls.
        r = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // Not ours to reap (a process we only watch, or one reaped
        // elsewhere): it counts as reaped only once it has ended.
        if (errno == ECHILD && attendre_fin(0)) recolte_ = true;
        return code_;
    }
    if (info.si_pid == 0) return std::nullopt;
    recolte_ = true;
    code_ = code_sortie_depuis_statut(info.si_code, info.si_status);
    return code_;
}

}  // namespace qv
