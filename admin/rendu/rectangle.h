// A rectangle in device pixels: left and top inside, right and bottom just
// outside. The one rectangle of the administrator window: its layout, hit
// zones, painter and cell renderer all measure with it.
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
    bool contient(int32_t x, int32_t y) const { return gauche <= x && x < droite && haut <= y && y < bas; }
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

}  // namespace qv
