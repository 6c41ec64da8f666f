// The page's commands, called only as the framework calls them: argument
// types, unknown names, then a real manager and real hosts end to end.
#include "desktop/commandes/commandes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/tests/banc_vues.h"
#include "desktop/vue/client_gestionnaire.h"
#include "essais/attendre.h"
#include "essais/environnement_essai.h"
#include "essais/lignes_base64.h"
#include "session/client_gestionnaire/requete_gestionnaire.h"

namespace qv {
namespace {

using namespace essais;
using nlohmann::json;

TEST(Commandes, TableDesArguments) {
    BancCommandes banc;
    struct Cas {
        const char* commande;
        json arguments;
        const char* attendu;  // the refusal text
    };
    const Cas cas[] = {
        {"saisir", {{"vueId", 4294967296ull}, {"texte", "x"}}, "argument invalide pour saisir : vueId"},
        {"saisir", {{"vueId", -1}, {"texte", "x"}}, "argument invalide pour saisir : vueId"},
        {"saisir", {{"vueId", 1.5}, {"texte", "x"}}, "argument invalide pour saisir : vueId"},
        {"saisir", {{"vueId", "1"}, {"texte", "x"}}, "argument invalide pour saisir : vueId"},
        {"saisir", {{"vueId", 4294967295ull}, {"texte", "x"}}, "vue inconnue ou fermée"},
        {"saisir", {{"vueId", 1}}, "argument invalide pour saisir : texte"},
        {"redimensionner",
         {{"vueId", 1}, {"cols", 65536}, {"rows", 10}},
         "argument invalide pour redimensionner : cols"},
        {"redimensionner", {{"vueId", 1}, {"cols", 65535}, {"rows", 10}}, "taille hors bornes"},
        {"redimensionner", {{"vueId", 9}, {"cols", 1}, {"rows", 10}}, "taille hors bornes"},
        {"redimensionner", {{"vueId", 9}, {"cols", 1000}, {"rows", 1000}}, "vue inconnue ou fermée"},
        {"clavier",
         {{"vueId", 1}, {"action", "request"}, {"pour", nullptr}, {"generation", nullptr}},
         "vue inconnue ou fermée"},
        {"clavier", {{"vueId", 1}, {"action", "request"}}, "vue inconnue ou fermée"},
        {"clavier", {{"vueId", 1}, {"action", "request"}, {"pour", -3}}, "argument invalide pour clavier : pour"},
        {"accuser", {{"vueId", 1}, {"epoque", 1}, {"octets", 0}}, "argument invalide pour accuser : messages"},
        {"accuser", {{"vueId", 1}, {"epoque", 1}, {"octets", 0}, {"messages", 0}}, "vue inconnue ou fermée"},
        {"etat_flux", {{"vueId", 1}}, "vue inconnue ou fermée"},
        {"detacher", {{"vueId", 1}}, "vue inconnue ou fermée"},
        {"fermer_session", {{"vueId", 1}}, "vue inconnue ou fermée"},
        {"rattacher", {{"session", "s"}, {"ecrivain", true}, {"canal", 3}}, "argument invalide pour rattacher : canal"},
        {"rattacher", {{"session", "a_b"}, {"ecrivain", 1}}, "argument invalide pour rattacher : ecrivain"},
        {"creer_session", {{"session", nullptr}}, "argument invalide pour creer_session : profil"},
        {"creer_session", {{"session", nullptr}, {"profil", "PowerShell"}}, "profil inconnu"},
        {"creer_session",
         {{"session", "a_b"}, {"profil", "cmd"}},
         "nom de session invalide (lettres, chiffres et tirets, 64 au plus)"},
        {"nommer_session",
         {{"session", "s"}, {"nom", std::string(81, 'n')}},
         "nom refusé : 80 caractères au plus, sans guillemet ni barre oblique inverse"},
        {"nommer_session",
         {{"session", std::string(65, 's')}, {"nom", "ok"}},
         "nom refusé : 80 caractères au plus, sans guillemet ni barre oblique inverse"},
        {"favori_session", {{"session", "a b"}, {"favori", true}}, "session invalide"},
        {"favori_session", {{"session", "s"}}, "argument invalide pour favori_session : favori"},
    };
    for (const auto& c : cas) {
        auto r = banc.invoquer(c.commande, c.arguments);
        EXPECT_FALSE(r.ok) << c.commande << " " << c.arguments.dump();
        EXPECT_EQ(r.texte, c.attendu) << c.commande << " " << c.arguments.dump();
    }
    // A name used in the Part's spirit but rejected by the bounds of the name check.
    for (const char* nom : {"a\tb", "a\"b", "a\\b",
                            "a\xc2\x85"
                            "b"}) {
        auto r = banc.invoquer("nommer_session", {{"session", "s"}, {"nom", nom}});
        EXPECT_EQ(r.texte, "nom refusé : 80 caractères au plus, sans guillemet ni barre oblique inverse");
    }
}

TEST(Commandes, NomsInconnusEtCommandesSansVue) {
    BancCommandes banc;
    for (const char* nom : {"Saisir", "saisi", "saisirr", "saisir ", "detacher_tous", "", "etat-flux"})
        EXPECT_EQ(banc.invoquer(nom).texte, std::string("commande inconnue : ") + nom);
    auto r = banc.invoquer("detacher_tout");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.texte, "0");
    r = banc.invoquer("oublier", {{"vueId", 12}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.texte, "null");
    r = banc.invoquer("bail_reserve", {{"session", "personne"}});
    EXPECT_EQ(r.texte, "false");
    r = banc.invoquer("etat_administrateur");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.texte, "\"{\\\"essai\\\":true}\"");
    r = banc.invoquer("ouvrir_administrateur", {{"profil", nullptr}});
    EXPECT_EQ(r.texte, "\"annule\"");
}

TEST(Commandes, SansHoteAbsentApresCinqSecondes) {
    BancCommandes banc;
    auto [canal, poignee] = banc.canal();
    const auto debut = std::chrono::steady_clock::now();
    auto r = banc.invoquer(
        "rattacher", {{"session", "absente-" + std::to_string(getpid())}, {"ecrivain", false}, {"canal", poignee}});
    const auto duree = std::chrono::steady_clock::now() - debut;
    EXPECT_EQ(r.texte, "session introuvable (hôte absent)");
    EXPECT_GE(duree, 5s);
    EXPECT_LT(duree, 7s);
    for (const char* nom : {"", "a_b"}) {
        r = banc.invoquer("rattacher", {{"session", nom}, {"ecrivain", false}, {"canal", poignee}});
        EXPECT_EQ(r.texte, "nom de session invalide");
    }
    r = banc.invoquer("rattacher", {{"session", std::string(65, 'a')}, {"ecrivain", false}, {"canal", poignee}});
    EXPECT_EQ(r.texte, "nom de session invalide");
}

// The control instance is named before any thread starts.
class Controle : public ::testing::Environment {
public:
    void SetUp() override { setenv("QV_CONTROLE_ESSAI", instance().c_str(), 1); }
    static const std::string& instance() {
        static const std::string i = "vues-" + std::to_string(getpid());
        return i;
    }
};
const auto* const controle = ::testing::AddGlobalTestEnvironment(new Controle);

std::string membre(const std::string& json_texte, const std::string& cle) {
    return std::string(extraire_texte_json(json_texte, cle).value_or(""));
}

TEST(CommandesBoutEnBout, GestionnaireVuesEcrivainObservateurFin) {
    GestionnaireEssai gestionnaire(Controle::instance());
    BancCommandes banc;
    BancCommandes::Reponse liste;
    for (int i = 0; i < 300; ++i) {
        liste = banc.invoquer("lister_sessions");
        if (liste.ok) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(liste.ok) << liste.texte;
    // The manager's reply line, unchanged, as a JSON string.
    auto direct = requete_gestionnaire(REQUETE_LISTER_SESSIONS, Controle::instance());
    EXPECT_EQ(json::parse(liste.texte).get<std::string>(), *direct);
    auto profils = banc.invoquer("lister_profils");
    EXPECT_NE(json::parse(profils.texte).get<std::string>().find("\"profil\":\"powershell\""), std::string::npos);
    // A manager answers: nothing is started.
    EXPECT_EQ(banc.invoquer("assurer_gestionnaire").texte, "false");

    auto cree = banc.invoquer("creer_session", {{"session", nullptr}, {"profil", "cmd"}});
    ASSERT_TRUE(cree.ok) << cree.texte;
    const std::string reponse = json::parse(cree.texte).get<std::string>();
    ASSERT_NE(reponse.find("\"result\""), std::string::npos) << reponse;
    const std::string session = membre(reponse, "session");
    gestionnaire.hotes.push_back(static_cast<pid_t>(extraire_nombre_json(reponse, "pid").value_or(0)));
    auto nomme = banc.invoquer("nommer_session", {{"session", session}, {"nom", "  Build  "}});
    ASSERT_TRUE(nomme.ok) << nomme.texte;
    auto apres = json::parse(banc.invoquer("lister_sessions").texte).get<std::string>();
    EXPECT_NE(apres.find("\"nom\":\"Build\""), std::string::npos) << apres;
    EXPECT_TRUE(json::parse(banc.invoquer("favori_session", {{"session", session}, {"favori", true}}).texte)
                    .get<std::string>()
                    .find("\"result\"") != std::string::npos);

    // The writer's view: attache first, then the snapshot and its bytes.
    auto [ecrivain, poignee_e] = banc.canal();
    auto r = banc.invoquer("rattacher", {{"session", session}, {"ecrivain", true}, {"canal", poignee_e}});
    ASSERT_TRUE(r.ok) << r.texte;
    EXPECT_EQ(r.texte, "1");
    ASSERT_TRUE(ecrivain->attendre([](CanalEssai& c) {
        for (auto& x : c.recus())
            if (x.json && x.type() == "controle" && x.contenu.find("\"action\":\"grant\"") != std::string::npos)
                return true;
        return false;
    }));
    auto recus = ecrivain->recus();
    ASSERT_GE(recus.size(), 3u);
    EXPECT_EQ(recus[0].type(), "attache");
    EXPECT_EQ(extraire_nombre_json(recus[0].contenu, "vue"), 1u);
    EXPECT_EQ(recus[0].contenu.rfind("{\"epoque\":1,\"type\":\"attache\",\"vue\":1,\"generation_hote\":", 0), 0u);
    EXPECT_EQ(recus[1].type(), "snapshot");
    EXPECT_FALSE(recus[2].json);
    for (auto& x : recus) EXPECT_EQ(x.contenu.find("lease_id"), std::string::npos) << x.contenu;
    EXPECT_EQ(banc.invoquer("bail_reserve", {{"session", session}}).texte, "true");

    auto s = banc.invoquer("saisir", {{"vueId", 1}, {"texte", "echo bonjour\r"}});
    ASSERT_TRUE(s.ok) << s.texte;
    // The command line, then its output.
    ASSERT_TRUE(ecrivain->attendre([](CanalEssai& c) {
        auto e = c.ecran();
        auto p = e.find("bonjour");
        return p != std::string::npos && e.find("bonjour", p + 1) != std::string::npos;
    })) << ecrivain->ecran();
    std::this_thread::sleep_for(300ms);  // the prompt after it

    // A second view's snapshot shows the screen the first rebuilt.
    auto [observateur, poignee_o] = banc.canal();
    r = banc.invoquer("rattacher", {{"session", session}, {"ecrivain", false}, {"canal", poignee_o}});
    EXPECT_EQ(r.texte, "2");
    ASSERT_TRUE(observateur->attendre_ecran("bonjour"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(observateur->ecran(), ecrivain->ecran());
    EXPECT_EQ(observateur->empreinte(), ecrivain->empreinte());

    r = banc.invoquer("redimensionner", {{"vueId", 1}, {"cols", 100}, {"rows", 30}});
    ASSERT_TRUE(r.ok) << r.texte;
    ASSERT_TRUE(ecrivain->attendre([](CanalEssai& c) {
        for (auto& x : c.recus())
            if (x.json && x.contenu.find("\"action\":\"resized\"") != std::string::npos) return true;
        return false;
    }));

    // Closing from the observer is refused by the host; the session goes on.
    r = banc.invoquer("fermer_session", {{"vueId", 2}});
    EXPECT_TRUE(r.ok) << r.texte;
    ASSERT_TRUE(observateur->attendre_type("erreur_hote"));
    EXPECT_NE(observateur->premier("erreur_hote")->contenu.find("\"code\":\"not_writer\""), std::string::npos);
    EXPECT_EQ(kill(gestionnaire.hotes.back(), 0), 0);

    // From the writer: the rest of the output, then the end, then nothing.
    auto etat = banc.invoquer("etat_flux", {{"vueId", 1}});
    EXPECT_NE(json::parse(etat.texte).get<std::string>().find("\"etat\":\"normal\""), std::string::npos);
    r = banc.invoquer("fermer_session", {{"vueId", 1}});
    EXPECT_TRUE(r.ok) << r.texte;
    ASSERT_TRUE(ecrivain->attendre_type("fin_session"));
    std::this_thread::sleep_for(200ms);
    auto fin = ecrivain->recus();
    EXPECT_EQ(fin.back().type(), "fin_session");
    EXPECT_EQ(fin.back().contenu.find("epoque"), std::string::npos);
    EXPECT_EQ(fin.back().contenu.rfind("{\"type\":\"fin_session\",\"donnees\":{", 0), 0u);
    // The session's reservation went with it.
    EXPECT_EQ(banc.invoquer("bail_reserve", {{"session", session}}).texte, "false");

    // Three views of a live session, all detached at once.
    auto cree2 =
        json::parse(banc.invoquer("creer_session", {{"session", nullptr}, {"profil", "cmd"}}).texte).get<std::string>();
    const std::string session2 = membre(cree2, "session");
    gestionnaire.hotes.push_back(static_cast<pid_t>(extraire_nombre_json(cree2, "pid").value_or(0)));
    std::vector<std::shared_ptr<CanalEssai>> trois;
    for (int i = 0; i < 3; ++i) {
        auto [c, p] = banc.canal();
        trois.push_back(c);
        EXPECT_EQ(banc.invoquer("rattacher", {{"session", session2}, {"ecrivain", false}, {"canal", p}}).texte,
                  std::to_string(3 + i));
    }
    // Views 1 and 2 are still registered (ended by the host, not by the page).
    EXPECT_EQ(banc.invoquer("detacher_tout").texte, "5");
    for (int i = 3; i <= 5; ++i) EXPECT_EQ(banc.invoquer("etat_flux", {{"vueId", i}}).texte, "vue inconnue ou fermée");
    EXPECT_EQ(banc.invoquer("detacher_tout").texte, "0");
}

TEST(CommandesBoutEnBout, MilleSaisiesDansLOrdre) {
    const std::string dossier = dossier_temporaire_essai("saisies");
    const std::string fichier = dossier + "/fichier";
    HoteEssai hote("saisies", "sh -c 'stty -echo; cat > " + fichier + "'");
    BancCommandes banc;
    auto [canal, poignee] = banc.canal();
    auto r = banc.invoquer("rattacher", {{"session", hote.session}, {"ecrivain", true}, {"canal", poignee}});
    ASSERT_TRUE(r.ok) << r.texte;
    ASSERT_TRUE(canal->attendre([](CanalEssai& c) {
        for (auto& x : c.recus())
            if (x.json && x.contenu.find("\"action\":\"grant\"") != std::string::npos) return true;
        return false;
    }));
    const std::uint32_t id = canal->vue();
    std::vector<BancCommandes::Attente> attentes;
    std::string attendu;
    for (int i = 0; i < 1000; ++i) {
        const std::string ligne = "ligne " + std::to_string(i) + "\n";
        attendu += ligne;
        attentes.push_back(banc.appeler("saisir", {{"vueId", id}, {"texte", ligne}}));
    }
    for (auto& a : attentes) {
        auto rep = a.attendre();
        ASSERT_TRUE(rep.ok) << rep.texte;
    }
    std::string contenu;
    for (int i = 0; i < 500 && contenu.size() < attendu.size(); ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream f(fichier);
        std::stringstream ss;
        ss << f.rdbuf();
        contenu = ss.str();
    }
    EXPECT_EQ(contenu, attendu);
    EXPECT_TRUE(banc.invoquer("detacher", {{"vueId", id}}).ok);
    std::error_code e;
    std::filesystem::remove_all(dossier, e);
}

// A paste far larger than a frame and than the host's input queue, into a
// program that does not read yet: the call waits on its own thread while
// another view types and shows its echo; the key typed after the paste
// arrives after it; the paste arrives whole; the waiting writer is never
// reported silent to the other view of its terminal.
TEST(CommandesBoutEnBout, CollageDeCinqMoEntierDansLOrdreSansBloquerLesAutres) {
    const std::string dossier = dossier_temporaire_essai("collage");
    const std::string fichier = dossier + "/recu", depart = dossier + "/lire";
    HoteEssai lent("colle",
                   "bash -c 'stty -echo; until [ -e " + depart + " ]; do sleep 0.1; done; exec cat > " + fichier + "'");
    HoteEssai autre("autre");
    BancCommandes banc;
    auto grant = [](CanalEssai& c) {
        for (auto& x : c.recus())
            if (x.json && x.contenu.find("\"action\":\"grant\"") != std::string::npos) return true;
        return false;
    };
    auto rattacher_vue = [&](const std::string& session, bool ecrivain) {
        auto [c, p] = banc.canal();
        auto r = banc.invoquer("rattacher", {{"session", session}, {"ecrivain", ecrivain}, {"canal", p}});
        EXPECT_TRUE(r.ok) << r.texte;
        return c;
    };
    auto ca = rattacher_vue(lent.session, true);
    auto cb = rattacher_vue(autre.session, true);
    auto temoin = rattacher_vue(lent.session, false);
    ASSERT_TRUE(ca->attendre(grant));
    ASSERT_TRUE(cb->attendre(grant));
    ASSERT_TRUE(temoin->attendre_type("snapshot"));
    const std::uint32_t a = ca->vue(), b = cb->vue();

    const std::string texte = lignes_base64(5000000, 11);
    auto collage = banc.appeler("saisir", {{"vueId", a}, {"texte", texte}});
    auto apres = banc.appeler("saisir", {{"vueId", a}, {"texte", "\x04"}});
    auto r = banc.invoquer("saisir", {{"vueId", b}, {"texte", "echo autre-$((6*7))\r"}});
    EXPECT_TRUE(r.ok) << r.texte;
    EXPECT_TRUE(cb->attendre_ecran("autre-42", 30s)) << cb->ecran();
    EXPECT_EQ(collage.attendre(0ms).texte, "<pas de réponse>");
    // Longer than the host's watchdog waits for a silent writer: this one
    // is held back by its shell, not silent.
    std::this_thread::sleep_for(7s);
    std::ofstream(depart).put('\n');
    auto rc = collage.attendre(120s);
    EXPECT_TRUE(rc.ok) << rc.texte;
    auto ra = apres.attendre(30s);
    EXPECT_TRUE(ra.ok) << ra.texte;
    // cat ends on the Ctrl+D typed after the paste, and with it the session.
    EXPECT_TRUE(ca->attendre_type("fin_session", 60s));
    std::ifstream f(fichier, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string contenu = ss.str();
    EXPECT_EQ(contenu.size(), texte.size());
    EXPECT_TRUE(contenu == texte);
    for (auto& x : temoin->recus()) EXPECT_EQ(x.contenu.find("writer_suspect"), std::string::npos) << x.contenu;
    for (auto& x : ca->recus()) EXPECT_NE(x.type(), "erreur_hote") << x.contenu;
    std::error_code e;
    std::filesystem::remove_all(dossier, e);
}

// The page lets go of a view while its paste waits on a program that reads
// nothing: the detach answers without waiting for the program, the lease is
// free for the session's next view, and neither the rest of the paste nor
// the keys typed after it ever reach the program; what the new view types
// does.
TEST(CommandesBoutEnBout, DetacherAbandonneLeCollageEnAttente) {
    const std::string dossier = dossier_temporaire_essai("abandon");
    const std::string fichier = dossier + "/recu", depart = dossier + "/lire";
    HoteEssai lent("abandon",
                   "bash -c 'stty -echo; until [ -e " + depart + " ]; do sleep 0.1; done; exec cat > " + fichier + "'");
    BancCommandes banc;
    auto grant = [](CanalEssai& c) {
        for (auto& x : c.recus())
            if (x.json && x.contenu.find("\"action\":\"grant\"") != std::string::npos) return true;
        return false;
    };
    auto rattacher_vue = [&](bool ecrivain) {
        auto [c, p] = banc.canal();
        auto r = banc.invoquer("rattacher", {{"session", lent.session}, {"ecrivain", ecrivain}, {"canal", p}});
        EXPECT_TRUE(r.ok) << r.texte;
        return c;
    };
    auto ca = rattacher_vue(true);
    ASSERT_TRUE(ca->attendre(grant));
    const std::uint32_t a = ca->vue();

    // Far more than the host and the sockets hold: the paste cannot end
    // before the program reads.
    const std::string texte = lignes_base64(5000000, 13);
    auto collage = banc.appeler("saisir", {{"vueId", a}, {"texte", texte}});
    auto apres = banc.appeler("saisir", {{"vueId", a}, {"texte", "APRES-COLLAGE\n"}});
    // The page lets go of the view once the paste is on its way.
    auto vue = trouver_vue(*banc.vues, a);
    ASSERT_TRUE(vue.ok());
    ASSERT_TRUE(attendre_que(
        [&] {
            std::lock_guard<std::mutex> g((*vue)->verrou_saisie);
            return (*vue)->canal_saisie != nullptr;
        },
        60s));
    auto detache = banc.appeler("detacher", {{"vueId", a}});
    // Nothing here waits on the program, which still reads nothing.
    EXPECT_NE(detache.attendre(60s).texte, "<pas de réponse>");
    EXPECT_FALSE(collage.attendre(60s).ok);
    EXPECT_EQ(apres.attendre(60s).texte, "vue inconnue ou fermée");
    EXPECT_EQ(banc.invoquer("bail_reserve", {{"session", lent.session}}).texte, "false");

    // The next view of the session attaches once the host has let the old
    // one go, and gets the lease by itself.
    auto cb = rattacher_vue(true);
    ASSERT_TRUE(cb->attendre(grant, 60s)) << [&] {
        std::string t;
        for (auto& x : cb->recus())
            if (x.json) t += x.contenu + "\n";
        return t;
    }();
    auto r = banc.invoquer("saisir", {{"vueId", cb->vue()}, {"texte", "NOUVELLE-VUE\n\x04"}});
    EXPECT_TRUE(r.ok) << r.texte;
    std::ofstream(depart).put('\n');
    // cat reads what the host had taken of the paste, then the new view's
    // line, and ends on its Ctrl+D.
    EXPECT_TRUE(cb->attendre_type("fin_session", 120s));
    std::ifstream f(fichier, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string contenu = ss.str();
    const std::string fin = "NOUVELLE-VUE\n";
    ASSERT_GE(contenu.size(), fin.size());
    EXPECT_EQ(contenu.substr(contenu.size() - fin.size()), fin);
    const std::string pris = contenu.substr(0, contenu.size() - fin.size());
    EXPECT_LT(pris.size(), texte.size());
    EXPECT_TRUE(texte.compare(0, pris.size(), pris) == 0) << "le début reçu n'est pas celui du collage";
    EXPECT_EQ(contenu.find("APRES-COLLAGE"), std::string::npos);
    std::error_code e;
    std::filesystem::remove_all(dossier, e);
}

}  // namespace
}  // namespace qv
