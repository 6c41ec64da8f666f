// The window's settings and their file, reglages-fenetre.txt in the
// protected folder: eight key=value lines, read leniently (what does not
// read keeps its default) and written whole through a temporary file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "plateforme/resultat.h"

namespace qv {

struct Reglages {
    uint16_t largeur_volet = 230;  // at 96 dpi, 150 to 480
    bool coller_clic_droit = true;
    bool copier_selection = true;
    bool entree_clic_central = true;
    bool volet = true;
    bool illustrations = true;
    bool ctrlv_application = false;
    bool illustration_logo = false;

    friend bool operator==(const Reglages&, const Reglages&) = default;
};

inline constexpr uint16_t LARGEUR_VOLET_MIN = 150;
inline constexpr uint16_t LARGEUR_VOLET_MAX = 480;

// The five option lines (coller_clic_droit, copier_selection,
// entree_clic_central, illustrations, ctrlv_application).
std::string lignes_options(const Reglages& r);
// The option lines after the first, appended to `texte`.
void ajouter_lignes_options(std::string& texte, const Reglages& r);
// The whole file.
std::string texte_reglages(const Reglages& r);
// Reads the file's text over the defaults.
Reglages lire_reglages(std::string_view texte);

// The defaults when the file is missing, unreadable or not UTF-8.
Reglages charger_reglages(const std::filesystem::path& chemin);
// Written through a temporary file renamed over the old one; the failure's
// text otherwise.
Statut enregistrer_reglages(const Reglages& r, const std::filesystem::path& chemin);

}  // namespace qv
