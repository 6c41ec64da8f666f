/*
 * Builds JSON-RPC 2.0 request lines with MembresJson only after their inputs pass the checks:
 * session ids through verifier_nom_session, display names through normaliser_nom, profiles through
 * the world's table. Each method has its fixed id: 2 to create, 4 to name, 5 for favourites.
 */
#include "session/client_gestionnaire/requetes_gestionnaire.h"

#include "session/canal/membres_json.h"
#include "session/canal/nom_affiche.h"
#include "session/canal/noms_canal.h"

namespace qv {

namespace {

// A request object: the protocol's envelope, then the method's parameters.
std::string requete(int id, std::string_view methode, const MembresJson& parametres) {
    // The members come out in this order (jsonrpc, id, method, params), which is the exact text
    // the tests compare.
    return MembresJson()
        .texte("jsonrpc", "2.0")
        .nombre("id", static_cast<uint64_t>(id))
        .texte("method", methode)
        .brut("params", parametres.objet())
        .objet();
}

}  // namespace

bool profil_permis(Monde monde, std::string_view profil) { return profil_du_monde(monde, profil) != nullptr; }

Resultat<std::string> requete_creation(Monde monde, std::string_view profil, std::optional<std::string_view> session) {
    if (session && !verifier_nom_session(*session).ok())
        return echec("nom de session invalide (lettres, chiffres et tirets, 64 au plus)");
    if (!profil_permis(monde, profil)) return echec(monde == Monde::Ordinaire ? "profil inconnu" : "profil refusé");
    MembresJson parametres;
    parametres.texte("profil", profil);
    if (session) parametres.texte("session", *session);
    return requete(2, "session.creer", parametres);
}

Resultat<std::string> requete_nommage(std::string_view session, std::string_view nom) {
    auto propre = normaliser_nom(nom);
    // A bad session id and a bad name give the same text.
    if (!verifier_nom_session(session).ok() || !propre) return echec(std::string(TEXTE_NOM_REFUSE));
    return requete(4, "session.nommer", MembresJson().texte("session", session).texte("nom", *propre));
}

Resultat<std::string> requete_favori(std::string_view session, bool favori) {
    if (!verifier_nom_session(session).ok()) return echec("session invalide");
    return requete(5, "session.favori", MembresJson().texte("session", session).booleen("favori", favori));
}

}  // namespace qv
