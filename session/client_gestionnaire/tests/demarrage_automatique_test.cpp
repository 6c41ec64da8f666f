// The automatic start's wait: with probes played by the test, then against
// a real socket that accepts and never answers.
#include "session/client_gestionnaire/demarrage_automatique.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "plateforme/identite.h"
#include "session/canal/canal.h"
#include "session/canal/noms_canal.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Also used as texte_muet, so a failure equal to it shows the wait ended without an answer.
constexpr const char* MUET = "le gestionnaire ne répond pas";

// Probes that answer from the n-th on (0: never), counting the starts.
struct Scenario {
    // A 1-based probe count: with 3, the first two probes fail and the third answers.
    int repond_a_partir_de = 0;
    int sondes = 0;
    int lancements = 0;
    std::optional<std::string> refus_lancement;

    DemarrageAutomatique demarrage() {
        DemarrageAutomatique d;
        // The failure text differs from MUET, so a first failure leads to a start rather than an
        // immediate failure.
        d.sonder = [this](const std::optional<LimiteReponse>&) -> Statut {
            ++sondes;
            if (repond_a_partir_de != 0 && sondes >= repond_a_partir_de) return {};
            return echec("gestionnaire indisponible (2) : CreateFileW : erreur Win32 2");
        };
        d.lancer = [this]() -> Statut {
            ++lancements;
            if (refus_lancement) return echec(*refus_lancement);
            return {};
        };
        d.texte_muet = MUET;
        // No delai_sonde is set, so there is no deadline and at most 1 + 5 = 6 probes run.
        d.sondes = 5;
        d.pas = 1ms;
        return d;
    }
};

TEST(DemarrageAutomatique, IssuesSelonLesSondes) {
    struct Cas {
        const char* nom;
        int repond_a_partir_de;
        std::optional<std::string> refus;
        std::optional<bool> attendu;  // none: a failure
        std::string texte;
        int sondes, lancements;
    };
    // "derniere sonde" expects 6 probes: the first plus all five after the start, the fifth
    // answering. "lancement refuse" stops after the single first probe and passes the start's text
    // through unchanged.
    const Cas cas[] = {
        {"deja la", 1, std::nullopt, false, "", 1, 0},
        {"demarre puis repond", 3, std::nullopt, true, "", 3, 1},
        {"derniere sonde", 6, std::nullopt, true, "", 6, 1},
        {"jamais", 0, std::nullopt, std::nullopt, MUET, 6, 1},
        {"lancement refuse", 0, std::string("démarrage du gestionnaire : x"), std::nullopt,
         "démarrage du gestionnaire : x", 1, 1},
    };
    for (const auto& c : cas) {
        Scenario s;
        s.repond_a_partir_de = c.repond_a_partir_de;
        s.refus_lancement = c.refus;
        auto r = assurer_demarrage(s.demarrage());
        if (c.attendu) {
            ASSERT_TRUE(r.ok()) << c.nom << " : " << r.erreur();
            EXPECT_EQ(*r, *c.attendu) << c.nom;
        } else {
            ASSERT_FALSE(r.ok()) << c.nom;
            EXPECT_EQ(r.erreur(), c.texte) << c.nom;
        }
        EXPECT_EQ(s.sondes, c.sondes) << c.nom;
        EXPECT_EQ(s.lancements, c.lancements) << c.nom;
    }
}

// A control socket that accepts every connection and never answers.
class ControleMuet {
public:
    // The pid in the instance keeps test processes that run at once from sharing a name.
    ControleMuet() : instance("muet-" + std::to_string(getpid())) {
        const std::string sid = identite_processus_courant().sid;
        auto nom = nom_canal_controle(sid, instance);
        // The first listening instance is created with true; each one made after a connection uses
        // false.
        auto premier = creer_canal_serveur(*nom, sid, true);
        if (!premier.ok()) {
            ADD_FAILURE() << premier.erreur().texte;
            return;
        }
        attente_ = std::make_unique<Canal>(std::move(*premier));
        // Each accepted connection is kept alive in acceptes_ and never read or written, so its
        // client waits for a reply; a fresh listening instance is then made for the next
        // connection.
        fil_ = std::thread([this, nom = *nom, sid] {
            while (!fin_ && attendre_connexion(*attente_).ok()) {
                acceptes_.push_back(std::move(attente_));
                ++connexions;
                auto suivant = creer_canal_serveur(nom, sid, false);
                if (!suivant.ok()) return;
                attente_ = std::make_unique<Canal>(std::move(*suivant));
            }
        });
    }
    // Setting fin_ and then cancelling the waiting instance makes attendre_connexion fail, which
    // ends the loop before the join.
    ~ControleMuet() {
        fin_ = true;
        if (attente_) annuler_canal(*attente_);
        if (fil_.joinable()) fil_.join();
    }

    std::string instance;
    std::atomic<int> connexions{0};

private:
    std::unique_ptr<Canal> attente_;
    std::vector<std::unique_ptr<Canal>> acceptes_;
    std::atomic<bool> fin_{false};
    std::thread fil_;
};

TEST(DemarrageAutomatique, UnGestionnaireMuetNeRetientPasLeDemarrage) {
    ControleMuet muet;
    int lancements = 0;
    DemarrageAutomatique d;
    // A real request through the channel, with the limit assurer_demarrage passes in.
    d.sonder = [&](const std::optional<LimiteReponse>& limite) -> Statut {
        auto r = requete_gestionnaire("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"sessions.lister\"}",
                                      std::string_view(muet.instance), limite);
        if (!r.ok()) return echec(r.erreur());
        return {};
    };
    d.lancer = [&]() -> Statut {
        ++lancements;
        return {};
    };
    // The 200ms first probe times out with MUET as its limit text, which equals texte_muet, so the
    // failure comes without a start and the socket sees exactly one connection.
    d.delai_sonde = 200ms;
    d.texte_muet = MUET;
    auto r = assurer_demarrage(d);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), MUET);
    EXPECT_EQ(lancements, 0) << "a manager that accepts holds the name: starting another cannot help";
    EXPECT_EQ(muet.connexions.load(), 1);
}

// A manager that starts answering only after the probes' span: the wait
// still ends, each probe cut at what is left of it.
TEST(DemarrageAutomatique, AttenteBorneeApresLeLancement) {
    // No socket exists until lancer emplaces one, so the first probe fails as nothing answering
    // and a start follows.
    std::optional<ControleMuet> muet;
    int sondes = 0;
    DemarrageAutomatique d;
    d.sonder = [&](const std::optional<LimiteReponse>& limite) -> Statut {
        ++sondes;
        if (!muet) return echec("gestionnaire indisponible (2) : CreateFileW : erreur Win32 2");
        auto r = requete_gestionnaire("{}", std::string_view(muet->instance), limite);
        if (!r.ok()) return echec(r.erreur());
        return {};
    };
    d.lancer = [&]() -> Statut {
        muet.emplace();
        return {};
    };
    // The deadline falls 50 × 1ms + 300ms = 350ms after the start. The first probe after it gets
    // about 300ms and times out, the next gets about 48ms, then no time is left.
    d.delai_sonde = 300ms;
    d.sondes = 50;
    d.pas = 1ms;
    d.texte_muet = MUET;
    auto r = assurer_demarrage(d);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), MUET);
    // Unbounded, each of the 50 probes would have waited its whole limit.
    EXPECT_LT(sondes, 50);
}

}  // namespace
}  // namespace qv
