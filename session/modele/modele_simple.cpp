#include "session/modele/modele_simple.h"

#include <algorithm>
#include <string>

namespace qv {

ModeleSimpleSession::ModeleSimpleSession(uint16_t lignes, uint16_t colonnes)
    : ModeleSimple(std::max<uint16_t>(lignes, 1), std::max<uint16_t>(colonnes, 1)) {
    fixer_rappels(this);
}

void ModeleSimpleSession::echappement_non_traite(const ModeleSimple& m, std::string_view intermediaires,
                                                 char final) {
    sonde_echappement(sondes, intermediaires, static_cast<uint8_t>(final), m.curseur().colonne,
                      m.colonnes());
}

void ModeleSimpleSession::csi_non_traitee(const ModeleSimple& m, const SequenceCsi& csi) {
    sonde_csi(sondes, csi.parametres.valeur(0), csi.intermediaires, static_cast<uint8_t>(csi.final),
              m.curseur().colonne, m.colonnes());
}

void ModeleSimpleSession::osc_non_traitee(const ModeleSimple&, std::span<const std::string_view> champs) {
    sonde_osc(sondes, champs);
}

void alimenter_moteur_simple(ModeleSimpleSession& m, std::string_view octets) {
    size_t debut = 0;  // start of the run not yet fed
    for (size_t i = 0; i < octets.size(); ++i) {
        const auto b = static_cast<uint8_t>(octets[i]);
        const EtatSequence etat = m.sequence_en_attente.etat_sequence;
        if (b == 'c' && etat == EtatSequence::Echappement) {
            // RIS puts the model's stops back to every 8 columns: so must the
            // probes, but only once the model has seen it.
            m.alimenter(octets.substr(debut, i + 1 - debut));
            debut = i + 1;
            reinitialiser_tabulations(m.sondes);
        } else if (b == '\t' && etat == EtatSequence::Sol) {
            // The run before it may set or clear stops: the probes only know
            // once the model has seen it.
            m.alimenter(octets.substr(debut, i - debut));
            debut = i;
            if (!tabulations_par_defaut(m.sondes)) {
                // The model only knows stops every 8 columns; move it ourselves.
                debut = i + 1;
                uint16_t cible = cible_tabulation(m.sondes, m.curseur().colonne, m.colonnes());
                m.alimenter("\033[" + std::to_string(cible + 1u) + "G");
            }
        }
        avancer_sequence_en_attente(m.sequence_en_attente, b);
    }
    if (debut < octets.size()) m.alimenter(octets.substr(debut));
}

void redimensionner_moteur_simple(ModeleSimpleSession& m, uint16_t lignes, uint16_t colonnes) {
    m.redimensionner(std::max<uint16_t>(lignes, 1), std::max<uint16_t>(colonnes, 1));
}

}  // namespace qv
