// Fetching the history that goes with a snapshot, page by page, newest
// first. History lines are counted from the screen (0: the line just above
// it). A host may shrink a page to fit its frame, keeping the lines nearest
// the screen: the next request then starts exactly where that page
// stopped, with a size whose page number lands there, so the history is
// whole or cut at its oldest end, never holed.
//
// Output that arrives after the snapshot may push lines into the host's
// history at the screen side: a page taken then (its "seq" is past the
// snapshot's) has the snapshot's lines further from the screen, by as many
// lines as the history grew since the snapshot's "scrollback_lines". Those
// pushed lines come again with the held-back output, so the pages skip
// them. When the growth cannot be told (the snapshot gave no count, the
// host's history is full and drops its oldest lines, or the screen's size
// changed meanwhile), the pages are not used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/client_hote/limites_client.h"
#include "session/client_hote/messages_hote.h"

namespace qv {

// Page number and size: page × size is the offset of the first line wanted.
struct RequeteHistorique {
    std::uint64_t page = 0;
    std::uint64_t taille = LIGNES_PAR_PAGE;
    bool operator==(const RequeteHistorique&) const = default;
};

// The largest request of at most `plafond` lines (at least 1) that starts
// exactly at `decalage`.
RequeteHistorique requete_a_partir_de(std::uint64_t decalage, std::uint64_t plafond = LIGNES_PAR_PAGE);

class ChargementHistorique {
public:
    // `lignes_instantane`: the snapshot's "scrollback_lines", when it gave one.
    ChargementHistorique(std::uint64_t seq_start, std::optional<std::uint64_t> lignes_instantane,
                         std::uint64_t octets_max);

    // The first request (page 0).
    RequeteHistorique commencer();

    // One reply; the next request to send, if any. A reply for another
    // request, or after the end, changes nothing.
    std::optional<RequeteHistorique> recevoir(const PageRecue& page);

    // The screen's size changed after the snapshot: later pages can no
    // longer be matched to it.
    void taille_changee() { taille_changee_ = true; }
    // Stops asking (held-back output ran over): what was kept is used.
    void arreter_limite() { fini_ = tronque_ = limite_ = true; }

    bool fini() const { return fini_; }
    // False once a page showed the history moved in a way that cannot be
    // followed: no page is then used.
    bool coherent() const { return coherent_; }
    // False when the host keeps no history at all (page 0 unavailable).
    bool disponible() const { return disponible_; }
    // The history was cut at its oldest end (a limit, a host that trims).
    bool tronque() const { return tronque_; }
    // Cut by one of this client's size limits.
    bool limite() const { return limite_; }

    // Pages kept, in the order received: page 0 (newest lines) first.
    std::vector<std::string>& pages() { return pages_; }
    const std::vector<std::string>& pages() const { return pages_; }
    std::uint64_t octets() const { return octets_; }
    std::uint64_t lignes() const { return lignes_; }
    // The snapshot's history lines as the host counted them.
    std::uint64_t total() const { return total_; }
    std::uint64_t requetes() const { return requetes_; }

private:
    // The request that starts at history line `ligne` (0: nearest the screen).
    std::optional<RequeteHistorique> demander(std::uint64_t ligne);
    // Where the snapshot's newest history line stands for this reply.
    std::optional<std::uint64_t> decalage_de(const PageRecue& page) const;

    std::uint64_t seq_start_;
    std::optional<std::uint64_t> lignes_instantane_;
    std::uint64_t octets_max_;
    RequeteHistorique attendue_;
    std::uint64_t decalage_ = 0;  // lines pushed in since the snapshot, as last seen
    std::uint64_t position_ = 0;  // snapshot history lines fetched so far
    std::uint64_t requetes_ = 0;
    std::vector<std::string> pages_;
    std::uint64_t octets_ = 0;
    std::uint64_t lignes_ = 0;
    std::uint64_t total_ = 0;
    bool fini_ = false;
    bool coherent_ = true;
    bool disponible_ = true;
    bool tronque_ = false;
    bool limite_ = false;
    bool taille_changee_ = false;
};

}  // namespace qv
