/*
 * Keeps each world's profile table in constant arrays of static storage and hands them out as
 * spans, so a pointer from profil_du_monde stays valid for the whole program.
 */
#include "session/client_gestionnaire/profils_monde.h"

#include <array>

namespace qv {

namespace {

constexpr std::array<ProfilMonde, 4> PROFILS_ORDINAIRES = {{
    {"powershell", "Bash"},
    {"pwsh", "PowerShell 7"},
    {"cmd", "sh"},
    {"defaut", "Terminal"},
}};
constexpr std::array<ProfilMonde, 2> PROFILS_ADMINISTRATEUR = {{
    {"powershell", "Bash"},
    {"cmd", "sh"},
}};

}  // namespace

std::span<const ProfilMonde> profils_du_monde(Monde monde) {
    if (monde == Monde::Ordinaire) return PROFILS_ORDINAIRES;
    return PROFILS_ADMINISTRATEUR;
}

const ProfilMonde* profil_du_monde(Monde monde, std::string_view id) {
    // A linear search with exact comparison and no case folding, so "CMD" finds nothing.
    for (const ProfilMonde& p : profils_du_monde(monde))
        if (p.id == id) return &p;
    return nullptr;
}

}  // namespace qv
