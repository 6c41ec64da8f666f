#include "session/modele/modele_simple.h"

namespace qv {

void alimenter_moteur_simple(ModeleSimple& m, std::string_view octets) {
    alimenter_modele(m.ecran, octets);
}

void redimensionner_moteur_simple(ModeleSimple& m, uint16_t lignes, uint16_t colonnes) {
    redimensionner_modele(m.ecran, std::max<uint16_t>(lignes, 1), std::max<uint16_t>(colonnes, 1));
}

}  // namespace qv
