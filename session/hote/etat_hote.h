// The shared state of one session host. Two locks, always taken in this
// order: the input lock (guards no data; orders input against lease changes)
// then the state lock (everything below it). Under the state lock a queue's
// lock, the engine's feed (alimentation_modele.h), the recording's lock and
// the journal's lock may be taken, the journal's last; the console's own
// locks never are.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "conpty/conpty.h"
#include "plateforme/identite.h"
#include "session/canal/trame.h"
#include "session/commande/options_hote.h"
#include "session/hote/alimentation_modele.h"
#include "session/hote/bail.h"
#include "session/hote/delai_admission.h"
#include "session/hote/entree_console.h"
#include "session/hote/file_client.h"
#include "session/journal/enregistrement_sortie.h"
#include "session/journal/journal.h"
#include "session/moteur/moteur.h"

namespace qv {

// The size of the console and the screen model until a writer resizes them.
inline constexpr Taille TAILLE_INITIALE{120, 30};
inline constexpr std::uint64_t LIMITE_SORTIE_RETENUE = 4194304;
// The most shell bytes one output chunk holds: a whole OUTPUT frame after
// its sequence number.
inline constexpr std::size_t TAILLE_MORCEAU_MAX = TAILLE_CHARGE_MAX - 8;
// Longer gaps are covered by a snapshot rather than a replay.
inline constexpr std::uint64_t REJEU_MAX_MORCEAUX = 511;

// A retained output chunk: its OUTPUT frame, the very buffer the clients'
// queues got.
struct MorceauRetenu {
    TramePartagee trame;
    MorceauRetenu(TramePartagee t) : trame(std::move(t)) {}
    // From an OUTPUT payload (sequence number, then bytes).
    MorceauRetenu(std::string_view charge) : trame(trame_partagee(EtiquetteTrame::OUTPUT, charge)) {}
    MorceauRetenu(const std::string& charge) : MorceauRetenu(std::string_view(charge)) {}
    // The shell's bytes it carries.
    std::size_t octets() const { return trame->size() - ENTETE_TRAME_SORTIE; }
};

struct EvenementAudite {
    std::uint64_t evt_seq = 0;
    std::string texte;
};

struct LienGestionnaire {
    std::uint32_t client = 0;
    std::shared_ptr<FileClient> file;
};

struct EtatHote {
    JournalHote journal;
    IdentiteClient utilisateur;
    std::string texte_identite;  // ,"session":..,"hote_pid":..,...,"shell_creation":..
    std::string session;
    std::string nom_canal;
    OptionsEssaiHote essai;
    std::shared_ptr<PseudoConsole> console;  // null only in tests of the state alone

    std::mutex verrou_etat;
    // --- guarded by verrou_etat ---
    // Read it only through alimentation.rattraper (under verrou_etat): it
    // is fed by a thread of its own.
    Moteur moteur;
    AlimentationModele alimentation{&moteur};
    std::deque<std::pair<std::uint64_t, MorceauRetenu>> sortie_retenue;
    EtatBail bail;
    std::deque<EvenementAudite> non_acquittes;
    std::optional<std::uint32_t> ecrivain_suspect;
    // The writer whose input waits for room in the shell's queue: its
    // connection is not read meanwhile, so its heartbeats wait in its socket
    // and its silence says nothing of the client.
    std::optional<std::uint32_t> entree_retenue;
    std::map<std::uint32_t, InstantMonotone> battements;
    std::uint64_t octets_retenus = 0;
    std::uint64_t derniere_seq = 0;
    std::map<std::uint32_t, std::shared_ptr<FileClient>> clients;
    std::uint64_t compteur_evenements = 0;
    std::uint64_t evenements_max = 10000;
    std::uint64_t evenements_perdus = 0;
    std::optional<LienGestionnaire> lien;
    std::uint64_t delai_coupure_ms = 0;
    // The END payload once the session's end has been broadcast: a client
    // attaching after that gets it at once instead of waiting for nothing.
    std::optional<std::string> charge_fin;
    // --- end of guarded fields ---

    std::uint64_t generation = 0;
    EnregistrementSortie enregistrement;
    std::mutex verrou_entree;
    std::unique_ptr<FileEntree> entree;  // null when there is no console
    DelaisAdmission delais;
    std::chrono::milliseconds delai_admission = DELAI_ADMISSION;

    // Monotonic clock; tests of the watchdog and the rate limit drive it.
    std::function<InstantMonotone()> horloge = [] { return std::chrono::steady_clock::now(); };
};

// Builds the state around an engine; the console and input queue are added
// by the start-up.
std::shared_ptr<EtatHote> creer_etat_hote(std::string session, GenreMoteur genre, bool observation_seule,
                                          std::uint64_t generation, std::uint64_t evenements_max,
                                          OptionsEssaiHote essai);

// Queues to every attached client in increasing id, except `sauf`.
// Under the state lock.
void diffuser(EtatHote& h, EtiquetteTrame etiquette, std::string_view charge,
              std::optional<std::uint32_t> sauf = std::nullopt);

// Queues to one client if it is attached. Under the state lock.
void envoyer_a(EtatHote& h, std::uint32_t client, EtiquetteTrame etiquette, std::string_view charge);

// The audited-event queue has reached its bound: lease requests must wait.
bool audit_sature(const EtatHote& h);

// Open descriptors of this process ("poignees" in the journal), 0 on failure.
std::uint32_t nombre_poignees();

// Bytes as lowercase hex, appended.
void formater_hex(std::string& sortie, std::string_view octets);

}  // namespace qv
