// Views: one connection of the desktop to one session host, opened for one
// panel of the page, and the registry `Vues` that holds them by id.
//
// A `Vue` is shared by the registry, its three threads (reader, pump,
// heartbeat) and any command using it; it goes when the last lets go.
//
// Locks of a view, and what they guard:
// - `verrou_flux`: `flux`, and the pump's waits on `reveil`;
// - `verrou_final`: `message_final` (never taken with `verrou_flux` held);
// - `verrou_ecriture`: every frame written to the host, whole;
// - `verrou_saisie`: `canal_saisie` (taken inside `verrou_ecriture` by
//   `saisir`, alone by a stop);
// - `bail.verrou`: the view's own lease id (inside the registry's lock).
// The registry's table lock is held only to look up, insert, remove or
// empty the table and the list of departures: never with a view lock,
// never over a socket write.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/flux/flux.h"
#include "desktop/vue/registre_baux.h"
#include "plateforme/identite.h"
#include "plateforme/resultat.h"
#include "session/canal/canal.h"
#include "session/canal/trame.h"

namespace qv {

inline constexpr std::string_view TEXTE_VUE_INCONNUE = "vue inconnue ou fermée";

struct Vue {
    std::string session;
    std::shared_ptr<Canal> connexion;

    std::mutex verrou_flux;
    Flux flux;
    std::condition_variable reveil;

    std::mutex verrou_final;
    std::optional<std::string> message_final;

    std::atomic<std::uint64_t> octets_assemblage{0};
    BailPropre bail;
    std::mutex verrou_ecriture;

    std::atomic<bool> arret{false};
    std::atomic<bool> lecteur_fini{false};
    std::atomic<bool> tient_bail{false};
    // The connection a `saisir` is writing on, set for the whole call: a
    // stop ends the sending there rather than wait behind a paste the
    // program does not read.
    std::mutex verrou_saisie;
    std::shared_ptr<Canal> canal_saisie;

    // Called by the reader for every frame it read, before handling it.
    // Tests inject faults through it; empty in the program.
    std::function<void(const Trame&)> sonde_trame;

    // Wakes the pump. Taken under the stream lock so that a wake-up given
    // between the pump's turn and its wait is never lost.
    void reveiller();
};

struct Vues {
    // Shared with every reader thread, which may outlive a registry in tests.
    std::shared_ptr<RegistreBaux> baux = std::make_shared<RegistreBaux>();
    std::mutex verrou;
    std::map<std::uint32_t, std::shared_ptr<Vue>> table;
    std::atomic<std::uint32_t> compteur{0};
    // Views stopped by the page whose host may not have let them go yet
    // (under `verrou`; the ended ones are dropped as others come).
    std::vector<std::weak_ptr<Vue>> departs;
    // Given to every view this registry attaches (tests only).
    std::function<void(const Trame&)> sonde_trame;
};

// This process's user SID (text and binary) and integrity level.
Resultat<IdentiteClient> identite_processus();

Resultat<std::shared_ptr<Vue>> trouver_vue(Vues& vues, std::uint32_t id);

// One whole frame to the view's host, under its writer lock.
Statut envoyer_trame(Vue& vue, EtiquetteTrame etiquette, std::string_view charge);

// The text's bytes as input frames of at most SAISIE_PAR_TRAME bytes, in
// order: a paste of any size goes whole. It returns once every frame is
// written, which waits while the host holds input back for a program that
// reads slowly; a view stopped meanwhile drops the rest
// ("vue inconnue ou fermée"). Calls for one view must not overlap (the
// command layer runs them one after the other).
Statut saisir(Vues& vues, std::uint32_t id, std::string_view texte);

// 2 to 1000 columns and 1 to 1000 rows, checked before the view is found.
Statut redimensionner(Vues& vues, std::uint32_t id, std::uint16_t colonnes, std::uint16_t lignes);

// Stops the view, gives up a lease it holds, tells the host and removes it;
// a failed detach write still removes it and is returned.
Statut detacher(Vues& vues, std::uint32_t id);

// The first step of a detach, taken as the page asks for it, ahead of the
// calls queued for the view: the view stops, so that no text of it not yet
// written ever is. A `saisir` on its way (a paste waiting on a program that
// reads nothing) is cut short by ending the view's sending, which the host
// takes as the view's departure, and the lease goes with it; the detach
// queued behind then does not wait on the program. Never waits on the
// host; an unknown id is fine.
void abandonner_saisie(Vues& vues, std::uint32_t id);

// Waits at most `delai` until every view of `session` this process stopped
// has been let go by its host (its reader has ended): the host frees the
// lease such a view held only then, and a writer request that came first
// would be cancelled with it. False when the time ran out.
bool attendre_departs(Vues& vues, std::string_view session, std::chrono::milliseconds delai);

// Every view detached; how many. Never fails.
std::uint64_t detacher_tout(Vues& vues);

// Removes and stops the view without telling the host; an unknown id is fine.
void oublier(Vues& vues, std::uint32_t id);

// Bounded push of a JSON message, then the pump is woken.
void enfiler_message(Vue& vue, std::string texte);

// The page's acknowledgement; false for another epoch.
Resultat<bool> accuser(Vues& vues, std::uint32_t id, std::uint64_t epoque, std::uint64_t octets,
                       std::uint64_t messages);

// The stream report of the view.
Resultat<std::string> etat_flux(Vues& vues, std::uint32_t id);

}  // namespace qv
