/*
 * Looks up the PNG images built into the program by name and reads each one's width and height
 * from its header. icone_fenetre, bouton_volet and image_illustration only build a name and call
 * image_embarquee, which scans the generated table.
 */
#include "admin/images/images_admin.h"

#include <string>

namespace qv {

namespace {

// Width and height from the PNG header (IHDR follows the 8-byte signature
// and its own length and type: bytes 16-23, big-endian).
bool dimensions_png(const unsigned char* d, size_t n, int32_t& l, int32_t& h) {
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Fewer than 24 bytes cannot hold both sizes, and the reads below go up to byte 23.
    if (n < 24) return false;
    for (size_t i = 0; i < 8; ++i)
        if (d[i] != signature[i]) return false;
    auto lire = [&](size_t o) {
        return static_cast<int32_t>((uint32_t(d[o]) << 24) | (uint32_t(d[o + 1]) << 16) | (uint32_t(d[o + 2]) << 8) |
                                    uint32_t(d[o + 3]));
    };
    l = lire(16);
    h = lire(20);
    // A size with its top bit set comes out negative through the cast and is refused, as is zero.
    return l > 0 && h > 0;
}

}  // namespace

std::optional<ImagePng> image_embarquee(std::string_view nom) {
    for (size_t i = 0; i < NOMBRE_IMAGES_EMBARQUEES; ++i) {
        const ImageEmbarquee& e = IMAGES_EMBARQUEES[i];
        if (nom != e.nom) continue;
        ImagePng img{e.donnees, e.taille, 0, 0};
        // The first name match decides: bad header data gives nothing, without looking at later
        // entries.
        if (!dimensions_png(e.donnees, e.taille, img.largeur, img.hauteur)) return std::nullopt;
        return img;
    }
    return std::nullopt;
}

std::optional<ImagePng> icone_fenetre(int taille) { return image_embarquee("icone-fenetre-" + std::to_string(taille)); }

std::optional<ImagePng> bouton_volet(bool volet_affiche, int taille) {
    return image_embarquee(std::string(volet_affiche ? "volet-replier-" : "volet-afficher-") + std::to_string(taille));
}

int taille_bouton_volet(int n) {
    // For example, 22 falls in the second step and gets 24.
    if (n < 21) return 20;
    if (n < 25) return 24;
    if (n < 33) return 32;
    return 48;
}

}  // namespace qv

namespace qv {

std::optional<ImagePng> image_illustration(Illustration i) {
    switch (i) {
        case Illustration::Logo: return image_embarquee("illustration-logo");
        case Illustration::Portrait: return image_embarquee("illustration-portrait");
        case Illustration::Entiere: return image_embarquee("illustration-entiere");
    }
    return std::nullopt;
}

}  // namespace qv
