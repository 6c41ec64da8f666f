// Views on real hosts: the writer lease kept on the desktop side, the lease
// actions' refusals, and a page too slow for a busy shell.
#include <gtest/gtest.h>

#include "desktop/tests/banc_vues.h"
#include "desktop/vue/clavier.h"
#include "desktop/vue/rattacher.h"
#include "essais/attendre.h"
#include "plateforme/tube.h"

namespace qv {
namespace {

using namespace essais;

struct EssaiReel : ::testing::Test {
    std::shared_ptr<Vues> vues = std::make_shared<Vues>();

    std::pair<std::uint32_t, std::shared_ptr<CanalEssai>> vue(const std::string& session, bool ecrivain,
                                                              CanalEssai::Accuse mode = CanalEssai::Accuse::Page) {
        auto canal = std::make_shared<CanalEssai>(vues, mode);
        auto id = rattacher(*vues, session, ecrivain, canal);
        EXPECT_TRUE(id.ok()) << id.erreur();
        return {id.ok() ? *id : 0, canal};
    }
    static bool notice(CanalEssai& c, const std::string& action) {
        for (auto& r : c.recus())
            if (r.json && r.contenu.find("\"action\":\"" + action + "\"") != std::string::npos) return true;
        return false;
    }
    static std::optional<std::string> texte_notice(CanalEssai& c, const std::string& action) {
        for (auto& r : c.recus())
            if (r.json && r.contenu.find("\"action\":\"" + action + "\"") != std::string::npos) return r.contenu;
        return std::nullopt;
    }
};

TEST_F(EssaiReel, BailReserveSuitLeDernierAccordeEtSesFins) {
    HoteEssai h1("bail");
    auto [a, ca] = vue(h1.session, true);
    ASSERT_TRUE(ca->attendre([](CanalEssai& c) { return notice(c, "grant"); }));
    const auto l = bail_de_session(*vues->baux, h1.session);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->size(), 32u);

    // B asks, A consents: B is granted M, A is revoked, the reservation is M.
    auto [b, cb] = vue(h1.session, true);
    ASSERT_TRUE(ca->attendre([](CanalEssai& c) { return notice(c, "request_pending"); }));
    const std::string demande = *texte_notice(*ca, "request_pending");
    ASSERT_TRUE(
        clavier(*vues, a, "consent", extraire_nombre_json(demande, "pour"), extraire_nombre_json(demande, "generation"))
            .ok());
    ASSERT_TRUE(cb->attendre([](CanalEssai& c) { return notice(c, "grant"); }));
    ASSERT_TRUE(ca->attendre([](CanalEssai& c) { return notice(c, "revoked"); }));
    const auto m = bail_de_session(*vues->baux, h1.session);
    ASSERT_TRUE(m);
    EXPECT_NE(*m, *l);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(bail_de_session(*vues->baux, h1.session), m);
    // The holder detached: its reservation goes.
    ASSERT_TRUE(detacher(*vues, b).ok());
    EXPECT_FALSE(bail_reserve(*vues, h1.session));

    // Forgetting a holder keeps its reservation.
    HoteEssai h2("bail");
    auto [c, cc] = vue(h2.session, true);
    ASSERT_TRUE(cc->attendre([](CanalEssai& x) { return notice(x, "grant"); }));
    oublier(*vues, c);
    EXPECT_TRUE(bail_reserve(*vues, h2.session));

    // A lost connection keeps it too.
    HoteEssai h3("bail");
    auto [d, cd] = vue(h3.session, true);
    ASSERT_TRUE(cd->attendre([](CanalEssai& x) { return notice(x, "grant"); }));
    kill(h3.pid(), SIGKILL);
    ASSERT_TRUE(cd->attendre_type("connexion_perdue"));
    EXPECT_TRUE(bail_reserve(*vues, h3.session));
    (void)d;

