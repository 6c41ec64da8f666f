/*
 * Drives BailClient with lease notices parsed by lire_notice, as a client receives them, and
 * checks which notices change the lease held and when a lost connection leaves a lease id to
 * resume. In these cases a resume id is handed out once after a grant, a new grant gives one
 * again, and forgetting the session drops it.
 */
#include "session/client_hote/bail_client.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using Changement = BailClient::Changement;

// Two distinct 32-character lease ids, so a second grant can be told from the first.
const std::string L(32, 'a');
const std::string M(32, 'b');

// The id goes into the text unescaped, so only ids without quotes or backslashes belong here.
std::string grant(std::uint64_t generation, const std::string& id) {
    return "{\"action\":\"grant\",\"lease_id\":\"" + id + "\",\"generation\":" + std::to_string(generation) + "}";
}

// Each notice in turn, then what the follower holds.
TEST(BailClient, SuitLesNoticesDuBail) {
    // Each case lists its notices, the change expected from each, then the writer flag, generation
    // and id expected at the end.
    struct Cas {
        const char* nom;
        std::vector<std::string> notices;
        std::vector<Changement> changements;
        bool ecrivain;
        std::uint64_t generation;
        std::optional<std::string> id;
    };
    // A revocation or a release clears the writer flag and the id but keeps the last generation;
    // other actions, a text that does not parse and a notice without action change nothing, not
    // even the generation.
    const std::vector<Cas> cas = {
        {"rien recu", {}, {}, false, 0, std::nullopt},
        {"accorde", {grant(3, L)}, {Changement::accorde}, true, 3, L},
        {"accorde sans generation ni id", {"{\"action\":\"grant\"}"}, {Changement::accorde}, true, 0, std::nullopt},
        {"nouvel accord, nouvel id",
         {grant(3, L), grant(4, M)},
         {Changement::accorde, Changement::accorde},
         true,
         4,
         M},
        {"revoque garde la generation",
         {grant(3, L), "{\"action\":\"revoked\",\"by\":4,\"reason\":\"consent\",\"generation\":3}"},
         {Changement::accorde, Changement::retire},
         false,
         3,
         std::nullopt},
        {"libere",
         {grant(2, L), "{\"action\":\"released\",\"generation\":2}"},
         {Changement::accorde, Changement::retire},
         false,
         2,
         std::nullopt},
        {"autres notices sans effet",
         {grant(5, L), "{\"action\":\"writer_changed\",\"writer\":2,\"generation\":6}",
          "{\"action\":\"state\",\"writer\":null,\"generation\":6,\"you\":1,\"pending\":[],\"absent\":false}",
          "{\"action\":\"request_pending\",\"pour\":3,\"generation\":5}", "pas du json", "{\"generation\":9}"},
         {Changement::accorde, Changement::aucun, Changement::aucun, Changement::aucun, Changement::aucun,
          Changement::aucun},
         true,
         5,
         L},
    };
    // A fresh follower per case, so no state carries from one case to the next.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        BailClient b;
        std::vector<Changement> vus;
        for (const auto& n : c.notices) vus.push_back(b.suivre(lire_notice(n)));
        EXPECT_EQ(vus, c.changements);
        EXPECT_EQ(b.ecrivain(), c.ecrivain);
        EXPECT_EQ(b.generation(), c.generation);
        EXPECT_EQ(b.id(), c.id);
    }
}

TEST(BailClient, RepriseUneFoisApresUneConnexionPerdueEnEcrivain) {
    BailClient b;
    b.suivre(lire_notice(grant(3, L)));
    b.connexion_perdue();
    EXPECT_FALSE(b.ecrivain());
    EXPECT_EQ(b.id(), L);  // kept for the next connection
    // Taking the resume consumes it: after another loss with no new grant there is nothing left to
    // take.
    EXPECT_EQ(b.prendre_reprise(), L);
    // The resume went unanswered or was refused: a later loss asks nothing.
    b.connexion_perdue();
    EXPECT_EQ(b.prendre_reprise(), std::nullopt);

    // Resumed: the host grants a new lease, and a later loss resumes that one.
    b.suivre(lire_notice(grant(4, M)));
    b.connexion_perdue();
    EXPECT_EQ(b.prendre_reprise(), M);
}

// Nothing to resume without a grant, after a revocation, or when the grant carried no lease_id.
TEST(BailClient, RienAReprendre) {
    // An observer, a writer whose lease was taken back, a grant without id.
    BailClient observateur;
    observateur.connexion_perdue();
    EXPECT_EQ(observateur.prendre_reprise(), std::nullopt);

    BailClient repris;
    repris.suivre(lire_notice(grant(3, L)));
    repris.suivre(lire_notice("{\"action\":\"revoked\",\"generation\":3}"));
    repris.connexion_perdue();
    EXPECT_EQ(repris.prendre_reprise(), std::nullopt);

    BailClient sans_id;
    sans_id.suivre(lire_notice("{\"action\":\"grant\",\"generation\":1}"));
    sans_id.connexion_perdue();
    EXPECT_EQ(sans_id.prendre_reprise(), std::nullopt);

    // Lost twice before the next connection was made: still one resume.
    BailClient deux_fois;
    deux_fois.suivre(lire_notice(grant(3, L)));
    deux_fois.connexion_perdue();
    deux_fois.connexion_perdue();
    EXPECT_EQ(deux_fois.prendre_reprise(), L);
}

// oublier drops the id kept through the lost connection along with the pending resume.
TEST(BailClient, FinDeSessionOublieTout) {
    BailClient b;
    b.suivre(lire_notice(grant(3, L)));
    b.connexion_perdue();
    b.oublier();
    EXPECT_FALSE(b.ecrivain());
    EXPECT_EQ(b.id(), std::nullopt);
    EXPECT_EQ(b.prendre_reprise(), std::nullopt);
}

}  // namespace
}  // namespace qv
