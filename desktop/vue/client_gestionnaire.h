// The desktop's requests to its session manager, each to the instance that
// QV_CONTROLE_ESSAI names at that moment, and the automatic start of the
// ordinary manager when none answers. Replies are returned as the
// manager's whole reply line: the page reads them. The exchange, the
// checks and the start's wait are the one manager client's
// (session/client_gestionnaire), in the ordinary world.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"
#include "session/client_gestionnaire/requetes_gestionnaire.h"

namespace qv {

Resultat<std::string> sonder_gestionnaire();
Resultat<std::string> lister_sessions();
Resultat<std::string> lister_profils();

// No session name: the manager chooses one. Failures before sending:
// "nom de session invalide (lettres, chiffres et tirets, 64 au plus)",
// "profil inconnu".
Resultat<std::string> creer_session(std::optional<std::string_view> session, std::string_view profil);

// The name trimmed at both ends; "nom refusé : 80 caractères au plus, sans
// guillemet ni barre oblique inverse" for a bad name or session id.
Resultat<std::string> nommer_session(std::string_view session, std::string_view nom);

// "session invalide" for a bad session id.
Resultat<std::string> favori_session(std::string_view session, bool favori);

// False when a manager answers (whatever it answers); true when this call
// started one that then answered. Failures: "gestionnaire d'essai absent",
// "LOCALAPPDATA absent", "<path> introuvable", "démarrage du gestionnaire :
// <text>", "le gestionnaire ne répond pas".
Resultat<bool> assurer_gestionnaire();

// The same with the console program's path given (tests).
Resultat<bool> assurer_gestionnaire_avec(const std::string& programme_console);

}  // namespace qv
