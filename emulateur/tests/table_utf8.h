// Ill-formed and well-formed UTF-8 with the characters every layer must
// decode it to: the emulation model's processor and the session library's
// text helper both check themselves against this one table.
#pragma once

#include <string>
#include <vector>

namespace qv::essai {

struct CasUtf8 {
    const char* nom;
    std::string octets;
    std::u32string attendu;  // U+FFFD for each ill-formed maximal subpart
};

inline const std::vector<CasUtf8>& table_utf8() {
    static const std::vector<CasUtf8> cas = {
        {"ascii", "abc", U"abc"},
        {"deux octets", "\xC3\xA9", U"\u00e9"},
        {"trois octets", "\xE2\x82\xAC", U"\u20ac"},
        {"quatre octets", "\xF0\x9F\x98\x80", U"\U0001F600"},
        {"U+FFFD lui-meme", "\xEF\xBF\xBD", U"\uFFFD"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"coupe en fin", "\xC3", U"\uFFFD"},
        {"coupe par une lettre",
         "\xC3"
         "A",
         U"\uFFFDA"},
        {"trois coupe par une lettre",
         "\xE2\x82"
         "A",
         U"\uFFFDA"},
        {"trois coupe en fin", "\xE2\x82", U"\uFFFD"},
        {"quatre coupe par une lettre",
         "\xF0\x9F\x98"
         "A",
         U"\uFFFDA"},
        {"nouveau debut", "\xC3\xC3\xA9", U"\uFFFD\u00e9"},
        {"octet de tete interdit", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"trop long sur trois", "\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"trop long sur quatre", "\xF0\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"surrogat", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"au-dela de 10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5", "\xF5\x80", U"\uFFFD\uFFFD"},
        {"suite isolee", "\x80", U"\uFFFD"},
        {"FF", "\xFF", U"\uFFFD"},
    };
    return cas;
}

}  // namespace qv::essai
