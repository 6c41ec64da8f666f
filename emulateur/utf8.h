// UTF-8 for every layer: one decoding rule, one encoder, one set of white
// space. The emulation model sits below the session library, so the one
// home is here and the session library builds on it.
//
// Decoding replaces each maximal subpart of an ill-formed sequence by one
// U+FFFD (the Unicode standard's recommended practice): a lead byte and the
// continuation bytes that could still have completed it count as one, a
// byte that can begin nothing counts alone. E2 82 41 is U+FFFD then "A";
// E0 80 is two U+FFFD (E0 cannot be followed by 80); a character cut by the
// end of the text is one U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

inline constexpr char32_t CARACTERE_REMPLACEMENT = U'\uFFFD';

// Length of the sequence a lead byte begins (1 for ASCII), 0 for a byte
// that begins none (a continuation byte, C0, C1, F5-FF).
constexpr std::size_t longueur_utf8(uint8_t premier) {
    if (premier < 0x80) return 1;
    if (premier >= 0xC2 && premier <= 0xDF) return 2;
    if (premier >= 0xE0 && premier <= 0xEF) return 3;
    if (premier >= 0xF0 && premier <= 0xF4) return 4;
    return 0;
}

// Whether `octet` may follow `premier` as the first continuation byte; the
// range is narrower after E0, ED, F0 and F4 (no overlong form, surrogate or
// value past U+10FFFF). Later continuation bytes are 80-BF.
constexpr bool deuxieme_octet_utf8(uint8_t premier, uint8_t octet) {
    uint8_t bas = 0x80, haut = 0xBF;
    if (premier == 0xE0)
        bas = 0xA0;
    else if (premier == 0xED)
        haut = 0x9F;
    else if (premier == 0xF0)
        bas = 0x90;
    else if (premier == 0xF4)
        haut = 0x8F;
    return octet >= bas && octet <= haut;
}

struct PointUtf8 {
    char32_t c;          // the character, or U+FFFD
    std::size_t octets;  // bytes consumed, at least 1
    bool valide;
};

// The character at `i` (< s.size()) and how many bytes it takes; an
// ill-formed maximal subpart gives U+FFFD over its length.
constexpr PointUtf8 decoder_utf8(std::string_view s, std::size_t i) {
    const auto o = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b = o(i);
    const std::size_t n = longueur_utf8(b);
    if (n == 1) return {b, 1, true};
    if (n == 0) return {CARACTERE_REMPLACEMENT, 1, false};
    char32_t c = b & (0x7F >> n);
    std::size_t k = 1;
    for (; k < n && i + k < s.size(); ++k) {
        const uint8_t d = o(i + k);
        if (k == 1 ? !deuxieme_octet_utf8(b, d) : (d & 0xC0) != 0x80) break;
        c = (c << 6) | (d & 0x3F);
    }
    if (k < n) return {CARACTERE_REMPLACEMENT, k, false};
    return {c, n, true};
}

// The text with every ill-formed subpart replaced as above.
inline std::string utf8_assaini(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const PointUtf8 p = decoder_utf8(s, i);
        if (p.valide)
            r.append(s.substr(i, p.octets));
        else
            r += "\xEF\xBF\xBD";
        i += p.octets;
    }
    return r;
}

inline bool utf8_valide(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const PointUtf8 p = decoder_utf8(s, i);
        if (!p.valide) return false;
        i += p.octets;
    }
    return true;
}

inline void ecrire_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xc0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        s.push_back(static_cast<char>(0xe0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        s.push_back(static_cast<char>(0xf0 | (c >> 18)));
        s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

// Unicode white space (the White_Space property).
constexpr bool espace_unicode(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace qv
