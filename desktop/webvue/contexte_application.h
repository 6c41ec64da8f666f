// What an application hands the framework when it is built: its settings,
// its package description, its page files, its icon, the grants of the
// framework's own commands and the scripts installed in every page. Built
// once, moved into the application, never changed afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/webvue/permissions.h"
#include "desktop/webvue/semver.h"
#include "desktop/webvue/table_page.h"

namespace qv::webvue {

// Sizes in logical pixels.
struct FenetreConfiguree {
    std::string etiquette = "main";
    std::string page = "index.html";  // a path inside the page files
    std::string titre;
    double largeur = 800;
    double hauteur = 600;
    double largeur_min = 0;
    double hauteur_min = 0;
    bool creee_au_demarrage = true;
    bool visible = true;
    bool redimensionnable = true;
    bool decoree = true;
    bool centree = false;
    bool maximisee = false;
};

struct ConfigurationApplication {
    std::string nom_produit;
    std::string version;
    std::string identifiant;  // reverse-domain; names the per-user folder
    std::vector<FenetreConfiguree> fenetres;
    std::string politique;  // before the script hashes
    std::string dossier_interface = "ui";
    bool objet_global = true;  // window.webvue in every page
};

struct DescriptionPaquet {
    std::string nom;
    VersionSemantique version;
    std::string auteurs;
    std::string description;
    std::string nom_paquet;
};

// PNG images of one icon at several sizes; none when it could not be had.
struct Icone {
    std::vector<std::string> images_png;
};

struct ContexteApplication {
    ConfigurationApplication configuration;
    DescriptionPaquet paquet;
    TableFichiersPage fichiers;
    std::optional<Icone> icone;
    TablePermissions permissions;
    std::vector<std::string> scripts_globaux;
};

// The framework's own page script: installs window.webvue.
const std::string& script_pont();

}  // namespace qv::webvue
