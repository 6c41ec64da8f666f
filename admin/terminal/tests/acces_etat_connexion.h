// The fixtures' way into a connection's state (tests and benchmarks): the
// state under the connection's lock for as long as the returned value
// lives. The window asks the connection through its methods instead.
#pragma once

#include <mutex>

#include "admin/terminal/connexion_hote.h"
#include "session/client_hote/messages_hote.h"

namespace qv {

struct AccesEtatConnexion {
    class Verrouille {
    public:
        explicit Verrouille(ConnexionHote& c) : verrou_(c.verrou_etat_), etat_(c.etat_) {}
        EtatConnexion* operator->() const { return &etat_; }
        EtatConnexion& operator*() const { return etat_; }

    private:
        std::unique_lock<std::mutex> verrou_;
        EtatConnexion& etat_;
    };
    // A connection without a reader that queues its frames here.
    static void brancher_envoi(ConnexionHote& c, ProducteurEnvoi envoi) {
        std::lock_guard verrou(c.verrou_envoi_);
        c.envoi_ = std::move(envoi);
    }
};

inline AccesEtatConnexion::Verrouille etat_verrouille(ConnexionHote& c) { return AccesEtatConnexion::Verrouille(c); }

// The keyboard given or taken back as the host's notices do it.
inline void changer_clavier(EtatConnexion& e, bool clavier) {
    e.bail.suivre(lire_notice(clavier ? "{\"action\":\"grant\",\"generation\":1}" : "{\"action\":\"released\"}"));
}

}  // namespace qv
