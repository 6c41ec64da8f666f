/*
 * Tests the mark reading through suivre_sortie on a real terminal model, and changer_activite and
 * decoder_commande directly. The cases cover marks split across chunks, command lines with their
 * token and numbering, the history bound, over-long and unknown marks, activity transitions and
 * their timing, and escape decoding.
 */
#include "admin/terminal/activite_shell.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace qv;

namespace {

// A 32-character token passed as the connection's token, so command-line marks carrying it are
// accepted.
const std::string JETON = "0123456789abcdef0123456789abcdef";

// A connection's marks with the model whose parser finds them.
struct SuiviEssai : SuiviShell {
    std::unique_ptr<ModeleTerminal> modele = creer_modele_terminal(24, 80);
};

// Feeds and applies, as the reader does for one chunk.
void chunk(SuiviEssai& s, std::string_view octets, std::string_view jeton = JETON) {
    suivre_sortie(s, *s.modele, octets, jeton);
}

std::string ligne(std::string_view commande, uint64_t numero, std::string_view jeton = JETON) {
    // Builds ESC ] 633;E;command;token;number BEL.
    return "\x1b]633;E;" + std::string(commande) + ";" + std::string(jeton) + ";" + std::to_string(numero) + "\x07";
}

}  // namespace

TEST(MarquesShell, MarqueCoupeeEntreDeuxTramesCompteUneFois) {
    SuiviEssai s;
    // The ESC ends one chunk and ']' starts the next; the activity changes only once BEL closes
    // the mark.
    chunk(s, "x\x1b");
    chunk(s, "]133;C");
    EXPECT_EQ(s.activite, Activite::Inconnu);
    chunk(s, "\x07y");
    EXPECT_EQ(s.activite, Activite::EnCours);
    // ST as terminator, ESC left in a chunk of its own.
    SuiviEssai t;
    chunk(t, "\x1b]133;A\x1b");
    chunk(t, "\\");
    EXPECT_EQ(t.activite, Activite::Pret);
    // The model's own parser is also back at rest after the split ST.
    EXPECT_TRUE(t.modele->processeur.au_repos());
}

TEST(MarquesShell, LignesDeCommande) {
    SuiviEssai s;
    s.dernier_numero = 6;
    chunk(s, ligne("ls\\x3b pwd", 7));
    chunk(s, ligne("ls\\x3b pwd", 7));  // the same line through another view
    ASSERT_EQ(s.historique, (std::deque<std::string>{"ls; pwd"}));
    // Number 5 is below 7 and refused.
    chunk(s, ligne("vieux", 5));
    chunk(s, ligne("faux\\q", 8));  // invalid escape: the number is consumed
    // Number 8 was consumed by the invalid line above, so this one is refused.
    chunk(s, ligne("apres", 8));
    // The number "-9" is refused by lire_numero, while "+9" on the next line is accepted.
    chunk(s, ligne("signe", static_cast<uint64_t>(9)).replace(ligne("signe", 9).rfind(";9"), 2, ";-9"));
    chunk(s, "\x1b]633;E;plus;" + JETON + ";+9\x07");
    // A wrong token and an empty token field are both refused.
    chunk(s, ligne("autre jeton", 10, "ffff"));
    chunk(s, ligne("sans jeton", 11, ""));
    // The number overflows 64 bits, and the next mark has five fields after "633" instead of four.
    chunk(s, "\x1b]633;E;trop;" + JETON + ";99999999999999999999999\x07");
    chunk(s, "\x1b]633;E;cinq;" + JETON + ";12;x\x07");
    chunk(s, "\x1b]633;E;\xff;" + JETON + ";13\x07");  // not UTF-8
    // Decoded to "été ☃", taking the last number to 14.
    chunk(s, ligne("\\u00e9t\\xe9 \\u2603", 14));
    EXPECT_EQ(s.historique, (std::deque<std::string>{"ls; pwd", "plus", "été ☃"}));
    EXPECT_EQ(s.dernier_numero, 14u);
    // Empty token: nothing is accepted.
    SuiviEssai v;
    chunk(v, ligne("x", 1, ""), "");
    EXPECT_TRUE(v.historique.empty());
}

