// The bounds every client of a host keeps while it rebuilds a screen, in
// one place: what one terminal may hold in memory while it resumes, and how
// far back its history is fetched. A window may lower them (the desktop's
// stream limits do), never raise them past what it can show.
#pragma once

#include <cstdint>

namespace qv {

// Largest snapshot stream accepted; a larger one leaves an empty screen.
inline constexpr std::uint64_t INSTANTANE_MAX = 16 * 1024 * 1024;
// History bytes kept for one snapshot, all pages together.
inline constexpr std::uint64_t HISTORIQUE_MAX = 16 * 1024 * 1024;
// Output held back while a snapshot is assembled.
inline constexpr std::uint64_t SORTIE_RETENUE_MAX = 4 * 1024 * 1024;
// Lines asked per history page, and what one snapshot fetches at most: the
// lines of pages 0 to 20 of a full history. A page starts exactly where the
// lines fetched so far stop, so after a shrunk page, or once output has
// moved the lines since the snapshot, pages are smaller than 500 lines; and
// a page taken while output moved the lines is asked again. Those requests
// are bounded apart, so that a history is cut (at its oldest end, never
// holed) by its size and not by how busy the terminal was.
inline constexpr std::uint64_t LIGNES_PAR_PAGE = 500;
inline constexpr std::uint64_t LIGNES_HISTORIQUE_MAX = 21 * LIGNES_PAR_PAGE;
inline constexpr std::uint64_t REQUETES_HISTORIQUE_MAX = 200;
// A host marks a page "tronque" once it holds this many lines: its oldest
// lines then go as new ones come, so counts no longer tell how far the
// history moved.
inline constexpr std::uint64_t LIGNES_HISTORIQUE_HOTE_MAX = 10000;

}  // namespace qv
