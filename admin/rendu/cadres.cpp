#include "admin/rendu/cadres.h"

#include <algorithm>
#include <array>

namespace qv {

namespace {

// Arms of a line character: up, right, down, left; 0 none, 1 light,
// 2 heavy, 3 double.
struct Bras {
    uint8_t haut, droite, bas, gauche;
};

// U+2500..U+254B; dashed lines (2504-250B) have no arms: left to the face.
constexpr std::array<Bras, 0x4C> BRAS_2500 = {{
    {0, 1, 0, 1}, {0, 2, 0, 2}, {1, 0, 1, 0}, {2, 0, 2, 0},  // ─ ━ │ ┃
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},  // dashes
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 1, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {0, 2, 2, 0},  // ┌ ┍ ┎ ┏
    {0, 0, 1, 1}, {0, 0, 1, 2}, {0, 0, 2, 1}, {0, 0, 2, 2},  // ┐ ┑ ┒ ┓
    {1, 1, 0, 0}, {1, 2, 0, 0}, {2, 1, 0, 0}, {2, 2, 0, 0},  // └ ┕ ┖ ┗
    {1, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 1}, {2, 0, 0, 2},  // ┘ ┙ ┚ ┛
    {1, 1, 1, 0}, {1, 2, 1, 0}, {2, 1, 1, 0}, {1, 1, 2, 0},  // ├ ┝ ┞ ┟
    {2, 1, 2, 0}, {2, 2, 1, 0}, {1, 2, 2, 0}, {2, 2, 2, 0},  // ┠ ┡ ┢ ┣
    {1, 0, 1, 1}, {1, 0, 1, 2}, {2, 0, 1, 1}, {1, 0, 2, 1},  // ┤ ┥ ┦ ┧
    {2, 0, 2, 1}, {2, 0, 1, 2}, {1, 0, 2, 2}, {2, 0, 2, 2},  // ┨ ┩ ┪ ┫
    {0, 1, 1, 1}, {0, 1, 1, 2}, {0, 2, 1, 1}, {0, 2, 1, 2},  // ┬ ┭ ┮ ┯
    {0, 1, 2, 1}, {0, 1, 2, 2}, {0, 2, 2, 1}, {0, 2, 2, 2},  // ┰ ┱ ┲ ┳
    {1, 1, 0, 1}, {1, 1, 0, 2}, {1, 2, 0, 1}, {1, 2, 0, 2},  // ┴ ┵ ┶ ┷
    {2, 1, 0, 1}, {2, 1, 0, 2}, {2, 2, 0, 1}, {2, 2, 0, 2},  // ┸ ┹ ┺ ┻
    {1, 1, 1, 1}, {1, 1, 1, 2}, {1, 2, 1, 1}, {1, 2, 1, 2},  // ┼ ┽ ┾ ┿
    {2, 1, 1, 1}, {1, 1, 2, 1}, {2, 1, 2, 1}, {2, 1, 1, 2},  // ╀ ╁ ╂ ╃
    {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 2, 2, 1}, {2, 2, 1, 2},  // ╄ ╅ ╆ ╇
    {1, 2, 2, 2}, {2, 1, 2, 2}, {2, 2, 2, 1}, {2, 2, 2, 2},  // ╈ ╉ ╊ ╋
}};

// U+2574..U+257F: half lines.
constexpr std::array<Bras, 12> BRAS_2574 = {{
    {0, 0, 0, 1},
    {1, 0, 0, 0},
    {0, 1, 0, 0},
    {0, 0, 1, 0},  // ╴ ╵ ╶ ╷
    {0, 0, 0, 2},
    {2, 0, 0, 0},
    {0, 2, 0, 0},
    {0, 0, 2, 0},  // ╸ ╹ ╺ ╻
    {0, 2, 0, 1},
    {1, 0, 2, 0},
    {0, 1, 0, 2},
    {2, 0, 1, 0},  // ╼ ╽ ╾ ╿
}};

// Quadrants U+2596..U+259F: upper left 1, upper right 2, lower left 4,
// lower right 8.
constexpr std::array<uint8_t, 10> QUADRANTS = {4, 8, 1, 13, 9, 7, 11, 2, 6, 14};

// U+2550..U+256C: double lines, alone or with single ones.
constexpr std::array<Bras, 0x1D> BRAS_2550 = {{
    {0, 3, 0, 3}, {3, 0, 3, 0},                // ═ ║
    {0, 3, 1, 0}, {0, 1, 3, 0}, {0, 3, 3, 0},  // ╒ ╓ ╔
    {0, 0, 1, 3}, {0, 0, 3, 1}, {0, 0, 3, 3},  // ╕ ╖ ╗
    {1, 3, 0, 0}, {3, 1, 0, 0}, {3, 3, 0, 0},  // ╘ ╙ ╚
    {1, 0, 0, 3}, {3, 0, 0, 1}, {3, 0, 0, 3},  // ╛ ╜ ╝
    {1, 3, 1, 0}, {3, 1, 3, 0}, {3, 3, 3, 0},  // ╞ ╟ ╠
    {1, 0, 1, 3}, {3, 0, 3, 1}, {3, 0, 3, 3},  // ╡ ╢ ╣
    {0, 3, 1, 3}, {0, 1, 3, 1}, {0, 3, 3, 3},  // ╤ ╥ ╦
    {1, 3, 0, 3}, {3, 1, 0, 1}, {3, 3, 0, 3},  // ╧ ╨ ╩
    {1, 3, 1, 3}, {3, 1, 3, 1}, {3, 3, 3, 3},  // ╪ ╫ ╬
}};

bool bras_de(char32_t c, Bras& b) {
    if (c >= 0x2500 && c < 0x254C)
        b = BRAS_2500[c - 0x2500];
    else if (c >= 0x2550 && c <= 0x256C)
        b = BRAS_2550[c - 0x2550];
    else if (c >= 0x2574 && c <= 0x257F)
        b = BRAS_2574[c - 0x2574];
    else
        return false;
    return b.haut || b.droite || b.bas || b.gauche;
}

struct Cellule {
    cairo_t* cr;
    int32_t x, y, l, h;
    void rect(int32_t gx, int32_t gy, int32_t gl, int32_t gh) const {
        if (gl <= 0 || gh <= 0) return;
        cairo_rectangle(cr, gx, gy, gl, gh);
    }
};

// The lines across one axis of the cell: a single line's start and width,
// or a double line's two rails (each `fin` wide, a `fin` apart); `debut`
// and `fin_bande` bound whatever is there.
struct Bande {
    uint8_t genre = 0;
    int32_t debut = 0, largeur = 0;  // single or heavy line
    int32_t rail1 = 0, rail2 = 0;    // double line
    int32_t fin_bande = 0;
    int32_t milieu = 0;
};

Bande bande(uint8_t genre, int32_t origine, int32_t etendue, int32_t fin) {
    Bande b;
    b.genre = genre;
    b.milieu = origine + etendue / 2;
    if (genre == 3) {
        b.rail1 = origine + (etendue - 3 * fin) / 2;
        b.rail2 = b.rail1 + 2 * fin;
        b.debut = b.rail1;
        b.fin_bande = b.rail2 + fin;
    } else if (genre) {
        b.largeur = genre == 2 ? 2 * fin : fin;
        b.debut = origine + (etendue - b.largeur) / 2;
        b.fin_bande = b.debut + b.largeur;
    } else {
        b.debut = b.fin_bande = b.milieu;
    }
    return b;
}

// Where an arm stops in the crossing band `autre`, coming from the left or
// top (`depuis_haut` false) or from the right or bottom. A line or rail that
// meets a double line on its own side turns at that double's near rail;
// otherwise it runs through the band (to the middle when there is none).
int32_t arret(const Bande& autre, bool double_de_ce_cote, bool depuis_haut, int32_t fin) {
    if (double_de_ce_cote) return depuis_haut ? autre.rail2 : autre.rail1 + fin;
    if (!autre.genre) return autre.milieu;
    return depuis_haut ? autre.debut : autre.fin_bande;
}

void tracer_lignes(const Cellule& c, Bras b) {
    // Light lines about an eighth of the cell wide, at least a pixel; heavy
    // twice that; a double line two light lines a light width apart.
    const int32_t fin = c.l / 8 < 1 ? 1 : c.l / 8;
    const uint8_t genre_v = std::max(b.haut, b.bas), genre_h = std::max(b.gauche, b.droite);
    const Bande v = bande(genre_v, c.x, c.l, fin);   // the vertical line's columns
    const Bande hz = bande(genre_h, c.y, c.h, fin);  // the horizontal line's rows
    const Bande bras_h_simple_l = bande(b.gauche == 3 ? 0 : b.gauche, c.y, c.h, fin);
    const Bande bras_h_simple_r = bande(b.droite == 3 ? 0 : b.droite, c.y, c.h, fin);
    const Bande bras_v_simple_h = bande(b.haut == 3 ? 0 : b.haut, c.x, c.l, fin);
    const Bande bras_v_simple_b = bande(b.bas == 3 ? 0 : b.bas, c.x, c.l, fin);

    // Left and right arms.
    if (b.gauche == 3) {
        c.rect(c.x, hz.rail1, arret(v, b.haut == 3, false, fin) - c.x, fin);
        c.rect(c.x, hz.rail2, arret(v, b.bas == 3, false, fin) - c.x, fin);
    } else if (b.gauche) {
        c.rect(c.x, bras_h_simple_l.debut, arret(v, genre_v == 3, false, fin) - c.x, bras_h_simple_l.largeur);
    }
    if (b.droite == 3) {
        const int32_t d1 = arret(v, b.haut == 3, true, fin), d2 = arret(v, b.bas == 3, true, fin);
        c.rect(d1, hz.rail1, c.x + c.l - d1, fin);
        c.rect(d2, hz.rail2, c.x + c.l - d2, fin);
    } else if (b.droite) {
        const int32_t d = arret(v, genre_v == 3, true, fin);
        c.rect(d, bras_h_simple_r.debut, c.x + c.l - d, bras_h_simple_r.largeur);
    }
    // Up and down arms.
    if (b.haut == 3) {
        c.rect(v.rail1, c.y, fin, arret(hz, b.gauche == 3, false, fin) - c.y);
        c.rect(v.rail2, c.y, fin, arret(hz, b.droite == 3, false, fin) - c.y);
    } else if (b.haut) {
        c.rect(bras_v_simple_h.debut, c.y, bras_v_simple_h.largeur, arret(hz, genre_h == 3, false, fin) - c.y);
    }
    if (b.bas == 3) {
        const int32_t d1 = arret(hz, b.gauche == 3, true, fin), d2 = arret(hz, b.droite == 3, true, fin);
        c.rect(v.rail1, d1, fin, c.y + c.h - d1);
        c.rect(v.rail2, d2, fin, c.y + c.h - d2);
    } else if (b.bas) {
        const int32_t d = arret(hz, genre_h == 3, true, fin);
        c.rect(bras_v_simple_b.debut, d, bras_v_simple_b.largeur, c.y + c.h - d);
    }
}

}  // namespace

