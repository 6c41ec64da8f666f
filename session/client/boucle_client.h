// The test client's reader thread: it consumes everything the host sends,
// keeps the run's state up to date and reports notices, errors, snapshots and
// the loss of the connection as JSON lines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/client/etat_client.h"

namespace qv {

struct PartsLecteur {
    std::shared_ptr<ConnexionClient> connexion;
    std::shared_ptr<EtatClient> etat;
    std::optional<std::string> reponse;  // action answered to "request_pending"
    std::shared_ptr<std::atomic<bool>> gel;
};

// Bytes read off the connection ahead of their handling, at most. The host
// cuts off a client 1,024 frames behind, however small the frames it made
// while the shell outran this client's engine: the test client holds a
// whole flood of the size its scenarios type (tens of megabytes) rather
// than be cut off for handling it slower than a shell prints it.
inline constexpr std::size_t OCTETS_LUS_EN_AVANCE = 128u << 20;

// Runs until END or the loss of the connection.
void boucle_client(PartsLecteur parts);

// The history record of one HISTORY reply, as the final result lists it.
// Called under the state lock.
std::string enregistrer_page(EtatClient& etat, std::string_view charge);

}  // namespace qv
