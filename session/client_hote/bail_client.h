// The writer lease as one client sees it, from the host's notices: whether
// this client holds the keyboard, the generation it was granted under (a
// release must name it) and the lease id, which lets this client take its
// own lease back after its connection was lost (the host keeps a lost
// writer's lease suspended for a while).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "session/client_hote/messages_hote.h"

namespace qv {

class BailClient {
public:
    enum class Changement { aucun, accorde, retire };

    // "grant" gives the lease, "revoked" and "released" take it back; any
    // other notice changes nothing.
    Changement suivre(const NoticeControle& notice);

    bool ecrivain() const { return ecrivain_; }
    std::uint64_t generation() const { return generation_; }
    // The id of the lease last granted and not taken back.
    const std::optional<std::string>& id() const { return id_; }

    // The connection is gone: the keyboard with it, but the id stays so that
    // the next connection can resume the lease.
    void connexion_perdue() { ecrivain_ = false; }
    // The request that takes the suspended lease back, if there is one.
    std::optional<std::string> reprise() const;

private:
    bool ecrivain_ = false;
    std::uint64_t generation_ = 0;
    std::optional<std::string> id_;
};

}  // namespace qv
