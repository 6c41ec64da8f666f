// The stop worker against real hosts of a real manager, and a host played by
// the test for a refused hello.
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "admin/fenetre/arret_terminal.h"
#include "admin/terminal/tests/hote_scripte.h"
#include "session/canal/json_texte.h"
#include "session/client/tests/programme_essai.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::essais;

namespace {

// A real manager, plus a result box whose wake-up callback counts its calls in reveils.
class ArretTerminal : public ::testing::Test {
protected:
    Gestionnaire gestionnaire{"complet"};

    struct Creee {
        std::string session, jeton;
        pid_t pid;
    };
    // Creates a session and keeps its name, plus the token and host pid read from the JSON answer.
    // Missing fields give an empty token and pid 0.
    Creee creer() {
        const std::string nom = session_unique("arret");
        const std::string r = gestionnaire.creer_session("cmd", nom);
        return {nom, std::string(extraire_texte_json(r, "jeton").value_or("")),
                static_cast<pid_t>(extraire_nombre_json(r, "pid").value_or(0))};
    }

    std::string liste() {
        return gestionnaire.requete("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"sessions.lister\"}").value_or("");
    }

    // Held in a shared_ptr so the box's callback owns its own reference to the counter.
    std::shared_ptr<std::atomic<int>> reveils = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<BoiteResultats> boite = std::make_shared<BoiteResultats>([n = reveils] { ++*n; }, nullptr);
};

TEST_F(ArretTerminal, LaSessionSArrete) {
    auto s = creer();
    const auto debut = std::chrono::steady_clock::now();
    // The worker runs on this thread and must finish within 5 s.
    travail_action_terminal(s.session, "Mon terminal", s.jeton, "cmd", boite);
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 5s);
    auto r = boite->prendre_arrets();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].session, s.session);
    EXPECT_EQ(r[0].nom_affiche, "Mon terminal");
    EXPECT_FALSE(r[0].erreur) << *r[0].erreur;
    EXPECT_GE(reveils->load(), 1);
    EXPECT_EQ(boite->prendre_retirees().size(), 1u);
    // No longer listed as alive (a stopped session may be dropped from the
    // list altogether), and its host is gone.
    EXPECT_TRUE(essais::attendre_que(
        [&] {
            const std::string l = liste();
            const size_t p = l.find("{\"session\":\"" + s.session + "\"");
            // The session's JSON object is cut at its first '}' and searched for a live flag.
            return p == std::string::npos ||
                   l.substr(p, l.find('}', p) - p).find("\"vivant\":true") == std::string::npos;
        },
        30s, 50ms));
    // The list may drop the session before its host has finished ending:
    // wait for the process itself.
    EXPECT_TRUE(essais::attendre_que([&] { return kill(s.pid, 0) != 0; }, 30s));
}

TEST_F(ArretTerminal, ClavierTenuAilleursLeShellContinue) {
    auto s = creer();
    // A client attaches with --maintenir-ms 5000. While it holds on, the stop must give up without
    // stopping the shell.
    Programme client(
        {"client", "--session", s.session, "--attendre-ecrivain", "--maintenir-ms", "5000", "--battement-ms", "500"});
    ASSERT_TRUE(client.attendre_ligne("attach_ok", std::chrono::seconds(10)));
    std::this_thread::sleep_for(300ms);
    const auto debut = std::chrono::steady_clock::now();
    travail_action_terminal(s.session, "T", s.jeton, "cmd", boite);
    const auto duree = std::chrono::steady_clock::now() - debut;
    // The worker waits about 3 s before giving up: between 2.9 s and 4.5 s.
    EXPECT_GE(duree, 2900ms);
    EXPECT_LT(duree, 4500ms);
    auto r = boite->prendre_arrets();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].erreur, std::optional<std::string>(TEXTE_CLAVIER_AILLEURS));
    EXPECT_EQ(kill(s.pid, 0), 0) << "the shell runs on";
}

TEST_F(ArretTerminal, HoteAbsent) {
    // An unknown session with an empty token: no host answers, and this is reported as already
    // stopped.
    travail_action_terminal(session_unique("absente"), "T", "", "cmd", boite);
    auto r = boite->prendre_arrets();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].erreur, std::optional<std::string>(TEXTE_DEJA_ARRETE));
}

TEST_F(ArretTerminal, DeuxTravauxUnArreteLAutreRend) {
    auto s = creer();
    // Two workers race on the same session. Exactly one stops it, and the other reports an error.
    std::thread a(travail_action_terminal, s.session, "A", s.jeton, "cmd", boite);
    std::thread b(travail_action_terminal, s.session, "B", s.jeton, "cmd", boite);
    a.join();
    b.join();
    auto r = boite->prendre_arrets();
    ASSERT_EQ(r.size(), 2u);
    // Each result without an error counts 1.
    const int arretes = !r[0].erreur + !r[1].erreur;
    EXPECT_EQ(arretes, 1) << r[0].erreur.value_or("-") << " / " << r[1].erreur.value_or("-");
}

TEST_F(ArretTerminal, HelloRefuse) {
    HoteScripte hote(session_unique("refuse"));
    std::thread t([&] {
        // The scripted host accepts the connection, reads one frame and answers with an ERROR
        // frame. The worker must report its payload after "refus : ".
        ASSERT_TRUE(attendre_connexion_dans(hote.canal()).ok());
        ASSERT_TRUE(hote.lire());
        hote.ecrire(EtiquetteTrame::ERROR, "{\"code\":\"unauthorized\",\"retryable\":false}");
    });
    travail_action_terminal(hote.session(), "T", "", "cmd", boite);
    t.join();
    auto r = boite->prendre_arrets();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].erreur, std::optional<std::string>("refus : {\"code\":\"unauthorized\",\"retryable\":false}"));
}

}  // namespace
