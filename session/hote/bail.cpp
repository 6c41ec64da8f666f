/*
 * Implements the writer-lease transitions on one EtatBail. Each operation checks the caller
 * against the current lease and its generation. It then updates the waiting list, the request
 * times, the suspension flag and the generation counter, and returns an IssueBail that describes
 * the outcome without notifying anyone. Every grant goes through nouveau_bail, so generations only
 * grow. Every end of a lease goes through retirer_bail, which hands back the waiting clients to be
 * told.
 */
#include "session/hote/bail.h"

#include <algorithm>

#include "plateforme/aleatoire.h"

namespace qv {

namespace {

// Minimum gap between two accepted requests from one client, compared after truncation to whole
// seconds.
constexpr auto kIntervalleDemandes = std::chrono::seconds(5);

// Erase-remove: en_attente holds no duplicates, so at most one entry goes, and an absent client
// leaves it unchanged.
void retirer_attente(EtatBail& e, std::uint32_t client) {
    e.en_attente.erase(std::remove(e.en_attente.begin(), e.en_attente.end(), client), e.en_attente.end());
}

// The counter is bumped before use and never reset, so the first lease is generation 1 and a
// generation from an earlier lease never matches a later one.
Bail nouveau_bail(EtatBail& e, std::uint32_t ecrivain) {
    e.compteur_generation += 1;
    return Bail{e.generer_id ? e.generer_id() : generer_jeton_hex(), e.compteur_generation, ecrivain};
}

// Precondition: courant holds a lease, since it is dereferenced. The waiting list moves into
// Libere so the caller can cancel each request. The clear then leaves a known-empty vector,
// because a moved-from one is only valid, not necessarily empty.
issue_bail::Libere retirer_bail(EtatBail& e) {
    issue_bail::Libere l{*e.courant, std::move(e.en_attente)};
    e.en_attente.clear();
    e.courant.reset();
    e.suspendu = false;
    return l;
}

}  // namespace

EtatBail creer_etat_bail(bool observation_seule) {
    EtatBail e;
    e.observation_seule = observation_seule;
    return e;
}

bool est_ecrivain(const EtatBail& e, std::uint32_t client) { return e.courant && e.courant->ecrivain == client; }

bool est_en_attente(const EtatBail& e, std::uint32_t client) {
    return std::find(e.en_attente.begin(), e.en_attente.end(), client) != e.en_attente.end();
}

// A broker or an observation-only host is refused before the rate limit is consulted. A writer
// asking again gets Rien without its time being recorded. Example: request at t=0 is queued; at
// t=4.9 s the elapsed time truncates to 4 s and is refused; at t=5 s it is recorded again and
// EnAttente is returned without a second queue entry.
IssueBail demander_bail(EtatBail& e, std::uint32_t client, bool broker, InstantMonotone maintenant) {
    if (broker || e.observation_seule) return issue_bail::Refus{"writer_forbidden"};
    if (est_ecrivain(e, client)) return issue_bail::Rien{};
    auto it = e.heures_demande.find(client);
    if (it != e.heures_demande.end()) {
        // Whole seconds only: 4.9 s is still "4 s ago".
        auto ecoule = std::chrono::duration_cast<std::chrono::seconds>(maintenant - it->second);
        // A refused request leaves the stored time as it was, so the window counts from the last
        // accepted request.
        if (ecoule < kIntervalleDemandes) return issue_bail::Refus{"control_rate_limited"};
    }
    e.heures_demande[client] = maintenant;
    // Free lease: granted at once, with no revoked writer to report.
    if (!e.courant) {
        Bail b = nouveau_bail(e, client);
        e.courant = b;
        return issue_bail::Accorde{b, std::nullopt};
    }
    if (!est_en_attente(e, client)) e.en_attente.push_back(client);
    return issue_bail::EnAttente{e.courant->ecrivain};
}

// Checks run in this order and the first failing code is returned: caller holds the lease, then
// generation matches, then target is waiting.
std::optional<std::string> verifier_decision_bail(const EtatBail& e, std::uint32_t appelant, std::uint32_t cible,
                                                  std::uint64_t generation) {
    if (!e.courant || e.courant->ecrivain != appelant) return std::string("not_writer");
    if (e.courant->generation != generation) return std::string("lease_invalid");
    if (!est_en_attente(e, cible)) return std::string("request_unknown");
    return std::nullopt;
}

// The target gets a fresh lease and the caller is reported as revoked. The other waiting clients
// stay queued.
IssueBail consentir_bail(EtatBail& e, std::uint32_t appelant, std::uint32_t cible, std::uint64_t generation) {
    if (auto code = verifier_decision_bail(e, appelant, cible, generation)) return issue_bail::Refus{*code};
    retirer_attente(e, cible);
    Bail b = nouveau_bail(e, cible);
    e.courant = b;
    return issue_bail::Accorde{b, appelant};
}

// Only the target leaves the queue; the lease and its generation stay as they were.
IssueBail refuser_demande_bail(EtatBail& e, std::uint32_t appelant, std::uint32_t cible, std::uint64_t generation) {
    if (auto code = verifier_decision_bail(e, appelant, cible, generation)) return issue_bail::Refus{*code};
    retirer_attente(e, cible);
    return issue_bail::Refusee{cible};
}

IssueBail liberer_bail(EtatBail& e, std::uint32_t appelant, std::uint64_t generation) {
    if (!e.courant || e.courant->ecrivain != appelant) return issue_bail::Refus{"not_writer"};
    if (e.courant->generation != generation) return issue_bail::Refus{"lease_invalid"};
    return retirer_bail(e);
}

// A resume is matched on the lease id alone. While suspended, the presenting client gets a new id
// and generation, and the old holder is reported as revoked. Otherwise only the holder itself is
// accepted, with Rien.
IssueBail reprendre_bail(EtatBail& e, std::uint32_t client, const std::string& id_bail) {
    if (!e.courant || e.courant->id != id_bail) return issue_bail::Refus{"lease_invalid"};
    if (e.suspendu) {
        std::uint32_t ancien = e.courant->ecrivain;
        e.suspendu = false;
        retirer_attente(e, client);
        Bail b = nouveau_bail(e, client);
        e.courant = b;
        return issue_bail::Accorde{b, ancien};
    }
    if (e.courant->ecrivain == client) return issue_bail::Rien{};
    return issue_bail::Refus{"lease_invalid"};
}

// Drops the client's request time and queue place. If it held the lease, the lease is freed and
// the waiting clients come back in Libere.
IssueBail retirer_client_bail(EtatBail& e, std::uint32_t client) {
    e.heures_demande.erase(client);
    retirer_attente(e, client);
    if (est_ecrivain(e, client)) return retirer_bail(e);
    return issue_bail::Rien{};
}

// A non-holder is removed outright. The holder keeps its lease, marked suspended, and loses only
// its request time.
IssueBail suspendre_bail(EtatBail& e, std::uint32_t client) {
    if (!est_ecrivain(e, client)) return retirer_client_bail(e, client);
    e.heures_demande.erase(client);
    e.suspendu = true;
    return issue_bail::Suspendu{*e.courant};
}

IssueBail liberer_bail_suspendu(EtatBail& e, std::uint64_t generation) {
    if (e.courant && e.suspendu && e.courant->generation == generation) return retirer_bail(e);
    return issue_bail::Rien{};
}

// "generation" reports the counter, not the lease, so it keeps its last value after a release.
// Example: writer 3, counter 2, waiting [5,7], recipient 5 gives
// {"action":"state","writer":3,"generation":2,"you":5,"pending":[5,7],"absent":false}.
std::string decrire_etat_bail(const EtatBail& e, std::uint32_t destinataire) {
    std::string t = "{\"action\":\"state\",\"writer\":";
    t += e.courant ? std::to_string(e.courant->ecrivain) : "null";
    t += ",\"generation\":" + std::to_string(e.compteur_generation);
    t += ",\"you\":" + std::to_string(destinataire) + ",\"pending\":[";
    for (std::size_t i = 0; i < e.en_attente.size(); ++i) {
        if (i) t += ',';
        t += std::to_string(e.en_attente[i]);
    }
    t += "],\"absent\":";
    t += e.suspendu ? "true" : "false";
    t += '}';
    return t;
}

}  // namespace qv
