// Stopping a session the window does not show: a connection of its own,
// the keyboard within 3 s, "close_session", the end of the session within
// 5 s, then the outcome for the window thread.
#pragma once

#include <optional>
#include <string>

#include "admin/fenetre/boite_resultats.h"

namespace qv {

inline constexpr const char* TEXTE_CLAVIER_AILLEURS = "une autre fenêtre détient le contrôle du clavier";
inline constexpr const char* TEXTE_DEJA_ARRETE = "terminal déjà arrêté ou injoignable";
inline constexpr const char* TEXTE_FIN_NON_CONFIRMEE = "fin du shell non confirmée";

// The worker's body: always hands one result to the box, which wakes the
// window.
void travail_action_terminal(std::string session, std::string nom_affiche, std::string jeton, std::string profil,
                             std::shared_ptr<BoiteResultats> boite);

// Starts the worker detached.
void lancer_arret_terminal(std::string session, std::string nom_affiche, std::string jeton, std::string profil,
                           std::shared_ptr<BoiteResultats> boite);

}  // namespace qv
