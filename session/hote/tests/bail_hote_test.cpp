// The lease, the watchdog, the manager link and the request errors, spoken
// over real sockets to a host state served in-process (output is injected,
// no shell runs), so the clock and the output can be driven by the test.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "session/hote/application_bail.h"
#include "session/hote/controle.h"
#include "session/hote/lien_gestionnaire.h"
#include "session/hote/tests/hote_essai.h"

namespace qv {
namespace {

using namespace essais;

// Returns all bits set when the key is absent, so a missing field fails any equality check against
// a real count instead of matching zero.
std::uint64_t nombre(const Trame& t, const char* cle) { return extraire_nombre_json(t.charge, cle).value_or(~0ull); }
// Returns "<absent>" when the key is missing: that text shows in the failure message, and its 8
// characters fail the 32-character lease_id check.
std::string texte(const Trame& t, const char* cle) {
    return std::string(extraire_texte_json(t.charge, cle).value_or("<absent>"));
}

// The lease passes from holder to requester through consent, then is released. The grant
// generation moves from 1 to 2 on the second grant and stays at 2 on release. Each step is checked
// against the frames every client receives and against the audit journal.
TEST(BailHote, DemandeConsentementEtLiberationNotifientChacun) {
    HoteEnProcessus hote;
    // a attaches asking for the lease (second argument true) and, as the first asker, is granted
    // it at once; b and c attach as observers.
    ClientEssai a(hote.h->nom_canal), b(hote.h->nom_canal), c(hote.h->nom_canal);
    ASSERT_TRUE(a.attacher(0, true));
    auto g = a.attendre_controle("grant");
    ASSERT_TRUE(g);
    // The first grant of a host carries generation 1; each later grant adds one.
    EXPECT_EQ(nombre(*g, "generation"), 1u);
    EXPECT_EQ(texte(*g, "lease_id").size(), 32u);
    ASSERT_TRUE(b.attacher());
    ASSERT_TRUE(c.attacher());
    // b asks while a holds the lease, so it is queued: the pending answer names the current
    // writer.
    b.controle("{\"action\":\"request\"}");
    auto p = b.attendre_controle("pending");
    ASSERT_TRUE(p);
    EXPECT_EQ(nombre(*p, "ecrivain"), a.id);
    // c queues a second request, which the release below has to cancel.
    c.controle("{\"action\":\"request\"}");
    ASSERT_TRUE(c.attendre_controle("pending"));
    // The writer hears of each queued request; the check expects the notice for b, whose request
    // came first.
    auto rp = a.attendre_controle("request_pending");
    ASSERT_TRUE(rp);
    EXPECT_EQ(nombre(*rp, "pour"), b.id);
    EXPECT_EQ(nombre(*rp, "generation"), 1u);

    // Consent with a stale generation first: refused, nothing changes.
    a.controle("{\"action\":\"consent\",\"pour\":" + std::to_string(b.id) + ",\"generation\":9}");
    EXPECT_TRUE(a.attendre_erreur("lease_invalid"));
    // Generation 1 is the lease a holds, so this consent succeeds and hands the lease to b as
    // generation 2 (1 + 1).
    a.controle("{\"action\":\"consent\",\"pour\":" + std::to_string(b.id) + ",\"generation\":1}");
    auto gb = b.attendre_controle("grant");
    ASSERT_TRUE(gb);
    EXPECT_EQ(nombre(*gb, "generation"), 2u);
    auto rv = a.attendre_controle("revoked");
    ASSERT_TRUE(rv);
    // The revoked notice names the new holder in by, the cause in reason, and the generation that
    // was revoked (1), not the new one.
    EXPECT_EQ(rv->charge,
              "{\"action\":\"revoked\",\"by\":" + std::to_string(b.id) + ",\"reason\":\"consent\",\"generation\":1}");
    // Both the former writer and the other observer are told the writer changed.
    EXPECT_TRUE(a.attendre_controle("writer_changed"));
    EXPECT_TRUE(c.attendre_controle("writer_changed"));

    // Release cancels the requester still waiting; the next grant goes on
    // counting generations.
    b.controle("{\"action\":\"release\",\"generation\":2}");
    // b releases the lease it holds at generation 2.
    EXPECT_TRUE(b.attendre_controle("released"));
    // c's request, still waiting, is cancelled by the release with a notice carrying no other
    // field.
    EXPECT_TRUE(c.attendre([](const Trame& t) { return t.charge == "{\"action\":\"request_cancelled\"}"; }));
    // The predicate skips the earlier writer_changed that named b and waits for the one reporting
    // no writer.
    auto wc = a.attendre(
        [](const Trame& t) { return est_controle(t, "writer_changed") && t.charge.find("null") != std::string::npos; });
    ASSERT_TRUE(wc);
    // A release leaves the generation where it was (2); only a grant moves it.
    EXPECT_EQ(wc->charge, "{\"action\":\"writer_changed\",\"writer\":null,\"generation\":2}");
    a.controle("{\"action\":\"request\"}");
    // a asked at attach less than 5 s ago: rate limited, and retryable.
    auto rl = a.attendre_erreur("control_rate_limited");
    ASSERT_TRUE(rl);
    EXPECT_EQ(rl->charge, "{\"code\":\"control_rate_limited\",\"retryable\":true}");

    // Both lease changes are journaled as security events: the grant names the revoked client and
    // the consent cause, and the release counts the one request it cancelled (c's).
    std::string j = hote.journal();
    EXPECT_NE(j.find("\"evenement\":\"bail_accorde\",\"classe\":\"securite\",\"client\":" + std::to_string(b.id) +
                     ",\"generation\":2,\"revoque\":" + std::to_string(a.id) + ",\"cause\":\"control:consent\""),
              std::string::npos);
    EXPECT_NE(j.find("\"bail_libere\",\"classe\":\"securite\",\"client\":" + std::to_string(b.id) +
                     ",\"generation\":2,\"cause\":\"control:release\",\"demandes_annulees\":1"),
              std::string::npos);
}

// A waiting requester that disconnects is withdrawn from the writer's view. A writer that
// disconnects frees the lease, so observers see no writer and the journal records a disconnection
// cause.
TEST(BailHote, DepartDUnDemandeurEtDeLEcrivain) {
    HoteEnProcessus hote;
    ClientEssai a(hote.h->nom_canal), c(hote.h->nom_canal);
    // b is held by pointer so it can be destroyed mid-test, closing its connection.
    auto b = std::make_unique<ClientEssai>(hote.h->nom_canal);
    ASSERT_TRUE(a.attacher(0, true));
    // b also asks for the lease at attach; a holds it, so b's request is left pending.
    ASSERT_TRUE(b->attacher(0, true));
    ASSERT_TRUE(c.attacher());
    ASSERT_TRUE(b->attendre_controle("pending"));
    // The id is kept before reset, because b's object is gone afterwards.
    std::uint32_t idb = b->id;
    b.reset();
    auto w = a.attendre_controle("request_withdrawn");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->charge, "{\"action\":\"request_withdrawn\",\"pour\":" + std::to_string(idb) + "}");
    // Closing the writer's own connection is what frees the lease here; no release is sent.
    a.fermer();
    EXPECT_TRUE(c.attendre([](const Trame& t) {
        return est_controle(t, "writer_changed") && t.charge.find("null") != std::string::npos;
    }));
    EXPECT_TRUE(attendre_que([&] { return hote.journal().find("\"cause\":\"deconnexion\"") != std::string::npos; }));
}

// The watchdog marks the writer suspect only when its silence since the last heartbeat exceeds
// 6000 ms. It reports this once to the other clients and never to the writer. It clears the mark
// on the next heartbeat, and the lease is kept throughout.
TEST(BailHote, SurveillanceALaLimiteEtJusteEnDessous) {
    HoteEnProcessus hote;
    auto t0 = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> decalage_ms{0};
    // The offset is atomic because host threads call this clock while the test moves it.
    hote.h->horloge = [&] { return t0 + std::chrono::milliseconds(decalage_ms.load()); };
    ClientEssai a(hote.h->nom_canal), b(hote.h->nom_canal);
    ASSERT_TRUE(a.attacher(0, true));
    ASSERT_TRUE(b.attacher());
    ASSERT_TRUE(a.attendre_controle("grant"));
    auto verifier = [&](std::int64_t ms) {
        // verifier_ecrivain reads and changes shared host state, so it is called under
        // verrou_etat, as every direct access in these tests is.
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        verifier_ecrivain(*hote.h, t0 + std::chrono::milliseconds(ms));
    };
    // Never suspected before its first heartbeat.
    verifier(60000);
    (void)a.envoyer(EtiquetteTrame::HEARTBEAT, "abc");
    auto echo = a.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::HEARTBEAT; });
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->charge, "abc");
    verifier(6000);  // exactly 6 s: not yet
    // 6001 - 0 = 6001 ms, one over the threshold: the first value that makes the writer suspect.
    verifier(6001);
    auto s = b.attendre_controle("writer_suspect");
    ASSERT_TRUE(s);
    EXPECT_EQ(nombre(*s, "silence_ms"), 6001u);
    EXPECT_EQ(nombre(*s, "writer"), a.id);
    // Still silent at 9000 ms, but a second report must not be sent.
    verifier(9000);  // reported once only
    // The next heartbeat is read at 9500 ms and ends the suspicion.
    decalage_ms = 9500;
    (void)a.envoyer(EtiquetteTrame::HEARTBEAT, "");
    EXPECT_TRUE(b.attendre_controle("writer_responsive"));
    {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        // The suspect mark is cleared in host state, not only announced.
        EXPECT_FALSE(hote.h->ecrivain_suspect);
    }
    // Checks that the 9000 ms check produced no second report.
    for (const auto& t : b.trames()) EXPECT_EQ(t.charge.find("\"silence_ms\":9000"), std::string::npos);
    for (const auto& t : a.trames()) EXPECT_FALSE(est_controle(t, "writer_suspect")) << "le suspect lui-même";
    std::string j = hote.journal();
    // The journal records that the lease was kept while the writer was suspect.
    EXPECT_NE(j.find("\"ecrivain_suspect\",\"classe\":\"securite\",\"client\":" + std::to_string(a.id) +
                     ",\"generation\":1,\"silence_ms\":6001,\"bail_conserve\":true"),
              std::string::npos);
    EXPECT_NE(j.find("\"ecrivain_repondant\""), std::string::npos);
}

