/*
 * Turns a page's lease action on one view into a control frame for that view's host. The view is
 * found by id, the frame text is built for the action, and the text is written with envoyer_trame;
 * any failure returns before a frame is written. "resume" takes the lease id kept in vues.baux for
 * the view's session.
 */
#include "desktop/vue/clavier.h"

#include "session/client_hote/messages_hote.h"

namespace qv {

namespace {

// Action names are compared exactly. For consent or deny, pour is checked before generation, so a
// call with neither fails with "pour manquant".
Resultat<std::string> charge_clavier(Vues& vues, const Vue& vue, std::string_view action,
                                     std::optional<std::uint64_t> pour, std::optional<std::uint64_t> generation) {
    if (action == "request") return texte_action("request");
    if (action == "resume") {
        auto id = bail_de_session(*vues.baux, vue.session);
        if (!id) return echec("aucun bail réservé connu pour cette session");
        return texte_reprise(*id);
    }
    if (action == "release") {
        if (!generation) return echec("generation manquante");
        return texte_liberation(*generation);
    }
    if (action == "consent" || action == "deny") {
        if (!pour) return echec("pour manquant");
        if (!generation) return echec("generation manquante");
        return texte_reponse_demande(action, *pour, *generation);
    }
    return echec("action inconnue");
}

}  // namespace

Statut clavier(Vues& vues, std::uint32_t id, std::string_view action, std::optional<std::uint64_t> pour,
               std::optional<std::uint64_t> generation) {
    auto vue = trouver_vue(vues, id);
    if (!vue.ok()) return echec(vue.erreur());
    auto charge = charge_clavier(vues, **vue, action, pour, generation);
    if (!charge.ok()) return echec(charge.erreur());
    return envoyer_trame(**vue, EtiquetteTrame::CONTROL, *charge);
}

// Forwards to the registry's own overload, using the view set's lease registry.
bool bail_reserve(Vues& vues, std::string_view session) { return bail_reserve(*vues.baux, session); }

}  // namespace qv
