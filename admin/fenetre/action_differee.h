// What a handler may not do while it holds the window state: open a modal
// loop (boxes, popups, the rename dialog, a clipboard read) or destroy the
// window. It answers with an action, which the window procedure runs once
// the borrow has ended; the action borrows again only for its last step,
// and skips that step when the state is borrowed or gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "admin/fenetre/gestionnaire_admin.h"
#include "admin/fenetre/menu_surgissant.h"
#include "admin/fenetre/plateforme_fenetre.h"
#include "admin/terminal/connexion_hote.h"

namespace qv {

namespace action {
struct DetruireFenetre {};
struct ConfirmerArret {
    TerminalAdmin terminal;
};
struct ConfirmerArretListe {
    SessionListee fiche;
};
struct ConfirmerMasquageOnglet {
    std::string nom;
    size_t panneaux = 0;
    uint32_t id_onglet = 0;
};
struct ConfirmerCollage {
    std::string octets;
    TerminalAdmin terminal;
    size_t lignes = 0;
};
// Reads the clipboard outside the borrow (the read runs a nested loop),
// then pastes or asks as a paste does.
struct Coller {
    TerminalAdmin terminal;
};
struct Information {
    std::string texte;
};
struct Renommer {
    std::string session;
    std::string nom;
};
}  // namespace action

using ActionDifferee = std::variant<action::DetruireFenetre, action::ConfirmerArret, action::ConfirmerArretListe,
                                    action::ConfirmerMasquageOnglet, action::ConfirmerCollage, action::Coller,
                                    MenuSurgissant, action::Information, action::Renommer>;

inline constexpr const char* TEXTE_CONFIRMER_ARRET =
    "Arrêter le terminal « {} » ?\n\nSon shell administrateur et les programmes qu'il exécute seront arrêtés. "
    "Pour seulement retirer l'affichage, utilisez « Masquer — le terminal continue » (Ctrl+Maj+W).";

void executer_action_differee(Plateforme& plateforme, ActionDifferee action);

// Follow-ups: each borrows the state and does nothing when it cannot.
void signaler_arret_impossible(const std::string& texte);
void signaler_deja_arrete(const std::string& session, const std::string& nom);
void appliquer_titre_renomme(const std::string& session, const std::optional<std::string>& titre);

// "{}" replaced in order by the values.
std::string formater(std::string_view modele, std::initializer_list<std::string_view> valeurs);

}  // namespace qv