// Input the shell's queue cannot take waits on the writer's connection: it
// is neither refused nor lost, the writer is not taken for a silent one
// while it waits nor right after, other clients are served meanwhile, and
// the wait ends when the writer's connection does.
TEST(BailHote, EntreeRetenueNiRefuseeNiSoupconneeEtFinieAvecLaConnexion) {
    // The input queue is bounded at 100 bytes and its shell blocks until the test lets it read.
    // The writer's second 60-byte chunk therefore cannot be queued, and the host records whose
    // input is held.
    HoteEnProcessus hote;
    auto t0 = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> decalage_ms{0};
    hote.h->horloge = [&] { return t0 + std::chrono::milliseconds(decalage_ms.load()); };
    // A shell that reads only when the test lets it, behind a queue of 100 bytes.
    struct Shell {
        std::mutex m;
        std::condition_variable cv;
        bool lit = false;
        std::string recu;
        // Sets the gate under the mutex, then wakes any write blocked on it.
        void lire(bool oui) {
            {
                std::lock_guard<std::mutex> l(m);
                lit = oui;
            }
            cv.notify_all();
        }
        std::string copie() {
            std::lock_guard<std::mutex> l(m);
            return recu;
        }
    };
    auto shell = std::make_shared<Shell>();
    // The callback blocks until the shell reads, appends the bytes and reports success. The second
    // callback ignores its argument, and 100 is the queue's byte bound.
    hote.h->entree = std::make_unique<FileEntree>(
        [shell](std::string_view o) {
            std::unique_lock<std::mutex> l(shell->m);
            shell->cv.wait(l, [&] { return shell->lit; });
            shell->recu.append(o);
            return Statut{};
        },
        [](const std::string&) {}, 100);
    // However the test ends, the queue's thread is let go.
    struct Fin {
        HoteEnProcessus& hote;
        std::shared_ptr<Shell> shell;
        ~Fin() {
            hote.h->entree->arreter();
            shell->lire(true);
        }
    } fin{hote, shell};
    // Yields the id of the client whose input is held, tested false when none is.
    auto retenue = [&] {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        return hote.h->entree_retenue;
    };
    // Runs the watchdog at an explicit time and reports whether a suspect is now recorded.
    auto verifier = [&](std::int64_t ms) {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        verifier_ecrivain(*hote.h, t0 + std::chrono::milliseconds(ms));
        return hote.h->ecrivain_suspect.has_value();
    };

    ClientEssai a(hote.h->nom_canal), b(hote.h->nom_canal);
    ASSERT_TRUE(a.attacher(0, true));
    ASSERT_TRUE(a.attendre_controle("grant"));
    ASSERT_TRUE(b.attacher());
    (void)a.envoyer(EtiquetteTrame::HEARTBEAT, "");
    ASSERT_TRUE(a.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::HEARTBEAT; }));
    (void)a.envoyer(EtiquetteTrame::INPUT, std::string(60, 'a'));  // being written
    (void)a.envoyer(EtiquetteTrame::INPUT, std::string(60, 'b'));  // does not fit
    // Once the second chunk is refused room, the held-input field takes a's id.
    ASSERT_TRUE(attendre_que([&] { return retenue() == a.id; }));
    // A minute without a heartbeat read: the writer's are behind its input.
    EXPECT_FALSE(verifier(60000));
    // A new client is admitted and b's heartbeat is echoed while a's input is held, so other
    // connections are still served.
    ClientEssai c(hote.h->nom_canal);
    EXPECT_TRUE(c.attacher());
    (void)b.envoyer(EtiquetteTrame::HEARTBEAT, "b");
    EXPECT_TRUE(b.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::HEARTBEAT; }));

    // The shell reads: everything arrives, in order, and the writer's
    // silence counts from the end of the wait.
    decalage_ms = 60000;
    shell->lire(true);
    // 120 = both 60-byte chunks, which must arrive whole and in the order sent.
    ASSERT_TRUE(attendre_que([&] { return shell->copie().size() == 120; }));
    EXPECT_EQ(shell->copie(), std::string(60, 'a') + std::string(60, 'b'));
    EXPECT_FALSE(retenue());
    // Silence now counts from 60000: 66000 gives 6000 (not suspect), 66001 gives 6001 (suspect).
    EXPECT_FALSE(verifier(66000));
    EXPECT_TRUE(verifier(66001));
    // Held input never produced an error frame for the writer.
    for (const auto& t : a.trames()) EXPECT_NE(t.etiquette, EtiquetteTrame::ERROR) << t.charge;

    // Held again, then the writer goes: its connection's end ends the wait
    // and it leaves as any client that closed its connection.
    shell->lire(false);
    (void)a.envoyer(EtiquetteTrame::INPUT, std::string(60, 'c'));
    (void)a.envoyer(EtiquetteTrame::INPUT, std::string(60, 'd'));
    ASSERT_TRUE(attendre_que([&] { return retenue() == a.id; }));
    const std::uint32_t id_a = a.id;
    // The writer leaves while its input is held; the held state must be cleared and the lease
    // freed.
    a.fermer();
    auto change = b.attendre_controle("writer_changed");
    ASSERT_TRUE(change);
    EXPECT_NE(change->charge.find("\"writer\":null"), std::string::npos) << change->charge;
    EXPECT_FALSE(retenue());
    // client_perdu is the departure event recorded for a connection that ended, here tied to the
    // writer's id.
    const std::string depart = "\"client_perdu\",\"client\":" + std::to_string(id_a);
    EXPECT_TRUE(attendre_que([&] { return hote.journal().find(depart) != std::string::npos; })) << hote.journal();
    EXPECT_NE(hote.journal().find("\"cause\":\"deconnexion\""), std::string::npos) << hote.journal();
}

