#include "session/modele/modele_simple.h"

#include <algorithm>

namespace qv {

ModeleSimpleSession::ModeleSimpleSession(uint16_t lignes, uint16_t colonnes)
    : ModeleSimple(std::max<uint16_t>(lignes, 1), std::max<uint16_t>(colonnes, 1)) {
    fixer_rappels(this);
}

void ModeleSimpleSession::echappement_non_traite(const ModeleSimple& m, std::string_view intermediaires, char final) {
    sonde_echappement(sondes, intermediaires, static_cast<uint8_t>(final), m.curseur().colonne, m.colonnes());
}

void ModeleSimpleSession::csi_non_traitee(const ModeleSimple& m, const SequenceCsi& csi) {
    sonde_csi(sondes, csi.parametres.valeur(0), csi.intermediaires, static_cast<uint8_t>(csi.final),
              m.curseur().colonne, m.colonnes());
}

void ModeleSimpleSession::osc_non_traitee(const ModeleSimple&, std::span<const std::string_view> champs) {
    sonde_osc(sondes, champs);
}

// RIS puts the model's stops back to every 8 columns: so must the probes.
void ModeleSimpleSession::reinitialise(const ModeleSimple&) { reinitialiser_tabulations(sondes); }

// The model only knows stops every 8 columns; once they were changed the
// probes say where a tab goes.
std::optional<uint16_t> ModeleSimpleSession::tabulation_suivante(const ModeleSimple& m, uint16_t colonne) {
    if (tabulations_par_defaut(sondes)) return std::nullopt;
    return cible_tabulation(sondes, colonne, m.colonnes());
}

void alimenter_moteur_simple(ModeleSimpleSession& m, std::string_view octets) { m.alimenter(octets); }

void redimensionner_moteur_simple(ModeleSimpleSession& m, uint16_t lignes, uint16_t colonnes) {
    m.redimensionner(std::max<uint16_t>(lignes, 1), std::max<uint16_t>(colonnes, 1));
}

}  // namespace qv
