#include "session/client_hote/decoupage_saisie.h"

#include <cstdint>

#include "emulateur/utf8.h"

namespace qv {

namespace {

// Where a piece that may run up to `fin` ends: before the character that
// `fin` would cut, when a valid one does.
std::size_t fin_du_morceau(std::string_view s, std::size_t debut, std::size_t fin) {
    if (fin >= s.size()) return s.size();
    for (std::size_t recul = 1; recul <= 3 && fin - recul > debut; ++recul) {
        const std::size_t i = fin - recul;
        if ((static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80) continue;  // a continuation byte: further back
        const PointUtf8 p = decoder_utf8(s, i);
        return p.valide && i + p.octets > fin ? i : fin;
    }
    return fin;
}

}  // namespace

std::vector<std::string_view> decouper_saisie(std::string_view octets) {
    std::vector<std::string_view> morceaux;
    for (std::size_t debut = 0; debut < octets.size();) {
        const std::size_t fin = fin_du_morceau(octets, debut, debut + SAISIE_PAR_TRAME);
        morceaux.push_back(octets.substr(debut, fin - debut));
        debut = fin;
    }
    return morceaux;
}

}  // namespace qv
