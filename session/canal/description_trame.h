// How a program shows what it read when a peer answered something it did
// not expect: Ok(None) for a stream that ended, Err("...") for a failed
// read, Ok(Some((tag, [b, b, ...]))) for a frame. The test client prints
// these; the desktop puts them in its refusal texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

std::string decrire_fin_flux();
std::string decrire_echec_lecture(std::string_view texte);
std::string decrire_trame_recue(std::uint8_t etiquette, std::string_view charge);

}  // namespace qv
