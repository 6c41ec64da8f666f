#include "session/canal/lignes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(Lignes, Couper) {
    using V = std::vector<std::string>;
    const std::pair<std::string, V> cas[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"\n", {""}},
        {"a\n\n\nb\n", {"a", "", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\r\n", {"a\r"}},  // one carriage return only
        {"a\rb\n", {"a\rb"}},  // one that is not before a line feed stays
        {"a\r", {"a\r"}},      // nor at the end of a last line without one
    };
    for (const auto& [texte, attendu] : cas) {
        V vu;
        for (std::string_view l : couper_lignes(texte)) vu.emplace_back(l);
        EXPECT_EQ(vu, attendu) << testing::PrintToString(texte);
    }
}

}  // namespace
}  // namespace qv
