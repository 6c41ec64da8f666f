/*
 * Checks the splitting of a command line into words with shell-style quoting but no expansion, and
 * the two errors for unfinished quoting or escaping.
 */
#include "plateforme/mots_commande.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(MotsCommande, Decoupage) {
    struct Cas {
        const char* ligne;
        std::vector<std::string> mots;
    };
    // Single quotes keep everything. Inside double quotes a backslash only escapes a quote, a
    // backslash or a newline, so "\n", $HOME and backticks stay as written. Backslash-newline
    // vanishes anywhere, and adjacent pieces join into one word.
    const Cas cas_[] = {
        {"", {}},
        {"  \t\n ", {}},
        {"sh", {"sh"}},
        {"  sh   -i  ", {"sh", "-i"}},
        {"a\tb\nc", {"a", "b", "c"}},
        {"'a b' c", {"a b", "c"}},
        {"'a\\b\"c'", {"a\\b\"c"}},
        {"\"a \\\" \\\\ \\n $HOME `x`\"", {"a \" \\ \\n $HOME `x`"}},
        {"a\\ b", {"a b"}},
        {"\\'x\\'", {"'x'"}},
        {"'' \"\" x", {"", "", "x"}},
        {"pre'mi'\"lieu\"fin", {"premilieufin"}},
        {"a\\\nb", {"ab"}},
        {"\"a\\\nb\"", {"ab"}},
        {"$HOME *.txt ~", {"$HOME", "*.txt", "~"}},
        {"bash -c 'exec bash --rcfile <(printf %s QUJD | base64 -d) -i'",
         {"bash", "-c", "exec bash --rcfile <(printf %s QUJD | base64 -d) -i"}},
        {"é 'ü ö'", {"é", "ü ö"}},
    };
    for (const Cas& c : cas_) {
        auto r = decouper_mots_commande(c.ligne);
        ASSERT_TRUE(r.ok()) << c.ligne << " : " << r.erreur();
        EXPECT_EQ(*r, c.mots) << c.ligne;
    }
}

TEST(MotsCommande, Refus) {
    struct Cas {
        const char* ligne;
        const char* erreur;
    };
    // An escaped quote does not close a double-quoted part, so the third line is still open at its
    // end.
    const Cas cas_[] = {
        {"'a", "guillemet non fermé"},
        {"a \"b", "guillemet non fermé"},
        {"\"a\\\"", "guillemet non fermé"},
        {"a\\", "barre oblique inverse finale"},
    };
    for (const Cas& c : cas_) {
        auto r = decouper_mots_commande(c.ligne);
        ASSERT_FALSE(r.ok()) << c.ligne;
        EXPECT_EQ(r.erreur(), c.erreur) << c.ligne;
    }
}

}  // namespace
}  // namespace qv
