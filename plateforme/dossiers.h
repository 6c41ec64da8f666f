// Known folders, private folders and files written so that a crash leaves
// either the old content or the new one, never a mix.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "plateforme/resultat.h"

namespace qv {

enum class DossierConnu {
    DonneesLocales,     // LOCALAPPDATA, else $XDG_DATA_HOME, else $HOME/.local/share
    DonneesProgrammes,  // ProgramData: /var/lib
    Systeme,            // the System folder: /usr/bin
};

// Failure: "dossier connu introuvable : ..." when neither variable gives one.
Resultat<std::filesystem::path> dossier_connu(DossierConnu quel);

// Creates the folder (and missing parents, those with the usual 0755) as a
// private folder: mode 0700, owned by the effective user. An existing one
// must be a real directory (not a link) owned by the effective user; group
// and other bits are taken away. Failures name the folder and the reason.
Statut creer_dossier_prive(const std::filesystem::path& dossier);

// The same checks without creating or changing anything.
Statut verifier_dossier_prive(const std::filesystem::path& dossier);

// Writes the whole content to a temporary file in the same folder, fsyncs
// it, renames it over the target and fsyncs the folder. The target ends
// with the given mode. On failure the old file is untouched.
Statut ecrire_fichier_atomique(const std::filesystem::path& fichier, std::string_view contenu, mode_t mode = 0600);

}  // namespace qv
