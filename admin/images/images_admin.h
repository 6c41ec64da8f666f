// The administrator window's own images, drawn by the project as SVG
// (sources/*.svg), rasterised at build time by rsvg-convert and built into
// the program as PNG data: the window icon at the sizes the window manager
// may ask for, and the side-pane button in its two states.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

struct ImagePng {
    const unsigned char* donnees = nullptr;
    size_t taille = 0;
    int32_t largeur = 0;
    int32_t hauteur = 0;
};

inline constexpr std::array<int, 9> TAILLES_ICONE_FENETRE = {16, 20, 24, 32, 40, 48, 64, 128, 256};
inline constexpr std::array<int, 4> TAILLES_BOUTON_VOLET = {20, 24, 32, 48};

// The window icon of one of `TAILLES_ICONE_FENETRE`, else nothing.
std::optional<ImagePng> icone_fenetre(int taille);

// The side-pane button: a panel with a triangle pointing right while the
// pane is hidden, left while it is shown; one of `TAILLES_BOUTON_VOLET`.
std::optional<ImagePng> bouton_volet(bool volet_affiche, int taille);

// The button image for an icon drawn n pixels wide: 20 below 21, 24 below
// 25, 32 below 33, otherwise 48.
int taille_bouton_volet(int n);

// An embedded image by its file name without ".png" (as generated).
std::optional<ImagePng> image_embarquee(std::string_view nom);

// The generated table.
struct ImageEmbarquee {
    const char* nom;
    const unsigned char* donnees;
    size_t taille;
};
extern const ImageEmbarquee IMAGES_EMBARQUEES[];
extern const size_t NOMBRE_IMAGES_EMBARQUEES;

}  // namespace qv

namespace qv {

// The side pane's illustrations, drawn from the page's own logo and mascot.
enum class Illustration : uint8_t { Logo, Portrait, Entiere };
std::optional<ImagePng> image_illustration(Illustration i);

}  // namespace qv