// A writer in another process that stops reading: flooding it with output
// ejects it, its lease is suspended while its process lives, and then either
// resumed by a new connection or freed when the process dies.
pid_t ecrivain_qui_ne_lit_plus(const std::string& nom_canal, int tube_id) {
    pid_t pid = ::fork();
    // The parent only gets the child's pid; everything after this runs in the child.
    if (pid != 0) return pid;
    auto c = ouvrir_canal(nom_canal);
    if (!c.ok()) ::_exit(10);
    (void)ecrire_trame(*c, EtiquetteTrame::HELLO, ClientEssai::kHello);
    auto r = lire_trame_dans(*c);
    if (!r.ok() || !*r) ::_exit(11);
    // A missing client field is sent as 0.
    std::string id = std::to_string(extraire_nombre_json((*r)->charge, "client").value_or(0));
    (void)ecrire_trame(*c, EtiquetteTrame::ATTACH, "{\"last_seq\":0,\"mode\":\"writer_request\"}");
    (void)!::write(tube_id, id.data(), id.size());
    ::close(tube_id);
    // The child never returns into the test; it lives until it is killed.
    for (;;) ::pause();
}

// A writer in a separate process is flooded until the host gives up on it. suivi is false when the
// host has no watch on client processes, so no writer_absent notice is expected.
struct Ejection {
    explicit Ejection(OptionsEssaiHote essai = {}) : hote(10000, false, essai), suivi(!essai.sans_suivi_client) {}
    HoteEnProcessus hote;
    bool suivi;
    // Built from hote in its initializer, which is why hote is declared first: members are
    // initialized in declaration order.
    ClientEssai observateur{hote.h->nom_canal, false};
    // -1 means there is no child to kill in the destructor.
    pid_t enfant = -1;
    std::uint32_t id_enfant = 0;
    std::string id_bail;

    // Spawns the non-reading writer and learns its id from the pipe. Once it holds the lease, the
    // fixture records the lease id and floods output until the lease is suspended or cleared.
    void preparer() {
        ASSERT_TRUE(observateur.attacher());
        int t[2];
        ASSERT_EQ(::pipe(t), 0);
        enfant = ecrivain_qui_ne_lit_plus(hote.h->nom_canal, t[1]);
        ::close(t[1]);
        // Zeroed and read with one byte spare, so the id text stays NUL-terminated for stoul.
        char tampon[32] = {};
        ASSERT_GT(::read(t[0], tampon, sizeof tampon - 1), 0);
        ::close(t[0]);
        id_enfant = static_cast<std::uint32_t>(std::stoul(tampon));
        ASSERT_TRUE(attendre_que([&] {
            std::lock_guard<std::mutex> l(hote.h->verrou_etat);
            // The child's ATTACH is read asynchronously, so the test polls until it holds the
            // lease.
            return est_ecrivain(hote.h->bail, id_enfant);
        }));
        {
            std::lock_guard<std::mutex> l(hote.h->verrou_etat);
            id_bail = hote.h->bail.courant->id;
        }
        // At most 4000 chunks of 4096 bytes (about 16 MB) are sent before giving up.
        std::string morceau(4096, 'x');
        auto parti = [&] {
            std::lock_guard<std::mutex> l(hote.h->verrou_etat);
            // Suspended when the child's process is watched, cleared when it is not: either way
            // the writer has been ejected.
            return hote.h->bail.suspendu || !hote.h->bail.courant;
        };
        // The observer reads on a thread of its own, which a loaded machine
        // can leave unscheduled for the whole flood: it would be ejected
        // beside the writer and never hear of the writer's absence. It
        // catches up every few chunks; only the writer, which never reads,
        // falls behind.
        auto observateur_a_jour = [&] {
            std::uint64_t derniere;
            {
                std::lock_guard<std::mutex> l(hote.h->verrou_etat);
                // The latest sequence is sampled under the lock; the observer must then receive up
                // to it within 60 s.
                derniere = hote.h->derniere_seq;
            }
            return observateur.attendre_sequence(derniere, 60s);
        };
        for (int i = 0; i < 4000 && !parti(); ++i) {
            hote.sortie(morceau);
            // True on i = 63, 127, 191, and so on: every 64 chunks.
            if (i % 64 == 63) {
                ASSERT_TRUE(observateur_a_jour()) << "observateur en retard après " << i + 1 << " morceaux";
            }
        }
        // Without a process watch the lease is freed outright and no absence notice is sent.
        if (!suivi) return;
        auto absent = observateur.attendre_controle("writer_absent");
        ASSERT_TRUE(absent);
        EXPECT_EQ(nombre(*absent, "writer"), id_enfant);
    }
    // Kills and reaps the child so no process outlives the test; tests that already did so set
    // enfant to -1.
    ~Ejection() {
        if (enfant > 0) {
            ::kill(enfant, SIGKILL);
            ::waitpid(enfant, nullptr, 0);
        }
    }
};

