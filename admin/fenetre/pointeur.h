// Pointer handling: the tab bar's own (hover texts, tab clicks and tab
// drags, the "+" and ▾ buttons, the side-pane button, the recorded
// buttons), which hands every other pointer message to traiter_souris: the
// panes, splitters, side pane and terminal areas.
#pragma once

#include "admin/fenetre/fenetre.h"

namespace qv {

ReponseMessage traiter_pointeur(EtatFenetre& e, const msg::Souris& m);
ReponseMessage traiter_souris(EtatFenetre& e, const msg::Souris& m);
// The capture was taken away: every drag ends without being applied.
void perdre_capture(EtatFenetre& e);
// A drag (tab, pane, splitter, selection) holds the pointer.
bool pointeur_capture(const EtatFenetre& e);

}  // namespace qv
