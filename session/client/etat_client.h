// What one run of the test client knows, shared by its main thread and its
// reader thread under one lock, and the host connection shared by every
// thread of the run under a write lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/resultat.h"
#include "session/canal/canal.h"
#include "session/canal/trame.h"
#include "session/client_hote/bail_client.h"
#include "session/moteur/moteur.h"

namespace qv {

struct EtatClient {
    // Guards every field below. Never held while waiting for the write lock.
    std::mutex verrou;

    std::optional<uint64_t> fin_session;
    std::optional<uint64_t> seq_start;
    std::optional<Moteur> moteur;
    // Every output payload and every applied snapshot's screen text, decoded.
    std::string texte;
    // Set only when history pages are requested: a reply is checked against them.
    std::string session;
    std::vector<std::string> pages;
    // Every HISTORY reply in order, and the history lines they brought by
    // their distance from the screen (0: the line just above it).
    struct ReponsePage {
        bool identite = false;
        uint64_t debut = 0;
        uint64_t lignes = 0;
        uint64_t total = 0;
    };
    std::vector<ReponsePage> reponses_pages;
    std::map<uint64_t, std::string> lignes_pages;
    std::optional<std::string> erreur;
    // A client is an observer until the host grants it the lease, whatever
    // it asked for; the generation is that of the last grant.
    BailClient bail;
    uint64_t derniere_seq = 0;
    uint64_t trames = 0;
    uint64_t trous = 0;
    uint64_t generation_hote = 0;
    // The run asked the host to end the connection (its detach): the end of
    // the stream that follows is no loss and is not reported. The reader
    // notes that it saw that end, in case the detach never left.
    bool fin_demandee = false;
    bool fin_vue = false;
    // Set with the "resultat" line: the run's last line. Whatever the reader
    // or a helper thread sees later is not reported.
    bool resultat_emis = false;
};

// emettre_evenement, unless the run's result was already reported. Called
// under the state lock.
void emettre_evenement_client(const EtatClient& etat, std::string_view evenement, std::string_view membres = {});

struct ConnexionClient {
    explicit ConnexionClient(Canal c) : canal(std::move(c)) {}
    Canal canal;
    // Held for the encoding and the whole write of one frame, so frames of
    // different threads never interleave. Reads take no lock.
    std::mutex verrou_ecriture;
};

Statut envoyer_trame_client(ConnexionClient& connexion, EtiquetteTrame etiquette, std::string_view charge);

}  // namespace qv
