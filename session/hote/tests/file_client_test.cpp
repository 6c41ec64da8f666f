/*
 * Tests the per-client outbound frame queue and the console input queue against a real server and
 * client channel pair. Frames pile up to LIMITE_FILE_CLIENT, and the first one past it ejects the
 * client, cutting the connection so that blocked reads end. The writer thread from
 * demarrer_ecrivain_file drains frames in order, fermer_file ends it after the pending frames, a
 * failed write ejects, and terminer_ecrivain_file bounds the wait for it. FileEntree is checked
 * for its byte bound, for waiting for room, and for stopping.
 */
#include "session/hote/file_client.h"

#include <gtest/gtest.h>

#include "session/hote/entree_console.h"
#include "session/hote/tests/hote_essai.h"

namespace qv {
namespace {

using namespace essais;

// One connected pair over a real socket: the host side and the peer.
struct Paire {
    // Server end of the connection, which the queue writes to.
    std::shared_ptr<Canal> hote;
    // Client end, which the tests read from as the remote peer.
    std::shared_ptr<Canal> pair;
    // Creates a uniquely named server channel for the current user's sid, opens the client end,
    // then waits for the server to accept before wrapping both ends.
    Paire() {
        std::string nom = nom_canal_de(nom_session_unique("fc"));
        auto sid = sid_utilisateur();
        auto inst = creer_canal_serveur(nom, sid->sid, true);
        EXPECT_TRUE(inst.ok());
        auto c = ouvrir_canal(nom);
        EXPECT_TRUE(c.ok());
        EXPECT_TRUE(attendre_connexion_dans(*inst).ok());
        hote = std::make_shared<Canal>(std::move(*inst));
        pair = std::make_shared<Canal>(std::move(*c));
    }
};

TEST(FileClient, LaMillePremiereTrameEjecteEtDebloqueLecteurEtEcrivain) {
    Paire p;
    auto f = creer_file_client(p.hote);
    // With no writer started, the queue already reports itself as finished.
    EXPECT_TRUE(file_terminee(*f));
    // The writer is not started: nothing leaves, the queue only fills.
    for (std::size_t i = 0; i < LIMITE_FILE_CLIENT; ++i) mettre_trame_en_file(*f, EtiquetteTrame::OUTPUT, "x");
    EXPECT_FALSE(file_ejectee(*f));
    EXPECT_EQ(f->trames.size(), LIMITE_FILE_CLIENT);
    // A read blocked on the host side must end as soon as the client is cut.
    std::thread lecteur([&] {
        auto t0 = std::chrono::steady_clock::now();
        auto r = lire_trame_dans(*p.hote);
        // Either an error or a clean end-of-stream (an empty result) is accepted.
        EXPECT_TRUE(!r.ok() || !*r);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, DELAI_CANAL_ESSAI) << "lecture jamais coupée";
    });
    // This is frame LIMITE_FILE_CLIENT + 1, which triggers the ejection.
    mettre_trame_en_file(*f, EtiquetteTrame::OUTPUT, "y");
    lecteur.join();
    EXPECT_TRUE(file_ejectee(*f));
    EXPECT_TRUE(file_terminee(*f));
    mettre_trame_en_file(*f, EtiquetteTrame::OUTPUT, "z");  // dropped after the close
    EXPECT_TRUE(file_terminee(*f));
    // The frames queued before the ejection are never sent.
    auto r = lire_trame_dans(*p.pair);
    EXPECT_TRUE(r.ok() && !*r) << "the peer sees the end, not frames";
}

TEST(FileClient, FermetureGracieuseEnvoieToutDansLOrdre) {
    Paire p;
    auto f = creer_file_client(p.hote);
    std::thread ecrivain = demarrer_ecrivain_file(f);
    for (int i = 0; i < 50; ++i) mettre_trame_en_file(*f, EtiquetteTrame::OUTPUT, std::to_string(i));
    // A payload one byte over TAILLE_CHARGE_MAX is rejected on its own, without closing the queue.
    mettre_trame_en_file(*f, EtiquetteTrame::OUTPUT, std::string(TAILLE_CHARGE_MAX + 1, 'a'));  // dropped
    // A payload of exactly TAILLE_CHARGE_MAX is accepted and must arrive whole.
    mettre_trame_en_file(*f, EtiquetteTrame::END, std::string(TAILLE_CHARGE_MAX, 'b'));
    // The writer sends everything queued so far and then exits; the frame queued after the close
    // is not sent.
    fermer_file(*f);
    mettre_trame_en_file(*f, EtiquetteTrame::OUTPUT, "après");
    ecrivain.join();
    for (int i = 0; i < 50; ++i) {
        auto r = lire_trame_dans(*p.pair);
        ASSERT_TRUE(r.ok() && *r);
        EXPECT_EQ((*r)->charge, std::to_string(i));
    }
    auto r = lire_trame_dans(*p.pair);
    ASSERT_TRUE(r.ok() && *r);
    EXPECT_EQ((*r)->etiquette, EtiquetteTrame::END);
    EXPECT_EQ((*r)->charge.size(), TAILLE_CHARGE_MAX);
    // A graceful close is not counted as an ejection.
    EXPECT_FALSE(file_ejectee(*f));
}

TEST(FileClient, EchecDEcritureVautEjection) {
    Paire p;
    auto f = creer_file_client(p.hote);
    std::thread ecrivain = demarrer_ecrivain_file(f);
    // Releasing the only reference destroys the peer's end of the channel.
    p.pair.reset();  // the peer goes away
    // Keeps queuing large frames until a write fails, with at most 20 tries spaced 10 ms apart.
    for (int i = 0; i < 20 && !file_ejectee(*f); ++i) {
        mettre_trame_en_file(*f, EtiquetteTrame::OUTPUT, std::string(60000, 'x'));
        std::this_thread::sleep_for(10ms);
    }
    ecrivain.join();
    EXPECT_TRUE(file_ejectee(*f));
    // The request loop's read on the same connection ends too.
    auto t0 = std::chrono::steady_clock::now();
    auto r = lire_trame_dans(*p.hote);
    EXPECT_TRUE(!r.ok() || !*r);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, DELAI_CANAL_ESSAI) << "lecture jamais coupée";
}

