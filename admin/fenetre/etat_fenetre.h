// The administrator window's whole state, one per process, touched only on
// the window thread. It lives in a thread-local cell with a borrow flag:
// a message that arrives while the state is borrowed (a re-entry from a
// handler's own call) never reaches the handler.
//
// Lengths are device pixels; v at 96 dpi is v × dpi ÷ 96 (`echelle`). A
// rectangle holds (x, y) when gauche ≤ x < droite and haut ≤ y < bas.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/demarrage/config_demarrage.h"
#include "admin/fenetre/boite_resultats.h"
#include "admin/fenetre/gestionnaire_admin.h"
#include "admin/fenetre/plateforme_fenetre.h"
#include "admin/rendu/rectangle.h"
#include "admin/souris/reglages.h"
#include "admin/terminal/connexion_hote.h"
#include "session/client_gestionnaire/profils_monde.h"

namespace qv {

inline int32_t echelle(uint32_t dpi, int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) * dpi / 96); }

struct OngletAdmin {
    std::vector<TerminalAdmin> terminaux;  // 1 to 4, grid order
    size_t panneau_actif = 0;
    uint32_t id = 0;
    float proportion_x = 0.5f;
    float proportion_y = 0.5f;
};

// One row of the side pane: a shown terminal or one without display.
struct EntreeVolet {
    enum Genre : uint8_t { Affiche, SansAffichage };
    Genre genre = Affiche;
    size_t onglet = 0;    // Affiche
    size_t position = 0;  // Affiche
    size_t index = 0;     // SansAffichage
    friend bool operator==(const EntreeVolet&, const EntreeVolet&) = default;
};

template <class V>
struct Zone {
    Rectangle rect;
    V valeur;
};

struct ZoneLigneVolet {
    Rectangle ligne;
    Rectangle bouton_menu;
    EntreeVolet entree;
};

struct GlisserOnglet {
    bool cible = false;  // armed without a target, or with one
    size_t index = 0;
    int32_t x_appui = 0;
    bool bouge = false;
    size_t insertion = 0;
    Rectangle barre;
};

struct CibleDepot {
    enum Genre : uint8_t { Echange, DansOnglet, NouvelOnglet, OngletComplet };
    Genre genre = Echange;
    size_t valeur = 0;
    Rectangle rect;
    std::string libelle;
};

struct GlisserPanneau {
    TerminalAdmin terminal;
    int32_t x_appui = 0, y_appui = 0;
    bool bouge = false;
    std::optional<CibleDepot> cible;
};

enum class GlisserSeparateur : uint8_t { Aucun, Vertical, Horizontal, BordVolet };

struct GlisserSelection {
    bool appui = false;  // pressed in a reporting terminal; else selecting
    bool moitie_droite = false;
    TerminalAdmin terminal;
    Rectangle zone;
    int32_t ancre_colonne = 0, ancre_ligne = 0;
    int32_t colonne_appui = 0, rangee_appui = 0;
};

// A stop whose outcome the window waits for on the terminal's own
// connection, kept open until the host ends the session (its end frame),
// refuses (an error frame) or stays silent past the limit.
struct ArretEnCours {
    TerminalAdmin terminal;
    std::string nom;
    std::chrono::steady_clock::time_point debut;
};

using DemarrerConnexion = std::function<TerminalAdmin(const SessionListee&)>;
using RequeteGestionnaire = std::function<void(bool liste_demandee, std::optional<std::string> profil,
                                               int32_t dans_grille, int32_t onglet_cible)>;

struct EtatFenetre {
    // Window.
    std::shared_ptr<Plateforme> plateforme;
    std::shared_ptr<const ConfigDemarrage> config;
    uint32_t dpi = 96;
    int32_t largeur_client = 0, hauteur_client = 0;
    bool a_le_focus = true;
    bool bordure_refusee = false;
    // Terminal cell of the fonts of the current dpi (set by the window).
    int32_t largeur_cellule = 8, hauteur_cellule = 16;

