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

namespace qv {

// Lines asked per history page, and requests per snapshot.
inline constexpr std::uint64_t LIGNES_PAR_PAGE = 500;
inline constexpr std::uint64_t REQUETES_HISTORIQUE_MAX = 21;
inline constexpr std::size_t CONTROLES_RETENUS_MAX = 256;

struct Assemblage {
    std::string entete;                                            // the host's header, invalid UTF-8 replaced
    std::string octets;                                            // snapshot bytes received
    std::vector<std::string> pages;                                // history pages, in the order received
    std::string sortie_retenue;                                    // output that arrived meanwhile
    std::vector<std::pair<std::uint64_t, std::string>> controles;  // (position in sortie_retenue, message)
    std::uint64_t epoque = 0;
    std::uint64_t seq_start = 0;
    std::uint64_t taille_declaree = 0;
    std::uint64_t octets_historique = 0;
    std::uint64_t page_attendue = 0;
    std::uint64_t taille_page_attendue = LIGNES_PAR_PAGE;
    std::uint64_t requetes = 0;  // history requests sent
    std::uint64_t lignes_historique = 0;
    std::uint64_t total_historique = 0;
    bool coherent = true;    // every page answered for this snapshot
    bool fini = false;       // no more pages will be asked
    bool disponible = true;  // the host keeps history
    bool tronque = false;
    bool limite = false;  // a size limit stopped the history

    std::uint64_t octets_tenus() const { return octets_historique + octets.size() + sortie_retenue.size(); }
};

// A history request: page number and size, so that page × size is the
// offset of the first line wanted.
struct RequeteHistorique {
    std::uint64_t page = 0;
    std::uint64_t taille = LIGNES_PAR_PAGE;
};

// The request that starts exactly at `decalage` lines from the newest, as
// large as it can be (at most 500 lines). A host fills pages from the
// screen side, so a page it had to shrink leaves lines unfetched up to the
// next page boundary: this request lands on the first of them.
RequeteHistorique requete_a_partir_de(std::uint64_t decalage);

// Gives up the assembly in `emplacement` (none: nothing happens): its held
// controls are delivered, its held output counted as dropped, the page
// told why, and a `normal` stream overflows so that a fresh snapshot comes.
// Stream lock held.
void abandonner_assemblage(std::optional<Assemblage>& emplacement, Flux& flux, std::string_view raison);

// The reader thread's body. Always leaves a final message, marks the reader
// finished and wakes the pump, whatever ends it; then cuts the connection.
void lire_hote(std::shared_ptr<Vue> vue, std::uint64_t generation_hote, std::shared_ptr<RegistreBaux> baux);

}  // namespace qv
