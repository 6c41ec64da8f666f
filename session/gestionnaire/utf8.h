// UTF-8 checks for texts that arrive from files and peers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is not one.
inline std::size_t sequence_utf8(std::string_view s, std::size_t i, std::uint32_t* point = nullptr) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    std::uint32_t min;
    if (c < 0x80) { if (point) *point = c; return 1; }
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (point) *point = cp;
    return n;
}

inline bool utf8_valide(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto n = sequence_utf8(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Invalid bytes become U+FFFD.
inline std::string utf8_remplace(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto n = sequence_utf8(s, i);
        if (n == 0) {
            r += "\xEF\xBF\xBD";
            ++i;
        } else {
            r.append(s.substr(i, n));
            i += n;
        }
    }
    return r;
}

}  // namespace qv
