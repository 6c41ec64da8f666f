// The window's commands in one table (id, label, shortcut, handler), the
// menus built from it (as data for the adapter), and the one dispatcher
// that the menu bar, the popups and the keyboard shortcuts share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/fenetre/action_differee.h"
#include "admin/fenetre/etat_fenetre.h"

namespace qv {

// The commands' ids: the menus carry them, the adapter sends them back.
namespace cmd {
inline constexpr uint16_t NOUVEL_ONGLET_BASH = 101;
inline constexpr uint16_t NOUVEL_ONGLET_SH = 102;
inline constexpr uint16_t DIVISER_BASH = 103;
inline constexpr uint16_t DIVISER_SH = 104;
inline constexpr uint16_t MASQUER = 105;
inline constexpr uint16_t ONGLET_SUIVANT = 106;
inline constexpr uint16_t ONGLET_PRECEDENT = 107;
inline constexpr uint16_t PANNEAU_SUIVANT = 108;
inline constexpr uint16_t DEMANDER_CONTROLE = 109;
inline constexpr uint16_t RENDRE_CONTROLE = 110;
inline constexpr uint16_t COPIER = 111;
inline constexpr uint16_t COLLER = 112;
inline constexpr uint16_t HISTORIQUE = 113;
inline constexpr uint16_t ARRETER = 114;
inline constexpr uint16_t NOUVEL_ONGLET_POUR = 115;
inline constexpr uint16_t PROPORTIONS_EGALES = 116;
inline constexpr uint16_t VOLET = 117;
inline constexpr uint16_t TOUT_SELECTIONNER = 118;
inline constexpr uint16_t RENOMMER = 119;
inline constexpr uint16_t AIDE = 120;
inline constexpr uint16_t A_PROPOS = 121;
inline constexpr uint16_t COLLER_CLIC_DROIT = 130;
inline constexpr uint16_t COPIER_SELECTION = 131;
inline constexpr uint16_t ENTREE_CLIC_CENTRAL = 132;
inline constexpr uint16_t ILLUSTRATIONS = 133;
inline constexpr uint16_t CTRLV_APPLICATION = 134;
inline constexpr uint16_t ILLUSTRATION_ADAPTATIVE = 135;
inline constexpr uint16_t ILLUSTRATION_LOGO = 136;
inline constexpr uint16_t ILLUSTRATION_MASQUEE = 137;
inline constexpr uint16_t PROFIL_PLUS_BASH = 140;
inline constexpr uint16_t PROFIL_PLUS_SH = 141;
}  // namespace cmd

// The commands of each profile of the administrator world, in that world's
// order (profils_du_monde): a new tab, a split, the "+" button's profile.
struct CommandesProfil {
    uint16_t nouvel_onglet;
    uint16_t diviser;
    uint16_t profil_plus;
};
inline constexpr std::array<CommandesProfil, 2> COMMANDES_PROFILS = {{
    {cmd::NOUVEL_ONGLET_BASH, cmd::DIVISER_BASH, cmd::PROFIL_PLUS_BASH},
    {cmd::NOUVEL_ONGLET_SH, cmd::DIVISER_SH, cmd::PROFIL_PLUS_SH},
}};

// A key with its modifiers; no key (0) for a command the keyboard does not run.
struct Raccourci {
    uint16_t touche = 0;
    Modificateurs mods;
};

// One command: its id, its label and the shortcut hint the menus show,
// the key that runs it, what it does (given its own id), and for a check
// item, whether the settings tick it.
struct CommandeAdmin {
    uint16_t id;
    std::string libelle;
    const char* indication;
    Raccourci raccourci;
    std::optional<ActionDifferee> (*executer)(EtatFenetre& e, uint16_t id);
    bool (*coche)(const Reglages& r) = nullptr;
};

const std::vector<CommandeAdmin>& commandes_admin();
const CommandeAdmin* commande_admin(uint16_t id);
// The command whose key this is, with exactly these modifiers.
const CommandeAdmin* commande_du_raccourci(uint16_t touche, Modificateurs mods);
bool commande_a_cocher(uint16_t id);
// The menu item of a command, with its own label unless one is given.
ElementMenu element_commande(uint16_t id, std::string_view libelle = {});

std::vector<MenuBarre> menu_barre(const Reglages& r);
MenuSurgissant menu_profils(const EtatFenetre& e, int32_t x, int32_t y);
// Unknown identifiers and commands without their target do nothing.
std::optional<ActionDifferee> executer_commande_menu(EtatFenetre& e, uint32_t id);

const std::string& texte_aide();
const std::string& texte_a_propos();

}  // namespace qv
