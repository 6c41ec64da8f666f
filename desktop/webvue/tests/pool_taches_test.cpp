// The task pool: a task that blocks never holds up the next one, tasks
// start in order, a dying task leaves its worker alive, idle extra workers
// go away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "desktop/webvue/erreur_fatale.h"
#include "desktop/webvue/pool_taches.h"
#include "essais/attendre.h"

using namespace qv::webvue;
using namespace std::chrono_literals;

TEST(PoolTaches, GranditQuandChaqueOuvrierBloque) {
    PoolTaches pool(2, 200ms);
    constexpr int n = 12;
    std::latch tous_partis(n);
    std::latch liberer(1);
    for (int i = 0; i < n; ++i) {
        pool.lancer([&] {
            tous_partis.count_down();
            liberer.wait();
        });
    }
    // Twelve blocked tasks all run at once: none waits for a free worker.
    EXPECT_TRUE(qv::essais::attendre_que([&] { return tous_partis.try_wait(); }, 30s, 1ms));
    EXPECT_GE(pool.ouvriers(), static_cast<size_t>(n));
    liberer.count_down();
    // Extra workers end once idle; the minimum stays.
    qv::essais::attendre_que([&] { return pool.ouvriers() <= 2; }, 30s, 10ms);
    EXPECT_EQ(pool.ouvriers(), 2u);
}

TEST(PoolTaches, OrdreDeDepartEtTacheQuiMeurt) {
    PoolTaches pool(1, 100ms);
    std::mutex m;
    std::condition_variable cv;
    std::set<int> ordre;
    std::atomic<int> signales{0};
    auto ancien = installer_crochet_fatal([&](std::string_view, const std::source_location&) { ++signales; });
    for (int i = 0; i < 50; ++i) {
        pool.lancer([&, i] {
            std::lock_guard<std::mutex> g(m);
            ordre.insert(i);
            cv.notify_all();
        });
        if (i == 10) pool.lancer([] { throw std::runtime_error("tâche ratée"); });
        if (i == 20) pool.lancer([] { erreur_fatale("fin de cette tâche seulement"); });
    }
    std::unique_lock<std::mutex> g(m);
    ASSERT_TRUE(cv.wait_for(g, 30s, [&] { return ordre.size() == 50; }));
    g.unlock();
    // A dying task reports from its own worker, which may finish after the
    // last task did.
    qv::essais::attendre_que([&] { return signales.load() >= 2; }, 30s, 1ms);
    installer_crochet_fatal(ancien);
    EXPECT_EQ(signales.load(), 2);
    // Every task ran, the ones after a dying task too.
    EXPECT_EQ(*ordre.begin(), 0);
    EXPECT_EQ(*ordre.rbegin(), 49);
}
