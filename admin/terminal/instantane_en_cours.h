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

// Columns 2..1000 (below 3 gives 2), rows 1..1000 (0 gives 1).
uint16_t borner_colonnes(uint64_t colonnes);
uint16_t borner_lignes(uint64_t lignes);

void recevoir_entete_instantane(EtatConnexion& etat, std::string_view charge, ContexteLecture& contexte);
void recevoir_octets_instantane(EtatConnexion& etat, std::string_view charge);
void recevoir_page_historique(EtatConnexion& etat, std::string_view charge, ContexteLecture& contexte);
void retenir_sortie(EtatConnexion& etat, std::string_view octets, ContexteLecture& contexte);
void retenir_changement_taille(EtatConnexion& etat, uint16_t lignes, uint16_t colonnes);
// After every frame: rebuilds the model when the snapshot is complete.
void appliquer_instantane_complet(EtatConnexion& etat, ContexteLecture& contexte);

}  // namespace qv
