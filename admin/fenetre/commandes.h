// The window's commands by numeric identifier, the menus that produce
// them (as data for the adapter), and the one dispatcher that the menu
// bar, the popups and the keyboard shortcuts share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/fenetre/action_differee.h"
#include "admin/fenetre/etat_fenetre.h"

namespace qv {

std::vector<MenuBarre> menu_barre(const Reglages& r);
MenuSurgissant menu_profils(const EtatFenetre& e, int32_t x, int32_t y);
// Unknown identifiers and commands without their target do nothing.
std::optional<ActionDifferee> executer_commande_menu(EtatFenetre& e, uint32_t id);

const std::string& texte_aide();
const std::string& texte_a_propos();

}  // namespace qv
