// What the protected start-up hands to the window, the manager workers and
// the settings files for the rest of the process's life.
#pragma once

#include <filesystem>

namespace qv {

struct ConfigDemarrage {
    // The verified copy: <protected folder>/service/quor-session-poc-<16 hex>.
    std::filesystem::path executable_service;
    // The administrator manager's folder, given to it as --dossier.
    std::filesystem::path dossier_donnees;
    // The System folder as read at start; the manager inherits it as its
    // working directory.
    std::filesystem::path dossier_systeme;
    std::filesystem::path fichier_reglages;
    std::filesystem::path fichier_disposition;
};

}  // namespace qv
