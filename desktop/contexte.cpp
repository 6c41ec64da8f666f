#include "desktop/contexte.h"

#include "desktop/politique_page.h"
#include "desktop/webvue/erreur_fatale.h"
#include "qv_table_icone.h"

namespace qv {

namespace {

// The nine sizes drawn from icone/quorvane.svg at build time.
std::optional<webvue::Icone> charger_icone() {
    const webvue::TableFichiersPage table = table_icone();
    webvue::Icone icone;
    for (int taille : {16, 20, 24, 32, 40, 48, 64, 128, 256}) {
        const webvue::FichierPage* f = table.chercher("/icone-" + std::to_string(taille) + ".png");
        if (f == nullptr) return std::nullopt;
        auto png = webvue::contenu_fichier(*f);
        if (!png) return std::nullopt;
        icone.images_png.push_back(std::move(*png));
    }
    return icone;
}

}  // namespace

webvue::ContexteApplication construire_contexte(webvue::TableFichiersPage fichiers) {
    webvue::ContexteApplication c;
    auto& config = c.configuration;
    config.nom_produit = NOM_PRODUIT;
    config.version = VERSION_APPLICATION;
    config.identifiant = IDENTIFIANT_APPLICATION;
    webvue::FenetreConfiguree principale;
    principale.etiquette = "main";
    principale.page = "index.html";
    principale.titre = NOM_PRODUIT;
    principale.largeur = 1440;
    principale.hauteur = 900;
    principale.largeur_min = 480;
    principale.hauteur_min = 320;
    // Placed by the set-up step before it is first shown.
    principale.visible = false;
    config.fenetres = {principale};
    config.politique = POLITIQUE_PAGE;
    config.dossier_interface = "ui";
    config.objet_global = true;

    c.icone = charger_icone();

    auto version = webvue::analyser_version(config.version);
    if (!version) webvue::erreur_fatale(version.erreur());
    c.paquet = {config.nom_produit, *version, "", "", "quor-ui-poc"};

    c.fichiers = std::move(fichiers);
    c.permissions =
        webvue::TablePermissions({{std::string(webvue::COMMANDE_VERSION), {"main"}, {"quor://app"}},
                                  {std::string(webvue::COMMANDE_PRESSE_PAPIERS), {"main"}, {"quor://app"}}});
    c.scripts_globaux = {webvue::script_pont()};
    return c;
}

}  // namespace qv
