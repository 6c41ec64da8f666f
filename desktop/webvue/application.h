// The GTK half of the framework: an application with its windows, each a
// GTK window holding one web view that shows the page files under
// quor://app/. Everything here runs on the GTK thread (the main thread)
// unless said otherwise.
//
// Window queries and orders speak physical pixels: GDK's pixels times the
// window's scale factor. Each may fail; callers go on with their next step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/webvue/contexte_application.h"
#include "desktop/webvue/dossier_utilisateur.h"
#include "desktop/webvue/etats_geres.h"
#include "desktop/webvue/invocation.h"
#include "desktop/webvue/pool_taches.h"
#include "plateforme/resultat.h"

namespace qv::webvue {

struct Position {
    int32_t x = 0;
    int32_t y = 0;
};

struct Taille {
    uint32_t largeur = 0;
    uint32_t hauteur = 0;
};

struct Moniteur {
    int32_t x = 0, y = 0;  // work area, physical pixels
    uint32_t l = 0, h = 0;
    double echelle = 1;
};

class Fenetre {
public:
    virtual ~Fenetre() = default;
    virtual const std::string& etiquette() const = 0;

    virtual Resultat<bool> est_minimisee() const = 0;
    virtual Resultat<bool> est_maximisee() const = 0;
    virtual Resultat<bool> est_visible() const = 0;
    virtual Resultat<Position> position_exterieure() const = 0;
    virtual Resultat<Taille> taille_interieure() const = 0;
    virtual Resultat<double> facteur_echelle() const = 0;
    virtual Resultat<std::vector<Moniteur>> moniteurs() const = 0;
    virtual Resultat<Moniteur> moniteur_principal() const = 0;

    virtual Statut fixer_position(Position p) = 0;
    virtual Statut fixer_taille(Taille t) = 0;
    virtual Statut maximiser() = 0;
    virtual Statut montrer() = 0;
    virtual Statut focaliser() = 0;
    virtual Statut fermer() = 0;
    // Runs a script in the page; its result is not awaited.
    virtual Statut evaluer_script(const std::string& script) = 0;
};

enum class GenreEvenementFenetre {
    FermetureDemandee,
    Detruite,
    Redimensionnee,
    Deplacee,
    Focus,
    EtatChange,  // minimised, maximised, ...
};

struct EvenementFenetre {
    GenreEvenementFenetre genre;
    bool focus = false;  // Focus: gained (true) or lost
};

enum class EvenementExecution { Pret, Sortie };

class Application;

using Preparation = std::function<void(Application&)>;
using EcouteurFenetre = std::function<void(Fenetre&, const EvenementFenetre&)>;
using RappelExecution = std::function<void(Application&, EvenementExecution)>;

class Application {
public:
    virtual ~Application() = default;
    virtual Fenetre* fenetre(const std::string& etiquette) = 0;
    virtual EtatsGeres& etats() = 0;
    virtual PoolTaches& pool() = 0;
    virtual const ContexteApplication& contexte() const = 0;
    // Runs the event loop until every window is gone; the callback sees
    // Pret once the windows exist and Sortie when the loop has ended.
    // Never returns: the process ends with code 0 after Sortie.
    [[noreturn]] virtual void executer(RappelExecution rappel) = 0;
};

// Test builds: a script run after the bridge in every page, and console
// lines written to standard output.
struct OptionsEssai {
    std::string script_sonde;
    bool console_sur_sortie = false;
};

class ConstructeurApplication {
public:
    ConstructeurApplication& preparation(Preparation p);
    ConstructeurApplication& ecouteur_fenetre(EcouteurFenetre e);
    ConstructeurApplication& aiguilleur(Aiguilleur a);
    ConstructeurApplication& essai(OptionsEssai o);
    template <class T>
    ConstructeurApplication& gerer(std::shared_ptr<T> etat) {
        etats_->gerer(std::move(etat));
        return *this;
    }

    // Opens the display and sets up the windows' engine; the windows are
    // created when the loop starts. Failure: the reason (no display, ...).
    Resultat<std::unique_ptr<Application>> construire(ContexteApplication contexte);

private:
    Preparation preparation_;
    std::vector<EcouteurFenetre> ecouteurs_;
    Aiguilleur aiguilleur_;
    OptionsEssai essai_;
    std::shared_ptr<EtatsGeres> etats_ = std::make_shared<EtatsGeres>();
};

}  // namespace qv::webvue
