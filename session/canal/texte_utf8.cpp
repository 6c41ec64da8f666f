#include "session/canal/texte_utf8.h"

#include <cstdint>

#include "session/canal/json_texte.h"

namespace qv {

bool est_controle(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

namespace {

constexpr std::string_view remplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t longueur_sequence(std::string_view s, std::size_t i) {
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
    std::uint32_t cp = c & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((o(i + k) & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (o(i + k) & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

}  // namespace

std::string texte_utf8_valide(std::string_view o) {
    std::string s;
    s.reserve(o.size());
    std::size_t i = 0;
    const std::size_t n = o.size();
    auto octet = [&](std::size_t k) { return static_cast<unsigned char>(o[k]); };
    while (i < n) {
        unsigned char c = octet(i);
        if (c < 0x80) {
            s.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t longueur = 0;
        unsigned char bas = 0x80, haut = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            longueur = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            longueur = 3;
            if (c == 0xE0) bas = 0xA0;
            if (c == 0xED) haut = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            longueur = 4;
            if (c == 0xF0) bas = 0x90;
            if (c == 0xF4) haut = 0x8F;
        } else {
            s += remplacement;
            ++i;
            continue;
        }
        // The maximal valid prefix is consumed by one replacement when the
        // sequence breaks off; a complete one is copied.
        std::size_t k = 1;
        bool complet = true;
        while (k < longueur) {
            if (i + k >= n) {
                complet = false;
                break;
            }
            unsigned char d = octet(i + k);
            unsigned char b = (k == 1) ? bas : 0x80, h = (k == 1) ? haut : 0xBF;
            if (d < b || d > h) {
                complet = false;
                break;
            }
            ++k;
        }
        if (complet) {
            s.append(o.substr(i, longueur));
        } else {
            s += remplacement;
        }
        i += k;
    }
    return s;
}

std::string echapper_json_limite(std::string_view texte, std::size_t limite) {
    std::string valide = texte_utf8_valide(texte);
    std::string r;
    std::string_view v = valide;
    for (std::size_t i = 0; i < v.size();) {
        std::size_t n = longueur_sequence(v, i);
        std::string e = echapper_json(v.substr(i, n));
        if (r.size() + e.size() > limite) break;
        r += e;
        i += n;
    }
    return r;
}

void ajouter_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace qv
