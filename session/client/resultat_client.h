// The final "resultat" line of a run and the checks on the local screen that
// it reports.
#pragma once

#include <cstdint>
#include <string>

#include "session/client/etat_client.h"

namespace qv {

struct VerificationEcran {
    std::string texte;
    uint64_t empreinte = 0;
    uint64_t liens = 0;  // hyperlinked cells; the simple engine keeps no links per cell
};

VerificationEcran verifier_ecran(const Moteur& moteur);

// The members of "resultat", each preceded by a comma. Called under the state lock.
std::string membres_resultat(const EtatClient& etat, bool motif_trouve);

// The members of the "historique_pages" line, printed just before
// "resultat": the lines the history pages brought, oldest first, and how
// many lines are missing between the oldest and the screen. They have a
// line of their own so that the result keeps its fixed members whatever
// was asked. Called under the state lock.
std::string membres_historique_pages(const EtatClient& etat);

}  // namespace qv
