// Terminal connections to real hosts started by a real manager (the
// console program), with bash and sh, and the test client as another
// writer. Root in a namespace of the test's own: the names carry ".adm".
#include <signal.h>

#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "admin/terminal/connexion_hote.h"
#include "admin/terminal/tests/acces_etat_connexion.h"
#include "admin/terminal/tests/hote_scripte.h"
#include "session/canal/json_texte.h"
#include "session/client/tests/programme_essai.h"
#include "session/client_hote/connexion_client.h"
#include "session/modele/verifications.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::essais;

namespace {

struct SessionCreee {
    std::string session;
    std::string jeton;
    pid_t pid = 0;
};

class HoteReel : public ::testing::Test {
protected:
    Gestionnaire gestionnaire{"complet"};
    CompteurReveils reveils;

    SessionCreee creer(const std::string& profil) {
        const std::string nom = session_unique(profil == "cmd" ? "sh" : "bash");
        const std::string r = gestionnaire.creer_session(profil, nom);
        SessionCreee s;
        s.session = std::string(extraire_texte_json(r, "session").value_or(""));
        s.jeton = std::string(extraire_texte_json(r, "jeton").value_or(""));
        s.pid = static_cast<pid_t>(extraire_nombre_json(r, "pid").value_or(0));
        EXPECT_EQ(s.session, nom) << r;
        return s;
    }

    TerminalAdmin connecter(const SessionCreee& s, const std::string& profil) {
        return demarrer_connexion_hote(s.session, "Essai", profil, s.jeton, reveils.reveil());
    }

    static std::string ecran(ConnexionHote& c) {
        auto verrou = etat_verrouille(c);
        return verrou->modele ? texte_ecran(*verrou->modele) : std::string();
    }

