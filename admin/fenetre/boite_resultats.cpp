/*
 * Hands results from worker and reader threads to the window thread. Each kind of result goes into
 * its own locked list and the matching wake-up is posted. The window then drains the lists through
 * the take methods. An atomic flag coalesces reader wake-ups, so only one post is pending until
 * prendre_arrets clears it.
 */
#include "admin/fenetre/boite_resultats.h"

#include <thread>

namespace qv {

ReveilFenetre BoiteResultats::reveil_lecteurs() {
    // Captures a weak pointer, so a reader that outlives the box does nothing. exchange(true) lets
    // only the first call after a drain post a wake-up.
    return [faible = weak_from_this()] {
        auto b = faible.lock();
        if (b && !b->reveil_en_attente_.exchange(true) && b->poster_terminaux_) b->poster_terminaux_();
    };
}

void BoiteResultats::rendre_arret(ResultatArret resultat, TerminalAdmin connexion) {
    if (connexion) retirees_.ajouter(std::move(connexion));
    arrets_.ajouter(std::move(resultat));
    // Posts every time, regardless of the pending flag.
    if (poster_terminaux_) poster_terminaux_();
}

void BoiteResultats::rendre_gestionnaire(ResultatGestionnaire resultat) {
    gestionnaire_.ajouter(std::move(resultat));
    if (poster_gestionnaire_) poster_gestionnaire_();
}

void BoiteResultats::retirer(TerminalAdmin connexion) { retirees_.ajouter(std::move(connexion)); }

TerminalAdmin BoiteResultats::en_partance(std::string_view session) {
    return retirees_.avec([&](std::vector<TerminalAdmin>& liste) -> TerminalAdmin {
        // Searches newest first, so the latest matching connection wins.
        for (auto it = liste.rbegin(); it != liste.rend(); ++it)
            if ((*it)->session == session && !(*it)->apercu().lecteur_termine) return *it;
        return nullptr;
    });
}

std::vector<ResultatArret> BoiteResultats::prendre_arrets() {
    reveil_en_attente_.store(false);
    return arrets_.prendre_tout();
}

std::vector<ResultatGestionnaire> BoiteResultats::prendre_gestionnaire() { return gestionnaire_.prendre_tout(); }

bool BoiteResultats::attendre_retirees(std::chrono::milliseconds limite) {
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        const bool finies = retirees_.avec([](std::vector<TerminalAdmin>& l) {
            for (auto& c : l)
                if (!envoi_termine(*c)) return false;
            return true;
        });
        if (finies) return true;
        if (std::chrono::steady_clock::now() - t0 >= limite) return false;
        // The list lock is taken only for each check, not across the 20 ms sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace qv
