// The reader of one view: every frame the host sends becomes stream content.
// Numbered output is checked for gaps; a snapshot (header, bytes, then the
// history fetched page by page) is gathered whole and delivered in one
// piece, with what arrived meanwhile replayed behind it at its exact
// positions; lease ids are cut out of control notices and kept here; errors
// and the end of the session become messages to the page.
//
// The reader is the only thread that reads the host and the only one that
// touches its `Assemblage`. It never stops for malformed input: only the
// end of the connection, a failed or cut read, or the end of the session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/flux/flux.h"
#include "desktop/vue/registre_baux.h"
#include "desktop/vue/vue.h"
#include "session/client_hote/assemblage_instantane.h"
#include "session/client_hote/messages_hote.h"

namespace qv {

// What a view announces in its hello.
inline const IdentiteClientHote CLIENT_VUE{"ui", "poc-ui"};

// Controls held while a snapshot is assembled, at most.
inline constexpr std::size_t CONTROLES_RETENUS_MAX = 256;

// A snapshot being assembled for the page: the assembly itself, the
// notices met meanwhile (by position in its held-back output) and the
// stream epoch it was started in.
struct Assemblage {
    AssemblageInstantane instantane;
    std::vector<std::pair<std::uint64_t, std::string>> controles;  // (position in the held-back output, message)
    std::uint64_t epoque = 0;

    std::uint64_t octets_tenus() const { return instantane.octets_tenus(); }
};

// Gives up the assembly in `emplacement` (none: nothing happens): its held
// controls are delivered, its held output counted as dropped, the page
// told why, and a `normal` stream overflows so that a fresh snapshot comes.
// Stream lock held.
void abandonner_assemblage(std::optional<Assemblage>& emplacement, Flux& flux, std::string_view raison);

// The reader thread's body. A connection lost while the session runs (the
// host cuts off a view that fell behind) is taken up again by itself: the
// view attaches after the last number it showed, takes back the lease it
// held, and tells the page with a "reconnecte" message; when no host
// answers any more (it was killed), the final "connexion_perdue" says so.
// Always leaves a final message, marks the reader finished and wakes the
// pump, whatever ends it; then cuts the connection.
void lire_hote(std::shared_ptr<Vue> vue, std::uint64_t generation_hote, std::shared_ptr<RegistreBaux> baux);

}  // namespace qv
