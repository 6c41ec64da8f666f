// Rebuilding a terminal's screen after an attach or a resynchronisation:
// the snapshot bytes, the history pages fetched meanwhile (newest first),
// and the output that arrived in between with its size changes. The local
// model is replaced in one step once all is in, so the window never sees a
// half-built screen.
//
// History requests follow a line offset rather than a page number: a host
// may shrink a page to fit its frame (keeping the lines nearest the
// screen), and the next request then starts exactly where that page
// stopped, with a size whose page number lands on that offset. The history
// is complete or cut at its oldest end, never holed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "admin/terminal/file_envoi.h"

namespace qv {

struct EtatConnexion;

inline constexpr uint64_t INSTANTANE_MAX = 16 * 1024 * 1024;
inline constexpr uint64_t HISTORIQUE_MAX = 16 * 1024 * 1024;
inline constexpr uint64_t LIGNES_PAR_PAGE = 500;
inline constexpr uint64_t REQUETES_HISTORIQUE_MAX = 21;
inline constexpr uint64_t SORTIE_RETENUE_MAX = 4 * 1024 * 1024;

struct ChangementTaille {
    uint64_t position;  // in the held-back output
    uint16_t lignes;
    uint16_t colonnes;
};

struct InstantaneEnCours {
    std::string octets;
    std::vector<std::string> pages;  // in the order received, newest first
    std::string sortie_retenue;
    std::vector<ChangementTaille> changements;
    uint64_t seq_start = 0;
    uint64_t taille_attendue = 0;
    uint64_t octets_historique = 0;
    uint64_t page_attendue = 0;
    uint16_t lignes = 30;
    uint16_t colonnes = 120;
    bool historique_fini = false;
    bool historique_abandonne = false;
    // The history line (0 nearest the screen) the awaited page starts at,
    // the size asked, and how many requests were sent.
    uint64_t ligne_suivante = 0;
    uint64_t taille_demandee = LIGNES_PAR_PAGE;
    uint64_t requetes = 0;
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

// The size to ask for so that the page starts exactly at `ligne`: the
// largest of 1..500 that divides it (500 for line 0).
uint64_t taille_page_pour(uint64_t ligne);

void recevoir_entete_instantane(EtatConnexion& etat, std::string_view charge, ContexteLecture& contexte);
void recevoir_octets_instantane(EtatConnexion& etat, std::string_view charge);
void recevoir_page_historique(EtatConnexion& etat, std::string_view charge, ContexteLecture& contexte);
void retenir_sortie(EtatConnexion& etat, std::string_view octets, ContexteLecture& contexte);
void retenir_changement_taille(EtatConnexion& etat, uint16_t lignes, uint16_t colonnes);
// After every frame: rebuilds the model when the snapshot is complete.
void appliquer_instantane_complet(EtatConnexion& etat, ContexteLecture& contexte);

}  // namespace qv
