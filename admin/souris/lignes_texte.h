// The two small files of the window are read the same way: the whole file
// as UTF-8 or nothing, then lines cut at line feeds, each losing a carriage
// return just before its line feed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The file's content when it reads whole and is valid UTF-8.
std::optional<std::string> lire_fichier_utf8(const std::filesystem::path& chemin);
std::vector<std::string_view> couper_lignes(std::string_view texte);

}  // namespace qv
