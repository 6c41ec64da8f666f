/*
 * Normalises a display name. It decodes the UTF-8 into code points paired with their bytes and
 * trims Unicode whitespace at both ends. It refuses more than 80 code points and any quote,
 * backslash, C0 control, DEL or C1 control. Otherwise it returns the trimmed original bytes.
 */
#include "session/gestionnaire/nom_affiche.h"

#include <vector>

#include "session/gestionnaire/utf8.h"

namespace qv {

bool espace_unicode(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::optional<std::string> normaliser_nom(std::string_view nom) {
    // Decode into scalar values; the line was already made valid UTF-8.
    std::vector<std::pair<std::uint32_t, std::string_view>> points;
    for (std::size_t i = 0; i < nom.size();) {
        std::uint32_t cp = 0;
        auto n = sequence_utf8(nom, i, &cp);
        // A sequence that sequence_utf8 cannot decode refuses the whole name.
        if (n == 0) return std::nullopt;
        points.emplace_back(cp, nom.substr(i, n));
        i += n;
    }
    std::size_t debut = 0;
    std::size_t fin = points.size();
    while (debut < fin && espace_unicode(points[debut].first)) ++debut;
    while (fin > debut && espace_unicode(points[fin - 1].first)) --fin;
    // The limit counts code points, not bytes: 80 'é' (160 bytes) pass.
    if (fin - debut > 80) return std::nullopt;
    std::string r;
    for (std::size_t i = debut; i < fin; ++i) {
        auto c = points[i].first;
        // Whitespace inside the name is kept only if it is not a control, so an inner tab is
        // refused but an inner no-break space is kept.
        if (c == '"' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
        r.append(points[i].second);
    }
    return r;
}

}  // namespace qv
