#include "session/client_hote/bail_client.h"

namespace qv {

BailClient::Changement BailClient::suivre(const NoticeControle& n) {
    if (n.action == "grant") {
        ecrivain_ = true;
        generation_ = n.generation.value_or(0);
        if (n.bail) id_ = n.bail;
        return Changement::accorde;
    }
    if (n.action == "revoked" || n.action == "released") {
        ecrivain_ = false;
        id_.reset();
        return Changement::retire;
    }
    return Changement::aucun;
}

std::optional<std::string> BailClient::reprise() const {
    if (!id_) return std::nullopt;
    return texte_reprise(*id_);
}

}  // namespace qv
