// One terminal of the administrator window: a connection to one session
// host. The reader thread opens the host's socket, says hello, attaches as
// a writer candidate and handles every frame, which a thread of its own
// reads off the socket ahead of it (session/canal/reception.h); the sender
// thread writes the queued frames and a heartbeat after each quiet second.
// The window thread never waits on the socket: it takes short locks and
// queues frames.
//
// Locks of a connection are never nested: the state lock (the reader holds
// it while it handles one frame, model feeding and snapshot application
// included), the display-name lock, the send-end lock, the sender lock.
// Frames are queued only after the state lock is released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "admin/terminal/etat_connexion.h"
#include "admin/terminal/file_envoi.h"

namespace qv {

// Wakes the window thread (a GLib idle in the window, a counter in tests).
// Called from worker threads; it must not block.
using ReveilFenetre = std::function<void()>;

// A reader's wake-up posted and not handled yet: readers post only when
// they switch it from clear to set; the window clears it first thing when
// it handles the wake-up.
extern std::atomic<bool> reveil_en_attente;

inline constexpr uint32_t SAISIE_PAR_TRAME = 32768;
// Bytes read from the host ahead of the reader beyond which reading waits.
inline constexpr size_t RECEPTION_MAX = 32u << 20;

// For benchmarks: when set, every reader reports how long it held the
// state lock for each frame it handled (null, the default, costs one load).
using MesureVerrouLecteur = void (*)(uint8_t etiquette, std::chrono::nanoseconds duree);
extern std::atomic<MesureVerrouLecteur> mesure_verrou_lecteur;

struct ConnexionHote {
    const std::string session;
    const std::string profil;
    const std::string jeton;

    std::mutex verrou_nom;
    std::string nom;

    std::mutex verrou_etat;
    EtatConnexion etat;

    std::mutex verrou_envoi;
    ProducteurEnvoi envoi;

    std::mutex verrou_expediteur;
    // Set by the sender thread when it ends; empty before the attach.
    std::shared_ptr<std::atomic<bool>> expediteur_fini;

    std::atomic<bool> arret{false};

    ConnexionHote(std::string s, std::string n, std::string p, std::string j)
        : session(std::move(s)), profil(std::move(p)), jeton(std::move(j)), nom(std::move(n)) {}
};

using TerminalAdmin = std::shared_ptr<ConnexionHote>;

// Builds the connection and starts its reader; returns at once.
TerminalAdmin demarrer_connexion_hote(std::string session, std::string nom_affiche, std::string profil,
                                      std::string jeton, ReveilFenetre fenetre);

// False, with nothing sent, without the keyboard; else the bytes leave as
// input frames of at most 32768 bytes.
bool envoyer_saisie(ConnexionHote& c, std::string_view octets);
void signaler_taille(ConnexionHote& c, uint64_t colonnes, uint64_t lignes);
void demander_controle(ConnexionHote& c, bool demande);
void detacher_connexion(ConnexionHote& c);
void mettre_en_file(ConnexionHote& c, uint8_t etiquette, std::string charge);
std::string nom_affiche(ConnexionHote& c);
void changer_nom_affiche(ConnexionHote& c, std::string nom);
bool envoi_termine(ConnexionHote& c);

}  // namespace qv
