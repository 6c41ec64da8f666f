/*
 * Tests the write-lease state machine, in which one client at a time holds a lease with an id and
 * a generation while others queue requests. Each test gets a fresh EtatBail from the fixture and
 * drives it only through the free functions. It then checks which IssueBail alternative comes back
 * and what the state fields hold afterwards. Refusals carry a string code, and the checks run in a
 * fixed order, so consentir_bail and refuser_demande_bail give the same code for the same bad
 * input.
 */
#include "session/hote/bail.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace std::chrono_literals;
using namespace issue_bail;

// Each test starts from a state where writing is allowed, a start instant 1000 s after the clock
// origin, and a per-test counter for lease ids.
struct Fixture : ::testing::Test {
    EtatBail e = creer_etat_bail(false);
    InstantMonotone t0 = InstantMonotone{} + 1000s;
    int ids = 0;
    void SetUp() override {
        // Replaces the id generator so leases get predictable ids "id1", "id2", and so on, counted
        // through the captured fixture.
        e.generer_id = [this] { return "id" + std::to_string(++ids); };
    }
};

// Records a failure naming the actual variant index when the alternative differs; std::get then
// throws std::bad_variant_access, which ends the test.
template <class T>
const T& comme(const IssueBail& i) {
    EXPECT_TRUE(std::holds_alternative<T>(i)) << "variante " << i.index();
    return std::get<T>(i);
}
// Fails the test unless the result is a Refus, then returns its code.
std::string code(const IssueBail& i) { return comme<Refus>(i).code; }

TEST_F(Fixture, PremiereDemandeAccordeGeneration1PuisLesAutresAttendent) {
    auto a = comme<Accorde>(demander_bail(e, 1, false, t0));
    EXPECT_EQ(a.bail.generation, 1u);
    EXPECT_EQ(a.bail.ecrivain, 1u);
    EXPECT_FALSE(a.revoque);
    // A second client is queued and is told that client 1 is the current writer.
    EXPECT_EQ(comme<EnAttente>(demander_bail(e, 2, false, t0)).ecrivain, 1u);
    // Client 2 sees itself in the pending list, and the writer is not absent.
    EXPECT_EQ(decrire_etat_bail(e, 2),
              "{\"action\":\"state\",\"writer\":1,\"generation\":1,\"you\":2,\"pending\":[2],\"absent\":false}");
}

TEST_F(Fixture, LimiteDeCadenceEnSecondesEntieres) {
    demander_bail(e, 1, false, t0);
    ASSERT_TRUE(std::holds_alternative<EnAttente>(demander_bail(e, 2, false, t0)));
    // 4.9 s counts as 4 whole seconds: refused, and the stored time stays.
    EXPECT_EQ(code(demander_bail(e, 2, false, t0 + 4900ms)), "control_rate_limited");
    EXPECT_EQ(code(demander_bail(e, 2, false, t0 + 4999ms)), "control_rate_limited");
    // At exactly 5 s the repeated request goes through, and client 2 is still queued only once.
    EXPECT_TRUE(std::holds_alternative<EnAttente>(demander_bail(e, 2, false, t0 + 5s)));
    EXPECT_EQ(e.en_attente, std::vector<std::uint32_t>({2}));
    // The writer asking again gets nothing, whatever the time.
    EXPECT_TRUE(std::holds_alternative<Rien>(demander_bail(e, 1, false, t0 + 1ms)));
}

TEST_F(Fixture, ClientsInterditsDEcrire) {
    // A client flagged as forbidden (third argument true) is refused even when no lease exists.
    EXPECT_EQ(code(demander_bail(e, 1, true, t0)), "writer_forbidden");
    // A state created with the flag set refuses every client and never creates a lease.
    EtatBail obs = creer_etat_bail(true);
    EXPECT_EQ(code(demander_bail(obs, 1, false, t0)), "writer_forbidden");
    EXPECT_FALSE(obs.courant);
}

TEST_F(Fixture, ConsentementEtRefusVerifientDansLOrdre) {
    demander_bail(e, 1, false, t0);
    demander_bail(e, 2, false, t0);
    demander_bail(e, 3, false, t0);
    EtatBail vide = creer_etat_bail(false);
    struct Cas {
        EtatBail* etat;
        std::uint32_t appelant, cible;
        std::uint64_t gen;
        const char* code;
    };
    // Each case fails exactly one check, in order: no writer at all or a caller who is not the
    // writer, then generation 7 against the real 1, then target 9 who never asked.
    const Cas cas[] = {
        {&vide, 1, 2, 0, "not_writer"},
        {&e, 2, 3, 1, "not_writer"},
        {&e, 1, 2, 7, "lease_invalid"},
        {&e, 1, 9, 1, "request_unknown"},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(code(consentir_bail(*c.etat, c.appelant, c.cible, c.gen)), c.code);
        EXPECT_EQ(code(refuser_demande_bail(*c.etat, c.appelant, c.cible, c.gen)), c.code);
    }
    // Refusing client 3 removes only that request and leaves 2 queued.
    EXPECT_EQ(comme<Refusee>(refuser_demande_bail(e, 1, 3, 1)).client, 3u);
    EXPECT_EQ(e.en_attente, std::vector<std::uint32_t>({2}));
    // The grant moves the lease to 2, raises the generation from 1 to 2, reports 1 as revoked,
    // issues a new id and clears the queue.
    auto a = comme<Accorde>(consentir_bail(e, 1, 2, 1));
    EXPECT_EQ(a.bail.ecrivain, 2u);
    EXPECT_EQ(a.bail.generation, 2u);
    EXPECT_EQ(a.revoque, 1u);
    EXPECT_NE(a.bail.id, "id1");
    EXPECT_TRUE(e.en_attente.empty());
}

