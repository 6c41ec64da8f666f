// What a terminal receives from the window (keys, mouse reports, pastes,
// history entries) and the text that goes from a terminal to the
// clipboard. Every byte sent goes through saisir_dans_terminal, which the
// host accepts only while this window holds the terminal's keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admin/fenetre/action_differee.h"
#include "admin/fenetre/etat_fenetre.h"

namespace qv {

// Virtual-key codes of the keys the window tells apart (the adapter maps
// its key values to these).
namespace vk {
inline constexpr uint16_t RETOUR_ARRIERE = 0x08, TAB = 0x09, ENTREE = 0x0D, ECHAP = 0x1B, ESPACE = 0x20,
                          PAGE_PREC = 0x21, PAGE_SUIV = 0x22, FIN = 0x23, DEBUT = 0x24, GAUCHE = 0x25, HAUT = 0x26,
                          DROITE = 0x27, BAS = 0x28, INSERER = 0x2D, SUPPRIMER = 0x2E, F1 = 0x70, F2 = 0x71, F4 = 0x73,
                          F5 = 0x74, F6 = 0x75, F12 = 0x7B;
// Letters are their upper-case ASCII code ('A' = 0x41).
}  // namespace vk

inline constexpr const char* AVIS_SAISIE_REFUSEE =
    "Lecture seule : saisie non transmise (Terminal › Demander le contrôle du clavier)";
inline constexpr const char* AVIS_COLLAGE_REFUSE =
    "Lecture seule : collage non transmis (Terminal › Demander le contrôle du clavier)";
inline constexpr const char* AVIS_COPIE_IMPOSSIBLE = "Copie impossible : presse-papiers occupé, réessayez (Ctrl+Maj+C)";
inline constexpr const char* AVIS_TAMPON_VIDE = "Tampon vide : rien à sélectionner";
inline constexpr const char* HISTORIQUE_VIDE = "(aucune commande validée — Bash seulement)";

std::optional<std::string> traduire_touche(uint16_t touche, Modificateurs mods, bool curseur_application);
std::optional<std::string> encoder_souris(uint8_t bouton, bool presse, int32_t colonne, int32_t rangee,
                                          Modificateurs mods, bool sgr);
// A whole left click: press then release of button 0.
std::optional<std::string> rapporter_souris(int32_t colonne, int32_t rangee, Modificateurs mods, bool sgr);

struct Collage {
    std::string octets;  // empty: nothing to send
    std::optional<size_t> lignes;
};
Collage normaliser_collage(std::string_view texte, bool encadre);

// Checks the keyboard; the clipboard is read by the answered action.
std::optional<ActionDifferee> coller_dans_terminal(EtatFenetre& e, const TerminalAdmin& t);
// The action's last step, with the clipboard's text.
std::optional<ActionDifferee> coller_texte(EtatFenetre& e, const TerminalAdmin& t, std::string_view texte);
void saisir_dans_terminal(EtatFenetre& e, ConnexionHote& t, std::string_view octets);
void envoyer_texte_actif(EtatFenetre& e, std::string_view octets);
MenuSurgissant menu_historique(EtatFenetre& e, int32_t x, int32_t y);
// The history entry k of the last popup, to the terminal it was made for.
void envoyer_entree_historique(EtatFenetre& e, size_t k);
void tout_selectionner(EtatFenetre& e, bool copier, ConnexionHote& t);
// The clipboard holds LF line ends.
std::string texte_pour_presse_papiers(std::string_view texte);
bool copier_vers_presse_papiers(EtatFenetre& e, ConnexionHote& t, std::string_view texte);

}  // namespace qv
