// History pages: the primary screen's history cut into pages that a client
// feeds to its own terminal to rebuild its history, oldest line first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

class ModeleTerminal;

struct PageHistorique {
    std::string octets;     // empty when the page holds no line
    uint64_t debut = 0;     // the lowest line of the page (nearest the screen)
    uint64_t lignes = 0;    // lines in the page after the size limit
    uint64_t total = 0;     // history lines held
    uint16_t colonnes = 0;  // width the lines are laid out for
};

// Size of the page budget the host uses, so that the reply JSON, one zero
// byte and the page fit one frame of 65536 bytes.
inline constexpr size_t LIMITE_PAGE_HISTORIQUE = 60000;

// Host entry: reads the primary screen's history also while the alternate
// screen is shown; the model is left unchanged.
PageHistorique preparer_page_historique(ModeleTerminal& modele, uint64_t debut, uint64_t nombre, size_t limite);

// Selects the lines and encodes them, shrinking the page until it fits.
PageHistorique encoder_page_historique(ModeleTerminal& modele, uint64_t debut, uint64_t nombre, size_t limite);

}  // namespace qv
