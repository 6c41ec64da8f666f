/*
 * Maps a pointer name from OSC 22 to its IconeSouris by scanning a fixed table of name and shape
 * pairs in order. A name the table lacks yields no shape.
 */
#include "emulateur/icone_souris.h"

#include <array>
#include <utility>

namespace qv {

std::optional<IconeSouris> icone_souris_depuis_nom(std::string_view nom) {
    // A static constexpr table is built once at compile time, so each call only walks it. Each
    // name appears once, so the order of the entries changes no result.
    static constexpr std::array<std::pair<std::string_view, IconeSouris>, 34> noms{{
        {"default", IconeSouris::Defaut},
        {"context-menu", IconeSouris::MenuContextuel},
        {"help", IconeSouris::Aide},
        {"pointer", IconeSouris::Pointeur},
        {"progress", IconeSouris::Progression},
        {"wait", IconeSouris::Attente},
        {"cell", IconeSouris::Cellule},
        {"crosshair", IconeSouris::Croix},
        {"text", IconeSouris::Texte},
        {"vertical-text", IconeSouris::TexteVertical},
        {"alias", IconeSouris::Alias},
        {"copy", IconeSouris::Copie},
        {"move", IconeSouris::Deplacement},
        {"no-drop", IconeSouris::DepotInterdit},
        {"not-allowed", IconeSouris::Interdit},
        {"grab", IconeSouris::Saisir},
        {"grabbing", IconeSouris::Saisi},
        {"e-resize", IconeSouris::RedimE},
        {"n-resize", IconeSouris::RedimN},
        {"ne-resize", IconeSouris::RedimNE},
        {"nw-resize", IconeSouris::RedimNO},
        {"s-resize", IconeSouris::RedimS},
        {"se-resize", IconeSouris::RedimSE},
        {"sw-resize", IconeSouris::RedimSO},
        {"w-resize", IconeSouris::RedimO},
        {"ew-resize", IconeSouris::RedimEO},
        {"ns-resize", IconeSouris::RedimNS},
        {"nesw-resize", IconeSouris::RedimNESO},
        {"nwse-resize", IconeSouris::RedimNOSE},
        {"col-resize", IconeSouris::RedimColonne},
        {"row-resize", IconeSouris::RedimLigne},
        {"all-scroll", IconeSouris::DefilementTous},
        {"zoom-in", IconeSouris::ZoomAvant},
        {"zoom-out", IconeSouris::ZoomArriere},
    }};
    // The comparison is exact and case-sensitive: "Pointer", or "pointer" with surrounding spaces,
    // matches nothing.
    for (const auto& [texte, icone] : noms)
        if (texte == nom) return icone;
    // An unknown name gives an empty optional rather than Defaut, so a caller can tell a miss from
    // an explicit "default".
    return std::nullopt;
}

}  // namespace qv
