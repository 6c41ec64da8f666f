/*
 * Checks how host and control channel names are built from a SID and a session name, where the
 * elevated marker goes, and how a refused session name is quoted in the error text.
 */
#include "session/canal/noms_canal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "plateforme/identite.h"

namespace qv {
namespace {

constexpr const char* SID = "S-1-22-1-1000";

TEST(NomsCanal, NomsDeSessionAcceptes) {
    // 64 characters is accepted and 65 is refused in the next test, so together they pin the
    // length bound.
    const std::string bord(64, 'z');
    for (const std::string& nom : {std::string("a"), std::string("A-9"), bord, std::string("t-12-00ff00ff")}) {
        auto n = nom_canal_hote(SID, nom, false);
        ASSERT_TRUE(n.ok()) << nom;
        EXPECT_EQ(*n, "\\\\.\\pipe\\quor.S-1-22-1-1000.host." + nom);
    }
}

TEST(NomsCanal, NomsDeSessionRefusesAvecLeNomCite) {
    struct Cas {
        std::string nom;
        std::string cite;
    };
    const Cas cas[] = {
        {"", R"("")"},
        {std::string(65, 'a'), "\"" + std::string(65, 'a') + "\""},
        {"a_b", R"("a_b")"},
        {"a.b", R"("a.b")"},
        {"caf\u00e9", "\"caf\u00e9\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {std::string("t\tr\rn\nz\0", 8), R"("t\tr\rn\nz\0")"},
        {"\x1b[\x7f", R"("\u{1b}[\u{7f}")"},
        {"/etc", R"("/etc")"},
    };
    for (const auto& c : cas) {
        auto n = nom_canal_hote(SID, c.nom, false);
        ASSERT_FALSE(n.ok()) << c.nom;
        EXPECT_EQ(n.erreur(), "nom de session invalide : " + c.cite);
    }
}

TEST(NomsCanal, MarqueAdmEtCanalDeControle) {
    EXPECT_EQ(*nom_canal_hote(SID, "demo", true), "\\\\.\\pipe\\quor.S-1-22-1-1000.adm.host.demo");
    // With no session the name ends at "ctl"; true inserts "adm." before the channel kind.
    EXPECT_EQ(*nom_canal_controle(SID, std::nullopt, false), "\\\\.\\pipe\\quor.S-1-22-1-1000.ctl");
    EXPECT_EQ(*nom_canal_controle(SID, std::nullopt, true), "\\\\.\\pipe\\quor.S-1-22-1-1000.adm.ctl");
    EXPECT_EQ(*nom_canal_controle(SID, "essai", false), "\\\\.\\pipe\\quor.S-1-22-1-1000.ctl.essai");
    auto refuse = nom_canal_controle(SID, "un.deux", false);
    ASSERT_FALSE(refuse.ok());
    EXPECT_EQ(refuse.erreur(), R"(nom de session invalide : "un.deux")");
}

TEST(NomsCanal, LeProcessusCourantDitSonElevation) {
    // Root runs the tests in CI: its names carry the elevated marker.
    const bool eleve = geteuid() == 0;
    EXPECT_EQ(calculer_elevation(), eleve);
    // The two-argument call must choose the same marker as calculer_elevation reports.
    EXPECT_EQ(nom_canal_hote(SID, "demo")->find(".adm.") != std::string::npos, eleve);
}

}  // namespace
}  // namespace qv
