// Rebuilding a terminal's screen after an attach or a resynchronisation.
// The assembly itself (snapshot bytes, history pages, held-back output and
// their limits) is the host client's; what the administrator adds is the
// size changes met in the held-back output, replayed at their places, and
// the local model replaced in one step once all is in, so the window never
// sees a half-built screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/terminal/file_envoi.h"
#include "session/client_hote/assemblage_instantane.h"

namespace qv {

struct EtatConnexion;

struct ChangementTaille {
    uint64_t position;  // in the held-back output
    uint16_t lignes;
    uint16_t colonnes;
};

struct InstantaneEnCours {
    AssemblageInstantane assemblage;
    std::vector<ChangementTaille> changements;
    uint16_t lignes = 30;
    uint16_t colonnes = 120;
};

// What the reader passes to these steps: the session, its token, the
// host's generation, and the frames to send once the state lock is free.
struct ContexteLecture {
    std::string session;
    std::string jeton;
    uint64_t generation_hote = 0;
    std::vector<TrameSortante> a_envoyer;
};

void recevoir_entete_instantane(EtatConnexion& etat, std::string_view charge, ContexteLecture& contexte);
void recevoir_octets_instantane(EtatConnexion& etat, std::string_view charge);
void recevoir_page_historique(EtatConnexion& etat, std::string_view charge, ContexteLecture& contexte);
void retenir_sortie(EtatConnexion& etat, std::string_view octets, ContexteLecture& contexte);
void retenir_changement_taille(EtatConnexion& etat, uint16_t lignes, uint16_t colonnes);
// After every frame: rebuilds the model when the snapshot is complete,
// then sends the size the window wants if it had to wait.
void appliquer_instantane_complet(EtatConnexion& etat, ContexteLecture& contexte);

// The resize frame for the size the window wants, when this window holds
// the keyboard and has not sent that size since the last grant; it is then
// counted as sent. None while a snapshot is being put together: a resize
// would have the host rewrap its history between two of the pages asked
// for it (and the shell redraw its prompt), so those pages would no longer
// match the snapshot and the history would be lost. The snapshot is applied
// at its own size, then the window's size goes.
std::optional<TrameSortante> taille_a_envoyer(EtatConnexion& etat);

}  // namespace qv
