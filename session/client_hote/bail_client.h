// The writer lease as one client sees it, from the host's notices: whether
// this client holds the keyboard, the generation it was granted under (a
// release must name it) and the lease id, which lets this client take its
// own lease back after its connection was lost (the host keeps a cut-off
// writer's lease suspended while that writer's process runs).
//
// Pure state: the clients act on the change each notice makes (the desktop
// keeps the id in its registry, the administrator sends its size).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "session/client_hote/messages_hote.h"

namespace qv {

class BailClient {
public:
    enum class Changement { aucun, accorde, retire };

    // "grant" gives the lease under the notice's generation (0 when absent)
    // and id; "revoked" and "released" take it back, the generation staying
    // that of the last grant. Any other notice changes nothing.
    Changement suivre(const NoticeControle& notice);

    bool ecrivain() const { return ecrivain_; }
    std::uint64_t generation() const { return generation_; }
    // The id of the lease last granted and not taken back.
    const std::optional<std::string>& id() const { return id_; }

    // The connection is gone, and the keyboard with it. A lease held then
    // stays to be resumed on the next connection.
    void connexion_perdue();
    // The id to resume with on a new connection, given once: present when
    // the lease was held when the connection was lost. A resume the host
    // refuses is not tried again on a later connection.
    std::optional<std::string> prendre_reprise();
    // The session ended: nothing is held, nothing to resume.
    void oublier();

private:
    bool ecrivain_ = false;
    bool a_reprendre_ = false;
    std::uint64_t generation_ = 0;
    std::optional<std::string> id_;
};

}  // namespace qv
