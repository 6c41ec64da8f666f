// The simple engine's model: the platform's simple screen, with the probes
// that keep what it drops (tab stops, the open link). The sequence left
// unfinished at the end of the output is read from the screen's own parser.
//
// It is the platform model itself, extended, so that `Moteur` can hand out
// the screen as the plain simple model. `Moteur` holds it by its own type;
// it is never copied or moved (the probes are registered with the screen by
// address).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "emulateur/modele_simple.h"
#include "session/modele/sequence_en_attente.h"
#include "session/modele/sondes.h"

namespace qv {

class ModeleSimpleSession final : public ModeleSimple, private RappelsModeleSimple {
public:
    // Rows and columns below 1 become 1; no history.
    ModeleSimpleSession(uint16_t lignes, uint16_t colonnes);
    ModeleSimpleSession(const ModeleSimpleSession&) = delete;
    ModeleSimpleSession& operator=(const ModeleSimpleSession&) = delete;
    ~ModeleSimpleSession() override = default;

    Sondes sondes;

    SequenceEnAttente sequence_en_attente() const { return lire_sequence_en_attente(processeur()); }

private:
    void echappement_non_traite(const ModeleSimple& m, std::string_view intermediaires, char final) override;
    void csi_non_traitee(const ModeleSimple& m, const SequenceCsi& csi) override;
    void osc_non_traitee(const ModeleSimple& m, std::span<const std::string_view> champs) override;
    void reinitialise(const ModeleSimple& m) override;
    std::optional<uint16_t> tabulation_suivante(const ModeleSimple& m, uint16_t colonne) override;
};

// Feeds shell output; a tab lands on the probes' next stop once the stops
// are no longer the model's own every-8 ones.
void alimenter_moteur_simple(ModeleSimpleSession& modele, std::string_view octets);
// Rows and columns below 1 become 1; the probes stay as they are.
void redimensionner_moteur_simple(ModeleSimpleSession& modele, uint16_t lignes, uint16_t colonnes);

}  // namespace qv
