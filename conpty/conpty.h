// The shell of a session inside its pseudo console: a pty whose slave is the
// shell's controlling terminal and standard streams, the shell leader of its
// own session. Shared by the host's threads through std::shared_ptr; the
// console ends (closed, shell killed if still there, reaped) when the last
// holder lets go.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

#include "plateforme/descripteur.h"
#include "plateforme/processus.h"
#include "plateforme/resultat.h"
#include "plateforme/taille.h"

namespace qv {

// The three console operations, each possibly absent (a table with a hole is
// how the failures of a missing operation are exercised).
struct ApiPseudoConsole {
    // Opens a console of that size: master and slave descriptors, both
    // close-on-exec. Gives 0 (S_OK) or a failing HRESULT.
    int32_t (*creer)(uint16_t colonnes, uint16_t lignes, int* maitre, int* esclave) = nullptr;
    // Gives the HRESULT of the resize.
    int32_t (*redimensionner)(int maitre, uint16_t colonnes, uint16_t lignes) = nullptr;
    // Releases the console's own descriptor.
    void (*fermer)(int maitre) = nullptr;
};

// Never fails.
ApiPseudoConsole charger_api_pseudo_console();

constexpr int32_t HRESULT_E_HANDLE = static_cast<int32_t>(0x80070006u);
constexpr int32_t HRESULT_E_ABSENT = static_cast<int32_t>(0x80000000u);
constexpr uint32_t CODE_ENCORE_ACTIF = 259;
constexpr uint32_t CODE_ILLISIBLE = 4294967295u;
constexpr uint32_t ATTENTE_INFINIE = 0xFFFFFFFFu;
constexpr std::size_t TAILLE_LECTURE_CONSOLE = 4096;

// The read side of the console, handed to the output reader once. It owns
// its descriptors; move-only.
class SortieConsole {
public:
    SortieConsole() = default;
    // Takes ownership of both descriptors.
    SortieConsole(int maitre, int fin);

    // Blocks for output; reads at most TAILLE_LECTURE_CONSOLE bytes. 0 is the
    // end: every process left the terminal, or the console was closed (what
    // the shell wrote before the close is still delivered first).
    std::size_t lire(void* tampon, std::size_t taille);
    // What is already waiting, or comes within `attente_ms`: nothing when no
    // output is ready by then (the end itself is left for `lire` to report).
    std::size_t lire_si_pret(void* tampon, std::size_t taille, int attente_ms = 0);

private:
    void liberer();

    Descripteur maitre_;
    Descripteur fin_;  // eventfd signalled by the console's close
    bool vidange_ = false;
};

class PseudoConsole {
public:
    PseudoConsole(const PseudoConsole&) = delete;
    PseudoConsole& operator=(const PseudoConsole&) = delete;
    ~PseudoConsole();  // liberer_pseudo_console

    uint32_t pid_shell() const { return pid_shell_; }
    uint64_t creation_shell() const { return creation_shell_; }

private:
    PseudoConsole() = default;

    friend Resultat<std::shared_ptr<PseudoConsole>> lancer_dans_pseudo_console(const ApiPseudoConsole&,
                                                                               std::string_view, Taille, bool);
    // The steps of lancer_dans_pseudo_console.
    friend struct LancementConsole;
    friend Statut ecrire_pseudo_console(PseudoConsole&, std::span<const uint8_t>);
    friend int32_t redimensionner_pseudo_console(PseudoConsole&, Taille);
    friend void fermer_pseudo_console(PseudoConsole&);
    friend void fermer_entree_console(PseudoConsole&);
    friend std::optional<SortieConsole> prendre_sortie_console(PseudoConsole&);
    friend bool attendre_fin_shell(PseudoConsole&, uint32_t);
    friend uint32_t code_sortie_processus(PseudoConsole&);

    void tuer_session();

    ApiPseudoConsole api_;
    std::shared_mutex verrou_console_;
    std::optional<int> console_;  // the master; resizes and the close
    std::mutex verrou_ecriture_;
    Descripteur entree_;      // a dup of the master for input
    Descripteur fin_entree_;  // eventfd: wakes a writer blocked on a full terminal
    std::mutex verrou_sortie_;
    std::optional<SortieConsole> sortie_;  // taken once by the output reader
    Descripteur fin_console_;              // eventfd: ends the reader at the close
    std::mutex verrou_shell_;
    ProcessusEnfant shell_;
    Descripteur gardien_;  // pipe to the process that kills the session if we die
    pid_t pid_gardien_ = -1;
    uint64_t creation_shell_ = 0;
    uint32_t pid_shell_ = 0;
};

// Starts the command line (split into words, the first searched in PATH) in a
// new console of that size. With tuer_a_la_fermeture, the shell's session is
// killed when this process dies, whatever the way. Failures:
// "CreatePseudoConsole absent", "ClosePseudoConsole absent",
// "CreatePipe : ...", "CreatePseudoConsole HRESULT 0x........",
// "CreateJobObjectW : ...", "CreateProcessW : <system text> (os error N)".
Resultat<std::shared_ptr<PseudoConsole>> lancer_dans_pseudo_console(const ApiPseudoConsole& api,
                                                                    std::string_view commande, Taille taille,
                                                                    bool tuer_a_la_fermeture);

// Returns once every byte is written (it may block while the shell does not
// read). "entrée déjà fermée" after the input was closed, also for a write
// that was blocked when the close came; "WriteFile : ..." on a failing write.
Statut ecrire_pseudo_console(PseudoConsole& console, std::span<const uint8_t> octets);
inline Statut ecrire_pseudo_console(PseudoConsole& console, std::string_view octets) {
    return ecrire_pseudo_console(
        console, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(octets.data()), octets.size()));
}

// 0 on success; HRESULT_E_HANDLE once closed; HRESULT_E_ABSENT without the
// operation; otherwise the failing HRESULT of the resize.
int32_t redimensionner_pseudo_console(PseudoConsole& console, Taille taille);

// Closes the input, then the console: every process of the shell's session is
// killed and the output reader ends. Any number of calls, from any thread.
void fermer_pseudo_console(PseudoConsole& console);

// Closes the input only.
void fermer_entree_console(PseudoConsole& console);

// The read side the first time, nothing afterwards.
std::optional<SortieConsole> prendre_sortie_console(PseudoConsole& console);

// True when the shell has ended within the wait (ATTENTE_INFINIE: no limit).
bool attendre_fin_shell(PseudoConsole& console, uint32_t delai_ms);

// The shell's exit code (exit status, or 128 + signal); CODE_ENCORE_ACTIF
// while it runs; CODE_ILLISIBLE when it cannot be read.
uint32_t code_sortie_processus(PseudoConsole& console);

}  // namespace qv
