// Stopping a session the window does not show: a connection of its own,
// the keyboard within 3 s, "close_session", the end of the session within
// 5 s, then the outcome for the window thread.
#pragma once

#include <optional>
#include <string>

#include "admin/fenetre/liste_verrouillee.h"
#include "admin/terminal/connexion_hote.h"

namespace qv {

struct ResultatArret {
    std::string session;
    std::string nom_affiche;
    std::optional<std::string> erreur;  // none: the session stopped
};

// In the order the workers finished; the window takes them all.
extern ListeVerrouillee<ResultatArret> resultats_arret;
// Detached connections whose sender the window waits for at shut-down.
extern ListeVerrouillee<TerminalAdmin> connexions_retirees;

inline constexpr const char* TEXTE_CLAVIER_AILLEURS = "une autre fenêtre détient le contrôle du clavier";
inline constexpr const char* TEXTE_DEJA_ARRETE = "terminal déjà arrêté ou injoignable";
inline constexpr const char* TEXTE_FIN_NON_CONFIRMEE = "fin du shell non confirmée";

// The worker's body: always appends one result, then wakes the window
// (every worker once, without the readers' pending flag).
void travail_action_terminal(std::string session, std::string nom_affiche, std::string jeton, std::string profil,
                             ReveilFenetre fenetre);

// Starts the worker detached.
void lancer_arret_terminal(std::string session, std::string nom_affiche, std::string jeton, std::string profil,
                           ReveilFenetre fenetre);

}  // namespace qv
