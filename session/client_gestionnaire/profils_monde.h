// The shell profiles each world may ask its manager for, with the label
// its windows show them under: the ordinary world (the desktop) has the
// four, the elevated one (the administrator window, whose manager only
// offers the two shells it finds under the system folder) has Bash and sh.
// The ids are protocol words; the labels name the shell that plays each
// role here, as the manager's own table does.
#pragma once

#include <span>
#include <string_view>

namespace qv {

enum class Monde { Ordinaire, Administrateur };

struct ProfilMonde {
    std::string_view id;
    std::string_view libelle;
};

// In the order the world's windows offer them; the administrator's first
// is the one its "+" starts with.
std::span<const ProfilMonde> profils_du_monde(Monde monde);

// The world's profile of this id (exact spelling), if it has one.
const ProfilMonde* profil_du_monde(Monde monde, std::string_view id);

}  // namespace qv