// A broker presenting the suspended lease's id is refused for good. The lease stays suspended and
// still held by the ejected child.
TEST(BailHote, UnBrokerNeReprendPasUnBailSuspendu) {
    Ejection e;
    ASSERT_NO_FATAL_FAILURE(e.preparer());
    ClientEssai broker(e.hote.h->nom_canal);
    // The third argument replaces the greeting so that this client declares itself a broker.
    ASSERT_TRUE(broker.attacher(0, false, "{\"protocol_min\":1,\"client_kind\":\"broker\"}"));
    broker.controle("{\"action\":\"resume\",\"lease_id\":\"" + e.id_bail + "\"}");
    auto r = broker.attendre_erreur("writer_forbidden");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->charge, "{\"code\":\"writer_forbidden\",\"retryable\":false}");
    std::lock_guard<std::mutex> l(e.hote.h->verrou_etat);
    EXPECT_TRUE(e.hote.h->bail.suspendu);
    EXPECT_TRUE(est_ecrivain(e.hote.h->bail, e.id_enfant));
}

// While the ejected writer's process lives, the lease is suspended and resync reports the writer
// absent. Killing the process frees the lease, and both steps are journaled with their causes.
TEST(BailHote, SigkillDUnEcrivainEjecteLibereSonBail) {
    Ejection e;
    ASSERT_NO_FATAL_FAILURE(e.preparer());
    {
        std::lock_guard<std::mutex> l(e.hote.h->verrou_etat);
        EXPECT_TRUE(e.hote.h->bail.suspendu);
    }
    e.observateur.controle("{\"action\":\"resync\"}");
    auto etat = e.observateur.attendre_controle("state");
    ASSERT_TRUE(etat);
    EXPECT_NE(etat->charge.find("\"absent\":true"), std::string::npos);
    ::kill(e.enfant, SIGKILL);
    ::waitpid(e.enfant, nullptr, 0);
    // Already reaped, so the fixture's destructor must not signal this pid again.
    e.enfant = -1;
    auto wc = e.observateur.attendre(
        [](const Trame& t) { return est_controle(t, "writer_changed") && t.charge.find("null") != std::string::npos; });
    ASSERT_TRUE(wc);
    std::lock_guard<std::mutex> l(e.hote.h->verrou_etat);
    EXPECT_FALSE(e.hote.h->bail.courant);
    EXPECT_TRUE(attendre_que([&] { return e.hote.journal().find("\"client_ejecte\"") != std::string::npos; }));
    std::string j = e.hote.journal();
    EXPECT_NE(j.find("\"bail_suspendu\",\"classe\":\"securite\",\"client\":" + std::to_string(e.id_enfant) +
                     ",\"generation\":1,\"cause\":\"ejection\""),
              std::string::npos);
    EXPECT_NE(j.find("\"cause\":\"processus_client_termine\""), std::string::npos);
}

// Any plain client can resume a suspended lease with its id. It receives a new grant at generation
// 2 with a fresh lease id, and the old process dying later leaves the new writer in place.
TEST(BailHote, RepriseDUnBailSuspenduParUneNouvelleConnexion) {
    Ejection e;
    ASSERT_NO_FATAL_FAILURE(e.preparer());
    ClientEssai repreneur(e.hote.h->nom_canal);
    ASSERT_TRUE(repreneur.attacher());
    repreneur.controle("{\"action\":\"resume\",\"lease_id\":\"" + e.id_bail + "\"}");
    auto g = repreneur.attendre_controle("grant");
    ASSERT_TRUE(g);
    EXPECT_EQ(nombre(*g, "generation"), 2u);
    EXPECT_NE(texte(*g, "lease_id"), e.id_bail);
    // The old process ending afterwards changes nothing.
    ::kill(e.enfant, SIGKILL);
    ::waitpid(e.enfant, nullptr, 0);
    e.enfant = -1;
    // Either entry ends the wait; the fixed sleep after it gives the host time to handle the
    // child's exit before the writer is checked.
    ASSERT_TRUE(attendre_que([&] {
        return e.hote.journal().find("processus_client_termine") != std::string::npos ||
               e.hote.journal().find("bail_accorde") != std::string::npos;
    }));
    std::this_thread::sleep_for(300ms);
    std::lock_guard<std::mutex> l(e.hote.h->verrou_etat);
    EXPECT_TRUE(est_ecrivain(e.hote.h->bail, repreneur.id));
    // The resume is journaled as a grant revoking the ejected child.
    EXPECT_NE(e.hote.journal().find("\"revoque\":" + std::to_string(e.id_enfant) + ",\"cause\":\"control:resume\""),
              std::string::npos);
}

// A writer whose process lives on but closes its connection while output is
// still on its way to it: the host's pending write fails at the same moment
// as its read sees the end. That is a plain departure: the lease is freed,
// never suspended.
TEST(BailHote, EcrivainQuiFermeSaConnexionPendantLaSortieLibereLeBail) {
    // Two pipes coordinate with the child: one carries its client id back, the other tells it when
    // to close its connection while its process keeps running.
    HoteEnProcessus hote;
    ClientEssai observateur(hote.h->nom_canal, false);
    ASSERT_TRUE(observateur.attacher());
    int id_tube[2], ordre[2];
    ASSERT_EQ(::pipe(id_tube), 0);
    ASSERT_EQ(::pipe(ordre), 0);
    pid_t enfant = ::fork();
    // Each side closes the pipe ends it does not use, so every pipe has exactly one reader and one
    // writer.
    if (enfant == 0) {
        ::close(id_tube[0]);
        ::close(ordre[1]);
        {
            auto c = ouvrir_canal(hote.h->nom_canal);
            if (!c.ok()) ::_exit(10);
            (void)ecrire_trame(*c, EtiquetteTrame::HELLO, ClientEssai::kHello);
            auto r = lire_trame_dans(*c);
            if (!r.ok() || !*r) ::_exit(11);
            std::string id = std::to_string(extraire_nombre_json((*r)->charge, "client").value_or(0));
            (void)ecrire_trame(*c, EtiquetteTrame::ATTACH, "{\"last_seq\":0,\"mode\":\"writer_request\"}");
            (void)!::write(id_tube[1], id.data(), id.size());
            ::close(id_tube[1]);
            char x;
            (void)!::read(ordre[0], &x, 1);
        }  // the connection closes here; the process goes on
        // The connection object is gone by here, but the process lives on until killed.
        for (;;) ::pause();
    }
    ::close(id_tube[1]);
    ::close(ordre[0]);
    char tampon[32] = {};
    ASSERT_GT(::read(id_tube[0], tampon, sizeof tampon - 1), 0);
    ::close(id_tube[0]);
    const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(tampon));
    ASSERT_TRUE(attendre_que([&] {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        return est_ecrivain(hote.h->bail, id);
    }));
    // Enough to fill its socket and leave the host's writer waiting on it,
    // well under the queue's bound.
    std::string morceau(4096, 'o');
    // 300 × 4096 = 1,228,800 bytes, enough to stall the host's write to the silent socket.
    for (int i = 0; i < 300; ++i) hote.sortie(morceau);
    std::this_thread::sleep_for(200ms);
    (void)!::write(ordre[1], "f", 1);
    ::close(ordre[1]);
    const std::string libere = "\"bail_libere\",\"classe\":\"securite\",\"client\":" + std::to_string(id);
    // The result is kept rather than asserted, so the child is killed and reaped even if the wait
    // fails.
    bool vu = attendre_que([&] {
        std::string j = hote.journal();
        return j.find(libere) != std::string::npos || j.find("\"bail_suspendu\"") != std::string::npos;
    });
    ::kill(enfant, SIGKILL);
    ::waitpid(enfant, nullptr, 0);
    ASSERT_TRUE(vu);
    std::string j = hote.journal();
    EXPECT_EQ(j.find("\"bail_suspendu\""), std::string::npos) << j;
    // A freed lease at generation 1 with the plain disconnection cause, not an ejection.
    EXPECT_NE(j.find(libere + ",\"generation\":1,\"cause\":\"deconnexion\""), std::string::npos) << j;
    // No absence notice either: the writer simply left.
    for (const auto& t : observateur.trames()) EXPECT_FALSE(est_controle(t, "writer_absent"));
}

