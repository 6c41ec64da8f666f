// The request loop of an attached client: input, resize, control actions,
// heartbeats and history pages, until the connection ends.
#pragma once

#include <cstdint>
#include <memory>

#include "session/canal/canal.h"
#include "session/hote/etat_hote.h"

namespace qv {

// Returns the departure event: "client_perdu", "client_refuse_tag" or
// "client_parti".
const char* traiter_requetes(std::shared_ptr<EtatHote> h, const Canal& canal, FileClient& file, std::uint32_t client,
                             bool broker);

// Largest and default number of lines in one history page.
inline constexpr std::uint64_t TAILLE_PAGE_MAX = 500;

}  // namespace qv
