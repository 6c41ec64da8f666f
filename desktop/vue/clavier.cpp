#include "desktop/vue/clavier.h"

#include "session/canal/json_texte.h"

namespace qv {

namespace {

Resultat<std::string> charge_clavier(Vues& vues, const Vue& vue, std::string_view action,
                                     std::optional<std::uint64_t> pour, std::optional<std::uint64_t> generation) {
    auto n = [](std::uint64_t v) { return std::to_string(v); };
    if (action == "request") return std::string("{\"action\":\"request\"}");
    if (action == "resume") {
        auto id = bail_de_session(*vues.baux, vue.session);
        if (!id) return echec("aucun bail réservé connu pour cette session");
        return "{\"action\":\"resume\",\"lease_id\":\"" + echapper_json(*id) + "\"}";
    }
    if (action == "release") {
        if (!generation) return echec("generation manquante");
        return "{\"action\":\"release\",\"generation\":" + n(*generation) + "}";
    }
    if (action == "consent" || action == "deny") {
        if (!pour) return echec("pour manquant");
        if (!generation) return echec("generation manquante");
        return "{\"action\":\"" + std::string(action) + "\",\"pour\":" + n(*pour) +
               ",\"generation\":" + n(*generation) + "}";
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

bool bail_reserve(Vues& vues, std::string_view session) { return bail_reserve(*vues.baux, session); }

}  // namespace qv
