/*
 * Turns a bridge message into a MessageAppel and routes an Invocation. Framework names go through
 * the permission table and then to a body registered with commande_cadre. Every other name goes to
 * the application's dispatcher. Each refusal is answered by rejecting the call's Reponse.
 */
#include "desktop/webvue/routeur.h"

namespace qv::webvue {

Resultat<MessageAppel> analyser_message(std::string_view texte) {
    nlohmann::json j = nlohmann::json::parse(texte, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return echec("message illisible");
    auto c = j.find("commande");
    if (c == j.end() || !c->is_string()) return echec("message illisible");
    MessageAppel m;
    m.commande = c->get<std::string>();
    auto a = j.find("args");
    // An absent or null "args" becomes an empty object, so argument readers always see an object.
    if (a == j.end() || a->is_null()) {
        m.arguments = nlohmann::json::object();
    } else if (a->is_object()) {
        m.arguments = std::move(*a);
    } else {
        return echec(texte_argument_invalide(m.commande, "args"));
    }
    if (auto c = j.find("canaux"); c != j.end()) {
        if (!c->is_array()) return echec("message illisible");
        for (const auto& id : *c) {
            // Only non-negative JSON integers pass: a single -1 or 1.0 makes the whole message
            // unreadable.
            if (!id.is_number_unsigned()) return echec("message illisible");
            m.canaux.push_back(id.get<uint64_t>());
        }
    }
    return m;
}

Routeur::Routeur(TablePermissions permissions, Aiguilleur application)
    : permissions_(std::move(permissions)), application_(std::move(application)) {}

void Routeur::commande_cadre(std::string nom, std::function<void(Invocation&)> corps) {
    cadre_[std::move(nom)] = std::move(corps);
}

void Routeur::traiter(Invocation invocation) {
    if (est_commande_cadre(invocation.commande)) {
        switch (permissions_.decider(invocation.commande, invocation.fenetre, invocation.origine)) {
            case Decision::Inconnue: invocation.reponse.rejeter(texte_inconnue(invocation.commande)); return;
            case Decision::NonAutorisee: invocation.reponse.rejeter(texte_non_autorisee(invocation.commande)); return;
            case Decision::Autorisee: break;
        }
        auto it = cadre_.find(invocation.commande);
        // A name that is catalogued and granted but has no registered body is still answered as
        // unknown.
        if (it == cadre_.end()) {
            invocation.reponse.rejeter(texte_inconnue(invocation.commande));
            return;
        }
        it->second(invocation);
        return;
    }
    // The name and the answer are copied first because the dispatcher may move the invocation out.
    // The copied Reponse shares its state, so rejecting it still answers the call.
    std::string nom = invocation.commande;
    Reponse reponse = invocation.reponse;
    if (!application_ || !application_(invocation)) reponse.rejeter(texte_inconnue(nom));
}

}  // namespace qv::webvue