TEST(FileClient, DepartBorneQuandLePairNeLitPlus) {
    Paire p;
    auto f = creer_file_client(p.hote);
    std::thread ecrivain = demarrer_ecrivain_file(f);
    // 100 frames of 60000 bytes that nobody reads, so the writer ends up blocked on the channel.
    for (int i = 0; i < 100; ++i) mettre_trame_en_file(*f, EtiquetteTrame::OUTPUT, std::string(60000, 'x'));
    auto t0 = std::chrono::steady_clock::now();
    // Allows 300 ms of grace; the call must return well within 5 s and leave the thread joined.
    terminer_ecrivain_file(*f, ecrivain, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_FALSE(ecrivain.joinable());
}

TEST(FileClient, DerniereTrameAvantCoupureDiffereeDeDeuxSecondes) {
    Paire p;
    auto f = creer_file_client(p.hote);
    // Queued before the writer starts, so the replacement may discard it.
    mettre_trame_en_file(*f, EtiquetteTrame::OUTPUT, "jeté");
    std::thread ecrivain = demarrer_ecrivain_file(f);
    // Drops the pending frames in favour of one final control frame, after which the connection is
    // cut with a delay.
    remplacer_par_derniere_trame(*f, EtiquetteTrame::CONTROL, "{\"action\":\"manager_replaced\"}");
    auto r = lire_trame_dans(*p.pair);
    // The delay is timed from the arrival of the first frame, so the 1500 ms bound allows for
    // scheduling.
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(r.ok() && *r);
    // The first frame may have left before the replacement; skip it.
    if ((*r)->etiquette == EtiquetteTrame::OUTPUT) r = lire_trame_dans(*p.pair);
    ASSERT_TRUE(r.ok() && *r);
    EXPECT_EQ((*r)->charge, "{\"action\":\"manager_replaced\"}");
    auto fin = lire_trame_dans(*p.pair);
    EXPECT_TRUE(fin.ok() && !*fin);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1500ms);
    ecrivain.join();
}