bool cadre_trace(char32_t c) {
    Bras b;
    if (bras_de(c, b)) return true;
    return c >= 0x2580 && c <= 0x259F;
}

bool tracer_cadre(cairo_t* cr, char32_t c, int32_t x, int32_t y, int32_t l, int32_t h, Rgb texte, Rgb fond) {
    const Cellule cel{cr, x, y, l, h};
    Bras b;
    if (bras_de(c, b)) {
        tracer_lignes(cel, b);
    } else if (c >= 0x2591 && c <= 0x2593) {
        // Shades as a flat mix of text and background: a stipple would
        // flicker against the pixel grid.
        const double a = (c - 0x2590) / 4.0;
        cairo_set_source_rgb(cr, (fond.r + (texte.r - fond.r) * a) / 255.0, (fond.g + (texte.g - fond.g) * a) / 255.0,
                             (fond.b + (texte.b - fond.b) * a) / 255.0);
        cel.rect(x, y, l, h);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, texte.r / 255.0, texte.g / 255.0, texte.b / 255.0);
        return true;
    } else if (c == 0x2580) {
        cel.rect(x, y, l, h / 2);
    } else if (c >= 0x2581 && c <= 0x2588) {
        const int32_t n = static_cast<int32_t>(c - 0x2580);  // eighths from the bottom
        const int32_t haut = (h * n + 4) / 8;
        cel.rect(x, y + h - haut, l, haut);
    } else if (c >= 0x2589 && c <= 0x258F) {
        const int32_t n = static_cast<int32_t>(0x2590 - c);  // eighths from the left
        cel.rect(x, y, (l * n + 4) / 8, h);
    } else if (c == 0x2590) {
        cel.rect(x + l / 2, y, l - l / 2, h);
    } else if (c == 0x2594) {
        cel.rect(x, y, l, (h + 4) / 8);
    } else if (c == 0x2595) {
        const int32_t e = (l + 4) / 8;
        cel.rect(x + l - e, y, e, h);
    } else if (c >= 0x2596 && c <= 0x259F) {
        const uint8_t q = QUADRANTS[c - 0x2596];
        const int32_t ml = l / 2, mh = h / 2;
        if (q & 1) cel.rect(x, y, ml, mh);
        if (q & 2) cel.rect(x + ml, y, l - ml, mh);
        if (q & 4) cel.rect(x, y + mh, ml, h - mh);
        if (q & 8) cel.rect(x + ml, y + mh, l - ml, h - mh);
    } else {
        return false;
    }
    cairo_fill(cr);
    return true;
}

}  // namespace qv
