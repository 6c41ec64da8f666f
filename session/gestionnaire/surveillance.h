// One watcher per host: it stores the host's audited events in
// evenements.jsonl before acknowledging them, reconnects after a broken
// link, stops when another manager took the host over, and at the end writes
// the host's end record and removes it from the directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "session/gestionnaire/etat_gestionnaire.h"

namespace qv {

// One line of evenements.jsonl: {"session":"<session>", then the host's
// event object without its opening brace, then a line feed.
std::string ligne_evenement_relaye(std::string_view session, std::string_view evenement);

// Appends one line under the events log's lock.
Statut ajouter_evenement(EtatGestionnaire& etat, std::string_view ligne);

// Body of the watcher thread; runs until the host is given up.
void suivre_hote(std::shared_ptr<EtatGestionnaire> etat, HoteConnu hote, std::uint64_t dernier_evt_seq);

// Starts the watcher on a detached thread.
void demarrer_surveillance(std::shared_ptr<EtatGestionnaire> etat, HoteConnu hote, std::uint64_t dernier_evt_seq);

}  // namespace qv
