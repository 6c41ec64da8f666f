// The link to the session manager: audited events are numbered, kept until
// the manager acknowledges them, and sent again to every new link, so that
// none is lost when a manager restarts.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "session/canal/canal.h"
#include "session/hote/etat_hote.h"

namespace qv {

// Journals the event, then numbers it, queues it on the link and keeps it
// until acknowledged; counts it as lost when the queue is full. Under the
// state lock.
void ecrire_evenement_audite(EtatHote& h, std::string_view evenement, std::string_view membres);

// Body of a manager connection after its hello reply; returns when the link
// ends (replaced, cut, closed or refused).
void servir_gestionnaire(std::shared_ptr<EtatHote> h, std::shared_ptr<Canal> canal, std::uint32_t client);

// Capacity of the link's outgoing queue: the event bound plus room for the
// lost-events notice and a few more, saturating.
std::size_t capacite_file_gestionnaire(std::uint64_t evenements_max);

}  // namespace qv
