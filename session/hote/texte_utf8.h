// Peers may send any bytes where text is expected; what the host reads or
// journals from them is made valid UTF-8 first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// Invalid sequences become U+FFFD.
std::string texte_utf8_valide(std::string_view octets);

// The text escaped for JSON, cut between characters (never inside an
// escape) so that it is at most `limite` bytes long.
std::string echapper_json_limite(std::string_view texte, std::size_t limite);

}  // namespace qv
