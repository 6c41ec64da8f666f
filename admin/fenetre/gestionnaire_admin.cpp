/*
 * Talks to the administrator's session manager and turns its JSON replies into results. Each
 * request goes through requete_gestionnaire. lire_erreur_reponse turns a reply holding "error"
 * into a failure, and lire_liste_sessions reads the "result" member into SessionListee values.
 * demarrer_gestionnaire_admin probes with a list request and hands launching to assurer_demarrage.
 * travail_gestionnaire chains the start, an optional list and an optional creation into one
 * ResultatGestionnaire, and lancer_requete_gestionnaire runs that batch on a detached thread and
 * hands the result to its callback.
 */
#include "admin/fenetre/gestionnaire_admin.h"

#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "plateforme/lancement.h"
#include "session/client_gestionnaire/demarrage_automatique.h"
#include "session/client_gestionnaire/requetes_gestionnaire.h"
#include "session/commande/ligne_commande.h"

namespace qv {

namespace {

// Built once, on the first call, then shared by reference by the list and rename calls, so both
// use the same delay and the same silent-manager text.
const std::optional<LimiteReponse>& limite_fenetre() {
    static const std::optional<LimiteReponse> limite = LimiteReponse{DELAI_APPEL_FENETRE, TEXTE_GESTIONNAIRE_MUET};
    return limite;
}

using json = nlohmann::json;

// The member's text, when it is one.
std::optional<std::string> texte_membre(const json& objet, const char* cle) {
    // A missing key, or a member of another type such as a number or null, gives nullopt, so
    // callers can fall back with value_or.
    auto it = objet.find(cle);
    if (it == objet.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// An entry that is not an object, or has no non-empty "session" string, is dropped. The title
// falls back from "nom" to "libelle" to "Terminal", but an empty "libelle" string is kept as an
// empty title.
std::optional<SessionListee> lire_session(const json& objet) {
    if (!objet.is_object()) return std::nullopt;
    auto session = texte_membre(objet, "session");
    if (!session || session->empty()) return std::nullopt;
    SessionListee s;
    s.session = std::move(*session);
    auto nom = texte_membre(objet, "nom");
    if (nom && !nom->empty()) {
        s.titre = std::move(*nom);
    } else {
        s.titre = texte_membre(objet, "libelle").value_or("Terminal");
    }
    s.jeton = texte_membre(objet, "jeton").value_or("");
    s.profil = texte_membre(objet, "profil").value_or("");
    auto vivant = objet.find("vivant");
    // Only an explicit false marks the session dead: a missing or non-boolean "vivant" member,
    // such as "non", counts as live.
    s.vivant = !(vivant != objet.end() && vivant->is_boolean() && !vivant->get<bool>());
    return s;
}

}  // namespace

// A reply that does not parse, or has no "error" member, is returned as it stands as a success.
// Only an object with "error" becomes a failure.
Resultat<std::string> lire_erreur_reponse(std::string_view requete, const std::optional<LimiteReponse>& limite) {
    auto reponse = requete_gestionnaire(requete, std::nullopt, limite);
    if (!reponse.ok()) return echec(reponse.erreur());
    // Exceptions are off here: invalid text yields a discarded value, which is not an object, so
    // it falls through to the success path.
    const json lu = json::parse(*reponse, nullptr, false);
    if (lu.is_object() && lu.contains("error")) {
        // The key is known to be present, checked by contains just above.
        const json& erreur = lu["error"];
        if (erreur.is_object())
            if (auto message = texte_membre(erreur, "message")) return echec(std::move(*message));
        // An "error" that is not an object, or has no "message" string, fails with the whole reply
        // line as its text.
        return echec(*reponse);
    }
    return std::move(*reponse);
}

// Any reply that is not an object holding "result" gives an empty list. The creation path turns
// that empty list into an error.
std::vector<SessionListee> lire_liste_sessions(std::string_view reponse) {
    std::vector<SessionListee> sessions;
    const json lu = json::parse(reponse, nullptr, false);
    if (!lu.is_object() || !lu.contains("result")) return sessions;
    const json& resultat = lu["result"];
    // The list's reply holds an array of sessions, the creation's one session.
    if (resultat.is_array()) {
        // Bad entries are skipped one by one, so one malformed session does not hide the others.
        for (const json& e : resultat)
            if (auto s = lire_session(e)) sessions.push_back(std::move(*s));
    } else if (auto s = lire_session(resultat)) {
        sessions.push_back(std::move(*s));
    }
    return sessions;
}

// Sessions are returned live or not; travail_gestionnaire is what drops the dead ones.
Resultat<std::vector<SessionListee>> demander_liste_sessions() {
    auto reponse = lire_erreur_reponse(REQUETE_LISTER_SESSIONS, limite_fenetre());
    if (!reponse.ok()) return echec(reponse.erreur());
    return lire_liste_sessions(*reponse);
}

// No limit is passed here, unlike the list and rename calls, so the creation waits under
// requete_gestionnaire's own handling of nullopt.
Resultat<SessionListee> demander_creation_session(std::string_view profil) {
    auto requete = requete_creation(Monde::Administrateur, profil);
    if (!requete.ok()) return echec(requete.erreur());
    auto reponse = lire_erreur_reponse(*requete);
    if (!reponse.ok()) return echec(reponse.erreur());
    auto sessions = lire_liste_sessions(*reponse);
    // A creation reply holds one session object, so the first and only element read is the created
    // one.
    if (sessions.empty()) return echec("réponse du gestionnaire illisible");
    return std::move(sessions.front());
}

// Only success or failure matters: the reply's content is not read.
Statut demander_nommage_session(std::string_view session, std::string_view nom) {
    auto requete = requete_nommage(session, nom);
    if (!requete.ok()) return echec(requete.erreur());
    auto reponse = lire_erreur_reponse(*requete, limite_fenetre());
    if (!reponse.ok()) return echec(reponse.erreur());
    return {};
}

Statut demarrer_gestionnaire_admin(const ConfigDemarrage& config) {
    DemarrageAutomatique d;
    // Only a list means the manager runs: an error reply starts one.
    d.sonder = [](const std::optional<LimiteReponse>& limite) -> Statut {
        auto reponse = lire_erreur_reponse(REQUETE_LISTER_SESSIONS, limite);
        if (!reponse.ok()) return echec(reponse.erreur());
        return {};
    };
    // The capture by reference of config is valid because assurer_demarrage runs inside this call.
    // The child gets a copy of this process's environment with QV_MODELE set.
    d.lancer = [&] {
        auto environnement = environnement_processus();
        fixer_variable(environnement, "QV_MODELE", MOT_MODELE_COMPLET);
        return lancer_gestionnaire(config.executable_service.string(), config.dossier_donnees.string(), environnement);
    };
    // The window waits on this at start-up: a manager that accepts and
    // never answers must not hold it longer than a start would take.
    d.delai_sonde = DELAI_APPEL_FENETRE;
    d.texte_muet = TEXTE_GESTIONNAIRE_MUET;
    auto r = assurer_demarrage(d);
    if (!r.ok()) return echec(r.erreur());
    return {};
}

// Runs on the worker thread. The routing fields dans_grille, onglet_cible and liste_demandee are
// echoed first, so even an early failure reaches the right place in the window. A failed start or
// a failed list returns before any creation is tried.
ResultatGestionnaire travail_gestionnaire(const ConfigDemarrage& config, bool liste_demandee,
                                          const std::optional<std::string>& profil, int32_t dans_grille,
                                          int32_t onglet_cible) {
    ResultatGestionnaire r;
    r.dans_grille = dans_grille;
    r.onglet_cible = onglet_cible;
    r.liste_demandee = liste_demandee;
    if (auto s = demarrer_gestionnaire_admin(config); !s.ok()) {
        r.erreur = s.erreur();
        return r;
    }
    if (liste_demandee) {
        auto liste = demander_liste_sessions();
        if (!liste.ok()) {
            r.erreur = liste.erreur();
            return r;
        }
        for (auto& s : *liste) {
            // Dead sessions are dropped, and the created session is appended after them, so it is
            // always the last element.
            if (s.vivant) r.sessions.push_back(std::move(s));
        }
    }
    if (profil) {
        auto creee = demander_creation_session(*profil);
        // A failed creation keeps the live sessions already read: dropping
        // them would hide every running terminal for the whole run.
        if (!creee.ok()) {
            r.erreur = creee.erreur();
        } else {
            r.sessions.push_back(std::move(*creee));
        }
    }
    return r;
}

void lancer_requete_gestionnaire(std::function<void(ResultatGestionnaire)> rendre,
                                 std::shared_ptr<const ConfigDemarrage> config, bool liste_demandee,
                                 std::optional<std::string> profil, int32_t dans_grille, int32_t onglet_cible) {
    // The lambda copies the shared_ptr, the profile and the integers, so the detached thread keeps
    // its own config alive after the caller returns.
    auto travail = [=] { rendre(travail_gestionnaire(*config, liste_demandee, profil, dans_grille, onglet_cible)); };
    try {
        // When no thread can be made, rendre is called synchronously on the caller's thread
        // instead, with an error and the same routing fields.
        std::thread(travail).detach();
    } catch (const std::system_error& e) {
        // No thread to be had: the window still hears of it.
        ResultatGestionnaire r;
        r.erreur = std::string("démarrage du travail : ") + e.what();
        r.dans_grille = dans_grille;
        r.onglet_cible = onglet_cible;
        r.liste_demandee = liste_demandee;
        rendre(std::move(r));
    }
}

}  // namespace qv
