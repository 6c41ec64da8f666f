// What a lease decision does to the world: notices to the clients concerned,
// an error frame to the one refused, and the audited event. Also the two
// threads that watch writers: the silent-writer watchdog and the watch on an
// ejected writer's process.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "plateforme/processus.h"
#include "session/hote/bail.h"
#include "session/hote/etat_hote.h"

namespace qv {

// Under the input lock and the state lock. `cause` is already JSON-escaped.
void appliquer_issue_bail(EtatHote& h, std::uint32_t acteur, const IssueBail& issue, std::string_view cause);

// One round of the watchdog at time `maintenant`. Under the state lock.
void verifier_ecrivain(EtatHote& h, InstantMonotone maintenant);

// Every 250 ms, forever.
void surveiller_ecrivain(std::shared_ptr<EtatHote> h);

// Waits for the ejected writer's process to end, then frees its lease if it
// is still the suspended one of `generation`.
void surveiller_processus_client(std::shared_ptr<EtatHote> h, ProcessusEnfant processus, std::uint64_t generation,
                                 std::uint32_t client);

}  // namespace qv
