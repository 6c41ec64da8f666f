// The desktop interface never runs elevated (its page is not protected
// against other programs of the user); administrator terminals live in
// quor-admin, started through the elevation prompt.
#pragma once

#include <optional>
#include <string>

#include "plateforme/resultat.h"

namespace qv {

// Computed once (euid 0), then cached; safe from any thread.
bool processus_eleve();

// The refusal in a message box (on standard error without a display),
// then exit code 1.
[[noreturn]] void refuser_elevation();

// A modal error box titled "Quorvane" with an OK button; returns when it is
// closed. Without a display, the text goes to standard error.
void afficher_erreur(const std::string& texte);

// "quor-admin" then "quor-session-poc" must be regular files beside the
// running program: "quor-admin introuvable", ...
Statut verifier_executables();

// The same check for a program at another path (tests).
Statut verifier_executables(const std::string& programme);

// {"eleve":false,"disponible":true,"raison":null,"profil":null}
std::string etat_administrateur();
std::string etat_administrateur(const std::string& programme);

// Starts quor-admin through the launcher (pkexec; test builds may name
// another with QV_ESSAI_ELEVATION). "lance", "annule", or the failure:
// "profil invalide", "quor-admin introuvable", the launcher's text.
Resultat<std::string> ouvrir_administrateur(const std::optional<std::string>& profil);
// The same for a program at another path, with that launcher (tests).
Resultat<std::string> ouvrir_administrateur(const std::optional<std::string>& profil, const std::string& programme,
                                            const std::string& lanceur);

}  // namespace qv
