// What painting the window needs besides its state, owned by the window
// and made again when the dpi changes: the four terminal faces, the two
// chrome faces, the images made at each size drawn, and the view buffer a
// terminal's screen is copied into before it is drawn.
//
// Chrome texts are drawn one line each, cut with an ellipsis at the end of
// their rectangle, never read as markup: "DejaVu Sans", 9 points at the
// dpi, normal and bold.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "admin/fenetre/etat_fenetre.h"
#include "admin/images/dessin_image.h"
#include "admin/rendu/polices_terminal.h"
#include "admin/rendu/vue_terminal.h"
#include "emulateur/couleur.h"

namespace qv {

inline constexpr const char* FAMILLE_INTERFACE = "DejaVu Sans";

struct MoyensPeinture {
    uint32_t dpi = 96;
    PolicesTerminal polices;
    std::array<PangoFontDescription*, 2> interface {};  // weight 400, 700
    CacheImages images;
    VueTerminal vue;

    MoyensPeinture() = default;
    MoyensPeinture(const MoyensPeinture&) = delete;
    MoyensPeinture& operator=(const MoyensPeinture&) = delete;
    ~MoyensPeinture();
};

// The chrome faces' pixel size: (9 × dpi + 36) ÷ 72, 12 at 96 dpi.
int32_t taille_police_interface(uint32_t dpi);

std::unique_ptr<MoyensPeinture> creer_moyens_peinture(uint32_t dpi);

enum class Alignement : uint8_t { Gauche, Centre, Droite };

// One line of text, vertically centred in the rectangle, clipped to it.
void dessiner_texte(cairo_t* cr, const MoyensPeinture& m, std::string_view texte, const Rectangle& r, Rgb couleur,
                    bool gras, Alignement alignement);

// The width of one line of text in pixels.
int32_t largeur_texte(cairo_t* cr, const MoyensPeinture& m, std::string_view texte, bool gras);

void remplir_rect(cairo_t* cr, const Rectangle& r, Rgb couleur);

}  // namespace qv