// Without a watch on the client's process nothing could ever end a
// suspension: the ejected writer's lease is freed at once.
TEST(BailHote, EjectionSansSuiviDuProcessusLibereLeBail) {
    // With client processes unwatched, an ejected writer's lease is freed at once with its own
    // cause, and no absence notice is sent.
    OptionsEssaiHote essai;
    essai.sans_suivi_client = true;
    Ejection e(essai);
    ASSERT_NO_FATAL_FAILURE(e.preparer());
    auto wc = e.observateur.attendre(
        [](const Trame& t) { return est_controle(t, "writer_changed") && t.charge.find("null") != std::string::npos; });
    ASSERT_TRUE(wc);
    for (const auto& t : e.observateur.trames()) EXPECT_FALSE(est_controle(t, "writer_absent"));
    {
        std::lock_guard<std::mutex> l(e.hote.h->verrou_etat);
        EXPECT_FALSE(e.hote.h->bail.courant);
        EXPECT_FALSE(e.hote.h->bail.suspendu);
    }
    EXPECT_TRUE(attendre_que([&] { return e.hote.journal().find("\"client_ejecte\"") != std::string::npos; }));
    EXPECT_NE(
        e.hote.journal().find("\"bail_libere\",\"classe\":\"securite\",\"client\":" + std::to_string(e.id_enfant) +
                              ",\"generation\":1,\"cause\":\"ejection_processus_non_suivi\""),
        std::string::npos);
}

// Greeting of a manager client, offering protocol 1 only.
const char* kHelloGestionnaire =
    "{\"protocol_min\":1,\"protocol_max\":1,\"client_kind\":\"manager\",\"client_version\":\"poc\"}";

// The test option cuts the first manager link after 500 ms. The event written before it is never
// acknowledged, so the second link receives it again with evt_seq 1, and that link is not cut.
TEST(LienGestionnaire, CoupureDEssaiDuPremierLienSeulement) {
    OptionsEssaiHote essai;
    essai.couper_gestionnaire_ms = 500;
    HoteEnProcessus hote(10000, false, essai);
    {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        // Audited events are written under verrou_etat, as in every test here.
        ecrire_evenement_audite(*hote.h, "essai", "");
    }
    ClientEssai m1(hote.h->nom_canal);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(m1.saluer(kHelloGestionnaire));
    m1.lire_en_fond();
    EXPECT_TRUE(m1.attendre_fin(10s));
    // 400 ms leaves margin below the 500 ms cut.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
    // The event was never acknowledged: the next link gets it again, and
    // that link is not cut.
    ClientEssai m2(hote.h->nom_canal);
    ASSERT_TRUE(m2.saluer(kHelloGestionnaire));
    m2.lire_en_fond();
    auto e = m2.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::EVENT; });
    ASSERT_TRUE(e);
    EXPECT_EQ(extraire_nombre_json(e->charge, "evt_seq"), 1u);
    // Still open after 1500 ms, three times the cut delay of the first link.
    EXPECT_FALSE(m2.attendre_fin(1500ms));
}

// Acks are ignored and the host is given a bound of 2. The queue holds the first two events, and a
// third is counted as lost rather than queued.
TEST(LienGestionnaire, AcquittementsIgnoresLaFileNeFaitQueCroitre) {
    OptionsEssaiHote essai;
    essai.ignorer_ack = true;
    // The first argument, 2, is the bound that the third event exceeds.
    HoteEnProcessus hote(2, false, essai);
    ClientEssai m(hote.h->nom_canal);
    ASSERT_TRUE(m.saluer(kHelloGestionnaire));
    m.lire_en_fond();
    {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        ecrire_evenement_audite(*hote.h, "essai", "");
        ecrire_evenement_audite(*hote.h, "essai", "");
    }
    ASSERT_TRUE(m.attendre([](const Trame& t) { return extraire_nombre_json(t.charge, "evt_seq") == 2u; }));
    // 99 is above any sequence sent, but with acks ignored nothing leaves the queue.
    m.controle("{\"action\":\"ack\",\"evt_seq\":99}");
    // A heartbeat after the ack: once it is refused the ack has been read.
    (void)m.envoyer(EtiquetteTrame::HEARTBEAT, "");
    // The link ends because of the heartbeat, a frame a manager may not send.
    ASSERT_TRUE(m.attendre_fin());
    std::lock_guard<std::mutex> l(hote.h->verrou_etat);
    EXPECT_EQ(hote.h->non_acquittes.size(), 2u);
    ecrire_evenement_audite(*hote.h, "essai", "");
    EXPECT_EQ(hote.h->non_acquittes.size(), 2u);
    // Queue size unchanged (2) and one event counted lost.
    EXPECT_EQ(hote.h->evenements_perdus, 1u);
}

