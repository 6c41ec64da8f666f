// What worker threads hand to the window thread: stop outcomes, manager
// replies, connections let go. Each waits in its list until the window
// takes them all on the wake-up that follows. The box belongs to the
// window's state; workers keep it by a shared pointer, so an outcome that
// comes after the window closed lands in a box nobody reads.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/fenetre/gestionnaire_admin.h"
#include "admin/fenetre/liste_verrouillee.h"
#include "admin/terminal/connexion_hote.h"

namespace qv {

struct ResultatArret {
    std::string session;
    std::string nom_affiche;
    std::optional<std::string> erreur;  // none: the session stopped
};

class BoiteResultats : public std::enable_shared_from_this<BoiteResultats> {
public:
    // The two wake-ups of the window: called from any thread, never blocking.
    BoiteResultats(ReveilFenetre poster_terminaux, ReveilFenetre poster_gestionnaire)
        : poster_terminaux_(std::move(poster_terminaux)), poster_gestionnaire_(std::move(poster_gestionnaire)) {}

    // For the connections: readers wake the window after every frame, and
    // only the first of a run is posted until the window takes them.
    // The box must be held by a shared pointer.
    ReveilFenetre reveil_lecteurs();

    // A stop worker's end: its outcome and its connection let go, then a
    // wake-up of its own (every worker once, whatever readers posted).
    void rendre_arret(ResultatArret resultat, TerminalAdmin connexion);
    void rendre_gestionnaire(ResultatGestionnaire resultat);
    // A connection the window lets go: its sender is waited for at shut-down.
    void retirer(TerminalAdmin connexion);
    // The latest connection to `session` let go whose reader still runs:
    // the host has not let it go yet. None when there is no such one.
    TerminalAdmin en_partance(std::string_view session);

    // The window thread, on the terminals' wake-up: the pending flag is
    // cleared first, so that a reader's next frame posts again.
    std::vector<ResultatArret> prendre_arrets();
    std::vector<ResultatGestionnaire> prendre_gestionnaire();
    // The connections let go so far, taken out of the box.
    std::vector<TerminalAdmin> prendre_retirees() { return retirees_.prendre_tout(); }

    // The shut-down's wait for the senders of the connections let go: true
    // when they all finished within the limit (1.5 s for the window).
    bool attendre_retirees(std::chrono::milliseconds limite);
    // A reader's wake-up posted and not handled yet.
    bool reveil_en_attente() const { return reveil_en_attente_.load(); }

private:
    ReveilFenetre poster_terminaux_, poster_gestionnaire_;
    ListeVerrouillee<ResultatArret> arrets_;
    ListeVerrouillee<ResultatGestionnaire> gestionnaire_;
    ListeVerrouillee<TerminalAdmin> retirees_;
    std::atomic<bool> reveil_en_attente_{false};
};

}  // namespace qv
