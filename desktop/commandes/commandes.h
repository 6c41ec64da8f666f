// The nineteen commands of the page: the dispatcher the framework calls on
// the GTK thread, and one adapter per command that reads its arguments by
// type, runs the body and answers the call once. Adapters add no text of
// their own: a refusal carries the framework's argument text or the body's.
//
// Every command but `etat_administrateur` runs as a task of the framework's
// pool. The ones that act on a view in an order the user sees (typing,
// resizing, lease actions, closing, detaching) run one after another per
// view, in the order the page called them; the rest run side by side.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "desktop/webvue/invocation.h"
#include "plateforme/resultat.h"

namespace qv {

// The two commands whose bodies belong to the desktop shell.
struct Administration {
    // Answered at once on the calling thread: JSON text.
    std::function<std::string()> etat_administrateur;
    // "lance" or "annule", or a failure text. Runs as a pool task.
    std::function<Resultat<std::string>(std::optional<std::string> profil)> ouvrir_administrateur;
};

// True when the call was taken (answered now or by a task), false for a
// name that is not a command (the call is left to the framework).
bool aiguiller_commande(webvue::Invocation& invocation, const Administration& administration);

}  // namespace qv