// A replaced manager that no longer reads cannot keep its connection: the
// link is cut after a bounded time even though its last notice never left.
TEST(LienGestionnaire, LienRemplaceQuiNeLitPlusEstCoupe) {
    HoteEnProcessus hote;
    ClientEssai m1(hote.h->nom_canal);
    ASSERT_TRUE(m1.saluer(kHelloGestionnaire));
    {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        std::string gros(2000, 'g');
        // 2000 events with a 2000-character field each: roughly 4 MB of backlog.
        for (int i = 0; i < 2000; ++i) ecrire_evenement_audite(*hote.h, "essai", ",\"x\":\"" + gros + "\"");
    }
    std::this_thread::sleep_for(300ms);
    ClientEssai m2(hote.h->nom_canal);
    ASSERT_TRUE(m2.saluer(kHelloGestionnaire));
    m2.lire_en_fond();
    const std::string parti = "\"gestionnaire_parti\",\"client\":" + std::to_string(m1.id);
    // Cut four seconds after its last notice; the wait is many times that.
    EXPECT_TRUE(attendre_que([&] { return hote.journal().find(parti) != std::string::npos; }, 60s));
}

// Events queued before any manager go to the first link. A cumulative ack trims them, and a
// replacement link receives only what is still unacknowledged plus later events. A heartbeat from
// a manager ends its link with a journaled refusal.
TEST(LienGestionnaire, LienRemplaceEtArriereDuNouveau) {
    HoteEnProcessus hote;
    {
        // Three audited events before any manager.
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        for (int i = 0; i < 3; ++i) ecrire_evenement_audite(*hote.h, "essai", ",\"i\":" + std::to_string(i));
    }
    const char* hello =
        "{\"protocol_min\":1,\"protocol_max\":1,\"client_kind\":\"manager\",\"client_version\":\"poc\"}";
    ClientEssai m1(hote.h->nom_canal);
    ASSERT_TRUE(m1.saluer(hello));
    m1.lire_en_fond();
    for (int i = 1; i <= 3; ++i) {
        auto e = m1.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::EVENT; });
        ASSERT_TRUE(e);
        EXPECT_EQ(
            e->charge.rfind("{\"evt_seq\":" + std::to_string(i) + ",\"generation_hote\":7,\"horodatage_unix_ms\":", 0),
            0u)
            << e->charge;
    }
    // Acks are cumulative: acknowledging 2 removes events 1 and 2, leaving event 3.
    m1.controle("{\"action\":\"ack\",\"evt_seq\":2}");
    ASSERT_TRUE(attendre_que([&] {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        return hote.h->non_acquittes.size() == 1;
    }));
    ClientEssai m2(hote.h->nom_canal);
    ASSERT_TRUE(m2.saluer(hello));
    m2.lire_en_fond();
    // The replaced link is told so and then ends.
    EXPECT_TRUE(m1.attendre([](const Trame& t) { return t.charge == "{\"action\":\"manager_replaced\"}"; }));
    EXPECT_TRUE(m1.attendre_fin(10s));
    auto e3 = m2.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::EVENT; });
    ASSERT_TRUE(e3);
    // Only event 3 was still unacknowledged, so the backlog sent to m2 starts there.
    EXPECT_EQ(extraire_nombre_json(e3->charge, "evt_seq"), 3u);
    // Later events follow the backlog on the new link only.
    {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        ecrire_evenement_audite(*hote.h, "essai", "");
    }
    auto e4 = m2.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::EVENT; });
    ASSERT_TRUE(e4);
    EXPECT_EQ(extraire_nombre_json(e4->charge, "evt_seq"), 4u);
    // After acks of 0 and 99 the queue is empty; 99 lies above the highest sequence sent, which is
    // 4.
    m2.controle("{\"action\":\"ack\",\"evt_seq\":0}");
    m2.controle("{\"action\":\"ack\",\"evt_seq\":99}");
    EXPECT_TRUE(attendre_que([&] {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        return hote.h->non_acquittes.empty();
    }));
    // The new link's connection is journaled with the single event it inherited.
    EXPECT_NE(hote.journal().find("\"gestionnaire_connecte\",\"client\":" + std::to_string(m2.id) +
                                  ",\"evenements_en_file\":1"),
              std::string::npos);
    // A heartbeat is not something a manager may send.
    (void)m2.envoyer(EtiquetteTrame::HEARTBEAT, "");
    EXPECT_TRUE(m2.attendre_fin());
    EXPECT_TRUE(attendre_que([&] { return hote.journal().find("gestionnaire_refuse_tag") != std::string::npos; }));
}

// With a bound of 0 the audit queue has no room. A lease request is refused as retryable, the
// client stays attached as an observer, and the next manager receives a lost-events notice with
// evt_seq 0 counting 1.
TEST(LienGestionnaire, FileDAuditPleineRefuseLesDemandes) {
    HoteEnProcessus hote(0);
    ClientEssai a(hote.h->nom_canal);
    ASSERT_TRUE(a.attacher(0, true));
    auto r = a.attendre_erreur("audit_unavailable");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->charge, "{\"code\":\"audit_unavailable\",\"retryable\":true}");
    // Still attached as an observer: output reaches it.
    hote.sortie("encore");
    EXPECT_TRUE(a.attendre_texte("encore"));
    ClientEssai m(hote.h->nom_canal);
    // A greeting naming only the client kind is enough for a manager.
    ASSERT_TRUE(m.saluer("{\"client_kind\":\"manager\"}"));
    m.lire_en_fond();
    auto p = m.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::EVENT; });
    ASSERT_TRUE(p);
    // A lost-events notice carries evt_seq 0 rather than a queue sequence.
    EXPECT_EQ(p->charge, "{\"evt_seq\":0,\"generation_hote\":7,\"evenement\":\"evenements_perdus\",\"nombre\":1}");
}

// The manager queue capacity adds 16 to the bound (10000 → 10016) and saturates at the largest
// size_t instead of wrapping. For example, ~0 - 15 + 16 would wrap past 2^64.
TEST(LienGestionnaire, BorneEnormeNeDebordePas) {
    EXPECT_EQ(capacite_file_gestionnaire(10000), 10016u);
    EXPECT_EQ(capacite_file_gestionnaire(~0ull), std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(capacite_file_gestionnaire(~0ull - 15), std::numeric_limits<std::size_t>::max());
}

// Once charge_fin is set, a client attaching afterwards gets END with that exact payload.
TEST(Admission, UnClientQuiArriveApresLaFinRecoitEndAussitot) {
    HoteEnProcessus hote;
    {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        hote.h->charge_fin = "{\"code_sortie\":3}";
    }
    ClientEssai a(hote.h->nom_canal);
    ASSERT_TRUE(a.attacher(0));
    auto fin = a.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::END; });
    ASSERT_TRUE(fin);
    EXPECT_EQ(fin->charge, "{\"code_sortie\":3}");
}

