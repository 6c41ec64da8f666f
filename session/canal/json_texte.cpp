/*
 * Escapes text for JSON output and reads a string, true or unsigned-number member by key through
 * plain text search, with no parse of the structure. A lookup takes the first place in the text
 * where the quoted key is followed directly by a colon and the expected start of the value,
 * whatever object holds it.
 */
#include "session/canal/json_texte.h"

namespace qv {

void echapper_json_dans(std::string& sortie, std::string_view texte) {
    static constexpr char HEX[] = "0123456789abcdef";
    // Byte by byte is character by character here: no byte of a multi-byte
    // UTF-8 sequence is below 0x80, so only ASCII is ever rewritten.
    for (char c : texte) {
        auto o = static_cast<unsigned char>(c);
        if (c == '"') {
            sortie += "\\\"";
        } else if (c == '\\') {
            sortie += "\\\\";
        } else if (o < 0x20) {
            sortie += "\\u00";
            sortie += HEX[o >> 4];
            sortie += HEX[o & 0xF];
        } else {
            sortie += c;
        }
    }
}

std::string echapper_json(std::string_view texte) {
    std::string s;
    // Reserves a little room beyond the input for a few escapes.
    s.reserve(texte.size() + 8);
    echapper_json_dans(s, texte);
    return s;
}

namespace {

// Position just after the first `"cle":` followed by `suite`, or npos.
size_t chercher_cle(std::string_view json, std::string_view cle, std::string_view suite) {
    // Starts at 1 because the byte before each match is read; a key at 0 could not have an opening
    // quote anyway.
    size_t depart = 1;
    while (depart <= json.size()) {
        size_t p = json.find(cle, depart);
        if (p == std::string_view::npos) return p;
        std::string_view apres = json.substr(p + cle.size());
        // For example, in {"id":"ab"} with cle "id" and suite "\"", p is 2, and the result 7 is
        // the position of 'a'. No space may come between the colon and suite.
        if (json[p - 1] == '"' && apres.size() >= 2 + suite.size() && apres[0] == '"' && apres[1] == ':' &&
            apres.substr(2, suite.size()) == suite)
            return p + cle.size() + 2 + suite.size();
        // Searching again from p+1 skips matches inside longer keys, e.g. the "id" of "xid".
        depart = p + 1;
    }
    return std::string_view::npos;
}

// Length of the Unicode white-space character at the start of `s`, or 0.
size_t blanc_unicode(std::string_view s) {
    // Past the end, o gives 0, which no case matches, so truncated sequences yield 0.
    auto o = [&s](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    unsigned a = o(0);
    if ((a >= 0x09 && a <= 0x0D) || a == 0x20) return 1;
    if (a == 0xC2 && (o(1) == 0x85 || o(1) == 0xA0)) return 2;
    if (a == 0xE1 && o(1) == 0x9A && o(2) == 0x80) return 3;  // U+1680
    if (a == 0xE2 && o(1) == 0x80 &&
        ((o(2) >= 0x80 && o(2) <= 0x8A) ||               // U+2000..200A
         o(2) == 0xA8 || o(2) == 0xA9 || o(2) == 0xAF))  // 2028 2029 202F
        return 3;
    if (a == 0xE2 && o(1) == 0x81 && o(2) == 0x9F) return 3;  // U+205F
    if (a == 0xE3 && o(1) == 0x80 && o(2) == 0x80) return 3;  // U+3000
    return 0;
}

}  // namespace

std::optional<std::string_view> extraire_texte_json(std::string_view json, std::string_view cle) {
    size_t debut = chercher_cle(json, cle, "\"");
    if (debut == std::string_view::npos) return std::nullopt;
    // The value ends at the next quote byte, or at the end of the text when there is none; escape
    // sequences come back undecoded.
    size_t fin = json.find('"', debut);
    if (fin == std::string_view::npos) fin = json.size();
    return json.substr(debut, fin - debut);
}

bool membre_vrai_json(std::string_view json, std::string_view cle) {
    return chercher_cle(json, cle, "true") != std::string_view::npos;
}

std::optional<uint64_t> extraire_nombre_json(std::string_view json, std::string_view cle) {
    size_t p = chercher_cle(json, cle, "");
    if (p == std::string_view::npos) return std::nullopt;
    while (size_t n = blanc_unicode(json.substr(p))) p += n;
    uint64_t valeur = 0;
    bool chiffres = false;
    for (; p < json.size() && json[p] >= '0' && json[p] <= '9'; ++p) {
        auto c = static_cast<uint64_t>(json[p] - '0');
        // valeur*10+c would exceed UINT64_MAX exactly when valeur > (UINT64_MAX-c)/10:
        // 18446744073709551615 is accepted, 18446744073709551616 yields nullopt.
        if (valeur > (UINT64_MAX - c) / 10) return std::nullopt;
        valeur = valeur * 10 + c;
        chiffres = true;
    }
    // A value with no leading digit, such as a string or a negative number, yields nullopt; digits
    // stop at the first other byte, so "12.5" gives 12.
    if (!chiffres) return std::nullopt;
    return valeur;
}

}  // namespace qv
