// The context of a window benchmark: one window, the bench page's files and
// the bridge, its web-view data in a folder of the run, not the user's.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>

#include "desktop/webvue/contexte_application.h"

namespace qv::banc {

inline webvue::ContexteApplication contexte_banc(const std::string& titre, const std::string& identifiant,
                                                 webvue::TableFichiersPage fichiers) {
    webvue::ContexteApplication ctx;
    ctx.configuration.nom_produit = "Banc";
    ctx.configuration.version = "0.0.0";
    ctx.configuration.identifiant = identifiant;
    webvue::FenetreConfiguree f;
    f.titre = titre;
    ctx.configuration.fenetres = {f};
    ctx.configuration.politique = "default-src 'self'; script-src 'self'; connect-src 'self'";
    ctx.fichiers = std::move(fichiers);
    ctx.scripts_globaux = {webvue::script_pont()};
    // Removed when the benchmark ends: nobody looks into it afterwards.
    static std::string dossier = "/tmp/qv-banc-XXXXXX";
    if (mkdtemp(dossier.data()) != nullptr) {
        setenv("WEBVIEW2_USER_DATA_FOLDER", dossier.c_str(), 1);
        std::atexit([] {
            std::error_code ignore;
            std::filesystem::remove_all(dossier, ignore);
        });
    }
    return ctx;
}

}  // namespace qv::banc
