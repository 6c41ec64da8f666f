// The administrator window on an X11 display: a GtkWindow with the menu bar
// and one focusable drawing area, the GTK side of Plateforme, and every GTK
// signal turned into one of the core's messages. The core works in device
// pixels: events are scaled up, the back buffer is an image surface of the
// device size drawn at 1 ÷ scale.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "admin/demarrage/config_demarrage.h"
#include "admin/demarrage/relais.h"

namespace qv {

// Creates the window, runs the loop, shuts down (the clipboard stored, at
// most 1.5 s for the connections let go). A display that cannot be opened
// is a fatal start-up error (exit code 1).
void executer_fenetre(const ConfigDemarrage& config, const std::optional<std::string>& profil,
                      std::shared_ptr<RecepteurRelais> recepteur);

}  // namespace qv