TEST_F(Fixture, LiberationAnnuleLesDemandesEtLaGenerationContinue) {
    demander_bail(e, 1, false, t0);
    demander_bail(e, 2, false, t0);
    demander_bail(e, 3, false, t0);
    // The right writer with the wrong generation gets lease_invalid; a non-writer with the right
    // generation gets not_writer.
    EXPECT_EQ(code(liberer_bail(e, 1, 2)), "lease_invalid");
    EXPECT_EQ(code(liberer_bail(e, 2, 1)), "not_writer");
    auto l = comme<Libere>(liberer_bail(e, 1, 1));
    EXPECT_EQ(l.ancien.ecrivain, 1u);
    // Releasing cancels every pending request, in queue order.
    EXPECT_EQ(l.annules, std::vector<std::uint32_t>({2, 3}));
    EXPECT_FALSE(e.courant);
    EXPECT_EQ(code(liberer_bail(e, 1, 1)), "not_writer");
    // After the release the next request is granted at once as generation 2, so the counter is not
    // reset.
    EXPECT_EQ(comme<Accorde>(demander_bail(e, 4, false, t0)).bail.generation, 2u);
}

TEST_F(Fixture, DepartDeLEcrivainOuDUnDemandeur) {
    demander_bail(e, 1, false, t0);
    demander_bail(e, 2, false, t0);
    // A queued requester leaving changes nothing visible and yields Rien, but drops its request.
    EXPECT_TRUE(std::holds_alternative<Rien>(retirer_client_bail(e, 2)));
    EXPECT_TRUE(e.en_attente.empty());
    // Its request time went with it: a new connection of the same id (never
    // happens, ids are not reused) would not be rate limited.
    EXPECT_EQ(e.heures_demande.count(2), 0u);
    demander_bail(e, 3, false, t0);
    // The writer leaving acts as a release and cancels client 3's request.
    auto l = comme<Libere>(retirer_client_bail(e, 1));
    EXPECT_EQ(l.annules, std::vector<std::uint32_t>({3}));
}

TEST_F(Fixture, SuspensionPuisReprise) {
    demander_bail(e, 1, false, t0);
    std::string id = e.courant->id;
    demander_bail(e, 2, false, t0);
    // Suspension keeps the same lease and id, and marks the writer absent.
    auto s = comme<Suspendu>(suspendre_bail(e, 1));
    EXPECT_EQ(s.bail.id, id);
    EXPECT_TRUE(e.suspendu);
    EXPECT_NE(decrire_etat_bail(e, 2).find("\"absent\":true"), std::string::npos);
    // The suspended writer is gone, so nobody connected can decide.
    EXPECT_EQ(code(consentir_bail(e, 2, 2, 1)), "not_writer");
    EXPECT_EQ(code(liberer_bail(e, 2, 1)), "not_writer");
    // Resuming needs the exact current id; an empty or different id is refused.
    EXPECT_EQ(code(reprendre_bail(e, 3, "")), "lease_invalid");
    EXPECT_EQ(code(reprendre_bail(e, 3, "autre")), "lease_invalid");
    // A different client resuming with the right id takes over as generation 2, revoking client 1.
    auto a = comme<Accorde>(reprendre_bail(e, 3, id));
    EXPECT_EQ(a.bail.ecrivain, 3u);
    EXPECT_EQ(a.bail.generation, 2u);
    EXPECT_EQ(a.revoque, 1u);
    EXPECT_FALSE(e.suspendu);
    // The old process ending afterwards finds another generation.
    EXPECT_TRUE(std::holds_alternative<Rien>(liberer_bail_suspendu(e, 1)));
    EXPECT_TRUE(e.courant);
    // The fresh id does not resume anything for a third client; the writer
    // resuming its own lease is a no-op.
    EXPECT_EQ(code(reprendre_bail(e, 4, a.bail.id)), "lease_invalid");
    EXPECT_TRUE(std::holds_alternative<Rien>(reprendre_bail(e, 3, a.bail.id)));
}

TEST_F(Fixture, FinDuProcessusSansRepriseLibere) {
    demander_bail(e, 1, false, t0);
    demander_bail(e, 2, false, t0);
    suspendre_bail(e, 1);
    // With no resume, the suspended process ending frees the lease and cancels the queued client
    // 2.
    auto l = comme<Libere>(liberer_bail_suspendu(e, 1));
    EXPECT_EQ(l.ancien.ecrivain, 1u);
    EXPECT_EQ(l.annules, std::vector<std::uint32_t>({2}));
    EXPECT_FALSE(e.suspendu);
    EXPECT_FALSE(e.courant);
}

TEST_F(Fixture, SuspendreUnNonEcrivainEstUnDepart) {
    demander_bail(e, 1, false, t0);
    demander_bail(e, 2, false, t0);
    // Suspending a client that does not hold the lease removes its request and leaves no
    // suspension behind.
    EXPECT_TRUE(std::holds_alternative<Rien>(suspendre_bail(e, 2)));
    EXPECT_FALSE(e.suspendu);
    EXPECT_TRUE(e.en_attente.empty());
}

}  // namespace
}  // namespace qv
