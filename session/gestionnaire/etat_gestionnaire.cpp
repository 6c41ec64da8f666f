/*
 * Implements the shared state's helpers. Log writes go to the manager's journal, generations come
 * from a counter under its own lock, and manifest writes use the registry as it stands.
 */
#include "session/gestionnaire/etat_gestionnaire.h"

#include <unistd.h>

#include "session/canal/json_texte.h"
#include "session/canal/membres_json.h"

namespace qv {

EnregistrementJournal EtatGestionnaire::journaliser(std::string_view evenement, std::string_view membres) {
    return ecrire_journal(journal, evenement, membres);
}

std::uint64_t EtatGestionnaire::prochaine_generation() {
    // Pre-increment under the lock: with the counter at 5, two callers get 6 and 7, never the same
    // number.
    std::lock_guard g(verrou_compteur);
    return ++compteur_generation;
}

Statut EtatGestionnaire::ecrire_manifeste_verrouille() {
    auto r = ecrire_manifeste(dossier, identite.sid, registre);
    if (!r.ok()) journaliser("manifeste_non_ecrit", MembresJson().texte("message", r.erreur()).membres());
    return r;
}

void retirer_hote(EtatGestionnaire& etat, std::string_view session) {
    // The registry lock covers both the erase and the manifest write, so no other change lands
    // between them; the manifest is rewritten even when no record matched.
    std::lock_guard g(etat.verrou_registre);
    std::erase_if(etat.registre, [&](const FicheSession& f) { return f.session == session; });
    (void)etat.ecrire_manifeste_verrouille();
}

std::string membres_hote(const FicheSession& f) {
    return MembresJson()
        .texte("session", f.session)
        .nombre("pid", f.pid)
        .nombre("creation", f.start_time)
        .nombre("generation", f.generation)
        .membres();
}

}  // namespace qv
