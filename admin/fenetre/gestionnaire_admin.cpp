#include "admin/fenetre/gestionnaire_admin.h"

#include <system_error>
#include <thread>

#include "plateforme/lancement.h"
#include "plateforme/tube.h"
#include "session/canal/json_texte.h"
#include "session/canal/texte_utf8.h"
#include "session/commande/ligne_commande.h"

namespace qv {

ListeVerrouillee<ResultatGestionnaire> resultats_gestionnaire;

namespace {

const std::optional<LimiteReponse>& limite_fenetre() {
    static const std::optional<LimiteReponse> limite = LimiteReponse{DELAI_APPEL_FENETRE, TEXTE_GESTIONNAIRE_MUET};
    return limite;
}

constexpr std::string_view MARQUEUR_SESSION = "{\"session\":\"";

// One code point from UTF-8 already known to be valid.
char32_t lire_point(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    i += static_cast<size_t>(n);
    return v;
}

bool blanc_unicode(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without Unicode white space at either end.
std::string_view rogner(std::string_view s) {
    std::vector<std::pair<size_t, char32_t>> points;
    for (size_t i = 0; i < s.size();) {
        size_t debut = i;
        points.emplace_back(debut, lire_point(s, i));
    }
    size_t a = 0, b = points.size();
    while (a < b && blanc_unicode(points[a].second)) ++a;
    while (b > a && blanc_unicode(points[b - 1].second)) --b;
    if (a == b) return {};
    size_t fin = b < points.size() ? points[b].first : s.size();
    return s.substr(points[a].first, fin - points[a].first);
}

bool nom_acceptable(std::string_view nom) {
    size_t points = 0;
    for (size_t i = 0; i < nom.size();) {
        char32_t c = lire_point(nom, i);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '"' || c == '\\') return false;
        ++points;
    }
    return points <= 80;
}

bool identifiant_session(std::string_view s) {
    for (char c : s) {
        if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

}  // namespace

Resultat<std::string> lire_erreur_reponse(std::string_view requete, const std::optional<LimiteReponse>& limite) {
    auto reponse = requete_gestionnaire(requete, std::nullopt, limite);
    if (!reponse.ok()) return echec(reponse.erreur());
    if (reponse->find("\"error\"") != std::string::npos) {
        if (auto message = extraire_texte_json(*reponse, "message")) return echec(std::string(*message));
        return echec(*reponse);
    }
    return std::move(*reponse);
}

std::vector<SessionListee> lire_liste_sessions(std::string_view reponse) {
    std::vector<SessionListee> sessions;
    size_t p = reponse.find(MARQUEUR_SESSION);
    while (p != std::string_view::npos) {
        size_t suivant = reponse.find(MARQUEUR_SESSION, p + MARQUEUR_SESSION.size());
        std::string_view morceau =
            reponse.substr(p, suivant == std::string_view::npos ? std::string_view::npos : suivant - p);
        p = suivant;
        auto session = extraire_texte_json(morceau, "session");
        if (!session || session->empty()) continue;
        SessionListee s;
        s.session = std::string(*session);
        auto nom = extraire_texte_json(morceau, "nom");
        if (nom && !nom->empty()) {
            s.titre = std::string(*nom);
        } else if (auto libelle = extraire_texte_json(morceau, "libelle")) {
            s.titre = std::string(*libelle);
        } else {
            s.titre = "Terminal";
        }
        s.jeton = std::string(extraire_texte_json(morceau, "jeton").value_or(""));
        s.profil = std::string(extraire_texte_json(morceau, "profil").value_or(""));
        s.vivant = morceau.find("\"vivant\":false") == std::string_view::npos;
        sessions.push_back(std::move(s));
    }
    return sessions;
}

Resultat<std::vector<SessionListee>> demander_liste_sessions() {
    auto reponse =
        lire_erreur_reponse("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"sessions.lister\"}", limite_fenetre());
    if (!reponse.ok()) return echec(reponse.erreur());
    return lire_liste_sessions(*reponse);
}

Resultat<SessionListee> demander_creation_session(std::string_view profil) {
    if (profil != "powershell" && profil != "cmd") return echec("profil refusé");
    auto reponse =
        lire_erreur_reponse("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"session.creer\",\"params\":{\"profil\":\"" +
                            std::string(profil) + "\"}}");
    if (!reponse.ok()) return echec(reponse.erreur());
    auto sessions = lire_liste_sessions(*reponse);
    if (sessions.empty()) return echec("réponse du gestionnaire illisible");
    return std::move(sessions.front());
}

Statut demander_nommage_session(std::string_view session, std::string_view nom) {
    if (texte_utf8_valide(nom) != nom) return echec(TEXTE_NOM_REFUSE);
    const std::string_view rogne = rogner(nom);
    if (!nom_acceptable(rogne) || !identifiant_session(session)) return echec(TEXTE_NOM_REFUSE);
    auto reponse =
        lire_erreur_reponse("{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"session.nommer\",\"params\":{\"session\":\"" +
                                std::string(session) + "\",\"nom\":\"" + std::string(rogne) + "\"}}",
                            limite_fenetre());
    if (!reponse.ok()) return echec(reponse.erreur());
    return {};
}

Statut demarrer_gestionnaire_admin(const ConfigDemarrage& config) {
    auto sonde = demander_liste_sessions();
    if (sonde.ok()) return {};
    // A refused socket folder stays refused: no manager could serve there,
    // and the user must learn which folder is wrong, not that nothing answers.
    if (sonde.erreur().find(MOTIF_DOSSIER_SOCKETS_REFUSE) != std::string::npos) return echec(sonde.erreur());
    auto environnement = environnement_processus();
    fixer_variable(environnement, "QV_MODELE", MOT_MODELE_COMPLET);
    auto lance = lancer_detache(
        {config.executable_service.string(), "gestionnaire", "--dossier", config.dossier_donnees.string()},
        environnement);
    if (!lance.ok()) return echec("démarrage du gestionnaire : " + lance.erreur());
    for (int essai = 0; essai < 50; ++essai) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (demander_liste_sessions().ok()) return {};
    }
    return echec(TEXTE_GESTIONNAIRE_MUET);
}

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

void lancer_requete_gestionnaire(std::function<void()> reveil, std::shared_ptr<const ConfigDemarrage> config,
                                 bool liste_demandee, std::optional<std::string> profil, int32_t dans_grille,
                                 int32_t onglet_cible) {
    auto travail = [=] {
        resultats_gestionnaire.ajouter(
            travail_gestionnaire(*config, liste_demandee, profil, dans_grille, onglet_cible));
        if (reveil) reveil();
    };
    try {
        std::thread(travail).detach();
    } catch (const std::system_error& e) {
        // No thread to be had: the window still hears of it.
        ResultatGestionnaire r;
        r.erreur = std::string("démarrage du travail : ") + e.what();
        r.dans_grille = dans_grille;
        r.onglet_cible = onglet_cible;
        r.liste_demandee = liste_demandee;
        resultats_gestionnaire.ajouter(std::move(r));
        if (reveil) reveil();
    }
}

}  // namespace qv
