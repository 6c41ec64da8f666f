// The framework's permission table and the version it reports.
#include <gtest/gtest.h>

#include "desktop/webvue/permissions.h"
#include "desktop/webvue/semver.h"

using namespace qv::webvue;

// The window pattern "ma*" matches names starting with "ma" but not "amain", while the origin must
// match exactly, so a trailing slash is refused. Neither "webvue:nom" nor "webvue:formater" has a
// row, yet only the first is NonAutorisee: decider knows some names with no row. An empty table
// refuses everything.
TEST(Permissions, FenetreParMotifEtOrigineExacte) {
    TablePermissions t({{"webvue:version", {"ma*"}, {"quor://app"}}});
    EXPECT_EQ(t.decider("webvue:version", "main", "quor://app"), Decision::Autorisee);
    EXPECT_EQ(t.decider("webvue:version", "maison", "quor://app"), Decision::Autorisee);
    EXPECT_EQ(t.decider("webvue:version", "amain", "quor://app"), Decision::NonAutorisee);
    EXPECT_EQ(t.decider("webvue:version", "main", "quor://app/"), Decision::NonAutorisee);
    EXPECT_EQ(t.decider("webvue:version", "main", "https://quor.example"), Decision::NonAutorisee);
    EXPECT_EQ(t.decider("webvue:nom", "main", "quor://app"), Decision::NonAutorisee);
    EXPECT_EQ(t.decider("webvue:formater", "main", "quor://app"), Decision::Inconnue);
    EXPECT_EQ(TablePermissions().decider("webvue:version", "main", "quor://app"), Decision::NonAutorisee);
}

// Each valid text round-trips through texte(). Leading zeros are refused in numbers and numeric
// pre-release parts ("01", "1.2.3-01") but kept in build ("+001") and alphanumeric parts ("0a").
// Empty parts, non-ASCII, spaces, signs and an overflowing major are refused too.
TEST(Semver, AnalyseEtTexte) {
    auto v = analyser_version("1.2.0+24");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->majeur, 1u);
    EXPECT_EQ(v->mineur, 2u);
    EXPECT_EQ(v->correctif, 0u);
    EXPECT_EQ(v->pre_version, "");
    EXPECT_EQ(v->construction, "24");
    EXPECT_EQ(v->texte(), "1.2.0+24");
    for (const char* bon : {"0.0.0", "1.2.3-alpha.1+build.5", "10.20.30-rc-1", "1.0.0+001", "1.0.0-0a"})
        EXPECT_EQ(analyser_version(bon)->texte(), bon) << bon;
    for (const char* mauvais : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3+", "1.2.3-01",
                                "1.2.3-a..b", "1.2.3+é", "a.b.c", "1.2.3 ", "-1.2.3", "99999999999999999999.0.0"})
        EXPECT_EQ(analyser_version(mauvais).erreur(), std::string("version invalide : ") + mauvais) << mauvais;
}
