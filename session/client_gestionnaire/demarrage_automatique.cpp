/*
 * Makes sure a manager answers. A first probe that succeeds returns false with nothing started. A
 * failure naming a refused socket folder is returned as is, and so is one equal to texte_muet when
 * probes are limited. Otherwise lancer runs and up to `sondes` probes follow, each after a pause
 * of `pas`, the first success returning true. Without delai_sonde no deadline applies and only the
 * count ends the wait.
 */
#include "session/client_gestionnaire/demarrage_automatique.h"

#include "plateforme/tube.h"

#include <algorithm>
#include <thread>

#include "plateforme/lancement.h"

namespace qv {

Resultat<bool> assurer_demarrage(const DemarrageAutomatique& d) {
    using horloge = std::chrono::steady_clock;
    // Without delai_sonde a probe gets no limit. With it, the probe gets the smaller of that limit
    // and the time left: a 300ms limit with 48ms left gives 48ms.
    auto limite = [&](std::chrono::milliseconds reste) -> std::optional<LimiteReponse> {
        if (!d.delai_sonde) return std::nullopt;
        return LimiteReponse{std::min(*d.delai_sonde, reste), d.texte_muet};
    };

    const auto premiere = d.sonder(limite(d.delai_sonde.value_or(std::chrono::milliseconds::zero())));
    if (premiere.ok()) return false;
    // A refused socket folder stays refused: no manager could serve there,
    // and the user must learn which folder is wrong, not that nothing answers.
    if (premiere.erreur().find(MOTIF_DOSSIER_SOCKETS_REFUSE) != std::string::npos) return echec(premiere.erreur());
    if (d.delai_sonde && premiere.erreur() == d.texte_muet) return echec(d.texte_muet);

    if (auto lance = d.lancer(); !lance.ok()) return echec(lance.erreur());

    // With sondes 50, pas 100ms and delai_sonde 300ms, the deadline falls 5.3s after the start, so
    // the last pauses leave room for one full probe.
    const auto echeance = horloge::now() + d.sondes * d.pas + d.delai_sonde.value_or(std::chrono::milliseconds::zero());
    for (int i = 0; i < d.sondes; ++i) {
        std::this_thread::sleep_for(d.pas);
        const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(echeance - horloge::now());
        if (d.delai_sonde && reste <= std::chrono::milliseconds::zero()) break;
        if (d.sonder(limite(reste)).ok()) return true;
    }
    return echec(d.texte_muet);
}

Statut lancer_gestionnaire(const std::string& programme, const std::string& dossier,
                           const std::vector<std::string>& environnement) {
    auto lance = lancer_detache({programme, "gestionnaire", "--dossier", dossier}, environnement);
    if (!lance.ok()) return echec("démarrage du gestionnaire : " + lance.erreur());
    return {};
}

}  // namespace qv
