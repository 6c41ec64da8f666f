/*
 * Stops one session from a detached worker thread. The worker opens its own host connection and
 * polls its snapshot every 50 ms, for up to 3 s, until keyboard control arrives. It then sends a
 * close_session control frame and polls for up to 5 s for the stopped status. On every path, one
 * outcome (session, name, optional error) and the connection go to the result box. If the thread
 * cannot start, the launcher reports that error in the worker's place.
 */
#include "admin/fenetre/arret_terminal.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "session/canal/trame.h"

namespace qv {

namespace {

constexpr auto PAS = std::chrono::milliseconds(50);
constexpr auto ATTENTE_CLAVIER = std::chrono::seconds(3);
constexpr auto ATTENTE_FIN = std::chrono::seconds(5);

}  // namespace

void travail_action_terminal(std::string session, std::string nom, std::string jeton, std::string profil,
                             std::shared_ptr<BoiteResultats> boite) {
    TerminalAdmin c = demarrer_connexion_hote(session, nom, profil, jeton, boite->reveil_lecteurs());
    std::optional<std::string> erreur;

    auto debut = std::chrono::steady_clock::now();
    StatutConnexion statut;
    bool clavier = false;
    for (;;) {
        const ApercuConnexion a = c->apercu();
        statut = a.statut;
        clavier = a.clavier;
        const bool ouvert = statut.genre == StatutConnexion::Connexion || statut.genre == StatutConnexion::Attache;
        // Leaves on the first of three events: the keyboard is granted, the status is no longer
        // Connexion or Attache, or 3 s have passed. statut and clavier keep that last snapshot for
        // the decision below.
        if (clavier || !ouvert || std::chrono::steady_clock::now() - debut > ATTENTE_CLAVIER) break;
        std::this_thread::sleep_for(PAS);
    }

    // The order of the tests matters. Attached without the keyboard means another window holds it.
    // Echec carries its own text. Any other non-attached state, such as still Connexion after 3 s
    // or already Arrete, counts as stopped or unreachable.
    if (statut.genre == StatutConnexion::Attache && !clavier) {
        erreur = TEXTE_CLAVIER_AILLEURS;
    } else if (statut.genre == StatutConnexion::Echec) {
        erreur = statut.texte;
    } else if (statut.genre != StatutConnexion::Attache) {
        erreur = TEXTE_DEJA_ARRETE;
    } else {
        mettre_en_file(*c, static_cast<uint8_t>(EtiquetteTrame::CONTROL), "{\"action\":\"close_session\"}");
        // The 5 s end wait counts from the close request, not from the start of the connection.
        debut = std::chrono::steady_clock::now();
        for (;;) {
            if (c->apercu().statut.genre == StatutConnexion::Arrete) break;
            if (std::chrono::steady_clock::now() - debut > ATTENTE_FIN) {
                erreur = TEXTE_FIN_NON_CONFIRMEE;
                break;
            }
            std::this_thread::sleep_for(PAS);
        }
    }

    detacher_connexion(*c);
    boite->rendre_arret({std::move(session), std::move(nom), std::move(erreur)}, std::move(c));
}

void lancer_arret_terminal(std::string session, std::string nom, std::string jeton, std::string profil,
                           std::shared_ptr<BoiteResultats> boite) {
    try {
        // std::thread copies its arguments, so session and nom are still intact for the moves in
        // the catch branch.
        std::thread(travail_action_terminal, session, nom, jeton, profil, boite).detach();
    } catch (const std::system_error& e) {
        // Every request gets its outcome, even without a thread.
        boite->rendre_arret({std::move(session), std::move(nom), std::string("démarrage du travail : ") + e.what()},
                            nullptr);
    }
}

}  // namespace qv
