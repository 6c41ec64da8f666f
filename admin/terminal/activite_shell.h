// The shell integration's invisible marks in a terminal's output: OSC 133
// A/B/D (prompt) and C (command started), OSC 633 P QuorAttente=1/0 (an
// answer is awaited) and OSC 633 E (a validated command line with the
// session token and an increasing number). They give the terminal its
// activity and its command history. The screen model's parser finds them
// as it is fed (the output is parsed once): this file only reads them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/modele/modele_terminal.h"

namespace qv {

enum class Activite : uint8_t {
    Inconnu = 0,          // no mark seen yet
    Pret = 1,             // at the prompt
    EnCours = 2,          // a command runs
    Termine = 3,          // a command ended and nobody has looked at it yet
    ReponseAttendue = 4,  // a command waits for an answer
};

inline constexpr size_t HISTORIQUE_COMMANDES_MAX = 1000;
inline constexpr size_t MARQUE_MAX = 8192;
// A command shorter than this does not count as a run for the previous
// activity: the display would only flicker.
inline constexpr std::chrono::milliseconds DUREE_COMMANDE_MIN{250};

using Instant = std::chrono::steady_clock::time_point;

// What one connection keeps of its shell's marks (guarded by the
// connection's state lock).
struct SuiviShell {
    Activite activite = Activite::Inconnu;
    Activite activite_precedente = Activite::Inconnu;
    std::optional<Instant> debut_commande;
    std::deque<std::string> historique;  // oldest first
    uint64_t dernier_numero = 0;
};

struct EvenementShell {
    enum Genre : uint8_t { LigneCommande, CommandeLancee, Invite, Attente };
    Genre genre;
    bool actif = false;    // Attente: on (=1) or off (=0)
    std::string commande;  // LigneCommande
};

// Reads one mark as the parser hands it over (every field, the number
// first); its event, if any, goes to `evenements`. A command line's number is
// consumed here, as soon as it is read.
void lire_marque(SuiviShell& suivi, std::span<const std::string_view> champs, std::string_view jeton,
                 std::vector<EvenementShell>& evenements);

// Feeds one output chunk to the model, reading the marks the parser finds
// in it (a mark cut between two chunks counts once, with the second), then
// applies their events in order. Nothing observes the state between the two
// under the connection's lock.
// With `reponses`, what a terminal would answer the shell's queries is added
// to it.
void suivre_sortie(SuiviShell& suivi, ModeleTerminal& modele, std::string_view octets, std::string_view jeton,
                   std::string* reponses = nullptr);

// Applies a chunk's events: command lines to the history, the rest to the
// activity with the time of each.
void appliquer_evenements(SuiviShell& suivi, std::vector<EvenementShell>& evenements);

// The activity state machine.
void changer_activite(SuiviShell& suivi, EvenementShell::Genre evenement, bool actif, Instant quand);

// The command text with its \xHH and \uHHHH escapes undone; none for an
// escape that is not valid.
std::optional<std::string> decoder_commande(std::string_view texte);

}  // namespace qv