// The greeting reply reports the session, host generation 7, the new client id and the last
// sequence (2, after two outputs). The identification is journaled with the client's sid and kind.
TEST(Admission, ReponseAuSalutEtClientIdentifie) {
    HoteEnProcessus hote;
    hote.sortie("un");
    hote.sortie("deux");
    ClientEssai a(hote.h->nom_canal);
    auto r = a.saluer();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->etiquette, EtiquetteTrame::HELLO_REPLY);
    EXPECT_EQ(r->charge, "{\"protocol\":1,\"session\":\"" + hote.session +
                             "\",\"host_generation\":7,\"client\":" + std::to_string(a.id) + ",\"seq\":2}");
    EXPECT_TRUE(attendre_que([&] {
        return hote.journal().find("\"client_identifie\",\"client\":" + std::to_string(a.id) + ",\"sid\":\"" +
                                   hote.h->utilisateur.sid + "\",\"integrite\":") != std::string::npos;
    }));
    // The default greeting of the test client declares the ui kind.
    EXPECT_NE(hote.journal().find("\"meme_utilisateur\":true,\"client_kind\":\"ui\""), std::string::npos);
}

// With a 300 ms admission deadline, the host answers an unsupported version, drops a garbled first
// frame without reply and cuts two silent connections. It still serves a later client.
TEST(Admission, SalutsRefusesEtConnexionsMuettes) {
    HoteEnProcessus hote;
    hote.h->delai_admission = 300ms;
    {
        ClientEssai v(hote.h->nom_canal);
        // Range 2..2 leaves out protocol 1, the only one supported.
        auto r = v.saluer("{\"protocol_min\":2,\"protocol_max\":2}");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->charge, "{\"code\":\"version_unsupported\",\"supported\":[1]}");
    }
    {
        ClientEssai mauvais(hote.h->nom_canal);
        (void)mauvais.envoyer(EtiquetteTrame::ATTACH, std::string("\x01\x02", 2));
        mauvais.lire_en_fond();
        EXPECT_TRUE(mauvais.attendre_fin());
        // A malformed first message ends the connection without any frame back.
        EXPECT_TRUE(mauvais.trames().empty());
    }
    {
        // Says nothing at all: cut once its deadline has passed.
        ClientEssai muet(hote.h->nom_canal);
        muet.lire_en_fond();
        EXPECT_TRUE(muet.attendre_fin(10s));
    }
    {
        // Greets, then never attaches.
        ClientEssai muet(hote.h->nom_canal);
        ASSERT_TRUE(muet.saluer());
        muet.lire_en_fond();
        EXPECT_TRUE(muet.attendre_fin(10s));
    }
    // The journal keeps the cause of each invalid first message.
    std::string j = hote.journal();
    EXPECT_NE(j.find("\"cause\":\"premier message invalide : etiquette 3 [1,2]\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"cause\":\"premier message invalide : "), std::string::npos);
    // A late client is still served normally.
    ClientEssai a(hote.h->nom_canal);
    EXPECT_TRUE(a.attacher());
}

// Each frame in the table draws one error with its code and retryable false, and no frame disturbs
// the other clients.
TEST(Requetes, ChaqueTrameFautiveRecoitSonErreurEtLesAutresSontServis) {
    HoteEnProcessus hote;
    ClientEssai ecrivain(hote.h->nom_canal), obs(hote.h->nom_canal), temoin(hote.h->nom_canal);
    ASSERT_TRUE(ecrivain.attacher(0, true));
    ASSERT_TRUE(ecrivain.attendre_controle("grant"));
    ASSERT_TRUE(obs.attacher());
    ASSERT_TRUE(temoin.attacher());
    // One faulty frame: who sends it, its tag, its payload and the error code expected.
    struct Cas {
        ClientEssai* qui;
        EtiquetteTrame e;
        std::string charge;
        const char* code;
    };
    const std::string session = hote.session;
    // An observer's resize with cols 1001 gets not_writer, not malformed: the writer check comes
    // first. ack is a manager action, so from a UI writer it is malformed. Generation 8 is stale
    // because the host's is 7.
    const Cas cas[] = {
        {&obs, EtiquetteTrame::INPUT, "ls\r", "not_writer"},
        {&obs, EtiquetteTrame::RESIZE, "{\"cols\":80,\"rows\":24}", "not_writer"},
        {&obs, EtiquetteTrame::RESIZE, "{\"cols\":1001,\"rows\":24}", "not_writer"},
        {&obs, EtiquetteTrame::CONTROL, "{\"action\":\"release\",\"generation\":1}", "not_writer"},
        {&obs, EtiquetteTrame::CONTROL, "{\"action\":\"close_session\"}", "not_writer"},
        {&ecrivain, EtiquetteTrame::RESIZE, "{\"cols\":1001,\"rows\":24}", "malformed"},
        {&ecrivain, EtiquetteTrame::RESIZE, "{\"cols\":0,\"rows\":24}", "malformed"},
        {&ecrivain, EtiquetteTrame::RESIZE, "{\"cols\":80}", "malformed"},
        {&ecrivain, EtiquetteTrame::CONTROL, "{\"action\":\"ack\",\"evt_seq\":1}", "malformed"},
        {&ecrivain, EtiquetteTrame::CONTROL, "", "malformed"},
        {&obs, EtiquetteTrame::HISTORY, "{\"session\":\"autre\"}", "wrong_session"},
        {&obs, EtiquetteTrame::HISTORY, "{\"session\":\"" + session + "\",\"generation\":8}", "stale_generation"},
        {&obs, EtiquetteTrame::CONTROL, "{\"action\":\"resume\",\"lease_id\":\"\"}", "lease_invalid"},
        {&obs, EtiquetteTrame::CONTROL, "{\"action\":\"consent\",\"pour\":1,\"generation\":1}", "not_writer"},
        {&ecrivain, EtiquetteTrame::CONTROL, "{\"action\":\"deny\",\"pour\":99,\"generation\":1}", "request_unknown"},
    };
    for (const auto& c : cas) {
        (void)c.qui->envoyer(c.e, c.charge);
        auto r = c.qui->attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::ERROR; });
        ASSERT_TRUE(r) << c.charge;
        EXPECT_EQ(r->charge, std::string("{\"code\":\"") + c.code + "\",\"retryable\":false}") << c.charge;
    }
    // A tag not served after attach ends that connection only.
    (void)obs.envoyer(EtiquetteTrame::ATTACH, "{}");
    EXPECT_TRUE(obs.attendre_erreur("unknown_tag"));
    EXPECT_TRUE(obs.attendre_fin());
    hote.sortie("toujours la");
    EXPECT_TRUE(temoin.attendre_texte("toujours la"));
    EXPECT_TRUE(ecrivain.attendre_texte("toujours la"));
    // The departure is journaled once the connection is gone.
    EXPECT_TRUE(attendre_que([&] {
        // client_refuse_tag is the departure event for a refused tag.
        return hote.journal().find("\"client_refuse_tag\",\"client\":" + std::to_string(obs.id)) != std::string::npos;
    }));
    std::string j = hote.journal();
    // Only the lease refusals are audited.
    EXPECT_NE(j.find("\"controle_refuse\",\"classe\":\"securite\",\"client\":" + std::to_string(ecrivain.id) +
                     ",\"code\":\"malformed\",\"cause\":\"control:ack\""),
              std::string::npos);
    EXPECT_EQ(j.find("\"code\":\"wrong_session\""), std::string::npos);
}

