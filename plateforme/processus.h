// A process is named by its id together with its creation time, so that an id
// the kernel has handed to a newer process is recognised as such.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "plateforme/descripteur.h"
#include "plateforme/resultat.h"

namespace qv {

// Creation time: the start time of /proc/<pid>/stat (clock ticks since boot)
// in 100-ns units. Exact and stable for the life of the process, and larger
// for a process started later (at the resolution of a clock tick).
struct IdentiteProcessus {
    uint32_t pid = 0;
    uint64_t creation = 0;  // 0 when it could not be read
};

struct EtatProcessus {
    enum Genre : uint8_t { Vivant, TermineConserve, Disparu, PidReutilise, Inaccessible };
    Genre genre = Disparu;
    // TermineConserve: exit status, or 128 + signal. Inaccessible: errno.
    uint32_t code = 0;

    static EtatProcessus vivant() { return {Vivant, 0}; }
    static EtatProcessus termine_conserve(uint32_t code_sortie) { return {TermineConserve, code_sortie}; }
    static EtatProcessus disparu() { return {Disparu, 0}; }
    static EtatProcessus pid_reutilise() { return {PidReutilise, 0}; }
    static EtatProcessus inaccessible(uint32_t erreur) { return {Inaccessible, erreur}; }

    bool operator==(const EtatProcessus&) const = default;
};

// "Vivant", "TermineConserve(3)", ...: for journals and test output.
std::string decrire_etat_processus(const EtatProcessus& etat);

// The current process's id and creation time.
IdentiteProcessus heure_creation_processus();

// Creation time of any process; the failure is the errno of reading /proc
// (ENOENT when there is no such process).
Resultat<uint64_t, int> creation_processus(uint32_t pid);

// State of a recorded process (id + creation time). A zombie that is our own
// child reports its exit code without being reaped; a process that ended and
// was reaped is Disparu, since Linux keeps no exit code for it.
EtatProcessus etat_processus(uint32_t pid, uint64_t creation);

// From waitid's si_code and si_status: the exit status, or 128 + signal for a
// process ended by a signal.
uint32_t code_sortie_depuis_statut(int genre_fin, int statut);

// A child process of ours held through a pidfd, so that waiting on it cannot
// confuse it with a later process that got the same id. Move-only; the
// destructor closes the pidfd and reaps the child if it has already ended
// (a child still running is left alone).
class ProcessusEnfant {
public:
    ProcessusEnfant() = default;
    // Takes ownership of pidfd.
    ProcessusEnfant(pid_t pid, int pidfd);
    ProcessusEnfant(ProcessusEnfant&& autre) noexcept;
    ProcessusEnfant& operator=(ProcessusEnfant&& autre) noexcept;
    ProcessusEnfant(const ProcessusEnfant&) = delete;
    ProcessusEnfant& operator=(const ProcessusEnfant&) = delete;
    ~ProcessusEnfant();

    // Opens a pidfd on a child already started (e.g. by fork). Also works on
    // a process that is not our child, for attendre_fin only: its exit code
    // cannot be had.
    static Resultat<ProcessusEnfant> ouvrir(pid_t pid);

    bool valide() const { return pidfd_.valide(); }
    uint32_t pid() const { return static_cast<uint32_t>(pid_); }
    int pidfd() const { return pidfd_.get(); }

    // Waits for the end without reaping. delai_ms < 0 waits without limit.
    // True when the child has ended (or was already reaped).
    bool attendre_fin(int64_t delai_ms) const;

    // Exit code once the child has ended, read without reaping (so the
    // process stays visible as TermineConserve); nullopt while it runs.
    std::optional<uint32_t> code_sortie();

    // Reaps the child when it has ended and gives its exit code (the same
    // every time once reaped); nullopt while it runs.
    std::optional<uint32_t> recolter();

private:
    pid_t pid_ = -1;
    Descripteur pidfd_;
    bool recolte_ = false;
    std::optional<uint32_t> code_;
};

}  // namespace qv
