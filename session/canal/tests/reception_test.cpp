// Reading ahead on a real channel: order kept, the bound holding the
// reading back, the end and the stop.
#include "session/canal/reception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "session/canal/tests/paire_canal.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(Reception, LitEnAvanceDansLOrdreJusquALaBorne) {
    auto p = essais::paire_canal();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(ecrire_trame(p.serveur, EtiquetteTrame::OUTPUT, std::string(100, static_cast<char>('a' + i))).ok());
    auto lectures = std::make_shared<std::atomic<int>>(0);
    auto r = lancer_reception(
        [&c = p.client, lectures] {
            ++*lectures;
            return lire_trame(c);
        },
        250);
    // Two frames fit; the third is read and waits for room.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(lectures->load(), 3);
    for (int i = 0; i < 10; ++i) {
        auto lu = r->prendre();
        ASSERT_TRUE(lu.ok() && *lu);
        EXPECT_EQ((*lu)->charge, std::string(100, static_cast<char>('a' + i)));
    }
    p.serveur = Canal();
    auto fin = r->prendre();
    ASSERT_TRUE(fin.ok());
    EXPECT_FALSE(*fin);
}

TEST(Reception, TropGrandeSeuleEtArretLibereLaLecture) {
    auto p = essais::paire_canal();
    ASSERT_TRUE(ecrire_trame(p.serveur, EtiquetteTrame::OUTPUT, std::string(1000, 'x')).ok());
    ASSERT_TRUE(ecrire_trame(p.serveur, EtiquetteTrame::OUTPUT, "y").ok());
    auto lectures = std::make_shared<std::atomic<int>>(0);
    auto r = lancer_reception(
        [&c = p.client, lectures] {
            ++*lectures;
            return lire_trame(c);
        },
        10);
    // Larger than the bound, the first goes in alone; the second waits.
    auto lu = r->prendre();
    ASSERT_TRUE(lu.ok() && *lu);
    EXPECT_EQ((*lu)->charge.size(), 1000u);
    std::this_thread::sleep_for(100ms);
    r->arreter();
    ASSERT_TRUE(ecrire_trame(p.serveur, EtiquetteTrame::OUTPUT, "z").ok());
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(lectures->load(), 3);
    EXPECT_FALSE(r->deposer(std::optional<Trame>{}));
}

}  // namespace
}  // namespace qv
