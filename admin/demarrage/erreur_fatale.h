// A refused or failed start of the administrator window: one message, then
// exit code 1. The message always goes to standard error; the window program
// also shows it in a box when it can open the display.
#pragma once

#include <string_view>

namespace qv {

[[noreturn]] void afficher_erreur_fatale(std::string_view texte);

// Shows the text to the person and returns once it is dismissed, or at once
// when there is nobody to show it to. Called on the main thread only.
using AfficheurErreurFatale = void (*)(std::string_view texte);
void definir_afficheur_erreur_fatale(AfficheurErreurFatale afficheur);

// "Quorvane Administrateur ne peut pas démarrer de façon sûre :", two line
// feeds, then the message.
[[noreturn]] void echec_demarrage_sur(std::string_view message);

}  // namespace qv
