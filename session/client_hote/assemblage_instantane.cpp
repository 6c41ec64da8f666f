/*
 * Collects a snapshot's bytes up to the header's announced size and the output held back
 * meanwhile, and owns the history fetch started from the header.
 */
#include "session/client_hote/assemblage_instantane.h"

#include <algorithm>

namespace qv {

AssemblageInstantane::AssemblageInstantane(EnteteInstantaneLue entete, LimitesAssemblage limites)
    : entete_(std::move(entete)),
      limites_(limites),
      historique_(entete_.seq_start, entete_.lignes_historique, limites.historique_max) {}

void AssemblageInstantane::octets(std::string_view charge) {
    // Bytes still owed: with taille 100, 90 held and a 20-byte charge, only 10 are kept.
    const std::uint64_t manque = entete_.taille - std::min<std::uint64_t>(entete_.taille, octets_.size());
    octets_.append(charge.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(manque, charge.size()))));
}

AssemblageInstantane::Retenue AssemblageInstantane::retenir(std::string_view octets) {
    sortie_retenue_.append(octets);
    if (sortie_retenue_.size() <= limites_.sortie_retenue_max) return Retenue::retenue;
    // Past the limit before the snapshot bytes are in, the whole snapshot is given up; once they
    // are in, the output is kept and the history stops.
    if (!octets_recus_complets()) return Retenue::debordement;
    historique_.arreter_limite();
    return Retenue::retenue;
}

}  // namespace qv
