// The simple engine's model: a screen without history, the probes that keep
// the tab stops and the open link, and the pending-sequence tracker.
#pragma once

#include <cstdint>
#include <string_view>

#include "session/modele/modele_terminal.h"
#include "session/modele/sondes.h"

namespace qv {

class ModeleSimple {
public:
    ModeleSimple(uint16_t lignes, uint16_t colonnes)
        : ecran(std::max<uint16_t>(lignes, 1), std::max<uint16_t>(colonnes, 1), 0) {}

    // The screen; it keeps its own pending-sequence tracker.
    ModeleTerminal ecran;
    Sondes sondes;
};

void alimenter_moteur_simple(ModeleSimple& modele, std::string_view octets);
void redimensionner_moteur_simple(ModeleSimple& modele, uint16_t lignes, uint16_t colonnes);

}  // namespace qv
