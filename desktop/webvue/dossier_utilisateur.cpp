#include "desktop/webvue/dossier_utilisateur.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "plateforme/dossiers.h"

namespace qv::webvue {

std::optional<std::string> dossier_utilisateur(const std::string& identifiant) {
    if (const char* v = std::getenv("WEBVIEW2_USER_DATA_FOLDER")) return std::string(*v ? v : ".");
    // Set but empty still counts as set: the folder is then the identifier
    // alone, inside the current directory, as for an empty data folder.
    if (const char* v = std::getenv("LOCALAPPDATA"); v != nullptr && *v == '\0') return identifiant;
    auto base = dossier_connu(DossierConnu::DonneesLocales);
    if (!base) return std::nullopt;
    return (*base / identifiant).string();
}

Statut preparer_dossier_utilisateur(const std::string& identifiant) {
    auto dossier = dossier_utilisateur(identifiant);
    if (!dossier) return echec("aucun dossier utilisateur");
    if (std::getenv("WEBVIEW2_USER_DATA_FOLDER") != nullptr) {
        // A folder the user named: made private when missing, left as it is otherwise.
        std::error_code ec;
        std::filesystem::path p(*dossier);
        if (std::filesystem::is_directory(p, ec)) return {};
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
        if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
            return echec("dossier " + *dossier + " : création impossible");
        return {};
    }
    return creer_dossier_prive(*dossier);
}

}  // namespace qv::webvue
