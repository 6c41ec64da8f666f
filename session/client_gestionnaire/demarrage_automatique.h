// Making sure a session manager answers: probe it, start one when nothing
// answers, then probe again a bounded number of times. Both window programs
// wait this way; what they start (which program, which folder, which
// environment) and what counts as an answer is theirs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/resultat.h"
#include "session/client_gestionnaire/requete_gestionnaire.h"

namespace qv {

struct DemarrageAutomatique {
    // One probe, within the limit given (none: as long as the manager
    // takes). A failure is "nothing answers".
    std::function<Statut(const std::optional<LimiteReponse>&)> sonder;
    // Starts the manager, or says why it cannot be started.
    std::function<Statut()> lancer;
    // The limit of one probe; none lets a probe wait as long as the
    // manager takes.
    std::optional<std::chrono::milliseconds> delai_sonde;
    // The failure when no probe got an answer in time.
    std::string texte_muet;
    int sondes = 50;
    std::chrono::milliseconds pas{100};
};

// False when a manager answered the first probe; true when one was started
// and then answered. With a probe limit, the whole wait after the start is
// bounded too (every probe and pause within the probes' span plus one
// probe's limit), and a first probe that ran out of time fails at once
// with texte_muet: something holds the control socket and accepts, and a
// manager started now could not take it over.
Resultat<bool> assurer_demarrage(const DemarrageAutomatique& d);

// Starts "<programme> gestionnaire --dossier <dossier>" detached, with the
// given environment; "démarrage du gestionnaire : <text>" on failure.
Statut lancer_gestionnaire(const std::string& programme, const std::string& dossier,
                           const std::vector<std::string>& environnement);

}  // namespace qv
