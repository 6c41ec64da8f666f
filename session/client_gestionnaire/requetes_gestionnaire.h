// The request lines the window programs send to a session manager, each
// built only after its values passed the checks both programs share: the
// session-name rule of the channel, the user-name rule of the manager, and
// the profiles each world may ask for (profils_monde.h). Ids are fixed per method so that a
// reply can be told from another in a log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"
#include "session/client_gestionnaire/profils_monde.h"

namespace qv {

inline constexpr std::string_view REQUETE_LISTER_SESSIONS =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"sessions.lister\"}";
inline constexpr std::string_view REQUETE_LISTER_PROFILS =
    "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"profils.lister\"}";

inline constexpr std::string_view TEXTE_NOM_REFUSE =
    "nom refusé : 80 caractères au plus, sans guillemet ni barre oblique inverse";

// Whether a world may ask its manager for this profile (exact spelling).
bool profil_permis(Monde monde, std::string_view profil);

// session.creer; no session name lets the manager choose one. Failures:
// "nom de session invalide (lettres, chiffres et tirets, 64 au plus)", and
// for a profile the world may not ask for "profil inconnu" (ordinary) or
// "profil refusé" (administrator).
Resultat<std::string> requete_creation(Monde monde, std::string_view profil,
                                       std::optional<std::string_view> session = std::nullopt);

// session.nommer with the name trimmed at both ends (an empty name clears
// it); TEXTE_NOM_REFUSE for a bad name or session id.
Resultat<std::string> requete_nommage(std::string_view session, std::string_view nom);

// session.favori; "session invalide" for a bad session id.
Resultat<std::string> requete_favori(std::string_view session, bool favori);

}  // namespace qv
