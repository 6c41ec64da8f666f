// The desktop interface's life around the framework: the set-up hook that
// places and shows the window "main", the window events (close requested,
// destroyed, moved, resized, focus, minimised), the final run event, the
// forced stop 3 s after the window is gone, and the fatal-error hook that
// journals "panique" with the place of the failure.
#pragma once

#include <source_location>
#include <string_view>

#include "desktop/webvue/application.h"

namespace qv {

void preparer_application(webvue::Application& application);
void traiter_evenement_fenetre(webvue::Fenetre& fenetre, const webvue::EvenementFenetre& evenement);
void traiter_evenement_execution(webvue::Application& application, webvue::EvenementExecution evenement);

// Sleeps 3 s, journals "arret_force", ends the process with code 0.
[[noreturn]] void forcer_arret();

// Journals "panique" with "lieu": the file (forward slashes) and the line,
// then hands on to the hook it replaced.
void crochet_panique(std::string_view message, const std::source_location& lieu);

// Installs crochet_panique in front of the current hook, and the
// termination handler.
void installer_crochet_panique();

}  // namespace qv
