// Inside the GTK half: the application and its windows as GTK objects.
// Not for the program's code, which sees application.h only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/webvue/application.h"
#include "desktop/webvue/canaux.h"
#include "desktop/webvue/routeur.h"

namespace qv::webvue {

// The origin under which the quor handler serves the page files.
inline constexpr const char* ORIGINE_PAGE = "quor://app";

class ApplicationGtk;

class FenetreGtk final : public Fenetre {
public:
    FenetreGtk(ApplicationGtk& application, const FenetreConfiguree& configuration);
    ~FenetreGtk() override;

    const std::string& etiquette() const override { return etiquette_; }
    Resultat<bool> est_minimisee() const override;
    Resultat<bool> est_maximisee() const override;
    Resultat<bool> est_visible() const override;
    Resultat<Position> position_exterieure() const override;
    Resultat<Taille> taille_interieure() const override;
    Resultat<double> facteur_echelle() const override;
    Resultat<std::vector<Moniteur>> moniteurs() const override;
    Resultat<Moniteur> moniteur_principal() const override;
    Statut fixer_position(Position p) override;
    Statut fixer_taille(Taille t) override;
    Statut maximiser() override;
    Statut montrer() override;
    Statut focaliser() override;
    Statut fermer() override;
    Statut evaluer_script(const std::string& script) override;

    // fenetre_ null means the GTK window is gone; ApplicationGtk::fenetre skips such windows.
    bool vivante() const { return fenetre_ != nullptr; }
    WebKitWebView* vue() const { return vue_; }
    // canaux() dereferences canaux_, so it must be set; canaux_partages hands out the shared
    // pointer that channel handles hold weakly.
    PuitsCanaux& canaux() { return *canaux_; }
    std::shared_ptr<PuitsCanaux> canaux_partages() { return canaux_; }

    // The origin of the page now shown ("quor://app"), or empty.
    std::string origine_page() const;

private:
    // Static signal handlers for GTK and WebKit; soi is the FenetreGtk given as user data.
    static gboolean sur_suppression(GtkWidget*, GdkEvent*, gpointer soi);
    static void sur_destruction(GtkWidget*, gpointer soi);
    static gboolean sur_configuration(GtkWidget*, GdkEventConfigure*, gpointer soi);
    static gboolean sur_focus(GtkWidget*, GdkEventFocus*, gpointer soi);
    static gboolean sur_etat(GtkWidget*, GdkEventWindowState*, gpointer soi);
    static gboolean sur_bouton(GtkWidget*, GdkEventButton*, gpointer soi);
    static gboolean sur_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer soi);
    static gboolean sur_politique(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer soi);
    static gboolean sur_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer soi);
    static GtkWidget* sur_creation(WebKitWebView*, WebKitNavigationAction*, gpointer soi);
    static void sur_chargement(WebKitWebView*, WebKitLoadEvent, gpointer soi);

    void emettre(const EvenementFenetre& e);
    int echelle() const;

    ApplicationGtk& application_;
    std::string etiquette_;
    GtkWindow* fenetre_ = nullptr;
    WebKitWebView* vue_ = nullptr;
    std::shared_ptr<PuitsCanaux> canaux_;
    // Last known position and size, starting from INT32_MIN and zero so that any real value
    // differs from them.
    Position derniere_position_{INT32_MIN, INT32_MIN};
    Taille derniere_taille_{};
};

// Owns the windows, the router, the worker pool and the web context pointer; the windows reach the
// shared pieces through the accessors below.
class ApplicationGtk final : public Application {
public:
    ApplicationGtk(ContexteApplication contexte, Preparation preparation, std::vector<EcouteurFenetre> ecouteurs,
                   Aiguilleur aiguilleur, OptionsEssai essai, std::shared_ptr<EtatsGeres> etats,
                   WebKitWebContext* contexte_web);

    Fenetre* fenetre(const std::string& etiquette) override;
    EtatsGeres& etats() override { return *etats_; }
    PoolTaches& pool() override { return pool_; }
    const ContexteApplication& contexte() const override { return contexte_; }
    [[noreturn]] void executer(RappelExecution rappel) override;

    // For the windows.
    WebKitWebContext* contexte_web() const { return contexte_web_; }
    const OptionsEssai& essai() const { return essai_; }
    const std::vector<EcouteurFenetre>& ecouteurs() const { return ecouteurs_; }
    Routeur& routeur() { return routeur_; }
    // The configured policy with the page scripts' hashes added, built in the constructor and sent
    // by servir.
    const std::string& politique_finale() const { return politique_finale_; }
    void fenetre_detruite();

private:
    // Declaration order matters: routeur_ is built from contexte_.permissions, so contexte_ must
    // be declared before it.
    ContexteApplication contexte_;
    Preparation preparation_;
    std::vector<EcouteurFenetre> ecouteurs_;
    OptionsEssai essai_;
    std::shared_ptr<EtatsGeres> etats_;
    PoolTaches pool_;
    Routeur routeur_;
    WebKitWebContext* contexte_web_;
    std::string politique_finale_;
    // Only executer adds windows and none are removed, so pointers returned by fenetre() stay
    // valid as long as the application.
    std::vector<std::unique_ptr<FenetreGtk>> fenetres_;
    // Count of live windows; fenetre_detruite quits the loop when it drops to zero.
    size_t vivantes_ = 0;
};

}  // namespace qv::webvue
