// The start of quor-admin, before any window: refuse to run without
// elevation, settle the environment and the working directory, read the
// profile, hand the request to a window that already runs, and only then
// prepare the protected folder and the verified copy of the session program.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/demarrage/config_demarrage.h"
#include "admin/demarrage/relais.h"

namespace qv {

// Two paragraphs: the administrator window needs administrator rights, and
// how to open it from Quorvane.
extern const char* const TEXTE_REFUS_ELEVATION;

// Variables through which GTK or GLib would load code from elsewhere into an
// elevated process are removed, and the accessibility bridge is turned off
// (NO_AT_BRIDGE=1): through it any program of the user's session could read
// the window and drive its menus over the accessibility bus. Before any
// thread exists, since the environment is not safe to change afterwards.
void nettoyer_environnement();

// Real and effective uid 0.
bool processus_administrateur();

// The first "--profil" among the arguments (program path included); its
// value counts only when it is exactly the id of one of the administrator
// world's profiles (profils_monde.h).
std::optional<std::string> lire_profil(const std::vector<std::string>& arguments);

struct IssueDemarrage {
    // The request went to the running window: end with exit code 0.
    bool relaye = false;
    ConfigDemarrage config;
    std::optional<std::string> profil;
    // The receiving end of later hand-offs; none when another instance won
    // the race for it and did not take our request.
    std::shared_ptr<RecepteurRelais> recepteur;
};

// The whole sequence. A refused or failed start does not return: it ends
// the process through afficher_erreur_fatale.
IssueDemarrage demarrer_administrateur(const std::vector<std::string>& arguments, std::string_view empreinte_attendue);

}  // namespace qv
