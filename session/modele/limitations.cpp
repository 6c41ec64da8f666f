/*
 * Holds the closed table of limitation codes with two helpers: one tests whether a text is in the
 * table, and one appends a code to a list only once. Both compare by content through string_view.
 */
#include "session/modele/limitations.h"

#include <algorithm>

namespace qv {

const std::vector<std::string_view>& codes_limitation() {
    // A function-local static is built once, on the first call, in the header's order.
    static const std::vector<std::string_view> codes = {
        limitation::RETOUR_LIGNE_PERDU,
        limitation::TEXTE_DANGEREUX,
        limitation::CARACTERE_REP,
        limitation::CURSEUR_HORS_REGION,
        limitation::PILE_TITRES,
        limitation::MODE_INCONNU,
        limitation::SEQUENCE_PARTIELLE,
        limitation::HISTORIQUE_TRONQUE,
        limitation::CLIGNOTEMENT,
        limitation::PROTOCOLE_CLAVIER,
        limitation::TOUCHES_MODIFIEES,
        limitation::ICONE_SOURIS,
        limitation::SCP,
        limitation::DECST8C,
        limitation::LIENS_EXISTANTS,
        limitation::DECOM_RETOUR_EN_ATTENTE,
    };
    return codes;
}

bool est_code_limitation(std::string_view code) {
    const auto& codes = codes_limitation();
    // Linear search over the sixteen entries, comparing characters rather than pointers.
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

void ajouter_limitation(std::vector<std::string>& liste, std::string_view code) {
    // A code already present is ignored, so adding "scp_ignored" twice leaves one entry in its
    // first position.
    if (std::find(liste.begin(), liste.end(), code) == liste.end()) liste.emplace_back(code);
}

}  // namespace qv
