// The two small files of the window are read the same way: the whole file
// as UTF-8 or nothing, then cut into lines (couper_lignes).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qv {

// The file's content when it reads whole and is valid UTF-8.
std::optional<std::string> lire_fichier_utf8(const std::filesystem::path& chemin);

}  // namespace qv
