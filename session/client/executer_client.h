// The scripted test client: drives one session host from the command line
// the way a desktop view would, reports on standard output as JSON lines and
// ends with the final "resultat".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "session/client/etat_client.h"
#include "session/commande/ligne_commande.h"

namespace qv {

// The exit code: 0 when the awaited text appeared (or none was awaited), 4
// when it did not, 2 when the host could not be reached or greeted, 3 when
// the hello or the attach was refused or answered wrongly. The end action
// "abandon" ends the process itself.
int executer_client(const OptionsClient& options);

// True when no pattern is awaited, else whether the text holds it exactly.
// The text only grows: `deja` is where the search starts, moved on past
// every position this call ruled out, so a long flood is searched once
// rather than at every poll.
bool chercher_motif(const OptionsClient& options, std::string_view texte, size_t& deja);

// Heartbeats every `periode_ms` until a send fails; none while frozen.
void battement_client(std::shared_ptr<ConnexionClient> connexion, std::shared_ptr<std::atomic<bool>> gel,
                      uint64_t periode_ms);

// Stops reading and heartbeats for `duree_ms`, after `apres_ms`.
void gel_client(std::shared_ptr<EtatClient> etat, std::shared_ptr<std::atomic<bool>> gel, uint64_t apres_ms,
                uint64_t duree_ms);

}  // namespace qv
