// The writer lease of one host: who may type, who waits, and what each
// lease operation decides. Pure state: the operations only return an
// `IssueBail`; sending notices and auditing is `appliquer_issue_bail`'s job,
// so the whole table of transitions can be exercised without a socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv {

using InstantMonotone = std::chrono::steady_clock::time_point;

struct Bail {
    std::string id;  // 32 lowercase hex digits, fresh for every grant
    std::uint64_t generation = 0;
    std::uint32_t ecrivain = 0;
};

struct EtatBail {
    std::vector<std::uint32_t> en_attente;  // first-request order, no duplicates
    std::optional<Bail> courant;
    std::map<std::uint32_t, InstantMonotone> heures_demande;
    std::uint64_t compteur_generation = 0;
    bool suspendu = false;
    bool observation_seule = false;
    // Lease ids come from the system random generator; tests may pin them.
    std::function<std::string()> generer_id;
};

namespace issue_bail {
struct Accorde {
    Bail bail;
    std::optional<std::uint32_t> revoque;
};
struct EnAttente {
    std::uint32_t ecrivain;
};
struct Refusee {
    std::uint32_t client;
};
struct Libere {
    Bail ancien;
    std::vector<std::uint32_t> annules;
};
struct Suspendu {
    Bail bail;
};
struct Refus {
    std::string code;
};
struct Rien {};
}  // namespace issue_bail

using IssueBail = std::variant<issue_bail::Accorde, issue_bail::EnAttente, issue_bail::Refusee, issue_bail::Libere,
                               issue_bail::Suspendu, issue_bail::Refus, issue_bail::Rien>;

EtatBail creer_etat_bail(bool observation_seule);

IssueBail demander_bail(EtatBail& e, std::uint32_t client, bool broker, InstantMonotone maintenant);
std::optional<std::string> verifier_decision_bail(const EtatBail& e, std::uint32_t appelant, std::uint32_t cible,
                                                  std::uint64_t generation);
IssueBail consentir_bail(EtatBail& e, std::uint32_t appelant, std::uint32_t cible, std::uint64_t generation);
IssueBail refuser_demande_bail(EtatBail& e, std::uint32_t appelant, std::uint32_t cible, std::uint64_t generation);
IssueBail liberer_bail(EtatBail& e, std::uint32_t appelant, std::uint64_t generation);
IssueBail reprendre_bail(EtatBail& e, std::uint32_t client, const std::string& id_bail);
IssueBail retirer_client_bail(EtatBail& e, std::uint32_t client);
IssueBail suspendre_bail(EtatBail& e, std::uint32_t client);
// End of an ejected writer's process: frees the lease only if it is still the
// suspended one of that generation (a resume in between made a new one).
IssueBail liberer_bail_suspendu(EtatBail& e, std::uint64_t generation);

// The "state" notice as seen by one recipient.
std::string decrire_etat_bail(const EtatBail& e, std::uint32_t destinataire);

bool est_ecrivain(const EtatBail& e, std::uint32_t client);
bool est_en_attente(const EtatBail& e, std::uint32_t client);

}  // namespace qv
