#include "plateforme/aleatoire.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv {

void octets_aleatoires(void* tampon, std::size_t taille) {
    auto* p = static_cast<uint8_t*>(tampon);
    while (taille > 0) {
        ssize_t n = getrandom(p, taille, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A token made of anything but fresh randomness would be a
            // guessable secret: there is no sound way to go on.
            std::fprintf(stderr, "getrandom : %s (os error %d)\n", strerrordesc_np(errno), errno);
            std::abort();
        }
        p += n;
        taille -= static_cast<std::size_t>(n);
    }
}

std::string generer_jeton_hex() {
    uint8_t octets[16];
    octets_aleatoires(octets, sizeof octets);
    static const char chiffres[] = "0123456789abcdef";
    std::string texte(32, '0');
    for (std::size_t i = 0; i < sizeof octets; ++i) {
        texte[2 * i] = chiffres[octets[i] >> 4];
        texte[2 * i + 1] = chiffres[octets[i] & 0xF];
    }
    return texte;
}

}  // namespace qv
