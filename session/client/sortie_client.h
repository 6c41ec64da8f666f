// The test client reports everything on standard output as JSON lines, one
// line per event, so that a harness can follow a run and check its outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/canal/description_trame.h"

namespace qv {

// Lines go to standard output; tests point them at a pipe instead.
void definir_sortie_client(int fd);

// One line {"evenement":"<nom>"<membres>} written in one piece: lines of
// different threads never mix. `membres` is empty or begins with a comma.
void emettre_evenement(std::string_view evenement, std::string_view membres = {});

// Each text as a JSON string, joined with "," (the caller adds the brackets).
std::string citer_lignes(const std::vector<std::string>& lignes);

// The last `limite` bytes of a text, moved forward to the next character
// boundary when the cut falls inside a UTF-8 character.
std::string fin_texte(std::string_view texte, std::size_t limite = 4000);

}  // namespace qv
