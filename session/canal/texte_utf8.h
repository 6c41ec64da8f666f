// Text that crosses a process boundary (a peer's bytes, a shell's output)
// is made valid UTF-8 before it is journaled, shown or written into JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// Invalid UTF-8 becomes U+FFFD, one per maximal ill-formed subpart, by the
// one rule of emulateur/utf8.h.
std::string texte_utf8_valide(std::string_view octets);

// The text escaped for JSON, cut between characters (never inside an
// escape) so that it is at most `limite` bytes long.
std::string echapper_json_limite(std::string_view texte, std::size_t limite);

// Below U+0020, or U+007F to U+009F: never sent inside text.
bool est_controle(char32_t c);

// One code point appended as UTF-8.
void ajouter_utf8(std::string& sortie, char32_t c);

}  // namespace qv
