// A snapshot being put together: the header, the snapshot bytes, the
// history fetched meanwhile and the output that arrived in between, held
// back. A client shows nothing of it until it is complete, then rebuilds
// its screen in one step: history oldest first, snapshot, held-back output.
// What a client interleaves with the held-back output (the desktop's
// notices to its page, the administrator's size changes) it keeps itself,
// by position in that output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/client_hote/historique_client.h"
#include "session/client_hote/limites_client.h"
#include "session/client_hote/messages_hote.h"

namespace qv {

struct LimitesAssemblage {
    std::uint64_t instantane_max = INSTANTANE_MAX;
    std::uint64_t historique_max = HISTORIQUE_MAX;
    std::uint64_t sortie_retenue_max = SORTIE_RETENUE_MAX;
};

class AssemblageInstantane {
public:
    // A header within `instantane_max` (the caller handles a larger one).
    AssemblageInstantane(EnteteInstantaneLue entete, LimitesAssemblage limites);

    const EnteteInstantaneLue& entete() const { return entete_; }
    // The request for page 0, to send once the header is taken.
    RequeteHistorique premiere_requete() { return historique_.commencer(); }

    // Snapshot bytes; what goes beyond the announced size is dropped.
    void octets(std::string_view charge);

    // A history reply; the next request to send, if any.
    std::optional<RequeteHistorique> page(const PageRecue& page) { return historique_.recevoir(page); }

    enum class Retenue {
        retenue,      // kept
        debordement,  // over the limit before the snapshot bytes are in: give it up
    };
    // Output that arrived after the snapshot. Over the limit once the
    // snapshot bytes are in, the history stops so that it applies now.
    Retenue retenir(std::string_view octets);

    void taille_changee() { historique_.taille_changee(); }

    // All snapshot bytes in and no page awaited.
    bool complet() const { return octets_recus_complets() && historique_.fini(); }
    bool octets_recus_complets() const { return octets_.size() >= entete_.taille; }

    std::string& octets_instantane() { return octets_; }
    std::string& sortie_retenue() { return sortie_retenue_; }
    ChargementHistorique& historique() { return historique_; }
    const ChargementHistorique& historique() const { return historique_; }
    // Bytes this assembly holds, all parts together.
    std::uint64_t octets_tenus() const { return historique_.octets() + octets_.size() + sortie_retenue_.size(); }

private:
    EnteteInstantaneLue entete_;
    LimitesAssemblage limites_;
    ChargementHistorique historique_;
    std::string octets_;
    std::string sortie_retenue_;
};

}  // namespace qv
