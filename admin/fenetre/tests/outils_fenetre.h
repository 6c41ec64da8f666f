// What the window core's tests share: a platform that records every call
// and answers the modal ones from a script, terminals without threads
// (their frames kept in a queue the test reads), and a state built over
// both with the manager requests recorded.
#pragma once

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin/fenetre/arret_terminal.h"
#include "admin/fenetre/fenetre.h"
#include "admin/terminal/file_envoi.h"
#include "admin/terminal/tests/acces_etat_connexion.h"
#include "session/canal/trame.h"

namespace qv::essais {

// Modifier sets as the key messages carry them.
inline constexpr Modificateurs AUCUN{};
// Field order is shift, control, alt, as the names of these constants show.
inline constexpr Modificateurs MAJ{true, false, false};
inline constexpr Modificateurs CTRL{false, true, false};
inline constexpr Modificateurs ALT{false, false, true};
inline constexpr Modificateurs CTRL_ALT{false, true, true};
inline constexpr Modificateurs CTRL_MAJ{true, true, false};
inline constexpr Modificateurs ALT_MAJ{true, false, true};

// Records each platform call in a public field, and answers modal calls from front-first queues or
// from fixed defaults.
class PlateformeEssai : public Plateforme {
public:
    int redessins = 0;
    // Holds the last interval armed, and is emptied when the timer stops.
    std::optional<uint32_t> minuterie;
    std::vector<CurseurSouris> curseurs;
    int captures = 0, liberations = 0;
    // The last tick state set for each menu id.
    std::map<uint16_t, bool> coches;
    Modificateurs mods;
    std::optional<std::string> presse_papiers;
    // When true, clipboard writes fail and leave `presse_papiers` as it was.
    bool presse_papiers_refuse = false;
    std::vector<std::string> boites;
    std::deque<BoutonBoite> reponses_boites;
    std::vector<MenuSurgissant> menus;
    std::deque<uint16_t> reponses_menus;
    std::vector<std::string> dialogues;
    std::deque<std::optional<std::string>> reponses_dialogues;
    bool detruite = false;
    int presentations = 0;
    std::vector<GenreReveil> reveils;
    // Fixed time given back by `maintenant`, so tests control the clock by assigning it.
    std::chrono::steady_clock::time_point horloge = std::chrono::steady_clock::now();
    // Runs inside each modal call, as the real nested loop would run
    // messages behind a box or a menu.
    std::function<void()> pendant_modal;
    // Runs inside the next repaint request, that is inside a handler.
    std::function<void()> pendant_redessin;

    void redessiner() override {
        ++redessins;
        // The hook is cleared before it runs, so it fires once, and a repaint requested from
        // inside it does not run it again.
        if (pendant_redessin) std::exchange(pendant_redessin, nullptr)();
    }
    void armer_minuterie(uint32_t ms) override { minuterie = ms; }
    void arreter_minuterie() override { minuterie.reset(); }
    void changer_curseur(CurseurSouris f) override { curseurs.push_back(f); }
    void capturer_pointeur() override { ++captures; }
    void liberer_pointeur() override { ++liberations; }
    void cocher_menu(uint16_t id, bool c) override { coches[id] = c; }
    Modificateurs modificateurs() override { return mods; }
    std::optional<std::string> lire_presse_papiers() override {
        // A clipboard read counts as a modal call, so `pendant_modal` can run messages inside it.
        modal();
        return presse_papiers;
    }
    bool ecrire_presse_papiers(std::string_view t) override {
        if (presse_papiers_refuse) return false;
        presse_papiers = std::string(t);
        return true;
    }
    BoutonBoite boite_message(std::string_view texte, StyleBoite style) override {
        boites.emplace_back(texte);
        modal();
        if (reponses_boites.empty()) {
            // With no scripted answer: Non for a stop confirmation, Ok for an information box,
            // Annuler for anything else.
            return style == StyleBoite::ConfirmationArret ? BoutonBoite::Non
                   : style == StyleBoite::Information     ? BoutonBoite::Ok
                                                          : BoutonBoite::Annuler;
        }
        auto r = reponses_boites.front();
        reponses_boites.pop_front();
        return r;
    }
    uint16_t menu_surgissant(const MenuSurgissant& m) override {
        menus.push_back(m);
        modal();
        // 0 stands for no item chosen when no answer is scripted.
        if (reponses_menus.empty()) return 0;
        auto r = reponses_menus.front();
        reponses_menus.pop_front();
        return r;
    }
    std::optional<std::string> dialogue_renommer(std::string_view nom) override {
        dialogues.emplace_back(nom);
        modal();
        if (reponses_dialogues.empty()) return std::nullopt;
        auto r = reponses_dialogues.front();
        reponses_dialogues.pop_front();
        return r;
    }
    void detruire_fenetre() override { detruite = true; }
    void presenter_fenetre() override { ++presentations; }
    void poster_reveil(GenreReveil g) override {
        // Locked because reader threads post wake-ups while the test thread takes them.
        std::lock_guard v(verrou_);
        reveils.push_back(g);
    }
    std::chrono::steady_clock::time_point maintenant() override { return horloge; }

    std::vector<GenreReveil> prendre_reveils() {
        std::lock_guard v(verrou_);
        // Empties the list, so each call returns only the wake-ups posted since the last one.
        return std::exchange(reveils, {});
    }

private:
    void modal() {
        if (pendant_modal) {
            // Cleared before the call, so it runs once even if the hook itself opens another
            // modal.
            auto f = std::exchange(pendant_modal, nullptr);
            f();
        }
    }
    std::mutex verrou_;
};

// A terminal without threads: its frames stay in the queue for the test.
struct TerminalEssai {
    TerminalAdmin t;
    std::shared_ptr<ConsommateurEnvoi> file;

