// The manager client against a stand-in control server on a real socket:
// what it sends, what it makes of the replies, and its failures.
#include "session/client_gestionnaire/requete_gestionnaire.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "plateforme/identite.h"
#include "session/canal/canal.h"
#include "session/canal/noms_canal.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The pid and an atomic counter give every server, in this process and in any other, a fresh name.
std::string instance_unique() {
    static std::atomic<int> n{0};
    return "rq-" + std::to_string(getpid()) + "-" + std::to_string(n++);
}

// Serves one connection: reads the request line, then lets `repondre` do
// what the case needs with the connection.
class FauxControle {
public:
    // The listening socket exists before the constructor returns, so a request made right after it
    // can connect.
    explicit FauxControle(std::function<void(const Canal&)> repondre) : instance(instance_unique()) {
        const std::string sid = identite_processus_courant().sid;
        auto nom = nom_canal_controle(sid, instance);
        EXPECT_TRUE(nom.ok());
        auto c = creer_canal_serveur(*nom, sid, true);
        if (!c.ok()) {
            ADD_FAILURE() << c.erreur().texte;
            return;
        }
        serveur_ = std::make_unique<Canal>(std::move(*c));
        fil_ = std::thread([this, repondre = std::move(repondre)] {
            if (!attendre_connexion(*serveur_).ok()) return;
            char tampon[4096];
            // The whole request line is stored in requete before repondre runs, so the test may
            // read it once the reply is back.
            while (requete.find('\n') == std::string::npos) {
                auto n = lire_canal(*serveur_, tampon, sizeof tampon);
                if (!n.ok() || *n == 0) return;
                requete.append(tampon, *n);
            }
            repondre(*serveur_);
            deconnecter_canal(*serveur_);
        });
    }
    // Cancelling unblocks a wait for a connection that never came, or a blocked read, before the
    // join.
    ~FauxControle() {
        if (serveur_) annuler_canal(*serveur_);
        if (fil_.joinable()) fil_.join();
    }

    std::string instance;
    std::string requete;  // as received, read once the reply is back

private:
    std::unique_ptr<Canal> serveur_;
    std::thread fil_;
};

TEST(RequeteGestionnaire, UneLigneEnvoyeeUneLigneRendueSansSesBlancs) {
    FauxControle serveur([](const Canal& c) {
        // In two writes: the client must keep reading until the line feed.
        ASSERT_TRUE(ecrire_canal(c, std::string_view("{\"jsonrpc\":\"2.0\",")).ok());
        // The pause makes the two pieces likely to arrive in separate reads.
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(ecrire_canal(c, std::string_view("\"id\":1,\"result\":[]}\r\n")).ok());
    });
    auto r =
        requete_gestionnaire("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"sessions.lister\"}  \n", serveur.instance);
    ASSERT_TRUE(r.ok()) << r.erreur();
    EXPECT_EQ(*r, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[]}");
    EXPECT_EQ(serveur.requete, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"sessions.lister\"}\n");
}

TEST(RequeteGestionnaire, ReponseBriseeOuInvalide) {
    {
        // Half a line, then the server disconnects: the read returns 0 before any line feed.
        FauxControle serveur([](const Canal& c) { (void)ecrire_canal(c, std::string_view("{\"jsonrpc\"")); });
        auto r = requete_gestionnaire("{}", serveur.instance);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.erreur(), "réponse interrompue");
    }
    {
        // 2 MiB without a line feed goes past the maximum before any line feed is seen.
        FauxControle serveur([](const Canal& c) { (void)ecrire_canal(c, std::string(2 * 1048576, 'x')); });
        auto r = requete_gestionnaire("{}", serveur.instance);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.erreur(), "réponse trop longue");
    }
    {
        // Exactly 1 MiB with its line feed in the last read is still a reply.
        FauxControle serveur([](const Canal& c) { (void)ecrire_canal(c, std::string(1048575, 'y') + "\n"); });
        // 1048575 + 1 = 1048576 bytes is not above the maximum; the returned size excludes the
        // trimmed line feed.
        auto r = requete_gestionnaire("{}", serveur.instance);
        ASSERT_TRUE(r.ok()) << r.erreur();
        EXPECT_EQ(r->size(), 1048575u);
    }
    {
        // The invalid byte \xff comes back as U+FFFD, EF BF BD in UTF-8.
        FauxControle serveur([](const Canal& c) { (void)ecrire_canal(c, std::string_view("{\"a\":\"\xff\"}\n")); });
        auto r = requete_gestionnaire("{}", serveur.instance);
        ASSERT_TRUE(r.ok()) << r.erreur();
        EXPECT_EQ(*r, "{\"a\":\"\xEF\xBF\xBD\"}");
    }
}

TEST(RequeteGestionnaire, SansGestionnaireOuNomInvalide) {
    // No server listens under this name, so opening fails with code 2 and the channel layer's
    // text.
    auto r = requete_gestionnaire("{}", std::string_view("personne-" + std::to_string(getpid())));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "gestionnaire indisponible (2) : CreateFileW : erreur Win32 2");

    // The underscore is refused by the name check before any connection is tried; the error starts
    // with the prefix and repeats the name.
    r = requete_gestionnaire("{}", std::string_view("a_b"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur().rfind("nom de session invalide : ", 0), 0u) << r.erreur();
    EXPECT_NE(r.erreur().find("a_b"), std::string::npos);
}

TEST(RequeteGestionnaire, LimiteDeTempsSurUnGestionnaireMuet) {
    // The server waits for a byte the client never sends, so neither side writes until the
    // client's timer cuts the connection.
    FauxControle serveur([](const Canal& c) {
        char octet;
        (void)lire_canal(c, &octet, 1);  // until the client gives up
    });
    const auto debut = std::chrono::steady_clock::now();
    auto r = requete_gestionnaire("{}", serveur.instance,
                                  LimiteReponse{300ms, "le gestionnaire administrateur ne répond pas"});
    const auto duree = std::chrono::steady_clock::now() - debut;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "le gestionnaire administrateur ne répond pas");
    // At least 300ms because the timer waits its whole delay; under 2s because the cancel
    // unblocked the read.
    EXPECT_GE(duree, 300ms);
    EXPECT_LT(duree, 2s);

    // A limit that does not run out changes nothing.
    FauxControle rapide([](const Canal& c) { (void)ecrire_canal(c, std::string_view("{}\n")); });
    // The reply comes long before the 5s run out, so arreter stops the timer unexpired and the
    // result passes unchanged.
    auto ok = requete_gestionnaire("{}", rapide.instance, LimiteReponse{5s, "x"});
    ASSERT_TRUE(ok.ok()) << ok.erreur();
    EXPECT_EQ(*ok, "{}");
}

TEST(LireControleEssai, ValeurNonVideEtValide) {
    struct Cas {
        const char* valeur;  // nullptr: unset
        std::optional<std::string> attendu;
    };
    // "a_b" is accepted here as valid UTF-8; the invalid bytes "\xff\xfe" give no instance at all.
    const Cas cas[] = {
        {nullptr, std::nullopt},    {"", std::nullopt},
        {"essai", "essai"},         {"a_b", "a_b"},  // named as given; the request refuses the name
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& c : cas) {
        if (c.valeur)
            setenv("QV_CONTROLE_ESSAI", c.valeur, 1);
        else
            unsetenv("QV_CONTROLE_ESSAI");
        EXPECT_EQ(lire_controle_essai(), c.attendu) << (c.valeur ? c.valeur : "(absent)");
    }
    // Unset at the end so later tests see no leftover value.
    unsetenv("QV_CONTROLE_ESSAI");
}

}  // namespace
}  // namespace qv
