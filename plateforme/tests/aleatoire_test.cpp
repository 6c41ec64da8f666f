/*
 * Checks that generer_jeton_hex gives 32 lowercase hexadecimal digits and that 64 tokens drawn in
 * a row are all distinct.
 */
#include "plateforme/aleatoire.h"

#include <set>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Aleatoire, JetonDe32ChiffresHexMinusculesJamaisLeMeme) {
    std::set<std::string> vus;
    for (int i = 0; i < 64; ++i) {
        std::string jeton = generer_jeton_hex();
        ASSERT_EQ(jeton.size(), 32u);
        EXPECT_EQ(jeton.find_first_not_of("0123456789abcdef"), std::string::npos) << jeton;
        vus.insert(jeton);
    }
    EXPECT_EQ(vus.size(), 64u);
}

}  // namespace
}  // namespace qv
