// A rectangle in device pixels: left and top inside, right and bottom just
// outside, as the window measures its panes.
#pragma once

#include <cstdint>

namespace qv {

struct Rectangle {
    int32_t gauche = 0;
    int32_t haut = 0;
    int32_t droite = 0;
    int32_t bas = 0;

    int32_t largeur() const { return droite - gauche; }
    int32_t hauteur() const { return bas - haut; }
    bool vide() const { return droite <= gauche || bas <= haut; }
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

}  // namespace qv
