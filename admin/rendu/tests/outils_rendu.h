// Helpers shared by the renderer's tests: a model fed like a terminal's, an
// image surface, pixel reads, and PNGs of what was drawn for a person to look
// at.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "admin/rendu/grille_terminal.h"
#include "admin/rendu/polices_terminal.h"
#include "session/modele/modele_terminal.h"

namespace qv::essai {

struct Image {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    Image(int largeur, int hauteur, Rgb fond = {255, 0, 255}) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, largeur, hauteur);
        cr = cairo_create(surface);
        // A colour no test draws, so an untouched pixel shows.
        cairo_set_source_rgb(cr, fond.r / 255.0, fond.g / 255.0, fond.b / 255.0);
        cairo_paint(cr);
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Rgb pixel(int x, int y) const {
        cairo_surface_flush(surface);
        const unsigned char* d = cairo_image_surface_get_data(surface);
        const int pas = cairo_image_surface_get_stride(surface);
        const uint32_t v = *reinterpret_cast<const uint32_t*>(d + y * pas + x * 4);
        return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
    int largeur() const { return cairo_image_surface_get_width(surface); }
    int hauteur() const { return cairo_image_surface_get_height(surface); }
    void enregistrer(const std::string& nom) const {
        std::filesystem::create_directories(QV_DOSSIER_IMAGES_ESSAI);
        cairo_surface_write_to_png(surface, (std::string(QV_DOSSIER_IMAGES_ESSAI) + "/" + nom + ".png").c_str());
    }
};

// A terminal model fed as a terminal connection feeds it.
struct Ecran {
    std::unique_ptr<ModeleTerminal> modele;
    Ecran(uint16_t lignes, uint16_t colonnes) : modele(creer_modele_terminal(lignes, colonnes)) {}
    Ecran& operator<<(std::string_view octets) {
        alimenter_modele(*modele, octets);
        return *this;
    }
    Terminal& t() { return modele->emulateur; }
};

}  // namespace qv::essai

namespace qv {
// How gtest shows a colour in a failure.
inline void PrintTo(const Rgb& c, std::ostream* o) {
    *o << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
}  // namespace qv
