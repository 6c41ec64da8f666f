// The request lines both window programs send, and the checks that come
// before them: one session-name rule, one user-name rule, and the profiles
// each world may ask for.
#include "session/client_gestionnaire/requetes_gestionnaire.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Exact spelling only: "PowerShell" and "cmd " are refused in both worlds, and pwsh and defaut are
// ordinary only.
TEST(RequetesGestionnaire, ProfilsParMonde) {
    struct Cas {
        const char* profil;
        bool ordinaire, administrateur;
    };
    const Cas cas[] = {
        {"cmd", true, true},          {"powershell", true, true}, {"pwsh", true, false},  {"defaut", true, false},
        {"PowerShell", false, false}, {"", false, false},         {"cmd ", false, false},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(profil_permis(Monde::Ordinaire, c.profil), c.ordinaire) << c.profil;
        EXPECT_EQ(profil_permis(Monde::Administrateur, c.profil), c.administrateur) << c.profil;
    }
    // The same unknown profile gives a different text in each world.
    EXPECT_EQ(requete_creation(Monde::Ordinaire, "PowerShell").erreur(), "profil inconnu");
    EXPECT_EQ(requete_creation(Monde::Administrateur, "pwsh").erreur(), "profil refusé");
}

TEST(RequetesGestionnaire, LignesEnvoyees) {
    // Without a session name, params holds only the profile; with one, the session follows it.
    EXPECT_EQ(*requete_creation(Monde::Ordinaire, "cmd"),
              R"({"jsonrpc":"2.0","id":2,"method":"session.creer","params":{"profil":"cmd"}})");
    EXPECT_EQ(*requete_creation(Monde::Ordinaire, "defaut", std::string_view("build-1")),
              R"({"jsonrpc":"2.0","id":2,"method":"session.creer","params":{"profil":"defaut","session":"build-1"}})");
    // Spaces and the no-break space U+00A0 are trimmed at both ends; an all-blank name becomes "",
    // which clears the name.
    EXPECT_EQ(*requete_nommage("a1", "  Build\u00a0 "),
              R"({"jsonrpc":"2.0","id":4,"method":"session.nommer","params":{"session":"a1","nom":"Build"}})");
    EXPECT_EQ(*requete_nommage("a1", "   "),
              R"({"jsonrpc":"2.0","id":4,"method":"session.nommer","params":{"session":"a1","nom":""}})");
    EXPECT_EQ(*requete_favori("a1", true),
              R"({"jsonrpc":"2.0","id":5,"method":"session.favori","params":{"session":"a1","favori":true}})");
    EXPECT_EQ(*requete_favori("a1", false),
              R"({"jsonrpc":"2.0","id":5,"method":"session.favori","params":{"session":"a1","favori":false}})");
}

// Every program refuses the same session ids, the empty one included.
TEST(RequetesGestionnaire, UneSeuleRegleDeNomDeSession) {
    // Empty, 65 characters, an underscore, a space, non-ASCII letters and a quote are each refused
    // by all three builders, each with its own text.
    const std::string refuses[] = {"", std::string(65, 'a'), "a_b", "a b", "\xc3\xa9t\xc3\xa9", "a\"b"};
    for (const auto& s : refuses) {
        EXPECT_EQ(requete_creation(Monde::Ordinaire, "cmd", std::string_view(s)).erreur(),
                  "nom de session invalide (lettres, chiffres et tirets, 64 au plus)")
            << s;
        EXPECT_EQ(requete_nommage(s, "x").erreur(), TEXTE_NOM_REFUSE) << s;
        EXPECT_EQ(requete_favori(s, true).erreur(), "session invalide") << s;
    }
    // 64 characters pass, so the bound is inclusive.
    EXPECT_TRUE(requete_favori(std::string(64, 'Z'), true).ok());
}

TEST(RequetesGestionnaire, NomsRefuses) {
    // 79 ASCII letters plus one two-byte letter make 80 characters in 81 bytes, and the name is
    // accepted: the limit counts characters, not bytes.
    const std::string accents = std::string(79, 'e') + "\xc3\xa9";  // 80 characters
    EXPECT_TRUE(requete_nommage("a1", accents).ok());
    // Refused: 81 characters, a quote, a backslash, a tab, the control U+0085, and a byte that is
    // not valid UTF-8.
    for (const std::string& nom : {std::string(81, 'x'), std::string("a\"b"), std::string("a\\b"), std::string("a\tb"),
                                   std::string("a\xc2\x85") + "b", std::string("\xff")})
        EXPECT_EQ(requete_nommage("a1", nom).erreur(), TEXTE_NOM_REFUSE) << nom;
}

}  // namespace
}  // namespace qv
