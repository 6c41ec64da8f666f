/*
 * Maps profile ids to shell command lines. contexte_profils reads elevation, PATH and PROMPT once,
 * and commande_profil chooses from that snapshot alone. An elevated process uses only full paths
 * under /usr/bin that are checked to be executable files. Otherwise bare names are left to PATH,
 * and pwsh is first looked for along PATH. The token must be hex before any integration builder
 * sees it.
 */
#include "session/gestionnaire/profils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "session/gestionnaire/integration_bash.h"
#include "session/gestionnaire/integration_pwsh.h"
#include "session/gestionnaire/invite_sh.h"

namespace qv {

namespace {

// Order is the one table_profils exposes. The id is the protocol word, the second field is the
// display label.
constexpr std::array<ProfilShell, 4> TABLE = {{
    {"powershell", "Bash", "bash"},
    {"pwsh", "PowerShell 7", "pwsh -NoLogo"},
    {"cmd", "sh", "sh -i"},
    {"defaut", "Terminal", ""},
}};

// True only for a regular file this process may execute.
bool fichier_executable(const std::string& chemin) {
    struct stat st {};
    return ::stat(chemin.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(chemin.c_str(), X_OK) == 0;
}

// An empty token passes.
bool jeton_hex(std::string_view jeton) {
    for (char c : jeton)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::optional<std::string> variable(const char* nom) {
    const char* v = std::getenv(nom);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::string guillemets(const std::string& chemin) { return "\"" + chemin + "\""; }

}  // namespace

std::span<const ProfilShell> table_profils() { return TABLE; }

const ProfilShell* trouver_profil(std::string_view id) {
    for (const auto& p : TABLE)
        if (p.id == id) return &p;
    return nullptr;
}

ContexteProfils contexte_profils(std::string commande_defaut) {
    ContexteProfils c;
    // Elevated means the effective uid is root.
    c.eleve = ::geteuid() == 0;
    c.dossier_systeme = "/usr/bin";
    c.path = variable("PATH");
    c.prompt = variable("PROMPT");
    c.commande_defaut = std::move(commande_defaut);
    return c;
}

std::optional<std::string> commande_profil(const ContexteProfils& contexte, std::string_view id,
                                           std::string_view jeton) {
    // The token ends up inside the shell's own script: only hex may get there.
    if (!jeton_hex(jeton)) return std::nullopt;

    if (contexte.eleve) {
        // An elevated manager trusts no PATH: full paths under the System folder only.
        if (!contexte.dossier_systeme) return std::nullopt;
        const std::string& sys = *contexte.dossier_systeme;
        if (id == "powershell") {
            std::string bash = sys + "/bash";
            if (!fichier_executable(bash)) return std::nullopt;
            return commande_bash_integree(guillemets(bash), guillemets(sys + "/base64"), jeton);
        }
        if (id == "cmd") {
            std::string sh = sys + "/sh";
            if (!fichier_executable(sh)) return std::nullopt;
            return commande_sh_integree(guillemets(sys + "/env"), guillemets(sh), contexte.prompt);
        }
        // pwsh and defaut have no elevated form, so they give none when elevated.
        return std::nullopt;
    }

    if (id == "powershell") return commande_bash_integree("bash", "base64", jeton);
    if (id == "pwsh") {
        if (!contexte.path) return std::nullopt;
        const std::string& path = *contexte.path;
        // PATH is split at ':' and empty entries are skipped. For example, "/a::/b" tries /a then
        // /b, and the first folder with an executable pwsh wins; the command still names pwsh
        // without a path.
        std::size_t debut = 0;
        for (;;) {
            auto fin = path.find(':', debut);
            std::string dossier = path.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
            if (!dossier.empty() && fichier_executable(dossier + "/pwsh"))
                return commande_pwsh_integree("pwsh -NoLogo", jeton);
            if (fin == std::string::npos) return std::nullopt;
            debut = fin + 1;
        }
    }
    if (id == "cmd") return commande_sh_integree("env", "sh", contexte.prompt);
    // defaut returns the manager's own command as given, even when empty.
    if (id == "defaut") return contexte.commande_defaut;
    return std::nullopt;
}

}  // namespace qv
