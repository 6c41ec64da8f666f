/*
 * Checks how a process is known by its pid plus its creation time: alive, ended and kept as a
 * zombie, gone, or its pid reused; and the ProcessusEnfant handle's waiting, exit code and
 * reaping. The Enfant helper forks a child held back on a pipe, so each test decides when that
 * child ends. attendre_changement polls until the reported state moves away from a starting state.
 */
#include "plateforme/processus.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "essais/attendre.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A child that waits until the test lets it go, then ends the given way.
struct Enfant {
    pid_t pid = -1;
    int feu = -1;
    // A negative argument is a signal the child raises on itself; any other value is its exit
    // code.
    explicit Enfant(int code_ou_signal_negatif) {
        int tube[2];
        // If the pipe fails, pid stays -1, which each test rejects before going on.
        if (::pipe(tube) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(tube[1]);
            char c;
            (void)!::read(tube[0], &c, 1);
            if (code_ou_signal_negatif < 0) ::raise(-code_ou_signal_negatif);
            ::_exit(code_ou_signal_negatif);
        }
        ::close(tube[0]);
        feu = tube[1];
    }
    // Closing the write end is what lets the child end; setting feu to -1 makes a second call do
    // nothing.
    void liberer() {
        if (feu >= 0) ::close(feu);
        feu = -1;
    }
};

EtatProcessus attendre_changement(uint32_t pid, uint64_t creation, EtatProcessus depart) {
    EtatProcessus e = depart;
    // Polls every 10 ms for up to 15 s; on timeout it returns the last state read, which may still
    // equal depart.
    essais::attendre_que([&] { return (e = etat_processus(pid, creation)) != depart; }, std::chrono::seconds(15),
                         std::chrono::milliseconds(10));
    return e;
}

TEST(Processus, IdentiteDuProcessusCourant) {
    IdentiteProcessus moi = heure_creation_processus();
    EXPECT_EQ(moi.pid, static_cast<uint32_t>(::getpid()));
    EXPECT_NE(moi.creation, 0u);
    EXPECT_EQ(etat_processus(moi.pid, moi.creation), EtatProcessus::vivant());
    // The same id with another creation time is a reused id.
    EXPECT_EQ(etat_processus(moi.pid, moi.creation + 1), EtatProcessus::pid_reutilise());
    // A creation time of 0 does not match this process either, so it too reads as a reused pid.
    EXPECT_EQ(etat_processus(moi.pid, 0), EtatProcessus::pid_reutilise());
    // Ids above any pid_max are never given out.
    EXPECT_EQ(etat_processus(0x7FFFFFF0u, moi.creation), EtatProcessus::disparu());
    EXPECT_EQ(etat_processus(0, 0), EtatProcessus::disparu());
    EXPECT_EQ(creation_processus(0x7FFFFFF0u).erreur(), ENOENT);
}

TEST(Processus, UnEnfantPlusRecentEstPlusJeune) {
    Enfant e(0);
    ASSERT_GT(e.pid, 0);
    auto creation = creation_processus(static_cast<uint32_t>(e.pid));
    ASSERT_TRUE(creation.ok());
    // The child is forked after this process started, so its creation time is no earlier.
    EXPECT_GE(*creation, heure_creation_processus().creation);
    e.liberer();
    ::waitpid(e.pid, nullptr, 0);
}

TEST(Processus, ZombieDeNotreEnfantGardeSonCodeJusquALaRecolte) {
    struct Cas {
        int fin;
        uint32_t code;
    };
    // Signal deaths report 128 plus the signal number: SIGKILL (9) gives 137 and SIGTERM (15)
    // gives 143.
    for (const Cas& cas : {Cas{42, 42}, Cas{0, 0}, Cas{-SIGKILL, 137}, Cas{-SIGTERM, 143}}) {
        Enfant e(cas.fin);
        ASSERT_GT(e.pid, 0);
        auto pid = static_cast<uint32_t>(e.pid);
        uint64_t creation = *creation_processus(pid);
        auto enfant = ProcessusEnfant::ouvrir(e.pid);
        ASSERT_TRUE(enfant.ok()) << enfant.erreur();
        EXPECT_EQ(etat_processus(pid, creation), EtatProcessus::vivant());
        EXPECT_FALSE(enfant->attendre_fin(50));
        EXPECT_FALSE(enfant->code_sortie().has_value());
        // While the child still waits on the pipe, neither reading the code nor reaping returns
        // anything.
        EXPECT_FALSE(enfant->recolter().has_value());

        e.liberer();
        EXPECT_TRUE(enfant->attendre_fin(15000));
        EXPECT_EQ(attendre_changement(pid, creation, EtatProcessus::vivant()),
                  EtatProcessus::termine_conserve(cas.code));
        // Reading the code leaves the zombie in place.
        EXPECT_EQ(enfant->code_sortie(), cas.code);
        EXPECT_EQ(etat_processus(pid, creation), EtatProcessus::termine_conserve(cas.code));

        // A second reap returns the same code rather than failing.
        EXPECT_EQ(enfant->recolter(), cas.code);
        EXPECT_EQ(enfant->recolter(), cas.code);
        EXPECT_TRUE(enfant->attendre_fin(0));
        auto apres = etat_processus(pid, creation);
        // Once reaped, the pid is either free or already given to another process.
        EXPECT_TRUE(apres.genre == EtatProcessus::Disparu || apres.genre == EtatProcessus::PidReutilise)
            << decrire_etat_processus(apres);
    }
}

TEST(Processus, LeDestructeurRecolteUnEnfantTermine) {
    Enfant e(5);
    ASSERT_GT(e.pid, 0);
    {
        auto enfant = ProcessusEnfant::ouvrir(e.pid);
        ASSERT_TRUE(enfant.ok());
        e.liberer();
        ASSERT_TRUE(enfant->attendre_fin(15000));
    }
    // ECHILD shows the handle's destructor already reaped the child.
    EXPECT_EQ(::waitpid(e.pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Processus, ZombieDUnAutreParentEstDisparu) {
    // Our child forks a grandchild that ends; the child does not reap it.
    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
        pid_t petit = ::fork();
        if (petit == 0) ::_exit(9);
        (void)!::write(tube[1], &petit, sizeof petit);
        ::pause();
        ::_exit(0);
    }
    pid_t petit = -1;
    ASSERT_EQ(::read(tube[0], &petit, sizeof petit), static_cast<ssize_t>(sizeof petit));
    auto creation = creation_processus(static_cast<uint32_t>(petit));
    if (creation.ok()) {
        auto etat = attendre_changement(static_cast<uint32_t>(petit), *creation, EtatProcessus::vivant());
        // The grandchild is a zombie of our child, not of ours, so it reads as gone rather than as
        // ended with code 9.
        EXPECT_EQ(etat, EtatProcessus::disparu());
    }
    ::kill(enfant, SIGKILL);
    ::waitpid(enfant, nullptr, 0);
    ::close(tube[0]);
    ::close(tube[1]);
}

}  // namespace
}  // namespace qv