// A 1000×1 resize is accepted and announced to every client. History page sizes are clamped to
// 1..500. Resync sends a snapshot header followed by the state, and live output resumes at the
// next sequence.
TEST(Requetes, RedimensionnementHistoriqueEtResynchronisation) {
    HoteEnProcessus hote;
    ClientEssai ecrivain(hote.h->nom_canal), obs(hote.h->nom_canal);
    ASSERT_TRUE(ecrivain.attacher(0, true));
    ASSERT_TRUE(ecrivain.attendre_controle("grant"));
    ASSERT_TRUE(obs.attacher());
    (void)ecrivain.envoyer(EtiquetteTrame::RESIZE, "{\"cols\":1000,\"rows\":1}");
    for (ClientEssai* c : {&ecrivain, &obs}) {
        auto r = c->attendre_controle("resized");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->charge, "{\"action\":\"resized\",\"cols\":1000,\"rows\":1}");
    }
    // The simple engine keeps no history; size is clamped either way.
    for (auto [demande, taille] : {std::pair{"0", 1}, {"9999", 500}}) {
        (void)obs.envoyer(EtiquetteTrame::HISTORY, std::string("{\"size\":") + demande + "}");
        auto p = obs.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::HISTORY; });
        ASSERT_TRUE(p);
        EXPECT_EQ(nombre(*p, "size"), static_cast<std::uint64_t>(taille));
        EXPECT_NE(p->charge.find("\"lignes\":0,\"total\":0,\"cols\":1000,\"disponible\":false,\"tronque\":false,"
                                 "\"expire\":false,\"taille\":0}"),
                  std::string::npos)
            << p->charge;
        // The history payload ends with a NUL byte.
        EXPECT_EQ(p->charge.back(), '\0');
    }
    hote.sortie("avant");
    ASSERT_TRUE(obs.attendre_texte("avant"));
    obs.controle("{\"action\":\"resync\"}");
    auto entete = obs.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::SNAPSHOT_HEADER; });
    ASSERT_TRUE(entete);
    // One output ("avant") so far, hence sequence 1.
    EXPECT_EQ(nombre(*entete, "seq_start"), 1u);
    auto etat = obs.attendre_controle("state");
    ASSERT_TRUE(etat);
    EXPECT_EQ(etat->charge, "{\"action\":\"state\",\"writer\":" + std::to_string(ecrivain.id) +
                                ",\"generation\":1,\"you\":" + std::to_string(obs.id) +
                                ",\"pending\":[],\"absent\":false}");
    hote.sortie("apres");
    auto suite = obs.attendre([](const Trame& t) { return t.etiquette == EtiquetteTrame::OUTPUT; });
    ASSERT_TRUE(suite);
    // The next output continues the numbering at 2 after the snapshot.
    EXPECT_EQ(seq_de(*suite), 2u);
}

// 1100 chunks of 4096 bytes exceed the 4 MiB cap, so only the newest 1024 are kept (4194304 /
// 4096). The oldest kept is 1100 - 1024 + 1 = 77. The table then shows when replay is possible.
TEST(Sortie, RetenueBorneeEtChoixDuRejeu) {
    HoteEnProcessus hote;
    std::string plein(4096, 'a');
    for (int i = 0; i < 1100; ++i) hote.sortie(plein);
    {
        std::lock_guard<std::mutex> l(hote.h->verrou_etat);
        EXPECT_EQ(hote.h->octets_retenus, 4194304u);
        ASSERT_EQ(hote.h->sortie_retenue.size(), 1024u);
        EXPECT_EQ(hote.h->sortie_retenue.front().first, 77u);
        EXPECT_EQ(hote.h->sortie_retenue.back().first, 1100u);
    }
    // A bare host state, never served, on which rejeu_possible is called directly.
    EtatHote e;
    auto anneau = [&](std::uint64_t de, std::uint64_t a) {
        e.sortie_retenue.clear();
        // Payloads are empty: only sequence numbers are checked.
        for (std::uint64_t s = de; s <= a; ++s) e.sortie_retenue.emplace_back(s, std::string());
        e.derniere_seq = a;
    };
    struct Cas {
        std::uint64_t de, a, last_seq;
        bool rejeu;
    };
    // As these cases show, replay needs last_seq + 1 to still be held, last_seq no later than
    // derniere_seq, and at most 511 chunks to resend. For a ring of 100..700, last_seq 189 (700 -
    // 189 = 511) passes and 188 (512) fails. For 100..400, 99 passes because 100 is held, and 98
    // fails.
    const Cas cas[] = {
        {100, 700, 189, true}, {100, 700, 188, false}, {100, 700, 700, true}, {100, 700, 701, false},
        {100, 700, 0, false},  {100, 400, 99, true},   {100, 400, 98, false},
    };
    for (const auto& c : cas) {
        anneau(c.de, c.a);
        EXPECT_EQ(rejeu_possible(e, c.last_seq), c.rejeu) << c.de << ".." << c.a << " last_seq " << c.last_seq;
    }
    e.sortie_retenue.clear();
    e.derniere_seq = 5;
    // Nothing held but nothing to resend either: replay succeeds when last_seq equals
    // derniere_seq.
    EXPECT_TRUE(rejeu_possible(e, 5));
    EXPECT_FALSE(rejeu_possible(e, 4));
    e.derniere_seq = 0;
    // With no output ever produced, replay is refused even at last_seq 0.
    EXPECT_FALSE(rejeu_possible(e, 0));
}

// A client attaching with last_seq 15 gets 16..20 replayed, then live output 21..60. The 45
// sequences arrive in order, without gap or duplicate, while a second thread produces.
TEST(Sortie, RejeuPuisDirectSansTrouNiDoublon) {
    HoteEnProcessus hote;
    for (int i = 1; i <= 20; ++i) hote.sortie("morceau " + std::to_string(i) + "\n");
    ClientEssai c(hote.h->nom_canal);
    ASSERT_TRUE(c.attacher(15));
    std::thread producteur([&] {
        for (int i = 21; i <= 60; ++i) hote.sortie("morceau " + std::to_string(i) + "\n");
    });
    producteur.join();
    ASSERT_TRUE(c.attendre_texte("morceau 60\n"));
    auto seqs = c.copie_sequences();
    ASSERT_EQ(seqs.size(), 45u);
    for (std::size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], 16 + i);
    auto tr = c.trames();
    auto rep =
        std::find_if(tr.begin(), tr.end(), [](const Trame& t) { return t.etiquette == EtiquetteTrame::ATTACH_REPLY; });
    ASSERT_NE(rep, tr.end());
    // The attach reply reports the replay mode, the client's last_seq and the host's sequence (20)
    // at attach time.
    EXPECT_EQ(rep->charge, "{\"role\":\"observer\",\"mode\":\"replay\",\"last_seq\":15,\"seq\":20}");
}

}  // namespace
}  // namespace qv
