// One terminal of the administrator window: a connection to one session
// host. The reader thread opens the host's socket, says hello, attaches as
// a writer candidate and handles every frame, which a thread of its own
// reads off the socket ahead of it (session/canal/reception.h); the sender
// thread writes the queued frames and a heartbeat after each quiet second.
// The window thread never waits on the socket: it takes short locks and
// queues frames. The state lock never leaves this file: the window asks the
// connection for a copy to paint, for short operations on its screen, and
// hears of every change through the wake-up it gave.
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
#include <vector>

#include "admin/terminal/etat_connexion.h"
#include "admin/terminal/file_envoi.h"
#include "plateforme/tube.h"
#include "session/client_hote/decoupage_saisie.h"

namespace qv {

class ConnexionHote;
using TerminalAdmin = std::shared_ptr<ConnexionHote>;

// Wakes the window thread (a GLib idle in the window, a counter in tests).
// Called from worker threads after every frame handled; it must not block
// and coalesces wake-ups itself.
using ReveilFenetre = std::function<void()>;

// Bytes read from the host ahead of the reader beyond which reading waits.
inline constexpr size_t RECEPTION_MAX = 32u << 20;

// What the window shows of a connection beside its screen, copied under
// the connection's lock.
struct ApercuConnexion {
    StatutConnexion statut;
    // The activity; the command history is left out (see historique_commandes).
    SuiviShell shell;
    bool clavier = false;
    bool lecteur_termine = false;
    bool modele = false;
    int lignes_historique = 0;
    std::optional<std::string> avis;
    std::optional<std::string> code_refus;
};

class ConnexionHote {
public:
    const std::string session;
    const std::string profil;
    const std::string jeton;

    ConnexionHote(std::string s, std::string n, std::string p, std::string j)
        : session(std::move(s)), profil(std::move(p)), jeton(std::move(j)), nom_(std::move(n)) {}

    // A copy of what the window shows; `ecran`, when given and the model
    // exists, copies the screen under the same hold.
    ApercuConnexion apercu(const std::function<void(const ModeleTerminal&)>& ecran = {});
    // Runs f on the screen (selection, scrolling, modes) under the
    // connection's lock; false, f not run, before the first snapshot. f
    // must not call back into this connection.
    template <class F>
    bool avec_terminal(F&& f) {
        std::lock_guard verrou(verrou_etat_);
        if (!etat_.modele) return false;
        std::forward<F>(f)(etat_.modele->emulateur);
        return true;
    }
    // The user saw the finished command: its mark goes.
    void marquer_vu();
    void changer_avis(std::optional<std::string> avis);
    // True with the keyboard; else the notice is shown.
    bool clavier_ou_avis(std::string avis);
    // A stop's start: the copy, and a refusal left from an earlier request
    // forgotten when this window may stop the session, so that only the
    // stop's own answer counts.
    ApercuConnexion apercu_avant_arret();
    // The latest command lines first, at most n.
    std::vector<std::string> historique_commandes(size_t n);

private:
    friend struct LecteurConnexion;
    friend struct AccesEtatConnexion;  // the tests' and benchmarks' fixtures
    friend TerminalAdmin demarrer_connexion_hote(std::string, std::string, std::string, std::string, ReveilFenetre,
                                                 TerminalAdmin);
    friend bool envoyer_saisie(ConnexionHote&, std::string_view);
    friend void signaler_taille(ConnexionHote&, uint64_t, uint64_t);
    friend void demander_controle(ConnexionHote&, bool);
    friend void detacher_connexion(ConnexionHote&);
    friend void mettre_en_file(ConnexionHote&, uint8_t, std::string);
    friend std::string nom_affiche(ConnexionHote&);
    friend void changer_nom_affiche(ConnexionHote&, std::string);
    friend bool envoi_termine(ConnexionHote&);

    std::mutex verrou_nom_;
    std::string nom_;

    std::mutex verrou_etat_;
    EtatConnexion etat_;

    std::mutex verrou_envoi_;
    ProducteurEnvoi envoi_;

    std::mutex verrou_expediteur_;
    // Set by the sender thread when it ends; empty before the attach.
    std::shared_ptr<std::atomic<bool>> expediteur_fini_;

    std::atomic<bool> arret_{false};

    // The socket an input frame is being written on: a detach ends the
    // sending there rather than wait behind a paste the program does not
    // read. Input frames still queued once the connection is let go are
    // dropped.
    std::mutex verrou_saisie_;
    std::shared_ptr<Tube> canal_saisie_;
};

// How long a new connection waits for the one it follows to be gone.
inline constexpr auto ATTENTE_DEPART_PRECEDENTE = std::chrono::seconds(10);

// Builds the connection and starts its reader; returns at once.
// `precedente`: this window's earlier connection to the same session, let
// go and perhaps not gone yet. The host frees the lease that connection
// held only once it has seen it leave, and releasing a lease cancels the
// requests waiting for it: a writer request that came first would leave
// the new view without the keyboard. The reader opens the socket once the
// earlier one's reader has ended, or after ATTENTE_DEPART_PRECEDENTE.
TerminalAdmin demarrer_connexion_hote(std::string session, std::string nom_affiche, std::string profil,
                                      std::string jeton, ReveilFenetre fenetre, TerminalAdmin precedente = nullptr);

// False, with nothing sent, without the keyboard; else the bytes leave as
// input frames of at most SAISIE_PAR_TRAME bytes (decouper_saisie).
bool envoyer_saisie(ConnexionHote& c, std::string_view octets);
// The size the window wants for this terminal; sent when it holds the
// keyboard, once the screen being rebuilt (if any) is in.
void signaler_taille(ConnexionHote& c, uint64_t colonnes, uint64_t lignes);
void demander_controle(ConnexionHote& c, bool demande);
void detacher_connexion(ConnexionHote& c);
void mettre_en_file(ConnexionHote& c, uint8_t etiquette, std::string charge);
std::string nom_affiche(ConnexionHote& c);
void changer_nom_affiche(ConnexionHote& c, std::string nom);
// The sender has ended, or never started.
bool envoi_termine(ConnexionHote& c);

}  // namespace qv
