// The window's GTK menus and modal boxes, built from the core's data: the
// menu bar (its "&" mnemonics turned into GTK's), the popups (plain labels,
// a nested loop returning the chosen id or 0), the message boxes and the
// rename dialog.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "admin/fenetre/menu_surgissant.h"
#include "admin/fenetre/plateforme_fenetre.h"

namespace qv {

inline constexpr const char* TITRE_FENETRE = "Quorvane — Administrateur";

// "&x" → "_x", "&&" → "&", "_" doubled.
std::string mnemonique_gtk(std::string_view libelle);

// The check items of the menu bar, by command id, with their handler so
// that a state set by the core does not dispatch again.
struct MenusCoches {
    std::map<uint16_t, std::pair<GtkCheckMenuItem*, gulong>> items;
};

GtkWidget* creer_barre_menus(const std::vector<MenuBarre>& menus, std::function<void(uint16_t)> commande,
                             MenusCoches& coches);
void cocher_item(MenusCoches& coches, uint16_t id, bool coche);

// At (x, y) in device pixels of the widget, `echelle` device pixels a unit.
uint16_t ouvrir_menu_surgissant(GtkWidget* zone, int echelle, const MenuSurgissant& menu);

// The box of a style, its buttons and icon in place, not yet shown.
GtkWidget* creer_boite_message(GtkWindow* parent, std::string_view texte, StyleBoite style);
BoutonBoite ouvrir_boite_message(GtkWindow* parent, std::string_view texte, StyleBoite style);

std::optional<std::string> ouvrir_dialogue_renommer(GtkWindow* parent, std::string_view nom);

// The fatal start-up text in an error box with "OK" when GTK opens the
// display (nothing otherwise: standard error has it already). For
// definir_afficheur_erreur_fatale.
void afficher_erreur_fatale_gtk(std::string_view texte);

}  // namespace qv
