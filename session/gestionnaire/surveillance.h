// One watcher per host: it stores the host's audited events in
// evenements.jsonl before acknowledging them, reconnects after a broken
// link, stops when another manager took the host over, and at the end writes
// the host's end record and removes it from the directory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/gestionnaire/etat_gestionnaire.h"

namespace qv {

// One line of evenements.jsonl: {"session":"<session>", then the members of
// the host's event object, then a line feed. None when the event is not one
// JSON object: a host's text never makes a line of its own in the log.
std::optional<std::string> ligne_evenement_relaye(std::string_view session, std::string_view evenement);

// Appends one line under the events log's lock.
Statut ajouter_evenement(EtatGestionnaire& etat, std::string_view ligne);

// Body of the watcher thread; runs until the host is given up.
void suivre_hote(std::shared_ptr<EtatGestionnaire> etat, HoteConnu hote, std::uint64_t dernier_evt_seq);

// Starts the watcher on a detached thread.
void demarrer_surveillance(std::shared_ptr<EtatGestionnaire> etat, HoteConnu hote, std::uint64_t dernier_evt_seq);

}  // namespace qv