TEST(MarquesShell, HistoriqueBorneEtMarqueTropLongue) {
    SuiviEssai s;
    // 1001 numbered lines against a bound of 1000.
    for (uint64_t i = 1; i <= 1001; ++i) chunk(s, ligne("c" + std::to_string(i), i));
    ASSERT_EQ(s.historique.size(), 1000u);
    EXPECT_EQ(s.historique.front(), "c2");
    EXPECT_EQ(s.historique.back(), "c1001");

    SuiviEssai t;
    // 9000 bytes exceed the limit with no terminator, so the mark is discarded.
    chunk(t, "\x1b]133;" + std::string(9000, 'x'));
    EXPECT_EQ(t.activite, Activite::Inconnu);
    // The BEL is now plain output, and the following mark opens and closes normally.
    chunk(t, "\x07\x1b]133;A\x07");  // scanned as output until the next ESC ]
    EXPECT_EQ(t.activite, Activite::Pret);
    // Exactly 8192 bytes still close.
    SuiviEssai u;
    // "133;D;" is 6 bytes, so the mark holds exactly 8192.
    chunk(u, "\x1b]133;D;" + std::string(8192 - 6, '0') + "\x07");
    EXPECT_EQ(u.activite, Activite::Pret);
}

TEST(MarquesShell, MarquesInconnuesIgnorees) {
    SuiviEssai s;
    // Unknown letter, two letters, unknown value, an extra field, another OSC number, 1330 and a
    // missing second field: none changes the activity.
    for (const char* m : {"\x1b]133;Z\x07", "\x1b]133;AB\x07", "\x1b]633;P;QuorAttente=2\x07",
                          "\x1b]633;P;QuorAttente=1;x\x07", "\x1b]0;titre\x07", "\x1b]1330;A\x07", "\x1b]133\x07"}) {
        chunk(s, m);
        EXPECT_EQ(s.activite, Activite::Inconnu) << m;
    }
    chunk(s, "\x1b]133;D;0\x07");
    EXPECT_EQ(s.activite, Activite::Pret);
}

TEST(MarquesShell, Activite) {
    // Case one: Invite gives Pret, and the 100ms command then ends Termine with Pret still
    // previous. Case two: 300ms makes EnCours previous. Case three: after a wait, EnCours has no
    // start time and is recorded whatever its length. Case four: events that change nothing keep
    // the previous activity.
    const Instant t0 = std::chrono::steady_clock::now();
    using E = EvenementShell;
    {
        SuiviShell s;
        changer_activite(s, E::Invite, false, t0);
        changer_activite(s, E::CommandeLancee, false, t0);
        changer_activite(s, E::Invite, false, t0 + 100ms);
        EXPECT_EQ(s.activite, Activite::Termine);
        EXPECT_EQ(s.activite_precedente, Activite::Pret);
        EXPECT_FALSE(s.debut_commande);
    }
    {
        SuiviShell s;
        changer_activite(s, E::Invite, false, t0);
        changer_activite(s, E::CommandeLancee, false, t0);
        changer_activite(s, E::Invite, false, t0 + 300ms);
        EXPECT_EQ(s.activite_precedente, Activite::EnCours);
    }
    {
        SuiviShell s;
        changer_activite(s, E::CommandeLancee, false, t0);
        ASSERT_EQ(s.debut_commande, t0);
        changer_activite(s, E::Attente, true, t0 + 1ms);
        EXPECT_EQ(s.activite, Activite::ReponseAttendue);
        changer_activite(s, E::Attente, false, t0 + 2ms);
        EXPECT_EQ(s.activite, Activite::EnCours);
        EXPECT_FALSE(s.debut_commande);
        changer_activite(s, E::Invite, false, t0 + 3ms);
        EXPECT_EQ(s.activite, Activite::Termine);
        EXPECT_EQ(s.activite_precedente, Activite::EnCours);
    }
    {
        SuiviShell s;
        changer_activite(s, E::Invite, false, t0);
        s.activite_precedente = Activite::Termine;
        changer_activite(s, E::Invite, false, t0);
        changer_activite(s, E::Attente, false, t0);
        changer_activite(s, E::LigneCommande, false, t0);
        EXPECT_EQ(s.activite, Activite::Pret);
        EXPECT_EQ(s.activite_precedente, Activite::Termine);
    }
}

TEST(MarquesShell, DecoderCommande) {
    struct Cas {
        std::string texte;
        std::optional<std::string> attendu;
    } cas[] = {
        {"ls -l", "ls -l"},
        {"a\\x5cb", "a\\b"},
        {"\\x3B", ";"},
        {"\\x+3b", std::string("\x03") + "b"},  // "+3" then "b": only two characters are taken
        {"\\u+03b", ";"},
        {"\\u00e9", "é"},
        {"\\ud800", std::nullopt},
        {"\\x-1", std::nullopt},
        {"\\x", std::nullopt},
        {"\\x4", "\x04"},
        {"\\", std::nullopt},
        {"\\n", std::nullopt},
        {"\\xg1", std::nullopt},
        {"\\u+", std::nullopt},
        {"", ""},
    };
    for (const auto& c : cas) EXPECT_EQ(decoder_commande(c.texte), c.attendu) << c.texte;
}
