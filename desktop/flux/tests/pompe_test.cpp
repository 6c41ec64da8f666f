// The pump on a real thread: deliveries outside the lock, the final message
// last, a stop that drops what was not delivered.
#include "desktop/flux/pompe.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "essais/attendre.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Every piece of state the pump takes by reference, plus a record of what it delivered and how.
struct Vue {
    std::mutex verrou;
    std::condition_variable reveil;
    Flux flux;
    std::atomic<bool> arret{false};
    std::atomic<bool> lecteur_fini{false};
    std::mutex verrou_final;
    std::optional<std::string> message_final;

    std::mutex verrou_recus;
    std::vector<MessageCanal> recus;
    std::atomic<int> resyncs{0};
    std::atomic<bool> verrou_tenu_pendant_livraison{false};

    PompeFlux pompe() {
        return PompeFlux{verrou,
                         reveil,
                         flux,
                         arret,
                         lecteur_fini,
                         verrou_final,
                         message_final,
                         [this] {
                             // A failed `try_lock` means `verrou` is held at that moment, which
                             // fails the tests that expect deliveries outside the lock.
                             if (!verrou.try_lock())
                                 verrou_tenu_pendant_livraison = true;
                             else
                                 verrou.unlock();
                             ++resyncs;
                         },
                         [this](MessageCanal&& m) {
                             if (!verrou.try_lock())
                                 verrou_tenu_pendant_livraison = true;
                             else
                                 verrou.unlock();
                             // `recus` has its own mutex so the test thread can poll `nombre()`
                             // while the pump thread delivers.
                             std::lock_guard<std::mutex> g(verrou_recus);
                             recus.push_back(std::move(m));
                         }};
    }
    size_t nombre() {
        std::lock_guard<std::mutex> g(verrou_recus);
        return recus.size();
    }
    void attendre_nombre(size_t n) {
        essais::attendre_que([&] { return nombre() >= n; });
    }
    // The change is made under `verrou`, and the pump is woken after the lock is released.
    void modifier(const std::function<void(Flux&)>& m) {
        {
            std::lock_guard<std::mutex> g(verrou);
            m(flux);
        }
        reveil.notify_one();
    }
};

TEST(Pompe, LivreDansLOrdrePuisLeMessageFinalSansEpoque) {
    Vue v;
    auto p = v.pompe();
    std::thread fil([&] { pomper_flux(p); });
    v.modifier([](Flux& f) {
        ajouter_sortie(f, "sortie");
        pousser_message(f, "{\"type\":\"controle\",\"seq\":1}");
    });
    // Both messages must be out before the acknowledgement, which releases the output held back
    // while they are in flight.
    v.attendre_nombre(2);
    // Below 16 KiB, output waits for the page to acknowledge what is in flight.
    v.modifier([](Flux& f) { accuser_flux(f, 1, 1000, 1000); });
    {
        std::lock_guard<std::mutex> g(v.verrou_final);
        v.message_final = "{\"type\":\"fin_session\",\"donnees\":{\"code_sortie\":0}}";
    }
    v.modifier([](Flux& f) { ajouter_sortie(f, "reste"); });
    // Set after the final message and `reste` are queued: the pump must deliver `reste` first,
    // then the final message.
    v.lecteur_fini = true;
    v.reveil.notify_one();
    fil.join();
    // Read without `verrou_recus`: `join` orders the pump thread's writes before this read.
    ASSERT_EQ(v.recus.size(), 4u);
    EXPECT_EQ(v.recus[0].contenu, "sortie");
    // The control message gets `epoque` 1 added; the final message at index 3 is delivered as
    // given.
    EXPECT_EQ(v.recus[1].contenu, "{\"epoque\":1,\"type\":\"controle\",\"seq\":1}");
    EXPECT_EQ(v.recus[2].contenu, "reste");
    EXPECT_EQ(v.recus[3].contenu, "{\"type\":\"fin_session\",\"donnees\":{\"code_sortie\":0}}");
    EXPECT_TRUE(v.recus[3].json);
    EXPECT_FALSE(v.verrou_tenu_pendant_livraison);
}

TEST(Pompe, ArretJetteLeNonLivreEtGardeLeMessageFinalDejaLa) {
    Vue v;
    auto p = v.pompe();
    // A page that never acknowledges: the pump stalls at 256 messages.
    for (int i = 0; i < 300; ++i) v.modifier([](Flux& f) { pousser_message(f, "{\"type\":\"trou\"}"); });
    std::thread fil([&] { pomper_flux(p); });
    v.attendre_nombre(256);
    {
        std::lock_guard<std::mutex> g(v.verrou_final);
        v.message_final = "{\"type\":\"detache\"}";
    }
    {
        // Set under `verrou` so the pump cannot miss the change between its check and its wait on
        // `reveil`.
        std::lock_guard<std::mutex> g(v.verrou);
        v.arret = true;
    }
    v.reveil.notify_one();
    fil.join();
    // 256 delivered plus the final message makes 257; the other 44 are dropped, leaving the stream
    // empty.
    ASSERT_EQ(v.recus.size(), 257u);
    EXPECT_EQ(v.recus.back().contenu, "{\"type\":\"detache\"}");
    EXPECT_TRUE(v.flux.vide());
}

TEST(Pompe, ResynchronisationDemandeeHorsDuVerrou) {
    Vue v;
    auto p = v.pompe();
    // 9 × 1024 × 1024 = 9437184 bytes. These are discarded and replaced by a `desynchronise`
    // message in epoch 2 that counts them.
    v.modifier([](Flux& f) { ajouter_sortie(f, std::string(9 * 1024 * 1024, 'x')); });
    std::thread fil([&] { pomper_flux(p); });
    v.attendre_nombre(1);
    v.arret = true;
    v.reveil.notify_one();
    fil.join();
    EXPECT_EQ(v.resyncs, 1);
    ASSERT_GE(v.recus.size(), 1u);
    EXPECT_EQ(v.recus[0].contenu, "{\"epoque\":2,\"type\":\"desynchronise\",\"octets_jetes\":9437184}");
    EXPECT_FALSE(v.verrou_tenu_pendant_livraison);
}

}  // namespace
}  // namespace qv
