// The window's messages and their handler. The adapter turns each display
// event into one message and hands it to procedure_fenetre, which borrows
// the state, calls traiter_message and runs a deferred action after the
// borrow. A message that finds the state borrowed gets the default
// handling (a wake-up is posted again instead: dropping it would leave the
// pending flag set and the window would never hear from its readers).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "admin/fenetre/action_differee.h"
#include "admin/fenetre/etat_fenetre.h"

namespace qv {

namespace msg {
struct Taille {
    int32_t largeur = 0, hauteur = 0;
};
struct Focus {
    bool gagne = true;
};
struct Fermer {};
// The pointer rests at this client point: choose the cursor shape.
struct PointCurseur {
    int32_t x = 0, y = 0;
};
// A second start's request (tag and payload of the hand-off).
struct DeuxiemeInstance {
    uint32_t etiquette = 0;
    std::string charge;
};
// One whole code point typed.
struct Caractere {
    char32_t c = 0;
};
struct AltCaractere {
    char32_t c = 0;
};
struct Commande {
    uint16_t id = 0;
};
struct Minuterie {
    uint32_t id = 1;
};
enum class GenreSouris : uint8_t {
    Mouvement,
    GaucheAppui,
    GaucheRelache,
    GaucheDouble,
    DroitAppui,
    DroitRelache,
    MilieuAppui,
    MilieuRelache,
    Molette,
};
struct Souris {
    GenreSouris genre = GenreSouris::Mouvement;
    int32_t x = 0, y = 0;  // client pixels, the wheel's too
    Modificateurs mods;
    bool gauche_enfonce = false;
    int32_t delta = 0;  // wheel: 120 per notch away from the user
};
struct CapturePerdue {};
struct ChangementDpi {
    uint32_t dpi = 96;
    int32_t largeur_cellule = 8, hauteur_cellule = 16;
};
struct ReveilTerminaux {};
struct ReveilGestionnaire {};
// A key press before its translation (the pre-filter).
struct Touche {
    uint16_t vk = 0;
    Modificateurs mods;
};
}  // namespace msg

using MessageFenetre =
    std::variant<msg::Taille, msg::Focus, msg::Fermer, msg::PointCurseur, msg::DeuxiemeInstance, msg::Caractere,
                 msg::AltCaractere, msg::Commande, msg::Minuterie, msg::Souris, msg::CapturePerdue, msg::ChangementDpi,
                 msg::ReveilTerminaux, msg::ReveilGestionnaire, msg::Touche>;

namespace reponse {
struct Retour {
    intptr_t valeur = 0;
};
struct Defaut {};
struct Differee {
    ActionDifferee action;
};
}  // namespace reponse
using ReponseMessage = std::variant<reponse::Retour, reponse::Defaut, reponse::Differee>;

inline constexpr uint32_t ETIQUETTE_DEUXIEME_INSTANCE = 0x5156;
inline constexpr size_t CHARGE_DEUXIEME_INSTANCE_MAX = 32;

ReponseMessage traiter_message(EtatFenetre& etat, const MessageFenetre& message);

// What the adapter does with a message: default handling, or this value
// (for a key: 0 consumed; default: the key passes on to translation).
struct IssueMessage {
    bool defaut = false;
    intptr_t valeur = 0;
};
IssueMessage procedure_fenetre(Plateforme& plateforme, const MessageFenetre& message);

// The closing's layout write and the connections let go; used by WM_CLOSE.
void fermer_fenetre(EtatFenetre& etat);

}  // namespace qv
