/*
 * Prepares shell integration scripts. preparer_script drops comment lines and substitutes the
 * session token, base64 encodes bytes, and utf16le re-encodes UTF-8 as UTF-16LE bytes.
 */
#include "session/gestionnaire/script_integration.h"

#include "emulateur/utf8.h"
#include "session/canal/lignes.h"

#include <cstdint>

namespace qv {

std::string preparer_script(std::string_view script, std::string_view jeton) {
    std::string sortie;
    bool premiere = true;
    for (std::string_view ligne : couper_lignes(script)) {
        auto p = ligne.find_first_not_of(" \t\v\f");
        // Only lines whose first non-blank character is '#' are dropped. A '#' later in a line
        // stays, and blank lines stay.
        if (p != std::string_view::npos && ligne[p] == '#') continue;
        if (!premiere) sortie.push_back('\n');
        sortie.append(ligne);
        premiere = false;
    }
    std::string resultat;
    resultat.reserve(sortie.size());
    std::size_t i = 0;
    while (i < sortie.size()) {
        // Replacement runs after joining, left to right, and the inserted token is not scanned
        // again.
        if (sortie.compare(i, MARQUE_JETON.size(), MARQUE_JETON) == 0) {
            resultat.append(jeton);
            i += MARQUE_JETON.size();
        } else {
            resultat.push_back(sortie[i++]);
        }
    }
    return resultat;
}

std::string base64(std::string_view octets) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    // Four characters per three bytes, rounded up: 5 bytes give 8 characters.
    s.reserve((octets.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto o = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(octets[k])); };
    for (; i + 3 <= octets.size(); i += 3) {
        std::uint32_t v = (o(i) << 16) | (o(i + 1) << 8) | o(i + 2);
        s += alphabet[(v >> 18) & 63];
        s += alphabet[(v >> 12) & 63];
        s += alphabet[(v >> 6) & 63];
        s += alphabet[v & 63];
    }
    std::size_t reste = octets.size() - i;
    // One leftover byte gives two characters and "==". For example, "M" (0x4D) gives "TQ==".
    if (reste == 1) {
        std::uint32_t v = o(i) << 16;
        s += alphabet[(v >> 18) & 63];
        s += alphabet[(v >> 12) & 63];
        s += "==";
    } else if (reste == 2) {
        std::uint32_t v = (o(i) << 16) | (o(i + 1) << 8);
        s += alphabet[(v >> 18) & 63];
        s += alphabet[(v >> 12) & 63];
        s += alphabet[(v >> 6) & 63];
        s += '=';
    }
    return s;
}

std::string utf16le(std::string_view utf8) {
    std::string sortie;
    auto unite = [&](std::uint32_t u) {
        sortie.push_back(static_cast<char>(u & 0xFF));
        sortie.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const PointUtf8 p = decoder_utf8(utf8, i);
        std::uint32_t cp = p.c;
        i += p.octets;
        // Above the BMP a surrogate pair is written. U+1F600 minus 0x10000 is 0xF600, giving
        // 0xD83D then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unite(0xD800 + (cp >> 10));
            unite(0xDC00 + (cp & 0x3FF));
        } else {
            // Each code unit is written low byte first.
            unite(cp);
        }
    }
    return sortie;
}

}  // namespace qv
