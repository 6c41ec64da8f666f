// Every key press goes through traiter_raccourci before it is translated:
// window shortcuts, Esc for a drag, the side pane's keyboard mode (F6),
// Ctrl+C on a selection, Shift+PgUp/PgDn in the history, and the bytes of
// every other key for the active terminal.
#pragma once

#include <cstdint>
#include <variant>

#include "admin/fenetre/action_differee.h"
#include "admin/fenetre/etat_fenetre.h"

namespace qv {

struct ToucheLaissee {};  // translated and dispatched as usual
struct ToucheConsommee {};
using IssueRaccourci = std::variant<ToucheLaissee, ToucheConsommee, ActionDifferee>;

IssueRaccourci traiter_raccourci(EtatFenetre& e, uint16_t touche, Modificateurs mods);

}  // namespace qv
