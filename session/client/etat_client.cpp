#include "session/client/etat_client.h"

#include "session/client/sortie_client.h"

namespace qv {

Statut envoyer_trame_client(ConnexionClient& connexion, EtiquetteTrame etiquette, std::string_view charge) {
    // Encoded under the lock too, so that one frame is one write whatever
    // the other threads of the run send meanwhile.
    std::lock_guard<std::mutex> garde(connexion.verrou_ecriture);
    auto octets = encoder_trame(etiquette, charge);
    if (!octets.ok()) return echec(octets.erreur());
    return ecrire_canal(connexion.canal, *octets);
}

void emettre_evenement_client(const EtatClient& etat, std::string_view evenement, std::string_view membres) {
    if (!etat.resultat_emis) emettre_evenement(evenement, membres);
}

}  // namespace qv
