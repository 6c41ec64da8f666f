// One connection from accept to departure: identity and hello, then either
// the manager link or an attach (replay or snapshot, registration, optional
// writer request), the request loop, and the departure that settles the
// lease.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "session/canal/canal.h"
#include "session/hote/etat_hote.h"

namespace qv {

void servir_client(std::shared_ptr<EtatHote> h, std::shared_ptr<Canal> canal, std::uint32_t client);

// Header text and stream of a snapshot of the current screen. Under the
// state lock.
struct InstantaneProduit {
    std::string entete;
    std::string octets;
};
InstantaneProduit produire_instantane(EtatHote& h);

// Queues header and pieces. Under the state lock.
void envoyer_instantane(FileClient& file, const InstantaneProduit& inst);

// Whether a client that saw `last_seq` can be served from retained output.
bool rejeu_possible(const EtatHote& h, std::uint64_t last_seq);

}  // namespace qv
