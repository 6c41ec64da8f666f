// Small pane operations beside the painter: the relayout that tells each
// terminal of the active tab its size in cells, the copy of a terminal's
// selection and the sending of one mouse report.
#pragma once

#include <cstdint>

#include "admin/fenetre/etat_fenetre.h"
#include "emulateur/etat_modes.h"

namespace qv {

// Each terminal of the active tab gets its pane's size, then a repaint;
// without an active tab nothing happens.
void reagencer(EtatFenetre& e);
void copier_selection_terminal(EtatFenetre& e, ConnexionHote& t);
void envoyer_souris(EtatFenetre& e, ConnexionHote& t, uint8_t bouton, bool presse, int32_t colonne, int32_t rangee,
                    const EtatModes& modes);

}  // namespace qv
