// The workspace: tabs of grids of one to four terminals, the terminals
// known without display, and every operation on them. A terminal moves
// between a pane of some grid, a record without display, and gone; every
// connection that leaves a grid is detached and handed to the retired
// list, so leaving never stops a session. Only a confirmed stop does.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/fenetre/action_differee.h"
#include "admin/fenetre/etat_fenetre.h"
#include "emulateur/etat_modes.h"

namespace qv {

inline constexpr size_t TERMINAUX_PAR_ONGLET = 4;

TerminalAdmin terminal_actif(const EtatFenetre& e);
// The active terminal's modes; none without a terminal or a model.
std::optional<EtatModes> modes_terminal_actif(const EtatFenetre& e);
// Side-pane rows: each tab's panes in grid order, then the records.
std::vector<EntreeVolet> entrees_volet(const EtatFenetre& e);
// A record of the terminal as it is now.
SessionListee fiche_terminal(ConnexionHote& t);
bool terminal_dans_grilles(const EtatFenetre& e, const ConnexionHote* t);

void ouvrir_nouveau_terminal(EtatFenetre& e, const std::string& profil, bool dans_grille);
void ouvrir_terminal_dans_grille(EtatFenetre& e, const SessionListee& fiche, bool dans_grille, uint32_t onglet_cible);
void masquer_terminal(EtatFenetre& e, const TerminalAdmin& t);
std::optional<ActionDifferee> fermer_onglet(EtatFenetre& e, size_t index);
void fermer_onglet_confirme(EtatFenetre& e, uint32_t id);
std::optional<ActionDifferee> demander_arret(EtatFenetre& e, const EntreeVolet& entree);
std::optional<ActionDifferee> preparer_arret(EtatFenetre& e, const TerminalAdmin& t);
std::optional<ActionDifferee> confirmer_arret(EtatFenetre& e, const TerminalAdmin& t);
// A stop asked on a shown terminal waits this long for the host's answer;
// the terminal's heartbeat echoes wake the window meanwhile.
inline constexpr std::chrono::seconds DELAI_ARRET_AFFICHE{5};
// Announces the stops whose host answered, refused or stayed silent.
void suivre_arrets_en_cours(EtatFenetre& e);
void deplacer_terminal(EtatFenetre& e, const TerminalAdmin& t, CibleDepot::Genre genre, size_t valeur);
void onglet_voisin(EtatFenetre& e, int d);
void panneau_voisin(EtatFenetre& e, int d);
void egaliser_proportions(EtatFenetre& e);
void appliquer_nommage(EtatFenetre& e, const std::string& session, const std::optional<std::string>& nom);
void rouvrir_sans_affichage(EtatFenetre& e, size_t k);
void retirer_sans_affichage(EtatFenetre& e, const std::string& session, std::string bandeau);
void basculer_volet(EtatFenetre& e);
void sauver_reglages(EtatFenetre& e);
MenuSurgissant menu_contextuel_terminal(EtatFenetre& e, int32_t x, int32_t y);

struct EtiquetteOnglet {
    std::string texte;
    int32_t largeur = 0;
};
std::vector<EtiquetteOnglet> etiquettes_onglets(const EtatFenetre& e);
inline constexpr uint8_t CODE_NON_RATTACHE = 255;
std::vector<uint8_t> codes_activite(const std::vector<TerminalAdmin>& terminaux,
                                    std::chrono::steady_clock::time_point maintenant);

}  // namespace qv
