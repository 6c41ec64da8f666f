// The per-user folder of a web-view application: its journal, its saved
// placement and the web view's own data (local storage) live there.
#pragma once

#include <optional>
#include <string>

#include "plateforme/resultat.h"

namespace qv::webvue {

// WEBVIEW2_USER_DATA_FOLDER when set (empty: the current directory), else
// the local data folder joined with the identifier (an empty LOCALAPPDATA:
// the identifier inside the current directory); nothing when neither can be
// had. Never creates it.
std::optional<std::string> dossier_utilisateur(const std::string& identifiant);

// Creates the folder when missing: the one a variable names is made 0700
// and never re-moded; the default one is a private folder (0700, ours).
Statut preparer_dossier_utilisateur(const std::string& identifiant);

}  // namespace qv::webvue