    // History (oldest first) then screen, trailing blanks dropped.
    static std::vector<std::string> toutes_lignes(ConnexionHote& c) {
        auto verrou = etat_verrouille(c);
        std::vector<std::string> lignes;
        if (!verrou->modele) return lignes;
        auto h = texte_historique(*verrou->modele).lignes;
        lignes.assign(h.rbegin(), h.rend());
        std::string e = texte_ecran(*verrou->modele);
        size_t debut = 0;
        for (;;) {
            size_t fin = e.find('\n', debut);
            lignes.push_back(e.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
            if (fin == std::string::npos) break;
            debut = fin + 1;
        }
        for (auto& l : lignes) l.erase(l.find_last_not_of(' ') + 1);
        return lignes;
    }

    static bool attendre_ecran(ConnexionHote& c, const std::string& motif, std::chrono::milliseconds delai = 15s) {
        return essais::attendre_que([&] { return ecran(c).find(motif) != std::string::npos; }, delai, 10ms);
    }

    static void attendre_clavier(ConnexionHote& c) {
        ASSERT_TRUE(attendre_etat(
            c, [](const EtatConnexion& e) { return e.bail.ecrivain() && e.modele; }, 15s));
    }

    // A test client as observer: its own rebuilt screen.
    std::string ecran_client(const std::string& session) {
        Programme client({"client", "--session", session, "--observateur", "--maintenir-ms", "200"});
        client.attendre_au_plus(std::chrono::seconds(20));
        auto r = client.ligne("resultat");
        if (!r) return "<pas de resultat>";
        // The screen text is JSON-escaped; only newlines and quotes matter here.
        std::string e(extraire_texte_json(*r, "ecran").value_or(""));
        std::string t;
        for (size_t i = 0; i < e.size(); ++i) {
            if (e[i] == '\\' && i + 1 < e.size()) {
                ++i;
                if (e[i] == 'u' && i + 4 < e.size()) {
                    t += static_cast<char>(std::stoi(e.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                } else {
                    t += e[i] == 'n' ? '\n' : e[i];
                }
            } else {
                t += e[i];
            }
        }
        return t;
    }
};

// The numbered lines in order, with none missing.
void verifier_suite(const std::vector<std::string>& lignes, int n, const std::regex& forme, int chiffres) {
    int attendu = 1;
    for (const auto& l : lignes) {
        if (!std::regex_match(l, forme)) continue;
        ASSERT_EQ(std::stoi(l.substr(l.size() - static_cast<size_t>(chiffres))), attendu) << l;
        ++attendu;
    }
    EXPECT_EQ(attendu, n + 1);
}

TEST_F(HoteReel, AttacheReconstruitLEcranDeLHote) {
    auto s = creer("powershell");
    auto c = connecter(s, "powershell");
    attendre_clavier(*c);
    ASSERT_TRUE(envoyer_saisie(*c, "printf '\\033[1;32mvert\\033[0m %s\\n' bonjour\r"));
    ASSERT_TRUE(attendre_ecran(*c, "vert bonjour")) << ecran(*c);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ecran(*c), ecran_client(s.session));
    // A second, late connection sees the same screen.
    auto tard = connecter(s, "powershell");
    ASSERT_TRUE(attendre_ecran(*tard, "vert bonjour")) << ecran(*tard);
    EXPECT_EQ(ecran(*tard), ecran(*c));
}

TEST_F(HoteReel, HistoireLongueEntiereEtDansLOrdre) {
    auto s = creer("cmd");
    auto c = connecter(s, "cmd");
    attendre_clavier(*c);
    ASSERT_TRUE(
        envoyer_saisie(*c, "i=1; while [ $i -le 1200 ]; do printf 'l%079d\\n' $i; i=$((i+1)); done; echo fin-liste\r"));
    ASSERT_TRUE(attendre_ecran(*c, "\nfin-liste")) << ecran(*c);
    std::this_thread::sleep_for(200ms);
    auto tard = connecter(s, "cmd");
    ASSERT_TRUE(attendre_ecran(*tard, "\nfin-liste"));
    verifier_suite(toutes_lignes(*tard), 1200, std::regex("l[0-9]{79}"), 79);
}

// A shell that keeps writing while a terminal reopens: the history pages
// then come from after the snapshot, and must still be used, each line
// once and in order, whether that output stays on its row or scrolls.
TEST_F(HoteReel, ReouvertureGardeLHistoireMalgreLaSortie) {
    struct Cas {
        const char* nom;
        const char* boucle;
    } cas[] = {
        {"sur place", "n=0; while :; do printf '\\rtic %d ' $n; n=$((n+1)); sleep 0.005; done"},
        {"defilante", "n=0; while :; do printf 'tic %d\\n' $n; n=$((n+1)); sleep 0.05; done"},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        auto s = creer("cmd");
        auto c = connecter(s, "cmd");
        attendre_clavier(*c);
        ASSERT_TRUE(envoyer_saisie(*c, std::string("i=1; while [ $i -le 3000 ]; do printf 'l%04d\\n' $i; i=$((i+1)); "
                                                   "done; ") +
                                           k.boucle + "\r"));
        ASSERT_TRUE(attendre_ecran(*c, "tic 5", 60s)) << k.nom << "\n" << ecran(*c);
        detacher_connexion(*c);
        auto tard = connecter(s, "cmd");
        ASSERT_TRUE(attendre_etat(
            *tard, [](const EtatConnexion& e) { return e.modele && !e.instantane; }, 30s))
            << k.nom;
        verifier_suite(toutes_lignes(*tard), 3000, std::regex("l[0-9]{4}"), 4);
        auto verrou = etat_verrouille(*tard);
        EXPECT_FALSE(verrou->avis) << k.nom << " : " << *verrou->avis;
    }
}

// A terminal whose reader stalls (its state lock held here) while the shell
// floods is cut off by the host; once it runs again it comes back by
// itself: never shown lost or stopped, with a notice, the keyboard, and
// exactly the host's screen.
TEST_F(HoteReel, TerminalCoupeParLHoteRevientDeLuiMeme) {
    auto s = creer("cmd");
    auto c = connecter(s, "cmd");
    attendre_clavier(*c);
    auto temoin = connecter(s, "cmd");
    ASSERT_TRUE(attendre_etat(
        *temoin, [](const EtatConnexion& e) { return e.modele && !e.instantane; }, 30s));
    ASSERT_TRUE(envoyer_saisie(*c, "yes abcdefghij | head -c 300000000; echo FI''N\r"));
    {
        auto bloque = etat_verrouille(*c);
        // The witness paces the test: once it has seen the whole flood go
        // by, far more than the stalled reader may hold has been sent. Under
        // the sanitizers on two busy cores that takes about a minute.
        ASSERT_TRUE(attendre_ecran(*temoin, "FIN", 600s)) << ecran(*temoin);
    }
    ASSERT_TRUE(attendre_etat(
        *c, [](const EtatConnexion& e) { return e.avis && *e.avis == AVIS_RECONNEXION; }, 60s));
    attendre_clavier(*c);
    ASSERT_TRUE(envoyer_saisie(*c, "echo RETO''UR-OK\r"));
    ASSERT_TRUE(attendre_ecran(*c, "\nRETOUR-OK", 60s)) << ecran(*c);
    ASSERT_TRUE(attendre_ecran(*temoin, "\nRETOUR-OK", 60s)) << ecran(*temoin);
    attendre_que([&] { return ecran(*c) == ecran(*temoin); }, 30s);
    EXPECT_EQ(ecran(*c), ecran(*temoin));
    auto verrou = etat_verrouille(*c);
    EXPECT_EQ(verrou->statut.genre, StatutConnexion::Attache);
    EXPECT_FALSE(verrou->lecteur_termine);
}

// Wide coloured lines make the host shrink its pages: the history must still
// come back whole, without a hole.
TEST_F(HoteReel, LignesLargesEtColoreesSansTrou) {
    auto s = creer("cmd");
    auto c = connecter(s, "cmd");
    attendre_clavier(*c);
    signaler_taille(*c, 200, 50);
    ASSERT_TRUE(
        attendre_etat(*c, [](const EtatConnexion& e) { return e.modele && e.modele->emulateur.colonnes() == 200; }));
    ASSERT_TRUE(envoyer_saisie(
        *c,
        "i=1; while [ $i -le 3000 ]; do printf '\\033[3%d;4%dm%0200d\\033[0m\\n' $((i%8)) $(((i+3)%8)) $i; "
        "i=$((i+1)); done; echo fin-couleurs\r"));
    ASSERT_TRUE(attendre_ecran(*c, "\nfin-couleurs", 60s)) << ecran(*c);
    std::this_thread::sleep_for(200ms);
    auto tard = connecter(s, "cmd");
    ASSERT_TRUE(attendre_ecran(*tard, "\nfin-couleurs", 30s));
    verifier_suite(toutes_lignes(*tard), 3000, std::regex("[0-9]{200}"), 200);
    auto verrou = etat_verrouille(*tard);
    EXPECT_FALSE(verrou->avis) << *verrou->avis;
}

TEST_F(HoteReel, BailTenuAilleursEtDemandeEnAttente) {
    auto s = creer("cmd");
    // Another writer holds the lease: no keyboard here.
    {
        Programme client({"client", "--session", s.session, "--attendre-ecrivain", "--maintenir-ms", "1500"});
        ASSERT_TRUE(client.attendre_ligne("attach_ok", std::chrono::seconds(10)));
        std::this_thread::sleep_for(300ms);
        auto c = connecter(s, "cmd");
        ASSERT_TRUE(attendre_etat(
            *c, [](const EtatConnexion& e) { return e.modele != nullptr; }, 10s));
        EXPECT_FALSE(envoyer_saisie(*c, "echo non\r"));
        client.attendre_au_plus(std::chrono::seconds(10));
        detacher_connexion(*c);
    }
    // Holding it here, another writer's request shows as a notice and is
    // neither granted nor refused.
    auto c = connecter(s, "cmd");
    attendre_clavier(*c);
    Programme client({"client", "--session", s.session, "--attendre-ecrivain", "--delai-ms", "800"});
    ASSERT_TRUE(attendre_etat(
        *c, [](const EtatConnexion& e) { return e.avis == std::optional<std::string>(AVIS_DEMANDE_CONTROLE); }));
    client.attendre_au_plus(std::chrono::seconds(10));
    auto r = client.ligne("resultat");
    ASSERT_TRUE(r);
    EXPECT_NE(r->find("\"role\":\"observer\""), std::string::npos) << *r;
    auto verrou = etat_verrouille(*c);
    EXPECT_TRUE(verrou->bail.ecrivain());
}

TEST_F(HoteReel, DetacheGardeAttacheHoteTueDonnePerdue) {
    auto s = creer("cmd");
    auto c = connecter(s, "cmd");
    attendre_clavier(*c);
    detacher_connexion(*c);
    ASSERT_TRUE(attendre_etat(*c, [](const EtatConnexion& e) { return e.lecteur_termine; }));
    {
        auto verrou = etat_verrouille(*c);
        EXPECT_EQ(verrou->statut.genre, StatutConnexion::Attache);
    }
    auto d = connecter(s, "cmd");
    attendre_clavier(*d);
    kill(s.pid, SIGKILL);
    // The connection tries to reopen for five seconds before it gives up.
    ASSERT_TRUE(attendre_etat(
        *d, [](const EtatConnexion& e) { return e.statut.genre == StatutConnexion::Perdue; }, 60s));
    EXPECT_FALSE(etat_verrouille(*d)->bail.ecrivain());
    // Its own attempt to take the connection up again found no host: the
    // status says the session is gone.
    EXPECT_EQ(etat_verrouille(*d)->statut.texte, TEXTE_HOTE_ABSENT);
}

// Polls the activity until it takes the value.
bool attendre_activite(ConnexionHote& c, Activite a, std::chrono::milliseconds delai = 10s) {
    return attendre_etat(
        c, [a](const EtatConnexion& e) { return e.shell.activite == a; }, delai);
}

TEST_F(HoteReel, MarquesDeBash) {
    auto s = creer("powershell");
    auto c = connecter(s, "powershell");
    attendre_clavier(*c);
    // The first prompt may have come with the snapshot, whose marks count
    // for nothing: an empty line brings a fresh one.
    ASSERT_TRUE(envoyer_saisie(*c, "\r"));
    ASSERT_TRUE(attendre_activite(*c, Activite::Pret));
    ASSERT_TRUE(envoyer_saisie(*c, "echo a; sleep 0.4\r"));
    ASSERT_TRUE(attendre_activite(*c, Activite::EnCours, 5s));
    ASSERT_TRUE(attendre_activite(*c, Activite::Termine, 5s));
    {
        auto verrou = etat_verrouille(*c);
        EXPECT_EQ(verrou->shell.historique, (std::deque<std::string>{"echo a; sleep 0.4"}));
        EXPECT_EQ(verrou->shell.activite_precedente, Activite::EnCours);
    }
    ASSERT_TRUE(envoyer_saisie(*c, "read x\r"));
    ASSERT_TRUE(attendre_activite(*c, Activite::ReponseAttendue, 5s));
    ASSERT_TRUE(envoyer_saisie(*c, "oui\r"));
    ASSERT_TRUE(attendre_activite(*c, Activite::Termine, 5s));
    auto verrou = etat_verrouille(*c);
    EXPECT_EQ(verrou->shell.historique.back(), "read x");
}

TEST_F(HoteReel, MarquesDeSh) {
    auto s = creer("cmd");
    auto c = connecter(s, "cmd");
    attendre_clavier(*c);
    // Prompt marks that arrived with the snapshot count for nothing.
    ASSERT_TRUE(attendre_ecran(*c, "$ "));
    ASSERT_TRUE(envoyer_saisie(*c, "sleep 0.3\r"));
    {
        auto verrou = etat_verrouille(*c);
        EXPECT_EQ(verrou->shell.activite, Activite::EnCours) << "Enter stands for the start mark";
    }
    ASSERT_TRUE(attendre_activite(*c, Activite::Termine, 5s));
    auto verrou = etat_verrouille(*c);
    EXPECT_EQ(verrou->shell.activite_precedente, Activite::EnCours);
    EXPECT_TRUE(verrou->shell.historique.empty());
}

}  // namespace
