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
    if (texte_utf8_valide(texte) != texte) return std::nullopt;
    return texte;
}

std::vector<std::string_view> couper_lignes(std::string_view texte) {
    std::vector<std::string_view> lignes;
    while (!texte.empty()) {
        const size_t fin = texte.find('\n');
        std::string_view ligne = texte.substr(0, fin);
        if (fin != std::string_view::npos) {
            if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
            texte.remove_prefix(fin + 1);
        } else {
            texte = {};
        }
        lignes.push_back(ligne);
    }
    return lignes;
}

}  // namespace qv
