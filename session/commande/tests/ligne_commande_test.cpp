/*
 * Tests the dispatch by giving aiguiller stub roles that record which role ran and the options or
 * keyword it received. With that it checks usage errors, where the engine keyword comes from, how
 * manager and client options are parsed, and the value readers. Several tests set or clear
 * QV_MODELE and SHELL in the process environment, so a test that relies on them being unset clears
 * them itself first.
 */
#include "session/commande/ligne_commande.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace qv {
namespace {

// role stays empty unless a role function ran, which is how the tests tell that a usage error
// stopped the dispatch before any role.
struct Appel {
    int code = -1;
    std::string erreurs;
    std::string role;
    OptionsGestionnaire gestionnaire;
    OptionsClient client;
    std::string modele;
};

// The lambdas capture a by reference; this is sound only because aiguiller calls them before
// lancer returns.
Appel lancer(Arguments args) {
    Appel a;
    Roles r;
    r.gestionnaire = [&](const OptionsGestionnaire& o) {
        a.role = "gestionnaire";
        a.gestionnaire = o;
        return 0;
    };
    r.hote = [&](const Arguments&, const std::string& m) {
        a.role = "hote";
        a.modele = m;
        return 0;
    };
    r.client = [&](const OptionsClient& o) {
        a.role = "client";
        a.client = o;
        return 0;
    };
    std::ostringstream err;
    a.code = aiguiller(args, r, err);
    a.erreurs = err.str();
    return a;
}

// QV_MODELE is cleared so the environment cannot supply or reject a model in the last case.
TEST(Aiguillage, ErreursDUsage) {
    ::unsetenv("QV_MODELE");
    struct Cas {
        Arguments args;
        std::string message;
    };
    // These cases pin the order of checks: apart from gestionnaire, a missing --session is
    // reported before an unknown sub-command, so "autre" only yields the sub-command message once
    // a session is given. "--dossier" with nothing after it counts as missing, and keywords are
    // compared exactly, so "Complet" is refused.
    const Cas cas[] = {
        {{}, "--session obligatoire\n"},
        {{"prog"}, "--session obligatoire\n"},
        {{"prog", "autre"}, "--session obligatoire\n"},
        {{"prog", "autre", "--session", "s"}, "sous-commande attendue : hote | client\n"},
        {{"prog", "gestionnaire"}, "--dossier obligatoire\n"},
        {{"prog", "gestionnaire", "--dossier"}, "--dossier obligatoire\n"},
        {{"prog", "hote"}, "--session obligatoire\n"},
        {{"prog", "hote", "--session", "s", "--modele", "Complet"},
         "--modele : simple ou complet attendu, reçu Complet\n"},
    };
    for (const auto& c : cas) {
        auto a = lancer(c.args);
        EXPECT_EQ(a.code, 2) << c.message;
        EXPECT_EQ(a.erreurs, c.message);
        // No role function may run on a usage error.
        EXPECT_EQ(a.role, "");
    }
}

// The precedence is the option, then QV_MODELE, then "simple". A bad environment value is reported
// with the same message as a bad option.
TEST(Aiguillage, ModeleVientDeLOptionPuisDeLEnvironnement) {
    ::setenv("QV_MODELE", "complet", 1);
    EXPECT_EQ(lancer({"p", "hote", "--session", "s"}).modele, "complet");
    EXPECT_EQ(lancer({"p", "hote", "--session", "s", "--modele", "simple"}).modele, "simple");
    ::setenv("QV_MODELE", "plein", 1);
    auto a = lancer({"p", "hote", "--session", "s"});
    EXPECT_EQ(a.code, 2);
    EXPECT_EQ(a.erreurs, "--modele : simple ou complet attendu, reçu plein\n");
    ::setenv("QV_MODELE", "\xff", 1);  // not text: counts as absent
    EXPECT_EQ(lancer({"p", "hote", "--session", "s"}).modele, "simple");
    ::unsetenv("QV_MODELE");
    // With neither the option nor the variable, the engine falls back to "simple".
    EXPECT_EQ(lancer({"p", "hote", "--session", "s"}).modele, "simple");
}

TEST(Aiguillage, Gestionnaire) {
    // "a,,b" keeps its empty middle item, and --commande is taken whole, spaces included.
    auto a = lancer({"p", "gestionnaire", "--dossier", "/tmp/x", "--lancer", "a,,b", "--duree-ms", "1500",
                     "--test-controle", "essai", "--commande", "bash -l"});
    ASSERT_EQ(a.role, "gestionnaire");
    EXPECT_EQ(a.gestionnaire.dossier, "/tmp/x");
    EXPECT_EQ(a.gestionnaire.lancer, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(a.gestionnaire.duree_ms, 1500u);
    EXPECT_EQ(a.gestionnaire.instance_controle, "essai");
    EXPECT_EQ(a.gestionnaire.commande, "bash -l");

    ::setenv("SHELL", "/bin/bash", 1);
    auto b = lancer({"p", "gestionnaire", "--dossier", "--lancer"});
    EXPECT_EQ(b.gestionnaire.dossier, "--lancer");  // a value is taken as it stands
    // "--lancer" is the last argument, so it has no value and the list stays empty.
    EXPECT_TRUE(b.gestionnaire.lancer.empty());
    // With no --commande, the command comes from SHELL, which was set just above.
    EXPECT_EQ(b.gestionnaire.commande, "/bin/bash");
    EXPECT_FALSE(b.gestionnaire.instance_controle.has_value());
}

TEST(Aiguillage, ClientPremiereOccurrenceEtDefauts) {
    // The first --session wins, and every other client field keeps its default.
    auto a = lancer({"p", "client", "--session", "un", "--session", "deux"});
    ASSERT_EQ(a.role, "client");
    const auto& o = a.client;
    EXPECT_EQ(o.session, "un");
    EXPECT_EQ(o.fin, "detacher");
    EXPECT_EQ(o.client_kind, "ui");
    EXPECT_EQ(o.delai_ms, 10000u);
    EXPECT_EQ(o.taille_page, 200u);
    EXPECT_EQ(o.envoyer_n, 1u);
    EXPECT_EQ(o.rafale, 1u);
    EXPECT_TRUE(o.ecrivain);
    EXPECT_FALSE(o.redim.has_value());
    EXPECT_FALSE(o.envoyer.has_value());
}

TEST(Aiguillage, ClientValeurs) {
    auto o =
        lancer({"p",           "client",        "--session",     "s",          "--controle", "--controle",   "x",
                "--rafale",    "4294967297",    "--envoyer-n",   "4294967298", "--envoyer",  "dir\\r\\n\\t", "--redim",
                "80,24",       "--observateur", "--ne-pas-lire", "--delai-ms", "+250",       "--page-brute", "a",
                "--page-brute"})
            .client;
    // Repeated options collect the argument after each occurrence. "--controle --controle x"
    // therefore gives "--controle" (after the first) and "x" (after the second).
    EXPECT_EQ(o.controles, (std::vector<std::string>{"--controle", "x"}));
    EXPECT_EQ(o.rafale, 1u);  // low 32 bits of 2^32 + 1
    // 4294967298 is 2^32 + 2, so the 32-bit field keeps 2.
    EXPECT_EQ(o.envoyer_n, 2u);
    // Only \r and \n are decoded; \t stays as a backslash followed by t.
    EXPECT_EQ(o.envoyer, "dir\r\n\\t");
    ASSERT_TRUE(o.redim.has_value());
    EXPECT_EQ(*o.redim, (std::pair<std::uint64_t, std::uint64_t>{80, 24}));
    // --observateur turns off ecrivain.
    EXPECT_FALSE(o.ecrivain);
    EXPECT_TRUE(o.ne_pas_lire);
    EXPECT_EQ(o.delai_ms, 250u);
    // The trailing --page-brute has no following argument, so it adds nothing.
    EXPECT_EQ(o.pages_brutes, (std::vector<std::string>{"a"}));
}

TEST(LectureValeurs, Nombres) {
    const std::pair<const char*, std::optional<std::uint64_t>> cas[] = {
        {"0", 0u},
        {"+250", 250u},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"-5", std::nullopt},
        {"12ab", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 1", std::nullopt},
        {"++1", std::nullopt},
    };
    // The cases allow at most one leading '+' and no spaces or minus sign, and UINT64_MAX itself
    // is still accepted.
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(lire_nombre(texte), attendu) << texte;

    // "-5" does not parse, so delai_ms keeps its default of 10000.
    auto o = lancer({"p", "client", "--session", "s", "--delai-ms", "-5"}).client;
    EXPECT_EQ(o.delai_ms, 10000u);
}

TEST(LectureValeurs, RedimEtVirgules) {
    EXPECT_EQ(lire_redim("80,24"), (std::pair<std::uint64_t, std::uint64_t>{80, 24}));
    // Exactly two numbers joined by one comma are required; a missing side or a third part is
    // refused.
    for (const char* refuse : {"80", ",24", "80,", "80,24,1", "a,b", ""})
        EXPECT_FALSE(lire_redim(refuse).has_value()) << refuse;
    // Empty input gives one empty item, and spaces around items are kept.
    EXPECT_EQ(separer_virgules(""), (std::vector<std::string>{""}));
    EXPECT_EQ(separer_virgules(" a ,b"), (std::vector<std::string>{" a ", "b"}));
}

TEST(LectureValeurs, Echappements) {
    EXPECT_EQ(decoder_echappements("a\\\\nb"), "a\\\nb");  // left to right, no overlap
    EXPECT_EQ(decoder_echappements("\\r\\n\\x"), "\r\n\\x");
    // A lone trailing backslash stays as it is.
    EXPECT_EQ(decoder_echappements("fin\\"), "fin\\");
}

}  // namespace
}  // namespace qv
