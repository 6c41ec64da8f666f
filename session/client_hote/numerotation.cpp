/*
 * Reads an OUTPUT payload's sequence number from its first 8 bytes, least significant first, and
 * leaves the rest as the output bytes.
 */
#include "session/client_hote/numerotation.h"

namespace qv {

std::optional<SortieNumerotee> lire_sortie(std::string_view charge) {
    if (charge.size() < 8) return std::nullopt;
    std::uint64_t seq = 0;
    for (int i = 7; i >= 0; --i) seq = (seq << 8) | static_cast<unsigned char>(charge[static_cast<std::size_t>(i)]);
    return SortieNumerotee{seq, charge.substr(8)};
}

}  // namespace qv
