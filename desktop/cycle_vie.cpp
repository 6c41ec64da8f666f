#include "desktop/cycle_vie.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/geometrie.h"
#include "desktop/journal_client.h"
#include "desktop/webvue/erreur_fatale.h"

namespace qv {

namespace {

// The last minimised state reported to the page; swapped so each change
// is reported once.
std::atomic<bool> fenetre_reduite{false};

std::mutex verrou_crochet;
webvue::CrochetFatal crochet_precedent;

void etape_reduite(webvue::Fenetre& fenetre) {
    auto m = fenetre.est_minimisee();
    bool reduite = m.ok() && *m;
    if (fenetre.etiquette() != "main") return;
    bool avant = fenetre_reduite.exchange(reduite);
    if (avant != reduite) {
        (void)fenetre.evaluer_script(reduite ? "window.quor?.fenetreReduite?.(true)"
                                             : "window.quor?.fenetreReduite?.(false)");
    }
}

}  // namespace

void preparer_application(webvue::Application& application) {
    if (webvue::Fenetre* f = application.fenetre("main")) restaurer_placement(*f);
}

void traiter_evenement_fenetre(webvue::Fenetre& fenetre, const webvue::EvenementFenetre& e) {
    using G = webvue::GenreEvenementFenetre;
    const bool principale = fenetre.etiquette() == "main";
    switch (e.genre) {
        case G::FermetureDemandee:
            journaliser("fermeture_demandee");
            if (principale) enregistrer_placement(fenetre);
            break;
        case G::Detruite:
            if (principale) {
                try {
                    std::thread([] { webvue::executer_garde([] { forcer_arret(); }); }).detach();
                } catch (const std::exception& x) {
                    webvue::erreur_fatale(std::string("fil d'arrêt forcé : ") + x.what());
                }
            }
            break;
        case G::Deplacee:
        case G::Redimensionnee:
            if (!principale) break;
            etape_reduite(fenetre);
            noter_placement(fenetre);
            break;
        case G::Focus:
        case G::EtatChange:
            if (principale) etape_reduite(fenetre);
            break;
    }
}

void traiter_evenement_execution(webvue::Application&, webvue::EvenementExecution e) {
    if (e == webvue::EvenementExecution::Sortie) journaliser("arret");
}

void forcer_arret() {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    journaliser("arret_force");
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit: the event loop and detached threads may still run; static
    // destructors must not race them.
    _exit(0);
}

void crochet_panique(std::string_view message, const std::source_location& lieu) {
    std::string place = std::string(lieu.file_name()) + ":" + std::to_string(lieu.line());
    for (char& c : place)
        if (c == '\\') c = '/';
    journaliser("panique", ",\"lieu\":\"" + place + "\"");
    webvue::CrochetFatal suivant;
    {
        std::lock_guard<std::mutex> g(verrou_crochet);
        suivant = crochet_precedent;
    }
    if (suivant) suivant(message, lieu);
}

void installer_crochet_panique() {
    auto precedent = webvue::installer_crochet_fatal(crochet_panique);
    {
        std::lock_guard<std::mutex> g(verrou_crochet);
        crochet_precedent = std::move(precedent);
    }
    webvue::installer_terminaison();
}

}  // namespace qv
