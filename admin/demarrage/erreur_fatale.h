// A refused or failed start of the administrator window: one message, then
// exit code 1. Until the window program has its message box, the message
// goes to standard error.
#pragma once

#include <string_view>

namespace qv {

[[noreturn]] void afficher_erreur_fatale(std::string_view texte);

// "Quorvane Administrateur ne peut pas démarrer de façon sûre :", two line
// feeds, then the message.
[[noreturn]] void echec_demarrage_sur(std::string_view message);

}  // namespace qv
