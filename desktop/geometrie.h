// Where the main window reopens: the saved normal placement (fenetre.txt in
// the per-user folder), adapted to the monitors present now and to their
// scale factors. Positions and sizes are physical pixels: the outer
// position (frame's top-left) and the inner (client) size.
//
// calculer_placement is pure: the tests give it any monitors, scales and
// file texts. The three window steps around it ask the window and ignore
// every failure, going on with the next step.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/webvue/application.h"

namespace qv {

struct Geometrie {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t l = 0;
    uint32_t h = 0;
    double echelle = 1;
    bool operator==(const Geometrie&) const = default;
};

struct PlacementEnregistre {
    Geometrie geometrie;
    bool maximisee = false;
};

struct ZoneEcran {
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
    double echelle = 1;
};

struct Placement {
    Geometrie geometrie;  // position, size, and the scale of the zone used
    bool maximiser = false;
};

// The trimmed value of the first line "<cle>=<valeur>" (lines split at LF,
// a CR before it dropped, lines trimmed).
std::optional<std::string> valeur_cle(std::string_view texte, std::string_view cle);

// Absent when a key is missing or invalid (the whole placement then is).
std::optional<PlacementEnregistre> lire_placement(std::string_view texte);

// Six lines: x=, y=, l=, h=, echelle= (shortest text that reads back),
// maximisee= 1 or 0.
std::string ecrire_placement(const Geometrie& g, bool maximisee);

// Never below 480 x 320 logical pixels, never above the zone (less 16 s
// across, 40 s down) unless the zone is smaller than the minimum.
std::pair<uint32_t, uint32_t> borner_taille(double largeur, double hauteur, const ZoneEcran& zone);

// Nothing when there is no zone (show and focus only).
std::optional<Placement> calculer_placement(const std::vector<ZoneEcran>& zones,
                                            const std::optional<ZoneEcran>& principale,
                                            const std::optional<PlacementEnregistre>& enregistre);

// "<per-user folder>/fenetre.txt"; nothing without a folder.
std::optional<std::string> chemin_fichier_fenetre();

void restaurer_placement(webvue::Fenetre& fenetre);
void noter_placement(webvue::Fenetre& fenetre);
void enregistrer_placement(webvue::Fenetre& fenetre);

}  // namespace qv
