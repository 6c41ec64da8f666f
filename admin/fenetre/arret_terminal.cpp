#include "admin/fenetre/arret_terminal.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "session/canal/trame.h"

namespace qv {

ListeVerrouillee<ResultatArret> resultats_arret;
ListeVerrouillee<TerminalAdmin> connexions_retirees;

namespace {

constexpr auto PAS = std::chrono::milliseconds(50);
constexpr auto ATTENTE_CLAVIER = std::chrono::seconds(3);
constexpr auto ATTENTE_FIN = std::chrono::seconds(5);

}  // namespace

void travail_action_terminal(std::string session, std::string nom, std::string jeton, std::string profil,
                             ReveilFenetre fenetre) {
    TerminalAdmin c = demarrer_connexion_hote(session, nom, profil, jeton, fenetre);
    std::optional<std::string> erreur;

    auto debut = std::chrono::steady_clock::now();
    StatutConnexion statut;
    bool clavier = false;
    for (;;) {
        {
            std::lock_guard verrou(c->verrou_etat);
            statut = c->etat.statut;
            clavier = c->etat.clavier;
        }
        const bool ouvert = statut.genre == StatutConnexion::Connexion || statut.genre == StatutConnexion::Attache;
        if (clavier || !ouvert || std::chrono::steady_clock::now() - debut > ATTENTE_CLAVIER) break;
        std::this_thread::sleep_for(PAS);
    }

    if (statut.genre == StatutConnexion::Attache && !clavier) {
        erreur = TEXTE_CLAVIER_AILLEURS;
    } else if (statut.genre == StatutConnexion::Echec) {
        erreur = statut.texte;
    } else if (statut.genre != StatutConnexion::Attache) {
        erreur = TEXTE_DEJA_ARRETE;
    } else {
        mettre_en_file(*c, static_cast<uint8_t>(EtiquetteTrame::CONTROL), "{\"action\":\"close_session\"}");
        debut = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::lock_guard verrou(c->verrou_etat);
                if (c->etat.statut.genre == StatutConnexion::Arrete) break;
            }
            if (std::chrono::steady_clock::now() - debut > ATTENTE_FIN) {
                erreur = TEXTE_FIN_NON_CONFIRMEE;
                break;
            }
            std::this_thread::sleep_for(PAS);
        }
    }

    detacher_connexion(*c);
    connexions_retirees.ajouter(c);
    resultats_arret.ajouter({std::move(session), std::move(nom), std::move(erreur)});
    if (fenetre) fenetre();
}

void lancer_arret_terminal(std::string session, std::string nom, std::string jeton, std::string profil,
                           ReveilFenetre fenetre) {
    try {
        std::thread(travail_action_terminal, session, nom, jeton, profil, fenetre).detach();
    } catch (const std::system_error& e) {
        // Every request gets its outcome, even without a thread.
        resultats_arret.ajouter(
            {std::move(session), std::move(nom), std::string("démarrage du travail : ") + e.what()});
        if (fenetre) fenetre();
    }
}

}  // namespace qv
