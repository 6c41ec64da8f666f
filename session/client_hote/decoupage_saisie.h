// What a window types or pastes goes to its host as input frames of at most
// SAISIE_PAR_TRAME bytes, half the frame limit: a paste of any size leaves
// whole and in order, as several frames. A cut never falls inside a UTF-8
// character: it moves back to the character's first byte, so every frame
// holds whole characters (bytes that are not UTF-8 are cut where they
// fall). A 70000-byte ASCII text leaves as 32768, 32768 and 4464 bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::size_t SAISIE_PAR_TRAME = 32768;

// The pieces, in order, each a view into `octets`; none for an empty text.
std::vector<std::string_view> decouper_saisie(std::string_view octets);

}  // namespace qv
