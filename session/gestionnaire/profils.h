// The shell profiles a session is created from, and the command line each
// gives (with its shell integration). The ids are protocol words shared with
// the desktop and the administrator window; each runs the shell that plays
// that role on this system.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

struct ProfilShell {
    std::string_view id;
    std::string_view libelle;
    std::string_view commande_base;
};

// "powershell", "pwsh", "cmd", "defaut", in this order.
std::span<const ProfilShell> table_profils();
const ProfilShell* trouver_profil(std::string_view id);

// Everything the choice of a command depends on, read once by the caller so
// that the choice itself is a pure function.
struct ContexteProfils {
    bool eleve = false;
    std::optional<std::string> dossier_systeme;  // where an elevated manager finds its shells
    std::optional<std::string> path;             // PATH
    std::optional<std::string> prompt;           // PROMPT
    std::string commande_defaut;                 // the manager's --commande
};

// The context of this process: elevation, the System folder, PATH, PROMPT.
ContexteProfils contexte_profils(std::string commande_defaut);

// The shell command line of a profile, or none when the profile is unknown or
// its shell is not available here. The token must be hexadecimal (or empty).
std::optional<std::string> commande_profil(const ContexteProfils& contexte, std::string_view id,
                                           std::string_view jeton);

}  // namespace qv
