/*
 * Sends the desktop's manager requests, built by the shared request builders, through
 * requete_gestionnaire. Each goes to the test instance that lire_controle_essai returns, or to the
 * default manager when it returns none. A request that failed to build fails without sending.
 * assurer_gestionnaire probes with a session list; only when that fails and no test instance is
 * set does it start quor-session-poc from this program's folder and wait through
 * assurer_demarrage.
 */
#include "desktop/vue/client_gestionnaire.h"

#include <filesystem>

#include "plateforme/dossiers.h"
#include "plateforme/lancement.h"
#include "session/canal/texte_utf8.h"
#include "session/client_gestionnaire/demarrage_automatique.h"
#include "session/client_gestionnaire/requete_gestionnaire.h"
#include "session/client_gestionnaire/requetes_gestionnaire.h"

namespace qv {

namespace {

Resultat<std::string> envoyer(std::string_view requete) {
    // The instance is read on every call, so a change between two requests takes effect on the
    // next one.
    auto instance = lire_controle_essai();
    if (instance) return requete_gestionnaire(requete, std::string_view(*instance));
    return requete_gestionnaire(requete, std::nullopt);
}

Resultat<std::string> envoyer(const Resultat<std::string>& requete) {
    if (!requete.ok()) return echec(requete.erreur());
    return envoyer(std::string_view(*requete));
}

// The ordinary manager, beside the user's other data; QV_MODELE is the
// caller's own when it has a usable one.
Statut lancer_gestionnaire_ordinaire(const std::string& programme_console) {
    // With a test instance named, no ordinary manager is ever launched.
    if (lire_controle_essai()) return echec("gestionnaire d'essai absent");
    auto donnees = dossier_connu(DossierConnu::DonneesLocales);
    if (!donnees.ok()) return echec("LOCALAPPDATA absent");
    std::error_code e;
    if (!std::filesystem::exists(programme_console, e)) return echec(programme_console + " introuvable");
    std::vector<std::string> env = environnement_processus();
    const char* modele = lire_variable(env, "QV_MODELE");
    const std::string valeur = modele ? modele : "";
    // QV_MODELE is set to "complet" when it is absent or when texte_utf8_valide returns a text
    // different from its value.
    if (!modele || texte_utf8_valide(valeur) != valeur) fixer_variable(env, "QV_MODELE", "complet");
    // The manager's data folder is "QuorvanePoc" under the local data folder.
    return lancer_gestionnaire(programme_console, (*donnees / "QuorvanePoc").string(), env);
}

}  // namespace

// Probing and listing send the same request; a probe's caller only looks at whether it succeeded.
Resultat<std::string> sonder_gestionnaire() { return envoyer(REQUETE_LISTER_SESSIONS); }
Resultat<std::string> lister_sessions() { return envoyer(REQUETE_LISTER_SESSIONS); }
Resultat<std::string> lister_profils() { return envoyer(REQUETE_LISTER_PROFILS); }

Resultat<std::string> creer_session(std::optional<std::string_view> session, std::string_view profil) {
    return envoyer(requete_creation(Monde::Ordinaire, profil, session));
}

Resultat<std::string> nommer_session(std::string_view session, std::string_view nom) {
    return envoyer(requete_nommage(session, nom));
}

Resultat<std::string> favori_session(std::string_view session, bool favori) {
    return envoyer(requete_favori(session, favori));
}

Resultat<bool> assurer_gestionnaire() {
    // False when a manager already answers, whatever the reply.
    if (sonder_gestionnaire().ok()) return false;
    if (lire_controle_essai()) return echec("gestionnaire d'essai absent");
    auto moi = chemin_programme();
    if (!moi.ok()) return echec(moi.erreur());
    return assurer_gestionnaire_avec((std::filesystem::path(*moi).parent_path() / "quor-session-poc").string());
}

Resultat<bool> assurer_gestionnaire_avec(const std::string& programme_console) {
    // Whatever the manager replies (an error too) means it runs; the
    // desktop waits for its reply as long as the manager takes.
    DemarrageAutomatique d;
    // The probe ignores the reply limit it is given; any successful exchange counts as a running
    // manager.
    d.sonder = [](const std::optional<LimiteReponse>&) -> Statut {
        if (auto r = sonder_gestionnaire(); !r.ok()) return echec(r.erreur());
        return {};
    };
    // programme_console is captured by reference; it stays valid because assurer_demarrage runs
    // within this call.
    d.lancer = [&] { return lancer_gestionnaire_ordinaire(programme_console); };
    d.texte_muet = "le gestionnaire ne répond pas";
    return assurer_demarrage(d);
}

}  // namespace qv