    // Kept by the painter between paints.
    int32_t niveau_illustration = 0;
    std::optional<uint32_t> onglet_vu;
    size_t lignes_visibles_volet = 0;

    // Content.
    std::vector<OngletAdmin> onglets;
    size_t onglet_actif = 0;
    uint32_t compteur_onglets = 0;
    std::vector<SessionListee> terminaux_sans_affichage;
    std::vector<std::string> entrees_historique;
    // The terminal the last history popup was made for.
    std::weak_ptr<ConnexionHote> terminal_historique;
    std::string profil_plus{profils_du_monde(Monde::Administrateur).front().id};
    Reglages reglages;
    std::vector<ArretEnCours> arrets_en_cours;
    // The start-up list was placed: only then is the layout file written.
    bool disposition_restauree = false;

    // Status.
    std::optional<std::string> bandeau;
    // The status bar's text as last painted.
    std::string barre_etat;
    std::optional<std::string> texte_survol;
    std::optional<size_t> onglet_survole;
    std::optional<EntreeVolet> croix_survolee;

    // Pointer.
    std::optional<GlisserOnglet> glisser_onglet;
    std::optional<GlisserPanneau> glisser_panneau;
    GlisserSeparateur glisser_separateur = GlisserSeparateur::Aucun;
    std::optional<GlisserSelection> glisser_selection;

    // Keyboard.
    bool focus_volet = false;
    size_t selection_volet = 0;
    size_t premiere_ligne_volet = 0;

    // Zones recorded by the painter.
    std::vector<Zone<size_t>> zones_onglets;
    std::vector<Zone<size_t>> zones_croix_onglets;
    std::vector<Zone<std::string>> zones_profils;
    std::vector<ZoneLigneVolet> zones_lignes_volet;
    std::vector<Zone<EntreeVolet>> zones_arret;
    Rectangle bouton_plus, bouton_profils, bouton_volet;

    // What the workers hand over, taken on the window's wake-ups.
    std::shared_ptr<BoiteResultats> boite;

    // Seams: the real ones unless a test puts its own.
    DemarrerConnexion demarrer_connexion;
    RequeteGestionnaire requete_gestionnaire;

    Plateforme& p() { return *plateforme; }
    int32_t s(int32_t v) const { return echelle(dpi, v); }
};

// The state with its initial values, its results box posting to the
// platform, the real connection and manager seams, the settings given.
std::unique_ptr<EtatFenetre> creer_etat_fenetre(std::shared_ptr<Plateforme> plateforme,
                                                std::shared_ptr<const ConfigDemarrage> config, uint32_t dpi,
                                                bool bordure_refusee, Reglages reglages);

// Used by the pane arrangement and the splitter drag: 0.5 when the total
// is under twice the minimum, else p within [minimum ÷ total, 1 − that].
float borner_proportion(float p, int32_t total, int32_t minimum);

// The thread-local cell.
class EmpruntEtat {
public:
    explicit EmpruntEtat(EtatFenetre* e) : etat_(e) {}
    EmpruntEtat(EmpruntEtat&& o) noexcept : etat_(std::exchange(o.etat_, nullptr)) {}
    EmpruntEtat(const EmpruntEtat&) = delete;
    EmpruntEtat& operator=(const EmpruntEtat&) = delete;
    EmpruntEtat& operator=(EmpruntEtat&&) = delete;
    ~EmpruntEtat();
    EtatFenetre& operator*() const { return *etat_; }
    EtatFenetre* operator->() const { return etat_; }

private:
    EtatFenetre* etat_;
};

// Puts the state in the cell (dropping a previous one).
void installer_etat_fenetre(std::unique_ptr<EtatFenetre> etat);
// Takes it out; the cell then holds nothing.
std::unique_ptr<EtatFenetre> retirer_etat_fenetre();
// None when the cell is empty or already borrowed.
std::optional<EmpruntEtat> emprunter_etat_fenetre();
bool etat_fenetre_emprunte();

}  // namespace qv