    // The input bytes sent since the last call, and the other frames.
    std::string saisie() {
        std::string r;
        for (auto& tr : trames())
            if (tr.etiquette == static_cast<uint8_t>(EtiquetteTrame::INPUT)) r += tr.charge;
        return r;
    }
    // Drains the queue with a zero wait, stopping at the first item that is not a frame.
    std::vector<TrameSortante> trames() {
        std::vector<TrameSortante> r;
        for (;;) {
            auto x = file->recevoir(std::chrono::milliseconds(0));
            auto* tr = std::get_if<TrameSortante>(&x);
            if (!tr) return r;
            r.push_back(std::move(*tr));
        }
    }
    void nourrir(std::string_view octets) {
        // Feeds the bytes into the model under the connection's lock, as a host's output would.
        auto v = etat_verrouille(*t);
        alimenter_modele(*v->modele, octets);
    }
    void statut(StatutConnexion::Genre g) {
        auto v = etat_verrouille(*t);
        v->statut.genre = g;
        // Any status other than attached also turns the keyboard off.
        if (g != StatutConnexion::Attache) changer_clavier(*v, false);
    }
};

// The name defaults to the session id and the token is a fixed 32-character text. The terminal
// starts attached, with the keyboard on and a model of `lignes` × `colonnes`. Its send queue's
// consuming end is handed back to the test.
inline TerminalEssai terminal_essai(const std::string& session, const std::string& nom = "",
                                    const std::string& profil = "powershell", uint16_t lignes = 24,
                                    uint16_t colonnes = 80) {
    auto c = std::make_shared<ConnexionHote>(session, nom.empty() ? session : nom, profil,
                                             "0123456789abcdef0123456789abcdef");
    auto [producteur, consommateur] = creer_file_envoi();
    AccesEtatConnexion::brancher_envoi(*c, std::move(producteur));
    {
        auto v = etat_verrouille(*c);
        v->statut.genre = StatutConnexion::Attache;
        changer_clavier(*v, true);
        v->modele = creer_modele_terminal(lignes, colonnes);
    }
    return {c, std::make_shared<ConsommateurEnvoi>(std::move(consommateur))};
}

struct RequeteEssai {
    bool liste = false;
    std::optional<std::string> profil;
    int32_t dans_grille = 0, onglet = 0;
};

// A window state in the thread's cell, 1000 × 700 at 96 dpi, cells 8 × 16,
// its files in a folder of its own.
class FenetreEssai {
public:
    // Shared so the window state can keep its own pointer to the platform.
    std::shared_ptr<PlateformeEssai> p = std::make_shared<PlateformeEssai>();
    std::filesystem::path dossier;
    std::map<std::string, TerminalEssai> terminaux;
    std::vector<RequeteEssai> requetes;

    // `mkdtemp` gives each instance a unique folder, and both settings and layout files live
    // inside it. The client size is set after creation, and the two hooks stand in for real
    // connections and manager requests.
    explicit FenetreEssai(Reglages r = {}, uint32_t dpi = 96) {
        char modele[] = "/tmp/qv-fenetre-XXXXXX";
        dossier = ::mkdtemp(modele);
        auto config = std::make_shared<ConfigDemarrage>();
        config->fichier_reglages = dossier / "reglages-fenetre.txt";
        config->fichier_disposition = dossier / "disposition-fenetre.txt";
        auto e = creer_etat_fenetre(p, config, dpi, false, r);
        e->largeur_client = 1000;
        e->hauteur_client = 700;
        // Keeps the test terminal under its session id, replacing any earlier one with the same
        // id.
        e->demarrer_connexion = [this](const SessionListee& s) {
            auto t = terminal_essai(s.session, s.titre, s.profil);
            terminaux[s.session] = t;
            return t.t;
        };
        // Records each manager request instead of running it, so tests read `requetes`.
        e->requete_gestionnaire = [this](bool l, std::optional<std::string> pr, int32_t g, int32_t o) {
            requetes.push_back({l, std::move(pr), g, o});
        };
        installer_etat_fenetre(std::move(e));
    }
    ~FenetreEssai() {
        // The state is removed before its folder is deleted.
        retirer_etat_fenetre();
        std::error_code ignore;
        std::filesystem::remove_all(dossier, ignore);
    }

    EtatFenetre& e() {
        // Tests read the state between messages, never during one.
        auto emprunt = emprunter_etat_fenetre();
        // The borrow is released when this returns, so the reference is read without holding it
        // and messages can still be sent afterwards.
        EtatFenetre* etat = &**emprunt;
        return *etat;
    }
    IssueMessage envoyer(const MessageFenetre& m) { return procedure_fenetre(*p, m); }

    // A session placed in a new tab (or the grid of the active one).
    TerminalEssai& ouvrir(const std::string& session, bool dans_grille = false) {
        EtatFenetre& etat = e();
        // The active tab's id, or 0 when no tab exists.
        const uint32_t id = etat.onglets.empty() ? 0 : etat.onglets[etat.onglet_actif].id;
        ouvrir_terminal_dans_grille(etat, SessionListee{session, session, "jeton", "powershell", true}, dans_grille,
                                    id);
        // `at` throws if the placement did not start a connection for this session.
        return terminaux.at(session);
    }
};

inline msg::Souris souris(msg::GenreSouris g, int32_t x, int32_t y, Modificateurs m = {}, int32_t delta = 0) {
    msg::Souris s;
    s.genre = g;
    s.x = x;
    s.y = y;
    s.mods = m;
    s.delta = delta;
    // The left button counts as held only for a move, so a move message acts as a drag.
    s.gauche_enfonce = g == msg::GenreSouris::Mouvement;
    return s;
}

}  // namespace qv::essais
