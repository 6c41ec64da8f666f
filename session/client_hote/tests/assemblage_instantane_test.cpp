/*
 * Checks an AssemblageInstantane against its byte bounds: snapshot bytes past the header's
 * announced size are dropped, and output held back beyond its limit either ends the assembly or,
 * once the snapshot bytes are in, stops the history.
 */
#include "session/client_hote/assemblage_instantane.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

EnteteInstantaneLue entete(std::uint64_t taille) {
    EnteteInstantaneLue e;
    e.seq_start = 4;
    e.taille = taille;
    return e;
}

// A reply to the request given, available and with total 0, so the history has nothing further to
// fetch.
PageRecue derniere_page(RequeteHistorique r) {
    PageRecue p;
    p.page = r.page;
    p.seq = 4;
    p.total = 0;
    p.disponible = true;
    return p;
}

TEST(AssemblageInstantane, OctetsAuDelaDeLaTailleAnnonceeJetes) {
    AssemblageInstantane a(entete(5), {});
    const RequeteHistorique r = a.premiere_requete();
    a.octets("abc");
    EXPECT_FALSE(a.octets_recus_complets());
    // Only two of these five bytes fit the announced size of 5.
    a.octets("defgh");
    EXPECT_EQ(a.octets_instantane(), "abcde");
    EXPECT_FALSE(a.complet());
    (void)a.page(derniere_page(r));
    EXPECT_TRUE(a.complet());
}

TEST(AssemblageInstantane, SortieRetenueAuDelaDeSaLimite) {
    LimitesAssemblage l;
    l.sortie_retenue_max = 4;
    {
        // Snapshot bytes still missing: the assembly must be given up.
        AssemblageInstantane a(entete(2), l);
        (void)a.premiere_requete();
        EXPECT_EQ(a.retenir("1234"), AssemblageInstantane::Retenue::retenue);
        EXPECT_EQ(a.retenir("5"), AssemblageInstantane::Retenue::debordement);
    }
    {
        // Snapshot bytes in: the history stops and the snapshot applies.
        AssemblageInstantane a(entete(0), l);
        (void)a.premiere_requete();
        // A single piece over the limit of 4 is still held whole here.
        EXPECT_EQ(a.retenir("12345"), AssemblageInstantane::Retenue::retenue);
        EXPECT_TRUE(a.complet());
        EXPECT_TRUE(a.historique().limite());
        EXPECT_EQ(a.sortie_retenue(), "12345");
        EXPECT_EQ(a.octets_tenus(), 5u);
    }
}

}  // namespace
}  // namespace qv
