// Where things are in the client area: tab bar, side pane, grid area,
// status bar, the panes of the active tab with their headers and terminal
// areas, the splitters and the side pane's edge. Computed at each use from
// the client size, the dpi, the settings and the active tab.
#pragma once

#include <optional>
#include <vector>

#include "admin/fenetre/etat_fenetre.h"

namespace qv {

struct RectanglesFenetre {
    Rectangle barre_onglets;
    Rectangle grille;
    Rectangle barre_etat;
};

struct RectanglesPanneau {
    Rectangle exterieur;
    Rectangle entete;
    Rectangle zone;  // the terminal area
};

enum class Separateur : uint8_t { Vertical, Horizontal };

// The client rectangle, inset by s(2) when the border colour was refused.
Rectangle rectangle_client(const EtatFenetre& e);
RectanglesFenetre rectangles_fenetre(const EtatFenetre& e);
std::optional<Rectangle> rectangle_volet(const EtatFenetre& e);
std::pair<float, float> proportions_bornees(const EtatFenetre& e, float proportion_x, float proportion_y);
// The active tab's panes in grid order; none without an active tab.
std::vector<RectanglesPanneau> rectangles_panneaux(const EtatFenetre& e);
// The pane whose drag handle (header without its menu button) holds the point.
std::optional<size_t> entete_sous(const EtatFenetre& e, int32_t x, int32_t y);
std::optional<Separateur> separateur_sous(const EtatFenetre& e, int32_t x, int32_t y);
bool bord_volet_sous(const EtatFenetre& e, int32_t x, int32_t y);
// The pane whose header menu button ("⋮") holds the point.
bool menu_entete_sous(const EtatFenetre& e, int32_t x, int32_t y);
// The nearest pane in that direction (dx, dy one of the four unit steps).
std::optional<size_t> voisin_dans_direction(const std::vector<RectanglesPanneau>& panneaux, size_t courant, int32_t dx,
                                            int32_t dy);
// The cursor shape for a point of the client area.
CurseurSouris forme_curseur(const EtatFenetre& e, int32_t x, int32_t y);

}  // namespace qv
