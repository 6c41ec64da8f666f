/*
 * Decides whether a page may run one of the framework's own commands and builds the refusal texts.
 * A name outside the fixed catalogue is unknown whatever the grants say; a catalogued name is
 * allowed only when one grant names it, has a window pattern matching the label and lists the
 * origin exactly.
 */
#include "desktop/webvue/permissions.h"

#include <fnmatch.h>

#include <algorithm>

namespace qv::webvue {

const std::vector<std::string_view>& catalogue_commandes_cadre() {
    static const std::vector<std::string_view> catalogue = {
        COMMANDE_VERSION, COMMANDE_PRESSE_PAPIERS, "webvue:nom", "webvue:fenetre_titre", "webvue:fenetre_fermer",
    };
    return catalogue;
}

TablePermissions::TablePermissions(std::vector<AutorisationCommande> autorisations)
    : autorisations_(std::move(autorisations)) {}

bool est_commande_cadre(std::string_view commande) { return commande.starts_with(PREFIXE_COMMANDE_CADRE); }

Decision TablePermissions::decider(std::string_view commande, std::string_view fenetre,
                                   std::string_view origine) const {
    const auto& cat = catalogue_commandes_cadre();
    // The catalogue is checked before any grant, so a grant for an uncatalogued name never takes
    // effect.
    if (std::find(cat.begin(), cat.end(), commande) == cat.end()) return Decision::Inconnue;
    const std::string etiquette(fenetre);
    for (const auto& a : autorisations_) {
        if (a.commande != commande) continue;
        bool fenetre_ok = std::any_of(a.fenetres.begin(), a.fenetres.end(), [&](const std::string& motif) {
            return fnmatch(motif.c_str(), etiquette.c_str(), 0) == 0;
        });
        bool origine_ok = std::find(a.origines.begin(), a.origines.end(), origine) != a.origines.end();
        if (fenetre_ok && origine_ok) return Decision::Autorisee;
    }
    return Decision::NonAutorisee;
}

std::string texte_non_autorisee(std::string_view commande) {
    return "commande non autorisée : " + std::string(commande);
}

std::string texte_inconnue(std::string_view commande) { return "commande inconnue : " + std::string(commande); }

}  // namespace qv::webvue
