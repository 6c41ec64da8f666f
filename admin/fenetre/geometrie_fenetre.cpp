/*
 * Computes the window's layout from the client size, the dpi and the settings. At 96 dpi that is a
 * 32-pixel tab bar at the top and a 24-pixel status bar at the bottom, with an optional side pane
 * on the left and the grid in the rest; a refused frame takes a 2-pixel border. Pane rectangles
 * follow the active tab's two clamped proportions. The hit tests reuse those same rectangles, so
 * cursors and drags match what is painted. Nothing is cached, and every call recomputes from the
 * state.
 */
#include "admin/fenetre/geometrie_fenetre.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace qv {

namespace {

int32_t arrondir(double v) {
    // Rounds half away from zero: 2.5 gives 3 and −2.5 gives −3. The negated test also sends NaN
    // to INT32_MAX.
    const double r = std::round(v);  // half away from zero
    if (!(r < static_cast<double>(INT32_MAX))) return INT32_MAX;
    if (r < static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(r);
}

struct Coupes {
    int32_t xs, ys;
};

Coupes coupes(const EtatFenetre& e, const Rectangle& g, const OngletAdmin& o) {
    auto [px, py] = proportions_bornees(e, o.proportion_x, o.proportion_y);
    // Summed in 64 bits, then capped at INT32_MAX. Example: left 200, width 801, proportion 0.5
    // gives 400.5, rounded to 401, so xs = 601.
    const int64_t xs = g.gauche + static_cast<int64_t>(arrondir(static_cast<double>(g.largeur()) * px));
    const int64_t ys = g.haut + static_cast<int64_t>(arrondir(static_cast<double>(g.hauteur()) * py));
    return {static_cast<int32_t>(std::min<int64_t>(xs, INT32_MAX)),
            static_cast<int32_t>(std::min<int64_t>(ys, INT32_MAX))};
}

}  // namespace

Rectangle rectangle_client(const EtatFenetre& e) {
    Rectangle c{0, 0, e.largeur_client, e.hauteur_client};
    if (e.bordure_refusee) {
        c.gauche += e.s(2);
        c.haut += e.s(2);
        c.droite -= e.s(2);
        c.bas -= e.s(2);
    }
    return c;
}

RectanglesFenetre rectangles_fenetre(const EtatFenetre& e) {
    const Rectangle c = rectangle_client(e);
    RectanglesFenetre r;
    r.barre_onglets = {c.gauche, c.haut, c.droite, c.haut + e.s(32)};
    // The max keeps the status bar below the tab bar in a short window, where the grid then has
    // zero height.
    const int32_t b = std::max(c.bas - e.s(24), r.barre_onglets.bas);
    r.barre_etat = {c.gauche, b, c.droite, c.bas};
    int32_t gl = c.gauche;
    // The grid starts 2 scaled pixels right of the pane, which leaves room for the pane's edge.
    if (auto v = rectangle_volet(e)) gl = v->droite + e.s(2);
    r.grille = {gl, r.barre_onglets.bas, c.droite, b};
    return r;
}

std::optional<Rectangle> rectangle_volet(const EtatFenetre& e) {
    if (!e.reglages.volet) return std::nullopt;
    const Rectangle c = rectangle_client(e);
    const int32_t barre_bas = c.haut + e.s(32);
    const int32_t b = std::max(c.bas - e.s(24), barre_bas);
    // The pane takes at most half the client width: a client 600 wide with a 400 setting at 96 dpi
    // gives 300.
    const int32_t w = std::min(c.largeur() / 2, e.s(e.reglages.largeur_volet));
    return Rectangle{c.gauche, barre_bas, c.gauche + w, b};
}

std::pair<float, float> proportions_bornees(const EtatFenetre& e, float proportion_x, float proportion_y) {
    const Rectangle g = rectangles_fenetre(e).grille;
    // A pane needs 20 cells plus 10 pixels across and 4 rows plus 32 pixels down. With 8-pixel
    // cells at 96 dpi that is 170, so a grid under 340 wide keeps 0.5.
    return {borner_proportion(proportion_x, g.largeur(), 20 * e.largeur_cellule + e.s(10)),
            borner_proportion(proportion_y, g.hauteur(), 4 * e.hauteur_cellule + e.s(32))};
}

std::vector<RectanglesPanneau> rectangles_panneaux(const EtatFenetre& e) {
    std::vector<RectanglesPanneau> r;
    if (e.onglet_actif >= e.onglets.size()) return r;
    const OngletAdmin& o = e.onglets[e.onglet_actif];
    const size_t n = o.terminaux.size();
    if (n == 0) return r;
    const Rectangle g = rectangles_fenetre(e).grille;
    const auto [xs, ys] = coupes(e, g, o);
    // These split the 2-pixel gap around a cut. At 96 dpi lo = 1 and hi = 1; at 144 dpi s(2) = 3,
    // so hi = 2 while lo stays 1.
    const int32_t lo = e.s(1), hi = (e.s(2) + 1) / 2;
    const int32_t L = g.gauche, T = g.haut, R = g.droite, B = g.bas;
    std::vector<Rectangle> ext;
    // Two panes sit side by side; with three, the first fills the left and the others stack on the
    // right; four form a 2×2 grid in grid order.
    switch (std::min<size_t>(n, 4)) {
        case 1: ext = {g}; break;
        case 2: ext = {{L, T, xs - lo, B}, {xs + hi, T, R, B}}; break;
        case 3: ext = {{L, T, xs - lo, B}, {xs + hi, T, R, ys - lo}, {xs + hi, ys + hi, R, B}}; break;
        default:
            ext = {
                {L, T, xs - lo, ys - lo}, {xs + hi, T, R, ys - lo}, {L, ys + hi, xs - lo, B}, {xs + hi, ys + hi, R, B}};
            break;
    }
    const int32_t m = e.s(4);
    for (const Rectangle& x : ext) {
        RectanglesPanneau p;
        p.exterieur = x;
        // Each pane has a 4-pixel margin, a 20-pixel header and a 2-pixel gap, then the terminal
        // zone.
        p.entete = {x.gauche + m, x.haut + m, x.droite - m, x.haut + m + e.s(20)};
        p.zone = {x.gauche + m, p.entete.bas + e.s(2), x.droite - m, x.bas - m};
        r.push_back(p);
    }
    return r;
}

std::optional<size_t> entete_sous(const EtatFenetre& e, int32_t x, int32_t y) {
    const auto panneaux = rectangles_panneaux(e);
    for (size_t i = 0; i < panneaux.size(); ++i) {
        Rectangle poignee = panneaux[i].entete;
        // The header's last 22 scaled pixels are the menu button (menu_entete_sous), so the drag
        // grip excludes them.
        poignee.droite -= e.s(22);
        if (poignee.contient(x, y)) return i;
    }
    return std::nullopt;
}

std::optional<Separateur> separateur_sous(const EtatFenetre& e, int32_t x, int32_t y) {
    if (e.onglet_actif >= e.onglets.size()) return std::nullopt;
    const OngletAdmin& o = e.onglets[e.onglet_actif];
    const size_t n = o.terminaux.size();
    if (n < 2) return std::nullopt;
    const Rectangle g = rectangles_fenetre(e).grille;
    const auto [xs, ys] = coupes(e, g, o);
    const int64_t marge = e.s(4);
    // The vertical cut catches the pointer within 4 scaled pixels over the whole grid height.
    if (g.haut <= y && y < g.bas && std::llabs(static_cast<int64_t>(x) - xs) <= marge) return Separateur::Vertical;
    if (n >= 3) {
        // With three panes the horizontal cut spans only the right column, so it starts at xs;
        // with four it spans the grid.
        const int32_t debut = n == 3 ? xs : g.gauche;
        if (debut <= x && x < g.droite && std::llabs(static_cast<int64_t>(y) - ys) <= marge)
            return Separateur::Horizontal;
    }
    return std::nullopt;
}

bool bord_volet_sous(const EtatFenetre& e, int32_t x, int32_t y) {
    auto v = rectangle_volet(e);
    if (!v) return false;
    // The pane's edge line lies one scaled pixel past its right side and catches the pointer
    // within 3.
    const int64_t ligne = static_cast<int64_t>(v->droite) + e.s(1);
    return v->haut <= y && y < v->bas && std::llabs(static_cast<int64_t>(x) - ligne) <= e.s(3);
}

bool menu_entete_sous(const EtatFenetre& e, int32_t x, int32_t y) {
    for (const auto& p : rectangles_panneaux(e)) {
        if (p.entete.haut <= y && y < p.entete.bas && p.entete.droite - e.s(22) <= x && x < p.entete.droite)
            return true;
    }
    return false;
}

std::optional<size_t> voisin_dans_direction(const std::vector<RectanglesPanneau>& panneaux, size_t courant, int32_t dx,
                                            int32_t dy) {
    if (courant >= panneaux.size()) return std::nullopt;
    auto centre = [](const Rectangle& r) {
        return std::pair<int64_t, int64_t>{(static_cast<int64_t>(r.gauche) + r.droite) / 2,
                                           (static_cast<int64_t>(r.haut) + r.bas) / 2};
    };
    const auto [cx, cy] = centre(panneaux[courant].exterieur);
    std::optional<size_t> meilleur;
    int64_t meilleur_score = 0;
    for (size_t i = 0; i < panneaux.size(); ++i) {
        if (i == courant) continue;
        const auto [px, py] = centre(panneaux[i].exterieur);
        const int64_t ex = px - cx, ey = py - cy;
        // Only panes ahead in the direction count. The score adds twice the sideways offset, and a
        // strict < keeps the lower index on ties. Example: centres (100,100), (300,100), (100,300)
        // and (300,300), moving right from the first, give scores 200 and 600, so pane 1 wins.
        const int64_t avance = ex * dx + ey * dy;
        if (avance <= 0) continue;
        const int64_t score = avance + 2 * std::llabs(ex * dy - ey * dx);
        if (!meilleur || score < meilleur_score) {
            meilleur = i;
            meilleur_score = score;
        }
    }
    return meilleur;
}

CurseurSouris forme_curseur(const EtatFenetre& e, int32_t x, int32_t y) {
    // The edge and separator zones are tested before the pane and headers they overlap, so resize
    // cursors win there.
    if (bord_volet_sous(e, x, y)) return CurseurSouris::RedimEO;
    if (auto s = separateur_sous(e, x, y))
        return *s == Separateur::Vertical ? CurseurSouris::RedimEO : CurseurSouris::RedimNS;
    if (auto v = rectangle_volet(e); v && v->contient(x, y)) return CurseurSouris::Fleche;
    if (menu_entete_sous(e, x, y)) return CurseurSouris::Fleche;
    if (entete_sous(e, x, y)) return CurseurSouris::Deplacer;
    if (rectangles_fenetre(e).grille.contient(x, y)) return CurseurSouris::Texte;
    return CurseurSouris::Fleche;
}

}  // namespace qv
