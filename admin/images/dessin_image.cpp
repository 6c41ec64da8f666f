/*
 * Decodes embedded PNG data from memory with cairo, scales it to a pixel size and paints it into a
 * rectangle. lire feeds the stream decoder from a Lecture cursor, decoder_et_mettre_a_l_echelle
 * adds the resampling pass, CacheImages keeps and owns one surface per data pointer and size, and
 * dessiner_image fills the target from that cache.
 */
#include "admin/images/dessin_image.h"

#include <cstring>

namespace qv {

namespace {

struct Lecture {
    const unsigned char* d;
    size_t reste;
};

cairo_status_t lire(void* f, unsigned char* tampon, unsigned int n) {
    auto* l = static_cast<Lecture*>(f);
    // A request past the end fails the whole decode instead of giving a short read.
    if (n > l->reste) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(tampon, l->d, n);
    l->d += n;
    l->reste -= n;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

cairo_surface_t* decoder_png(const ImagePng& image) {
    Lecture l{image.donnees, image.taille};
    return cairo_image_surface_create_from_png_stream(lire, &l);
}

namespace {

cairo_surface_t* decoder_et_mettre_a_l_echelle(const ImagePng& image, int largeur, int hauteur) {
    if (!image.donnees || image.taille == 0) return nullptr;
    cairo_surface_t* source = decoder_png(image);
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(source);
        return nullptr;
    }
    const int sl = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
    if (sl == largeur && sh == hauteur) return source;
    cairo_surface_t* echelle = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, largeur, hauteur);
    cairo_t* cr = cairo_create(echelle);
    // For example, a 256-pixel icon drawn into a 64-pixel rectangle scales by 0.25 on each axis.
    cairo_scale(cr, static_cast<double>(largeur) / sl, static_cast<double>(hauteur) / sh);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    if (cairo_surface_status(echelle) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(echelle);
        return nullptr;
    }
    return echelle;
}

}  // namespace

CacheImages::~CacheImages() {
    for (Entree& e : entrees_)
        if (e.surface) cairo_surface_destroy(e.surface);
}

cairo_surface_t* CacheImages::surface(const ImagePng& image, int largeur, int hauteur) {
    for (const Entree& e : entrees_)
        if (e.donnees == image.donnees && e.largeur == largeur && e.hauteur == hauteur) return e.surface;
    cairo_surface_t* s = decoder_et_mettre_a_l_echelle(image, largeur, hauteur);
    entrees_.push_back({image.donnees, largeur, hauteur, s});
    return s;
}

void dessiner_image(cairo_t* cr, CacheImages& cache, const ImagePng& image, const Rectangle& cible) {
    if (cible.largeur() < 1 || cible.hauteur() < 1) return;
    cairo_surface_t* s = cache.surface(image, cible.largeur(), cible.hauteur());
    if (!s) return;
    cairo_save(cr);
    // The source origin is the rectangle's corner, so the surface's pixel (0, 0) lands there, and
    // the fill clips to the rectangle.
    cairo_set_source_surface(cr, s, cible.gauche, cible.haut);
    cairo_rectangle(cr, cible.gauche, cible.haut, cible.largeur(), cible.hauteur());
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace qv
