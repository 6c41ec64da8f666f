// The full engine's screen model: the terminal-emulation model fed through
// a handler that also records the little that model does not keep (shift
// state, synchronized output, the alternate screen's saved cursor once it
// is left) and what no snapshot can carry. Tab stops, the scroll region and
// the title stack are read from the emulation model, the REP character and
// the sequence left unfinished from its processor: one source of truth for
// each.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emulateur/operations.h"
#include "emulateur/processeur.h"
#include "emulateur/terminal.h"
#include "session/modele/sequence_en_attente.h"

namespace qv {

// The window title, shared by the model and its event sink.
class TitrePartage {
public:
    void fixer(std::optional<std::string> titre) {
        std::lock_guard verrou(mutex_);
        titre_ = std::move(titre);
    }
    std::optional<std::string> lire() const {
        std::lock_guard verrou(mutex_);
        return titre_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> titre_;
};

inline constexpr size_t MAX_MODES_INCONNUS = 16;
inline constexpr size_t CAPACITE_HISTORIQUE = 10000;

struct Suivi {
    std::vector<std::string> modes_inconnus;
    std::vector<std::string> limitations;
    std::optional<Curseur> curseur_sauve_alternatif;
    bool synchro = false;
    bool ed2_sans_historique = false;
    uint8_t decalage = 0;
};

Suivi creer_suivi();
void noter_mode_inconnu(Suivi& suivi, std::string texte);
void noter_limitation(Suivi& suivi, std::string_view code);

// The model's only event sink: keeps the title, and the answers to the
// shell's queries only while a caller collects them (alimenter_modele_
// reponses); everything else is dropped. A host never collects, so it never
// answers the shell.
class EcouteurTitre : public RecepteurEvenements {
public:
    explicit EcouteurTitre(std::shared_ptr<TitrePartage> titre) : titre_(std::move(titre)) {}
    void recevoir_evenement(const EvenementTerminal& evenement) override;

    std::string* reponses = nullptr;

private:
    std::shared_ptr<TitrePartage> titre_;
};

class ModeleTerminal {
public:
    std::shared_ptr<TitrePartage> titre_fenetre;  // declared first: the sink shares it
    std::shared_ptr<EcouteurTitre> ecouteur;
    Terminal emulateur;
    Processeur processeur;
    Suivi suivi;

    ModeleTerminal(uint16_t lignes, uint16_t colonnes, size_t capacite_historique = CAPACITE_HISTORIQUE);

    SequenceEnAttente sequence_en_attente() const { return lire_sequence_en_attente(processeur); }
};

// Hears the shell integration's marks (OSC 133 and 633) while output is fed:
// every field of a mark's body as received, its number first, during the
// feed that completes it (a mark cut between two chunks comes with the
// second). The model itself keeps nothing of them.
class EcouteurMarquesShell {
public:
    virtual void marque_shell(std::span<const std::string_view> champs) = 0;

protected:
    ~EcouteurMarquesShell() = default;
};

std::unique_ptr<ModeleTerminal> creer_modele_terminal(uint16_t lignes, uint16_t colonnes);
void alimenter_modele(ModeleTerminal& modele, std::string_view octets, EcouteurMarquesShell* marques = nullptr);
// Feeds as above and gives what a terminal would answer the queries among
// these bytes (cursor position, device attributes and status, modes...),
// in order. For the one client that answers in place of a terminal.
std::string alimenter_modele_reponses(ModeleTerminal& modele, std::string_view octets,
                                      EcouteurMarquesShell* marques = nullptr);
void redimensionner_modele(ModeleTerminal& modele, uint16_t lignes, uint16_t colonnes);

}  // namespace qv

#include "session/modele/vue_ecran.h"

namespace qv {

// Reads the encoders and checks make on the model; none of them changes it
// (the primary screen stays readable while the alternate one is shown).
bool ecran_alternatif(const ModeleTerminal& modele);
VueEcran vue_ecran_affiche(const ModeleTerminal& modele);
VueEcran vue_ecran_principal(const ModeleTerminal& modele);
const Curseur& curseur_affiche(const ModeleTerminal& modele);
const Curseur& curseur_principal(const ModeleTerminal& modele);
const Curseur& curseur_sauve_affiche(const ModeleTerminal& modele);
// History lines of the primary screen; line 0 is the one just above it.
uint64_t historique_principal(const ModeleTerminal& modele);
const Ligne& ligne_historique(const ModeleTerminal& modele, uint64_t numero);
bool mode_prive_actif(const ModeleTerminal& modele, ModePrive mode);
bool mode_ansi_actif(const ModeleTerminal& modele, ModeAnsi mode);
bool clavier_application(const ModeleTerminal& modele);
StyleCurseur style_curseur(const ModeleTerminal& modele);
std::optional<Rgb> couleur_palette(const ModeleTerminal& modele, uint16_t index);

}  // namespace qv
