// Pipe names: "\\.\pipe\quor.<SID>[.adm].ctl[.<instance>]" for a manager's
// control pipe, "\\.\pipe\quor.<SID>[.adm].host.<session>" for a session
// host. ".adm" marks the elevated world so it never meets the ordinary one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"

namespace qv {

// 1 to 64 ASCII letters, digits or "-"; otherwise
// "nom de session invalide : " and the name quoted with its specials escaped.
Statut verifier_nom_session(std::string_view nom);

// The forms below use calculer_elevation() for ".adm"; the `eleve`
// overloads say it explicitly.
Resultat<std::string> nom_canal_controle(std::string_view sid, std::optional<std::string_view> instance = std::nullopt);
Resultat<std::string> nom_canal_controle(std::string_view sid, std::optional<std::string_view> instance, bool eleve);

Resultat<std::string> nom_canal_hote(std::string_view sid, std::string_view session);
Resultat<std::string> nom_canal_hote(std::string_view sid, std::string_view session, bool eleve);

}  // namespace qv
