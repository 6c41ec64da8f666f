/*
 * Formats the outcome of a read as debug text: a fixed "Ok(None)" for the end of the stream, a
 * quoted and escaped error text, or a frame's tag and payload bytes in decimal.
 */
#include "session/canal/description_trame.h"

#include <cstdio>

#include "session/canal/texte_utf8.h"

namespace qv {

std::string decrire_fin_flux() { return "Ok(None)"; }

std::string decrire_echec_lecture(std::string_view texte) {
    std::string s = "Err(\"";
    const std::string decode = texte_utf8_valide(texte);
    for (std::size_t i = 0; i < decode.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(decode[i]);
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            case '\0': s += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char tampon[12];
                    std::snprintf(tampon, sizeof tampon, "\\u{%x}", c);
                    s += tampon;
                } else {
                    s += static_cast<char>(c);
                }
        }
    }
    s += "\")";
    return s;
}

std::string decrire_trame_recue(std::uint8_t etiquette, std::string_view charge) {
    // With tag 3 and payload bytes 0x01 0xFF, the result is "Ok(Some((3, [1, 255])))"; an empty
    // payload gives "Ok(Some((3, [])))".
    std::string s = "Ok(Some((" + std::to_string(etiquette) + ", [";
    for (std::size_t i = 0; i < charge.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(static_cast<unsigned char>(charge[i]));
    }
    s += "])))";
    return s;
}

}  // namespace qv
