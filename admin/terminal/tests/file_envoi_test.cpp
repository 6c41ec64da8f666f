/*
 * Tests the send queue through its public pair: order across two producers, the timeout, closing
 * only after both producers are gone and the queue is drained, and frames dropped without a
 * consumer or a queue.
 */
#include "admin/terminal/file_envoi.h"

#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace qv;

TEST(FileEnvoi, OrdreDelaiEtFermeture) {
    auto [p, c] = creer_file_envoi();
    ProducteurEnvoi second = p.dupliquer();
    // Frames from two producers come out in the order they were put.
    EXPECT_TRUE(p.envoyer({5, "a"}));
    EXPECT_TRUE(second.envoyer({6, "b"}));
    auto r1 = c.recevoir(10ms);
    auto r2 = c.recevoir(10ms);
    ASSERT_TRUE(std::holds_alternative<TrameSortante>(r1));
    EXPECT_EQ(std::get<TrameSortante>(r1).charge, "a");
    EXPECT_EQ(std::get<TrameSortante>(r2).etiquette, 6);
    // Delai comes back only after roughly the full wait.
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_TRUE(std::holds_alternative<ConsommateurEnvoi::Delai>(c.recevoir(50ms)));
    EXPECT_GE(std::chrono::steady_clock::now() - debut, 45ms);

    // Closed only once both producers are gone, after the last frame.
    p.envoyer({7, "c"});
    // One producer remains, so the last frame is delivered and an empty queue then gives Delai,
    // not Fermee.
    p = ProducteurEnvoi();
    EXPECT_TRUE(std::holds_alternative<TrameSortante>(c.recevoir(10ms)));
    EXPECT_TRUE(std::holds_alternative<ConsommateurEnvoi::Delai>(c.recevoir(10ms)));
    // The second producer goes away on another thread after 20ms, and the long wait ends with
    // Fermee.
    std::thread t([s = std::move(second)]() mutable {
        std::this_thread::sleep_for(20ms);
        s = ProducteurEnvoi();
    });
    EXPECT_TRUE(std::holds_alternative<ConsommateurEnvoi::Fermee>(c.recevoir(5s)));
    t.join();
}

TEST(FileEnvoi, ConsommateurPartiLesTramesSontPerdues) {
    auto [p, c] = creer_file_envoi();
    c = ConsommateurEnvoi();
    // With the consumer replaced, frames are refused, and so is any frame from a default producer,
    // which has no queue.
    EXPECT_FALSE(p.envoyer({5, "perdu"}));
    EXPECT_FALSE(ProducteurEnvoi().envoyer({5, "x"}));
}
