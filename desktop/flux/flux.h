// The stream of one view: what the host sends, on its way to the page's
// channel, kept within bounds the page can absorb.
//
// Pure state. The reader fills it (output, chunks, messages), the pump asks
// `tour_pompe` what to deliver next, the page's acknowledgements lower what
// is in flight. Nothing here locks, sleeps, reads a clock or touches a
// socket: the caller holds the view's stream lock, passes the time in, and
// performs the effects a turn asks for (a delivery, a resync request to the
// host) outside the lock. So every transition is tested with a fake clock.
//
// Positions. Every byte accepted into `attente` or `fragments` advances
// `position_file`; every output byte handed to the channel advances
// `position_envoyee`. A queued JSON message carries the position at which
// it becomes due, so it leaves after the bytes that preceded it and before
// any later one.
//
// Epochs. Each resynchronisation starts a new epoch; acknowledgements of an
// older one are refused, so what was dropped can never be acknowledged twice.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qv {

using InstantFlux = std::chrono::steady_clock::time_point;

struct LimitesFlux {
    std::uint64_t en_vol_octets = 4194304;        // unacknowledged bytes
    std::uint64_t en_vol_messages = 256;          // unacknowledged messages
    std::uint64_t attente_max = 8388608;          // output waiting in `attente`
    std::uint64_t message_binaire_max = 262144;   // largest binary message
    std::uint64_t seuil_envoi = 16384;            // `attente` waits below this while busy
    std::uint64_t messages_max = 256;             // queued JSON messages (and held controls)
    std::uint64_t messages_octets_max = 1048576;  // bytes of queued JSON messages
    std::uint64_t sortie_retenue_max = 2097152;   // output held during an assembly
    std::uint64_t historique_max = 2097152;       // history bytes per snapshot
    std::uint64_t instantane_max = 4194304;       // largest snapshot
};

inline constexpr LimitesFlux LIMITES_FLUX{};

enum class EtatFlux {
    normal,            // output flows
    debordement,       // output dropped until a resynchronisation
    attente_snapshot,  // resync asked; output dropped until the snapshot header
};

std::string_view nom_etat_flux(EtatFlux e);

struct MessageEnFile {
    std::uint64_t echeance = 0;  // output position at which it becomes due
    std::string texte;           // JSON object, "type" first; the epoch goes in front when sent
    // A snapshot message owns the chunks that rebuild its screen: when the
    // message is dropped they go with it, never drawn over the old screen.
    std::uint64_t proprietaire = 0;
};

struct Fragment {
    std::string octets;
    std::uint64_t proprietaire = 0;  // the snapshot message it belongs to, 0 for none
};

struct Flux {
    // Output not yet cut into messages; consumed from `debut_attente` on, so
    // a send never moves what remains.
    std::string attente;
    std::size_t debut_attente = 0;
    // Buffers sent whole or cut; the front one consumed from `debut_fragment`.
    std::deque<Fragment> fragments;
    std::size_t debut_fragment = 0;
    std::deque<MessageEnFile> messages;

    std::chrono::milliseconds delai_resync{0};
    std::optional<InstantFlux> derniere_resync;
    LimitesFlux limites = LIMITES_FLUX;
    std::uint64_t epoque = 1;
    std::uint64_t en_vol_octets = 0;
    std::uint64_t en_vol_messages = 0;
    std::uint64_t octets_messages = 0;  // total length of the queued texts
    std::uint64_t position_file = 0;
    std::uint64_t position_envoyee = 0;
    std::uint64_t octets_jetes = 0;
    std::uint64_t resynchronisations = 0;
    std::uint64_t controles_abandonnes = 0;
    std::uint64_t acquittements_rejetes = 0;
    std::uint64_t assemblages_abandonnes = 0;
    bool retard = false;  // a `retard` message is owed to the page
    EtatFlux etat = EtatFlux::normal;

    std::uint64_t prochain_proprietaire = 1;
    std::uint64_t dernier_proprietaire_jete = 0;

    std::size_t longueur_attente() const { return attente.size() - debut_attente; }
    std::uint64_t octets_fragments() const;
    bool vide() const { return longueur_attente() == 0 && fragments.empty() && messages.empty(); }
};

// One message of the page channel: output bytes, or a JSON text.
struct MessageCanal {
    bool json = false;
    std::string contenu;
};

// Reader side (stream lock held).

// Output that belongs to no assembly: kept in `attente`, or dropped and
// counted when the stream is not `normal` or would pass its 8 MiB.
void ajouter_sortie(Flux& f, std::string_view octets);

// Drops `attente`, makes every queued message due at once, owes the page a
// `retard` and enters `debordement`; chunks stay.
void etape_debordement(Flux& f);

// A buffer to send after what is queued; empty buffers are not kept. A chunk
// of a snapshot message already dropped is dropped too (and counted).
void pousser_fragment(Flux& f, std::string octets, std::uint64_t proprietaire = 0);

// Bounded push: past 256 messages or 1 MiB of them the oldest goes (the new
// one may be it), counted, with an overflow step when `normal`. With
// `proprietaire_fragments` the message gets an owner id for the chunks that
// follow it (returned; else 0): dropping the message drops them, also those
// pushed after it was dropped.
std::uint64_t pousser_message(Flux& f, std::string texte, bool proprietaire_fragments = false);

// Pump side.

namespace tour {
struct Envoyer {
    MessageCanal message;
};
struct Resynchroniser {};  // send {"action":"resync"} to the host, then turn again
struct Attendre {};        // wait for work (at most 100 ms), then turn again
struct Finir {};           // final step: `vider_flux`, then the final message
}  // namespace tour
using TourPompe = std::variant<tour::Envoyer, tour::Resynchroniser, tour::Attendre, tour::Finir>;

// One turn of the pump: the next thing to do, with the stream updated as
// if it were done (a chosen message already counts as in flight).
TourPompe tour_pompe(Flux& f, InstantFlux maintenant, bool arret, bool lecteur_fini);

// The resynchronisation a turn performs, exposed for the reader's tests.
void resynchroniser(Flux& f, InstantFlux maintenant);

// Final step: everything undelivered goes.
void vider_flux(Flux& f);

// Page acknowledgement: lowers what is in flight when the epoch is the
// current one (clipped at 0) and answers true; otherwise counts and false.
bool accuser_flux(Flux& f, std::uint64_t epoque, std::uint64_t octets, std::uint64_t messages);

// The stream report; `assemblage` is the view's assembly bytes.
std::string bilan_flux(const Flux& f, std::uint64_t assemblage);

// Bytes of data the stream holds: `attente`, chunks and queued texts.
std::uint64_t octets_retenus(const Flux& f);

}  // namespace qv
