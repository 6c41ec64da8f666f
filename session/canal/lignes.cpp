/*
 * Cuts a text into line views that point into the caller's buffer, so they stay valid only while
 * that buffer lives.
 */
#include "session/canal/lignes.h"

namespace qv {

std::vector<std::string_view> couper_lignes(std::string_view texte) {
    std::vector<std::string_view> lignes;
    while (!texte.empty()) {
        const size_t fin = texte.find('\n');
        std::string_view ligne = texte.substr(0, fin);
        if (fin != std::string_view::npos) {
            // Only the one carriage return right before the found line feed is dropped, so a\r\r\n
            // gives a\r.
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
