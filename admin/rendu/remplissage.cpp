/*
 * Decides once, in the constructor, whether fills can be written straight into the target image's
 * pixels. remplir then either writes 32-bit pixels inside the recorded clip or falls back to a
 * cairo rectangle fill. The direct path needs an RGB24 or ARGB32 image target, OVER or SOURCE, a
 * pure whole-pixel translation, and a clip of at most one whole-pixel rectangle. Each direct write
 * grows a dirty box, which the destructor reports to cairo.
 */
#include "admin/rendu/remplissage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qv {

namespace {

// Whole and below 2^24 in magnitude, so the later casts to int32_t are exact.
bool entier(double v) { return std::nearbyint(v) == v && std::fabs(v) < (1 << 24); }

}  // namespace

Remplissage::Remplissage(cairo_t* cr) : cr_(cr) {
    // The group target, so fills inside a pushed group go to the group's surface.
    cairo_surface_t* cible = cairo_get_group_target(cr);
    if (!cible || cairo_surface_get_type(cible) != CAIRO_SURFACE_TYPE_IMAGE) return;
    const cairo_format_t format = cairo_image_surface_get_format(cible);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return;
    const cairo_operator_t op = cairo_get_operator(cr);
    if (op != CAIRO_OPERATOR_OVER && op != CAIRO_OPERATOR_SOURCE) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(cible, &ox, &oy);
    // Only a translation is accepted. User x maps to pixel x + matrix offset + device offset: with
    // x0 = 10 and a device offset of −3, user x 5 lands on pixel 12.
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || !entier(m.x0 + ox) || !entier(m.y0 + oy)) return;
    dx_ = static_cast<int32_t>(m.x0 + ox);
    dy_ = static_cast<int32_t>(m.y0 + oy);
    // The clip, which must be a single rectangle on whole pixels.
    cairo_rectangle_list_t* liste = cairo_copy_clip_rectangle_list(cr);
    const int32_t l = cairo_image_surface_get_width(cible), h = cairo_image_surface_get_height(cible);
    // The clip starts as the whole surface and is narrowed by cairo's single rectangle.
    clip_g_ = 0, clip_h_ = 0, clip_d_ = l, clip_b_ = h;
    // A failed listing or several rectangles forces cairo fills. Zero rectangles means nothing is
    // visible, so clip_d_ = clip_g_ leaves an empty clip.
    bool utilisable = liste && liste->status == CAIRO_STATUS_SUCCESS && liste->num_rectangles <= 1;
    if (utilisable && liste->num_rectangles == 1) {
        const cairo_rectangle_t& r = liste->rectangles[0];
        utilisable = entier(r.x) && entier(r.y) && entier(r.width) && entier(r.height);
        if (utilisable) {
            clip_g_ = std::max(clip_g_, static_cast<int32_t>(r.x) + dx_);
            clip_h_ = std::max(clip_h_, static_cast<int32_t>(r.y) + dy_);
            clip_d_ = std::min(clip_d_, static_cast<int32_t>(r.x + r.width) + dx_);
            clip_b_ = std::min(clip_b_, static_cast<int32_t>(r.y + r.height) + dy_);
        }
    } else if (utilisable) {
        clip_d_ = clip_g_;  // everything clipped away
    }
    if (liste) cairo_rectangle_list_destroy(liste);
    if (!utilisable) return;
    // Flushes so cairo's pending drawing reaches memory before pixels are written beside it.
    cairo_surface_flush(cible);
    donnees_ = cairo_image_surface_get_data(cible);
    if (!donnees_) return;
    cible_ = cible;
    pas_ = cairo_image_surface_get_stride(cible);
    // The dirty box starts inverted, so the first write sets it and a box never written stays
    // empty.
    sale_g_ = clip_d_, sale_h_ = clip_b_, sale_d_ = clip_g_, sale_b_ = clip_h_;
}

Remplissage::~Remplissage() {
    // Only the written area is reported, so cairo rereads just those pixels.
    if (cible_ && sale_d_ > sale_g_ && sale_b_ > sale_h_)
        cairo_surface_mark_dirty_rectangle(cible_, sale_g_, sale_h_, sale_d_ - sale_g_, sale_b_ - sale_h_);
}

bool Remplissage::remplir(Rgb c, int32_t x, int32_t y, int32_t l, int32_t h) {
    if (l <= 0 || h <= 0) return false;
    // Counted in pixels, in 64 bits so the product cannot overflow: 100 × 80 = 8000 is written
    // directly, while 100 × 82 = 8200 goes through cairo.
    constexpr int64_t GRANDE_SURFACE = 8192;
    if (!donnees_ || int64_t{l} * h > GRANDE_SURFACE) {
        // This path changes the context's source, which the true return signals to the caller.
        cairo_set_source_rgb(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0);
        cairo_rectangle(cr_, x, y, l, h);
        cairo_fill(cr_);
        return true;
    }
    const int32_t g = std::max(x + dx_, clip_g_), d = std::min(x + dx_ + l, clip_d_);
    const int32_t haut = std::max(y + dy_, clip_h_), bas = std::min(y + dy_ + h, clip_b_);
    if (g >= d || haut >= bas) return false;
    // An opaque pixel, alpha 0xff, with red, green and blue in the native 32-bit layout both
    // accepted formats share.
    const uint32_t pixel = 0xff000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
    for (int32_t ligne = haut; ligne < bas; ++ligne) {
        auto* p = reinterpret_cast<uint32_t*>(donnees_ + static_cast<std::ptrdiff_t>(ligne) * pas_);
        // g and d are pixel columns, and each pixel is one 32-bit word of the row.
        std::fill(p + g, p + d, pixel);
    }
    sale_g_ = std::min(sale_g_, g), sale_h_ = std::min(sale_h_, haut);
    sale_d_ = std::max(sale_d_, d), sale_b_ = std::max(sale_b_, bas);
    return false;
}

}  // namespace qv
