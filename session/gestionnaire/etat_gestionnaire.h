// What every thread of a manager shares. Locks, outermost first: creation,
// generation counter (held only to increment), registry (also held across
// every manifest write), then the manager log's own. The events log has a
// lock of its own, never held with another.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/descripteur.h"
#include "plateforme/identite.h"
#include "plateforme/processus.h"
#include "session/canal/canal.h"
#include "session/gestionnaire/manifeste.h"
#include "session/gestionnaire/profils.h"
#include "session/journal/journal.h"

namespace qv {

struct JournalEvenements {
    std::mutex verrou;
    Descripteur fd;  // evenements.jsonl, opened for appending
};

struct EtatGestionnaire {
    JournalHote journal;  // gestionnaire.jsonl
    std::string dossier;
    IdentiteClient identite;  // the manager's user: SID text and binary form
    std::string commande_defaut;
    std::string programme_hote;  // empty: this very program
    ContexteProfils profils;
    std::string nom_canal_controle;
    JournalEvenements evenements;

    std::mutex verrou_registre;
    std::vector<FicheSession> registre;

    std::mutex verrou_compteur;
    std::uint64_t compteur_generation = 0;

    std::mutex verrou_creation;

    EnregistrementJournal journaliser(std::string_view evenement, std::string_view membres);
    std::uint64_t prochaine_generation();
    // Under the registry lock: the manifest for the registry as it stands;
    // a failure is logged as manifeste_non_ecrit and returned.
    Statut ecrire_manifeste_verrouille();
};

// A host found again or launched, ready for its watcher: its record, its
// manager connection (none while a live host does not answer yet) and, for
// a host that is our own child, the child itself.
struct HoteConnu {
    FicheSession fiche;
    std::optional<Canal> connexion;
    std::optional<ProcessusEnfant> processus;
};

// Removes every record of that session and rewrites the manifest.
void retirer_hote(EtatGestionnaire& etat, std::string_view session);

// " , "session":"x","pid":..,"creation":..,"generation":.." for log records.
std::string membres_hote(const FicheSession& fiche);

}  // namespace qv
