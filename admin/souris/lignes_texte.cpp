/*
 * Reads a whole file in binary, rejecting a failed open, a read error, or any text
 * texte_utf8_valide would change.
 */
#include "admin/souris/lignes_texte.h"

#include <fstream>
#include <iterator>

#include "session/canal/texte_utf8.h"

namespace qv {

std::optional<std::string> lire_fichier_utf8(const std::filesystem::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return std::nullopt;
    std::string texte((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) return std::nullopt;
    // A single invalid byte rejects the whole file, not just its line.
    if (texte_utf8_valide(texte) != texte) return std::nullopt;
    return texte;
}

}  // namespace qv
