// Pointer shapes that OSC 22 may name (the CSS cursor names).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

enum class IconeSouris : uint8_t {
    Defaut,
    MenuContextuel,
    Aide,
    Pointeur,
    Progression,
    Attente,
    Cellule,
    Croix,
    Texte,
    TexteVertical,
    Alias,
    Copie,
    Deplacement,
    DepotInterdit,
    Interdit,
    Saisir,
    Saisi,
    RedimE,
    RedimN,
    RedimNE,
    RedimNO,
    RedimS,
    RedimSE,
    RedimSO,
    RedimO,
    RedimEO,
    RedimNS,
    RedimNESO,
    RedimNOSE,
    RedimColonne,
    RedimLigne,
    DefilementTous,
    ZoomAvant,
    ZoomArriere,
};

// The shape a CSS cursor name stands for, or nothing when it names none.
std::optional<IconeSouris> icone_souris_depuis_nom(std::string_view nom);

}  // namespace qv
