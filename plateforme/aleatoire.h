// Tokens and lease ids come from the kernel's random generator.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

// Fills the buffer from getrandom(2). The generator failing is not something
// the process can work around: it ends with a message "getrandom : ...".
void octets_aleatoires(void* tampon, std::size_t taille);

// 16 random bytes as 32 lowercase hexadecimal digits.
std::string generer_jeton_hex();

}  // namespace qv
