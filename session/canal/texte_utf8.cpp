/*
 * Wraps the sanitizer and encoder of emulateur/utf8.h, classifies control characters, and escapes
 * text for JSON under a byte limit without ever cutting a character or an escape.
 */
#include "session/canal/texte_utf8.h"

#include <cstdint>

#include "emulateur/utf8.h"
#include "session/canal/json_texte.h"

namespace qv {

bool est_controle(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string texte_utf8_valide(std::string_view o) { return utf8_assaini(o); }

std::string echapper_json_limite(std::string_view texte, std::size_t limite) {
    std::string valide = texte_utf8_valide(texte);
    std::string r;
    std::string_view v = valide;
    // The text is sanitized first; each character is escaped alone, and the loop stops before the
    // first escape that would pass the limit.
    for (std::size_t i = 0; i < v.size();) {
        std::size_t n = decoder_utf8(v, i).octets;
        std::string e = echapper_json(v.substr(i, n));
        if (r.size() + e.size() > limite) break;
        r += e;
        i += n;
    }
    return r;
}

void ajouter_utf8(std::string& s, char32_t c) { ecrire_utf8(s, c); }

}  // namespace qv
