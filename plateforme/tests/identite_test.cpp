/*
 * Checks the identity helpers: SID text and bytes built from a uid, a uid parsed back from SID
 * text, the integrity level by uid, the identity of this process and of an ended one, and the
 * elevation check called from several threads.
 */
#include "plateforme/identite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace qv {
namespace {

TEST(Identite, SidTexteEtBinaire) {
    EXPECT_EQ(sid_texte(1000), "S-1-22-1-1000");
    // The uid 0x01020304 ends the vector as 4, 3, 2, 1, so it is stored lowest byte first in the
    // last four bytes.
    EXPECT_EQ(sid_binaire(0x01020304), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 4, 3, 2, 1}));
    EXPECT_NE(sid_binaire(1000), sid_binaire(1001));
    EXPECT_EQ(integrite_uid(0), INTEGRITE_HAUTE);
    EXPECT_EQ(integrite_uid(1000), INTEGRITE_MOYENNE);
}

TEST(Identite, UidDepuisSid) {
    struct Cas {
        const char* sid;
        std::optional<uid_t> uid;
    };
    // Only the "S-1-22-1-" prefix followed by a plain decimal up to 4294967294 parses; 4294967295,
    // an empty number, a leading zero, trailing text, another prefix or a sign all give no uid.
    const Cas cas[] = {
        {"S-1-22-1-0", 0},
        {"S-1-22-1-1000", 1000},
        {"S-1-22-1-4294967294", 4294967294u},
        {"S-1-22-1-4294967295", {}},
        {"S-1-22-1-", {}},
        {"S-1-22-1-01", {}},
        {"S-1-22-1-1x", {}},
        {"S-1-5-21-1", {}},
        {"S-1-22-1--1", {}},
        {"", {}},
    };
    for (const auto& c : cas) EXPECT_EQ(uid_depuis_sid(c.sid), c.uid) << c.sid;
}

TEST(Identite, ProcessusCourantEtAutres) {
    const IdentiteClient soi = identite_processus_courant();
    EXPECT_EQ(soi, identite_uid(geteuid()));
    auto lu = identite_processus(static_cast<uint32_t>(getpid()));
    ASSERT_TRUE(lu.ok()) << lu.erreur();
    EXPECT_EQ(*lu, soi);

    pid_t pid = fork();
    if (pid == 0) _exit(0);
    // The child is reaped before the lookup, so its pid no longer names that process.
    waitpid(pid, nullptr, 0);
    auto parti = identite_processus(static_cast<uint32_t>(pid));
    ASSERT_FALSE(parti.ok());
    EXPECT_EQ(parti.erreur(), "OpenProcess : No such file or directory (os error 2)");
}

TEST(Identite, ElevationCalculeeUneFoisPourTousLesThreads) {
    std::vector<std::thread> threads;
    std::vector<char> vus(8);
    for (size_t i = 0; i < vus.size(); ++i) threads.emplace_back([&, i] { vus[i] = calculer_elevation(); });
    for (auto& t : threads) t.join();
    // Every thread must get the same answer, and it is nonzero exactly when the effective uid is
    // root.
    for (char v : vus) EXPECT_EQ(v != 0, geteuid() == 0);
}

}  // namespace
}  // namespace qv
