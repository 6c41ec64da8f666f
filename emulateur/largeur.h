// Column width of a character as the screen lays it out.
#pragma once

namespace qv {

// 0 for zero-width characters (combining marks, joiners, controls),
// 2 for wide East-Asian characters and emoji, 1 otherwise.
int largeur_caractere(char32_t c);

}  // namespace qv
