// What a user pastes in the paste tests: lines of random base64, 76
// characters and a line feed each, as base64 tools write them.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace qv::essais {

// At least `taille` bytes of whole lines, the same for the same seed.
inline std::string lignes_base64(std::size_t taille, unsigned graine) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 alea(graine);
    std::string t;
    t.reserve(taille + 77);
    while (t.size() < taille) {
        for (int i = 0; i < 76; ++i) t.push_back(alphabet[alea() % 64]);
        t.push_back('\n');
    }
    return t;
}

}  // namespace qv::essais
