#include "desktop/vue/client_gestionnaire.h"

#include <filesystem>
#include <thread>

#include "plateforme/dossiers.h"
#include "plateforme/lancement.h"
#include "session/canal/texte_utf8.h"
#include "session/gestionnaire/nom_affiche.h"
#include "session/gestionnaire/requete_gestionnaire.h"

namespace qv {

namespace {

constexpr std::string_view NOM_REFUSE = "nom refusé : 80 caractères au plus, sans guillemet ni barre oblique inverse";
constexpr int SONDES_DEMARRAGE = 50;
constexpr std::chrono::milliseconds PAS_SONDE{100};

bool nom_session_valide(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

Resultat<std::string> envoyer(std::string_view requete) {
    auto instance = lire_controle_essai();
    if (instance) return requete_gestionnaire(requete, std::string_view(*instance));
    return requete_gestionnaire(requete, std::nullopt);
}

}  // namespace

Resultat<std::string> sonder_gestionnaire() { return envoyer(REQUETE_LISTER_SESSIONS); }
Resultat<std::string> lister_sessions() { return envoyer(REQUETE_LISTER_SESSIONS); }
Resultat<std::string> lister_profils() { return envoyer(REQUETE_LISTER_PROFILS); }

Resultat<std::string> creer_session(std::optional<std::string_view> session, std::string_view profil) {
    if (session && !nom_session_valide(*session))
        return echec("nom de session invalide (lettres, chiffres et tirets, 64 au plus)");
    if (profil != "cmd" && profil != "pwsh" && profil != "defaut" && profil != "powershell")
        return echec("profil inconnu");
    std::string r = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"session.creer\",\"params\":{\"profil\":\"";
    r += profil;
    r += '"';
    if (session) {
        r += ",\"session\":\"";
        r += *session;
        r += '"';
    }
    r += "}}";
    return envoyer(r);
}

Resultat<std::string> nommer_session(std::string_view session, std::string_view nom) {
    auto propre = normaliser_nom(nom);
    if (!nom_session_valide(session) || !propre) return echec(std::string(NOM_REFUSE));
    return envoyer("{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"session.nommer\",\"params\":{\"session\":\"" +
                   std::string(session) + "\",\"nom\":\"" + *propre + "\"}}");
}

Resultat<std::string> favori_session(std::string_view session, bool favori) {
    if (!nom_session_valide(session)) return echec("session invalide");
    return envoyer("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"session.favori\",\"params\":{\"session\":\"" +
                   std::string(session) + "\",\"favori\":" + (favori ? "true" : "false") + "}}");
}

Resultat<bool> assurer_gestionnaire() {
    if (sonder_gestionnaire().ok()) return false;
    if (lire_controle_essai()) return echec("gestionnaire d'essai absent");
    auto moi = chemin_programme();
    if (!moi.ok()) return echec(moi.erreur());
    return assurer_gestionnaire_avec((std::filesystem::path(*moi).parent_path() / "quor-session-poc").string());
}

Resultat<bool> assurer_gestionnaire_avec(const std::string& programme_console) {
    if (sonder_gestionnaire().ok()) return false;
    if (lire_controle_essai()) return echec("gestionnaire d'essai absent");
    auto donnees = dossier_connu(DossierConnu::DonneesLocales);
    if (!donnees.ok()) return echec("LOCALAPPDATA absent");
    const std::string dossier = (*donnees / "QuorvanePoc").string();
    std::error_code e;
    if (!std::filesystem::exists(programme_console, e)) return echec(programme_console + " introuvable");

    std::vector<std::string> env = environnement_processus();
    const char* modele = lire_variable(env, "QV_MODELE");
    std::string valeur = modele ? modele : "";
    if (!modele || texte_utf8_valide(valeur) != valeur) fixer_variable(env, "QV_MODELE", "complet");
    auto lance = lancer_detache({programme_console, "gestionnaire", "--dossier", dossier}, env);
    if (!lance.ok()) return echec("démarrage du gestionnaire : " + lance.erreur());

    for (int i = 0; i < SONDES_DEMARRAGE; ++i) {
        std::this_thread::sleep_for(PAS_SONDE);
        if (sonder_gestionnaire().ok()) return true;
    }
    return echec("le gestionnaire ne répond pas");
}

}  // namespace qv
