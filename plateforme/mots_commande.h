// Command lines travel as single texts; they become words only at the moment
// a program is started, with the POSIX shell's quoting rules and nothing else
// (no expansion of variables, globs or substitutions).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plateforme/resultat.h"

namespace qv {

// Blanks (space, tab, line feed) separate words. '...' is literal; "..."
// keeps everything but \" and \\ (and a backslash before a line feed, which
// disappears); outside quotes a backslash escapes the next character and a
// backslash-line feed disappears. '' and "" give an empty word.
// Failures: "guillemet non fermé", "barre oblique inverse finale".
Resultat<std::vector<std::string>> decouper_mots_commande(std::string_view ligne);

}  // namespace qv
