/*
 * Makes untrusted bytes into valid UTF-8 by putting U+FFFD in place of each byte that does not
 * start a well-formed sequence. It then JSON-escapes that text one character at a time under a
 * byte budget. Both steps rely on `longueur_sequence`, which accepts only shortest-form encodings
 * of scalar values.
 */
#include "session/hote/texte_utf8.h"

#include "session/canal/json_texte.h"

namespace qv {

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t longueur_sequence(std::string_view s, std::size_t i) {
    // Reads byte `k` as unsigned, so the comparisons below do not depend on whether `char` is
    // signed.
    auto o = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = o(i);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint32_t min;
    if ((c & 0xe0) == 0xc0) n = 2, min = 0x80;
    else if ((c & 0xf0) == 0xe0) n = 3, min = 0x800;
    else if ((c & 0xf8) == 0xf0) n = 4, min = 0x10000;
    else return 0;
    if (i + n > s.size()) return 0;
    // Keeps the payload bits of the lead byte: 0x1f for two-byte, 0x0f for three-byte and 0x07 for
    // four-byte sequences.
    std::uint32_t cp = c & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((o(i + k) & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (o(i + k) & 0x3f);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
    // surrogates.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

}  // namespace

std::string texte_utf8_valide(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = longueur_sequence(s, i);
        // Only the one bad byte is replaced; decoding starts again at the next byte, so E2 41
        // becomes U+FFFD followed by "A".
        if (n == 0) {
            r += "\xef\xbf\xbd";
            ++i;
        } else {
            r.append(s, i, n);
            i += n;
        }
    }
    return r;
}

std::string echapper_json_limite(std::string_view texte, std::size_t limite) {
    // Once the text is valid, `longueur_sequence` never returns 0 in the loop below, so each step
    // moves forward by a whole character.
    std::string valide = texte_utf8_valide(texte);
    std::string r;
    std::string_view v = valide;
    for (std::size_t i = 0; i < v.size();) {
        std::size_t n = longueur_sequence(v, i);
        std::string e = echapper_json(v.substr(i, n));
        // Stops at the first character whose escape would go past `limite`, so the result never
        // ends in part of an escape.
        if (r.size() + e.size() > limite) break;
        r += e;
        i += n;
    }
    return r;
}

}  // namespace qv
