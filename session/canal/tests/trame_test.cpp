/*
 * Exercises the frame format over a real connected channel pair and on encoded bytes: round trips
 * both ways up to the maximum payload, refusal of an oversize payload without writing anything,
 * the exact header layout, a refused announced length, where an end of stream is clean, and a
 * frame arriving one byte at a time.
 */
#include "session/canal/trame.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "session/canal/tests/paire_canal.h"

namespace qv {
namespace {

using essais::paire_canal;

// The byte pattern varies from position to position, so a shifted or dropped byte shows in the
// comparison; i * 7 + 3 wraps modulo 256 when cast, so i = 40 gives 283, stored as 27.
std::string motif(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

// The header is built by hand, independently of encoder_trame: the tag, then the length's four
// bytes lowest first, so n = 65536 gives 00 00 01 00.
std::string entete(uint8_t tag, uint32_t n) {
    std::string h(1, static_cast<char>(tag));
    for (int i = 0; i < 4; ++i) h += static_cast<char>((n >> (8 * i)) & 0xFF);
    return h;
}

TEST(Trame, AllerRetourDansLesDeuxSensJusquAuMaximum) {
    auto p = paire_canal();
    struct Cas {
        EtiquetteTrame etiquette;
        size_t taille;
    };
    const Cas cas[] = {{EtiquetteTrame::HEARTBEAT, 0},
                       {EtiquetteTrame::INPUT, 1},
                       {EtiquetteTrame::OUTPUT, 4096},
                       {EtiquetteTrame::SNAPSHOT_DATA, 65536}};
    for (const Canal* sens : {&p.client, &p.serveur}) {
        const Canal& ecrivain = *sens;
        // The reader is whichever end is not writing, so the same cases run client to server and
        // server to client.
        const Canal& lecteur = sens == &p.client ? p.serveur : p.client;
        for (const auto& c : cas) {
            const std::string charge = motif(c.taille);
            // Written from another thread: a whole frame may not fit in the
            // socket's buffer.
            std::thread t([&] { ASSERT_TRUE(ecrire_trame(ecrivain, c.etiquette, charge).ok()); });
            auto r = lire_trame(lecteur);
            t.join();
            ASSERT_TRUE(r.ok()) << r.erreur();
            ASSERT_TRUE(r->has_value());
            EXPECT_EQ((*r)->etiquette, c.etiquette);
            EXPECT_EQ((*r)->charge, charge) << c.taille;
        }
    }
}

TEST(Trame, ChargeTropLongueRefuseeSansRienEcrire) {
    auto p = paire_canal();
    // One byte over TAILLE_CHARGE_MAX.
    const std::string trop(65537, 'x');
    auto e = ecrire_trame(p.client, EtiquetteTrame::INPUT, trop);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.erreur(), "trame trop longue : 65537 octets");
    auto enc = encoder_trame(EtiquetteTrame::INPUT, trop);
    ASSERT_FALSE(enc.ok());
    EXPECT_EQ(enc.erreur(), "trame trop longue : 65537 octets");

    // Nothing went out: the next frame is the first the reader sees.
    ASSERT_TRUE(ecrire_trame(p.client, EtiquetteTrame::RESIZE, "{}").ok());
    auto r = lire_trame(p.serveur);
    ASSERT_TRUE(r.ok() && r->has_value());
    EXPECT_EQ((*r)->etiquette, EtiquetteTrame::RESIZE);
    EXPECT_EQ((*r)->charge, "{}");
}

TEST(Trame, EncodageTagLongueurPetitBoutisteCharge) {
    auto enc = encoder_trame(EtiquetteTrame::ATTACH, "abc");
    ASSERT_TRUE(enc.ok());
    EXPECT_EQ(*enc, entete(3, 3) + "abc");
    // 0x10203 is 66051, over the maximum, so it is refused like any larger payload.
    auto grand = encoder_trame(EtiquetteTrame::OUTPUT, std::string(0x10203, 'z'));
    ASSERT_FALSE(grand.ok());
    auto max = encoder_trame(EtiquetteTrame::OUTPUT, std::string(65536, 'z'));
    ASSERT_TRUE(max.ok());
    // Exactly 65536 is allowed, and its header carries the length 0x00010000 low byte first.
    EXPECT_EQ(max->substr(0, 5), entete(4, 65536));
}

TEST(Trame, LongueurAnnonceeTropGrande) {
    auto p = paire_canal();
    // Only a header is sent; the reader must refuse its length before waiting for any payload.
    ASSERT_TRUE(ecrire_canal(p.client, entete(4, 65537)).ok());
    auto r = lire_trame(p.serveur);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "frame_too_large");
}

TEST(Trame, FinDeFluxDansEnteteOuCharge) {
    struct Cas {
        std::string octets;
        bool fin_propre;
    };
    // An empty stream and a stream that stops after three of the five header bytes are clean ends;
    // a full header with no payload, or 10 of 20 payload bytes, is a failure.
    const Cas cas[] = {
        {"", true},
        {entete(5, 20).substr(0, 3), true},
        {entete(5, 20), false},
        {entete(5, 20) + std::string(10, 'a'), false},
    };
    for (const auto& c : cas) {
        auto p = paire_canal();
        ASSERT_TRUE(ecrire_canal(p.client, c.octets).ok());
        p.client = Canal();  // the peer goes away
        auto r = lire_trame(p.serveur);
        if (c.fin_propre) {
            ASSERT_TRUE(r.ok()) << r.erreur();
            EXPECT_FALSE(r->has_value());
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.erreur(), "canal fermé au milieu d'une trame");
        }
    }
}

TEST(Trame, TrameArriveeOctetParOctet) {
    auto p = paire_canal();
    // Two frames back to back: CONTROL with four bytes, then an empty HEARTBEAT.
    const std::string octets = entete(7, 4) + "abcd" + entete(14, 0);
    std::thread t([&] {
        for (char c : octets) {
            // One byte per write with pauses, so the reader's header and payload loops must gather
            // many partial reads.
            ASSERT_TRUE(ecrire_canal(p.client, std::string_view(&c, 1)).ok());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto a = lire_trame(p.serveur);
    auto b = lire_trame(p.serveur);
    t.join();
    ASSERT_TRUE(a.ok() && a->has_value());
    EXPECT_EQ((*a)->etiquette, EtiquetteTrame::CONTROL);
    EXPECT_EQ((*a)->charge, "abcd");
    ASSERT_TRUE(b.ok() && b->has_value());
    EXPECT_EQ((*b)->etiquette, EtiquetteTrame::HEARTBEAT);
    EXPECT_TRUE((*b)->charge.empty());
}

}  // namespace
}  // namespace qv
