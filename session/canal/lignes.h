// Texts made of lines (the manager's files, the integration script, the
// windows' small settings files) are all cut the same way: at line feeds,
// each line losing a carriage return just before its line feed. A final
// line feed ends the last line and adds no empty one; a last line without
// one is a line all the same; an empty text has no line.
#pragma once

#include <string_view>
#include <vector>

namespace qv {

std::vector<std::string_view> couper_lignes(std::string_view texte);

}  // namespace qv