    // The end of the session clears it.
    HoteEssai h4("bail");
    auto [e, ce] = vue(h4.session, true);
    ASSERT_TRUE(ce->attendre([](CanalEssai& x) { return notice(x, "grant"); }));
    EXPECT_TRUE(bail_reserve(*vues, h4.session));
    ASSERT_TRUE(saisir(*vues, e, "exit\r").ok());
    ASSERT_TRUE(ce->attendre_type("fin_session"));
    EXPECT_FALSE(bail_reserve(*vues, h4.session));
    EXPECT_EQ(ce->recus().back().type(), "fin_session");
}

// A host killed under a view: the view's own attempt to attach again finds
// no host, and its final message says so instead of leaving the page to
// believe the terminal may go on.
TEST_F(EssaiReel, HoteTueLaVueLeDit) {
    HoteEssai h("tue");
    // A killed host leaves its socket and lock files: they go with the test.
    struct Nettoyage {
        std::string chemin;
        ~Nettoyage() {
            if (chemin.empty()) return;
            std::error_code ignore;
            std::filesystem::remove(chemin, ignore);
            std::filesystem::remove(chemin + ".verrou", ignore);
        }
    } nettoyage;
    if (auto nom = nom_canal_hote(identite_processus_courant().sid, h.session); nom.ok())
        nettoyage.chemin = chemin_tube(*nom).valeur_ou("");
    auto [id, c] = vue(h.session, true);
    ASSERT_TRUE(c->attendre_type("snapshot"));
    kill(h.pid(), SIGKILL);
    ASSERT_TRUE(c->attendre_type("connexion_perdue", 30s));
    EXPECT_EQ(c->recus().back().contenu,
              "{\"type\":\"connexion_perdue\",\"erreur\":\"session introuvable (hôte absent)\"}");
    // A lost connection keeps the lease reserved, whatever became of the host.
    EXPECT_TRUE(bail_reserve(*vues, h.session));
    (void)id;
}

TEST_F(EssaiReel, RefusDuClavierEtDesOperations) {
    HoteEssai h("clavier");
    auto [id, c] = vue(h.session, false);
    ASSERT_TRUE(c->attendre_type("snapshot"));
    struct Cas {
        const char* action;
        std::optional<std::uint64_t> pour, generation;
        const char* attendu;
    };
    const Cas cas[] = {
        {"resume", {}, {}, "aucun bail réservé connu pour cette session"},
        {"release", {}, {}, "generation manquante"},
        {"consent", {}, 1, "pour manquant"},
        {"deny", 2, {}, "generation manquante"},
        {"prendre", {}, {}, "action inconnue"},
    };
    for (const auto& k : cas) {
        auto r = clavier(*vues, id, k.action, k.pour, k.generation);
        ASSERT_FALSE(r.ok()) << k.action;
        EXPECT_EQ(r.erreur(), k.attendu);
    }
    EXPECT_EQ(clavier(*vues, 99, "request", {}, {}).erreur(), "vue inconnue ou fermée");
    // The host refuses an observer's input; the view carries on.
    ASSERT_TRUE(saisir(*vues, id, "x").ok());
    ASSERT_TRUE(c->attendre_type("erreur_hote"));
    // Past one frame's limit the text leaves as several frames.
    EXPECT_TRUE(saisir(*vues, id, std::string(65537, 'x')).ok());
    ASSERT_TRUE(clavier(*vues, id, "request", {}, {}).ok());
    ASSERT_TRUE(c->attendre([](CanalEssai& x) { return notice(x, "grant"); }));
    // A view whose connection broke: removed, the write failure returned.
    kill(h.pid(), SIGKILL);
    ASSERT_TRUE(c->attendre_type("connexion_perdue"));
    auto r = detacher(*vues, id);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(detacher(*vues, id).erreur(), "vue inconnue ou fermée");
}

TEST_F(EssaiReel, PageLenteShellBavardFinitSurLEcranDeLHote) {
    HoteEssai h("lente");
    auto [id, lente] = vue(h.session, true, CanalEssai::Accuse::SurDemande);
    ASSERT_TRUE(lente->attendre([](CanalEssai& x) { return notice(x, "grant"); }));
    lente->accuser_maintenant();
    // About 19 MiB, far past what a page that does not acknowledge may hold,
    // in bursts of 800 long lines: the host cuts off a client that lets 1024
    // frames pile up, and on a loaded machine a burst may leave one line per
    // frame.
    ASSERT_TRUE(saisir(*vues, id,
                       "for i in $(seq 1 24); do yes $(printf %01000d 0) | head -n 800; sleep 0.2; done; echo FI''N\r")
                    .ok());
    auto bilan = [&] { return *etat_flux(*vues, id); };
    for (int i = 0; i < 3000 && extraire_nombre_json(bilan(), "octets_jetes").value_or(0) < 8u * 1024 * 1024; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(extraire_nombre_json(bilan(), "en_vol_octets").value_or(0), 4u * 1024 * 1024);
    // The page catches up: one resync, then the host's screen.
    lente->changer_mode(CanalEssai::Accuse::Page);
    ASSERT_TRUE(lente->attendre(
        [](CanalEssai& x) {
            auto e = x.ecran();
            return e.find("\nFIN") != std::string::npos && e.rfind("$") > e.find("\nFIN");
        },
        30s))
        << bilan() << " " << ::testing::PrintToString(lente->types());
    std::this_thread::sleep_for(300ms);
    auto [id2, temoin] = vue(h.session, false);
    ASSERT_TRUE(temoin->attendre_ecran("FIN"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(lente->ecran(), temoin->ecran());
    const std::string b = bilan();
    EXPECT_GT(extraire_nombre_json(b, "octets_jetes").value_or(0), 0u) << b;
    EXPECT_GE(extraire_nombre_json(b, "resynchronisations").value_or(0), 1u) << b;
    EXPECT_NE(b.find("\"etat\":\"normal\""), std::string::npos) << b;
    auto types = lente->types();
    EXPECT_NE(std::find(types.begin(), types.end(), "desynchronise"), types.end());
    (void)id2;
}

// A writer stopped (in a process of its own) until the host cuts it off:
// once it runs again its view comes back by itself, without a lost
// connection shown, says so, takes its own lease back and shows exactly the
// host's screen, and the keyboard works.
TEST_F(EssaiReel, EcrivainEjecteRevientDeLuiMeme) {
    HoteEssai h("ejecte");
    int tube[2];
    ASSERT_EQ(pipe(tube), 0);
    const pid_t enfant = fork();
    if (enfant == 0) {
        close(tube[0]);
        auto code = [&]() -> int {
            auto mes_vues = std::make_shared<Vues>();
            auto canal = std::make_shared<CanalEssai>(mes_vues, CanalEssai::Accuse::Page);
            auto id = rattacher(*mes_vues, h.session, true, canal);
            if (!id.ok()) return 10;
            if (!canal->attendre([](CanalEssai& c) { return notice(c, "grant"); })) return 11;
            if (!saisir(*mes_vues, *id, "yes abcdefghij | head -n 8000000; echo FI''N\r").ok()) return 12;
            // About 100 MB: more than the host's 1,024 frames can hold even
            // when each carries a whole frame's worth.
            if (write(tube[1], "p", 1) != 1) return 13;
            // Stopped here by the parent, then continued.
            if (!canal->attendre_type("reconnecte", 120s)) return 14;
            // The lease comes back with a grant after the notice.
            auto rendu = [](CanalEssai& c) {
                bool apres = false;
                for (auto& r : c.recus()) {
                    if (r.json && r.type() == "reconnecte") apres = true;
                    if (apres && r.json && r.contenu.find("\"action\":\"grant\"") != std::string::npos) return true;
                }
                return false;
            };
            if (!canal->attendre(rendu, 30s)) return 15;
            if (!saisir(*mes_vues, *id, "echo RETO''UR-OK\r").ok()) return 16;
            // The rest of the flood goes first.
            if (!canal->attendre_ecran("RETOUR-OK", 120s)) return 17;
            auto temoin = std::make_shared<CanalEssai>(mes_vues, CanalEssai::Accuse::Page);
            if (!rattacher(*mes_vues, h.session, false, temoin).ok()) return 18;
            if (!temoin->attendre_ecran("RETOUR-OK", 30s)) return 19;
            if (!canal->attendre([&](CanalEssai& c) { return c.ecran() == temoin->ecran(); }, 30s)) {
                std::fprintf(stderr, "vue :\n%s\ntemoin :\n%s\ntypes : %s\n", canal->ecran().c_str(),
                             temoin->ecran().c_str(), ::testing::PrintToString(canal->types()).c_str());
                return 20;
            }
            const auto types = canal->types();
            if (std::find(types.begin(), types.end(), "connexion_perdue") != types.end()) return 21;
            return 0;
        }();
        _exit(code);
    }
    close(tube[1]);
    char c;
    ASSERT_EQ(read(tube[0], &c, 1), 1);
    close(tube[0]);
    kill(enfant, SIGSTOP);
    // The writer is the host's only client: the first ejection the host
    // journals is the stopped writer's. A generous deadline: the flood goes
    // through a sanitized host on a machine that may be loaded many times.
    EXPECT_TRUE(attendre_que([&] { return h.journal().find("\"client_ejecte\"") != std::string::npos; }, 150s, 50ms))
        << h.journal();
    kill(enfant, SIGCONT);
    int statut = 0;
    ASSERT_EQ(waitpid(enfant, &statut, 0), enfant);
    ASSERT_TRUE(WIFEXITED(statut));
    EXPECT_EQ(WEXITSTATUS(statut), 0);
}

}  // namespace
}  // namespace qv
