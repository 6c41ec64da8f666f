/*
 * Checks that the host recorded for a session can still be used. It first asks the platform about
 * the recorded pid and start time, and turns every state other than alive into a failure cause.
 * Then it connects to the host and requires the hello reply to repeat the recorded pid, creation
 * time and generation. On success the open link is returned to the caller.
 */
#include "session/gestionnaire/verification_hote.h"

#include "plateforme/processus.h"
#include "session/canal/json_texte.h"

namespace qv {

Resultat<LienHote, EchecVerification> verifier_hote(std::string_view sid, const FicheSession& fiche,
                                                    std::uint32_t limite_s) {
    auto etat = etat_processus(fiche.pid, fiche.start_time);
    switch (etat.genre) {
        case EtatProcessus::Vivant: break;
        case EtatProcessus::TermineConserve:
            // Exit code 0 is reported as a normal end, and any other code as a terminated process.
            // The detail carries the platform's description of the state.
            return echec(
                EchecVerification{etat.code == 0 ? "fin_normale" : "processus_termine", decrire_etat_processus(etat)});
        case EtatProcessus::Disparu: return echec(EchecVerification{"processus_termine", "Disparu"});
        case EtatProcessus::PidReutilise: return echec(EchecVerification{"processus_termine", "pid_reutilise"});
        // The state could not be read, so the result stays undetermined instead of being declared
        // dead.
        case EtatProcessus::Inaccessible: return echec(EchecVerification{"indeterminee", decrire_etat_processus(etat)});
    }

    // The server must be the recorded process itself before it gets a hello.
    auto lien = connecter_hote_gestionnaire(sid, fiche.session, limite_s, fiche.pid);
    if (!lien.ok()) return echec(EchecVerification{"connexion_perdue", lien.erreur()});

    auto pid = extraire_nombre_json(lien->reponse, "hote_pid");
    auto creation = extraire_nombre_json(lien->reponse, "hote_creation");
    auto generation = extraire_nombre_json(lien->reponse, "host_generation");
    // A missing field counts as a mismatch, like a wrong value. For example, a reply with the
    // right pid but a generation one above the record is refused, and the raw reply is kept as the
    // detail.
    if (!pid || !creation || !generation || *pid != fiche.pid || *creation != fiche.start_time ||
        *generation != fiche.generation)
        return echec(EchecVerification{"identite_incoherente", lien->reponse});
    return std::move(*lien);
}

}  // namespace qv
