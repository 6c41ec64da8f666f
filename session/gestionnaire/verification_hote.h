// Is the host recorded for a session still the same process, and does it
// answer as that host? Used when a manager starts again and whenever a
// watcher reconnects.
#pragma once

#include <string>
#include <string_view>

#include "plateforme/resultat.h"
#include "session/gestionnaire/lancement_hote.h"
#include "session/gestionnaire/manifeste.h"

namespace qv {

struct EchecVerification {
    std::string cause;  // "fin_normale", "processus_termine", "indeterminee",
                        // "connexion_perdue", "identite_incoherente"
    std::string detail;
};

Resultat<LienHote, EchecVerification> verifier_hote(std::string_view sid, const FicheSession& fiche,
                                                    std::uint32_t limite_s = 2);

}  // namespace qv
