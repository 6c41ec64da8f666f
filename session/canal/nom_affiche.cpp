/*
 * Checks and trims a display name, and returns the kept characters as the very bytes of the input
 * rather than re-encoded.
 */
#include "session/canal/nom_affiche.h"

#include <utility>
#include <vector>

#include "emulateur/utf8.h"

namespace qv {

std::optional<std::string> normaliser_nom(std::string_view nom) {
    // Decode into scalar values; an ill-formed name is refused, never repaired.
    std::vector<std::pair<char32_t, std::string_view>> points;
    for (std::size_t i = 0; i < nom.size();) {
        const PointUtf8 p = decoder_utf8(nom, i);
        if (!p.valide) return std::nullopt;
        // Each code point keeps its own byte span so the result copies the input bytes exactly.
        points.emplace_back(p.c, nom.substr(i, p.octets));
        i += p.octets;
    }
    std::size_t debut = 0;
    std::size_t fin = points.size();
    while (debut < fin && espace_unicode(points[debut].first)) ++debut;
    while (fin > debut && espace_unicode(points[fin - 1].first)) --fin;
    // The limit counts code points after trimming, not bytes: 80 accented letters (160 bytes)
    // pass, 81 do not; it is tested before any character is examined.
    if (fin - debut > 80) return std::nullopt;
    std::string r;
    for (std::size_t i = debut; i < fin; ++i) {
        auto c = points[i].first;
        if (c == '"' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
        r.append(points[i].second);
    }
    return r;
}

}  // namespace qv