// Bytes that would pass the bound are not taken, not even in part; a wait
// for room ends when the thread has written enough, or at once on a stop.
TEST(FileEntree, PlaceAttenduePuisPriseEnEntier) {
    // A gate that blocks the writer callback until it is opened, and records the bytes written
    // under the same mutex.
    struct Porte {
        std::mutex m;
        std::condition_variable cv;
        bool ouvert = false;
        std::string ecrit;
        void ouvrir() {
            {
                std::lock_guard<std::mutex> l(m);
                ouvert = true;
            }
            cv.notify_all();
        }
        std::size_t taille() {
            std::lock_guard<std::mutex> l(m);
            return ecrit.size();
        }
    };
    auto porte = std::make_shared<Porte>();
    // Input queue with a blocking writer, an error callback that does nothing, and a bound of 100
    // bytes.
    FileEntree f(
        [porte](std::string_view o) {
            std::unique_lock<std::mutex> l(porte->m);
            porte->cv.wait(l, [&] { return porte->ouvert; });
            porte->ecrit.append(o);
            return Statut{};
        },
        [](const std::string&) {}, 100);
    EXPECT_TRUE(f.deposer(std::string(60, 'a')));  // taken by the writer, which blocks
    ASSERT_TRUE(attendre_que([&] { return f.octets_en_attente() == 60; }));
    // 60 + 40 = 100 fits the bound exactly, so room is reported without waiting.
    EXPECT_TRUE(f.attendre_place(40, 0ms));
    EXPECT_TRUE(f.deposer(std::string(40, 'b')));
    // One more byte would make 101 > 100, so the wait times out and the deposit is refused whole.
    EXPECT_FALSE(f.attendre_place(1, 20ms));
    EXPECT_FALSE(f.deposer("c"));
    EXPECT_EQ(f.octets_en_attente(), 100u);
    // Room for 100 bytes needs the whole backlog written, which happens only after the gate opens.
    std::thread attente([&] { EXPECT_TRUE(f.attendre_place(100, 15s)); });
    porte->ouvrir();
    attente.join();
    EXPECT_TRUE(f.deposer("d"));
    ASSERT_TRUE(attendre_que([&] { return porte->taille() == 101; }));
    EXPECT_EQ(porte->ecrit, std::string(60, 'a') + std::string(40, 'b') + "d");
    // Past the bound, an empty queue still takes a block: it would never fit.
    ASSERT_TRUE(attendre_que([&] { return f.octets_en_attente() == 0; }));
    EXPECT_TRUE(f.attendre_place(150, 0ms));
    // 150 bytes exceed the bound but are taken because the queue is empty.
    EXPECT_TRUE(f.deposer(std::string(150, 'e')));
    ASSERT_TRUE(attendre_que([&] { return porte->taille() == 251; }));
}

TEST(FileEntree, ArretFinitLAttenteDePlace) {
    // The writer spins until this flag is set, so the 10 bytes stay pending.
    auto ouvert = std::make_shared<std::atomic<bool>>(false);
    FileEntree f(
        [ouvert](std::string_view) {
            while (!ouvert->load()) std::this_thread::sleep_for(1ms);
            return Statut{};
        },
        [](const std::string&) {}, 10);
    EXPECT_TRUE(f.deposer(std::string(10, 'a')));
    // The bound of 10 is full, so no room appears within 20 ms.
    EXPECT_FALSE(f.attendre_place(1, 20ms));
    std::thread attente([&] { EXPECT_TRUE(f.attendre_place(1, 15s)); });
    // Stopping wakes the waiter, which then reports true.
    f.arreter();
    attente.join();
    // After the stop the deposit still reports success, although its text says the bytes are lost.
    EXPECT_TRUE(f.deposer("perdu : la console est fermée"));
    // Lets the spinning writer finish.
    ouvert->store(true);
}

}  // namespace
}  // namespace qv
