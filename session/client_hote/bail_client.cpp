/*
 * Tracks the writer lease from control notices and from the loss of the connection, keeping the id
 * so that a lease held when the link dropped is offered once for resuming.
 */
#include "session/client_hote/bail_client.h"

namespace qv {

BailClient::Changement BailClient::suivre(const NoticeControle& n) {
    if (n.action == "grant") {
        ecrivain_ = true;
        a_reprendre_ = false;
        generation_ = n.generation.value_or(0);
        // Every grant makes a new id: an older one is void.
        id_ = n.bail;
        return Changement::accorde;
    }
    if (n.action == "revoked" || n.action == "released") {
        ecrivain_ = false;
        a_reprendre_ = false;
        id_.reset();
        return Changement::retire;
    }
    return Changement::aucun;
}

void BailClient::connexion_perdue() {
    // A pending resume survives a second loss before it is taken; only a held lease with an id
    // starts one.
    a_reprendre_ = a_reprendre_ || (ecrivain_ && id_.has_value());
    ecrivain_ = false;
}

std::optional<std::string> BailClient::prendre_reprise() {
    if (!a_reprendre_) return std::nullopt;
    a_reprendre_ = false;
    return id_;
}

void BailClient::oublier() {
    ecrivain_ = false;
    a_reprendre_ = false;
    id_.reset();
}

}  // namespace qv
