// The state of one terminal connection, guarded by its state lock, which
// only the connection takes. The reader changes it frame by frame; the
// window asks the connection for copies and small changes (typing, size,
// the activity seen).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "admin/terminal/activite_shell.h"
#include "admin/terminal/instantane_en_cours.h"
#include "session/client_hote/bail_client.h"
#include "session/client_hote/numerotation.h"
#include "session/modele/modele_terminal.h"

namespace qv {

struct StatutConnexion {
    enum Genre : uint8_t {
        Connexion,  // being opened
        Attache,    // hello and attach done; frames handled
        Arrete,     // the host reported the end of the session
        Perdue,     // the pipe ended while attached, no detach asked
        Echec,      // opening, hello or attach failed
    };
    Genre genre = Connexion;
    std::optional<uint64_t> code_sortie;  // Arrete
    // Echec: why. Perdue: why the connection could not be taken up again,
    // when no host answers any more (empty otherwise).
    std::string texte;
};

inline constexpr const char* AVIS_TROU = "Affichage incomplet : remise à jour…";
inline constexpr const char* AVIS_DEMANDE_CONTROLE = "Un autre client administrateur demande le contrôle (non accordé)";
inline constexpr const char* AVIS_ECRAN_TROP_GRAND = "Écran trop grand pour être restitué";
inline constexpr const char* AVIS_RECONNEXION =
    "Connexion rétablie : l'hôte avait coupé ce terminal, il s'est rattaché";
inline constexpr const char* AVIS_HISTORIQUE_NON_CHARGE = "Historique non chargé (sortie pendant l'ouverture)";

struct EtatConnexion {
    // Marks, activity and command history.
    SuiviShell shell;
    // Empty until the first snapshot is applied.
    std::unique_ptr<ModeleTerminal> modele;
    std::optional<std::string> avis;
    // The code of the host's last error frame (cleared by whoever waits for one).
    std::optional<std::string> code_refus;
    std::optional<InstantaneEnCours> instantane;
    StatutConnexion statut;
    // This window holds the writer lease: the keyboard, and the generation a
    // release names. A lease held when the connection is lost is asked back.
    BailClient bail;
    // The output numbering: a snapshot header restarts it.
    Numerotation numeros;
    // The size the window last asked for.
    bool taille_connue = false;
    uint16_t colonnes = 0;
    uint16_t lignes = 0;
    // The size last sent in a resize frame since the last grant.
    bool taille_envoyee = false;
    uint16_t colonnes_envoyees = 0;
    uint16_t lignes_envoyees = 0;
    // The reader has ended (whatever the status says).
    bool lecteur_termine = false;
    // Answers to the shell's queries, to be typed once the frame is handled.
    std::string reponses;
};

// Feeds an output chunk to the model when there is one, following the
// shell's marks the model's parser finds in it (activity, command history).
// Only live output comes here, once: the model's answers to its queries are
// kept for the shell while this window holds the keyboard.
void suivre_marques_shell(EtatConnexion& etat, std::string_view octets, std::string_view jeton);

}  // namespace qv
