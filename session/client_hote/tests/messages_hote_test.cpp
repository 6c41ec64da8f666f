/*
 * Checks the request texts built for the host byte for byte, and that host texts are read by
 * parsing: only real JSON members count, invalid UTF-8 becomes U+FFFD, a text that is not JSON is
 * passed on as a readable error object, and a history reply is split at its first zero byte.
 */
#include "session/client_hote/messages_hote.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(MessagesHote, TextesEnvoyes) {
    // The protocol range is fixed at 1 to 1; the kind and version go in as given.
    EXPECT_EQ(texte_bonjour({"ui", "poc-ui"}),
              "{\"protocol_min\":1,\"protocol_max\":1,\"client_kind\":\"ui\",\"client_version\":\"poc-ui\"}");
    // A quote in the kind is escaped, so it cannot close the string early.
    EXPECT_EQ(texte_bonjour({"a\"b", "poc"}),
              "{\"protocol_min\":1,\"protocol_max\":1,\"client_kind\":\"a\\\"b\",\"client_version\":\"poc\"}");
    // A writer attach asks for the lease with mode writer_request, an observer says observer, and
    // last_seq goes through unchanged.
    EXPECT_EQ(texte_attache("s-1", 0, true), "{\"session\":\"s-1\",\"last_seq\":0,\"mode\":\"writer_request\"}");
    EXPECT_EQ(texte_attache("s-1", 42, false), "{\"session\":\"s-1\",\"last_seq\":42,\"mode\":\"observer\"}");
    EXPECT_EQ(texte_requete_page("s", 7, 3, 500), "{\"session\":\"s\",\"generation\":7,\"page\":3,\"size\":500}");
    EXPECT_EQ(texte_taille(80, 24), "{\"cols\":80,\"rows\":24}");
    EXPECT_EQ(texte_action("resync"), "{\"action\":\"resync\"}");
    EXPECT_EQ(texte_liberation(5), "{\"action\":\"release\",\"generation\":5}");
    EXPECT_EQ(texte_reprise("ab\"c"), "{\"action\":\"resume\",\"lease_id\":\"ab\\\"c\"}");
}

TEST(MessagesHote, NoticesLuesParAnalyse) {
    struct Cas {
        std::string charge;
        std::optional<std::string> action, bail;
        std::string sans_bail;
    } cas[] = {
        {"{\"action\":\"grant\",\"lease_id\":\"x1\",\"generation\":3}", "grant", "x1",
         "{\"action\":\"grant\",\"generation\":3}"},
        {"{\"action\":\"grant\",\"generation\":3,\"lease_id\":\"x1\"}", "grant", "x1",
         "{\"action\":\"grant\",\"generation\":3}"},
        // A key that only looks like one inside a text is not a member.
        {"{\"action\":\"note\",\"texte\":\"\\\"lease_id\\\":\\\"faux\\\"\"}", "note", std::nullopt,
         "{\"action\":\"note\",\"texte\":\"\\\"lease_id\\\":\\\"faux\\\"\"}"},
        // Never passed on as it came: a notice that is not JSON goes as an error.
        {"{\"action\":", std::nullopt, std::nullopt,
         "{\"erreur\":\"texte de l'hôte illisible (JSON invalide)\",\"texte\":\"{\\\"action\\\":\"}"},
        {"[1, 2]", std::nullopt, std::nullopt, "[1,2]"},
        {"{ \"action\" : \"state\", \"writer\" : null }", "state", std::nullopt,
         "{\"action\":\"state\",\"writer\":null}"},
    };
    // sans_bail is compared as rewritten: lease_id removed wherever it stands, whitespace dropped,
    // and a non-object such as an array passed on compact.
    for (const auto& c : cas) {
        const NoticeControle n = lire_notice(c.charge);
        EXPECT_EQ(n.action, c.action) << c.charge;
        EXPECT_EQ(n.bail, c.bail) << c.charge;
        EXPECT_EQ(n.sans_bail, c.sans_bail) << c.charge;
    }
    // cols 0 is kept as read, since bounding sizes is left to each client; the byte FF, not valid
    // UTF-8, comes back in texte as EF BF BD, the replacement character.
    const NoticeControle r = lire_notice("{\"action\":\"resized\",\"cols\":0,\"rows\":5000,\"x\":\"\xff\"}");
    EXPECT_EQ(r.colonnes, 0u);
    EXPECT_EQ(r.lignes, 5000u);
    EXPECT_EQ(r.texte, "{\"action\":\"resized\",\"cols\":0,\"rows\":5000,\"x\":\"\xEF\xBF\xBD\"}");
}

// Whatever the host sent, what is passed on parses, and says so when the
// host's text did not.
TEST(MessagesHote, TexteDeLHoteRecritOuSignaleIllisible) {
    struct Cas {
        std::string charge, ecrit;
    } cas[] = {
        {"{\"code\":\"not_writer\",\"retryable\":false}", "{\"code\":\"not_writer\",\"retryable\":false}"},
        {"{ \"b\" : 1 , \"a\" : [true, null, \"\\u00e9\"] }", "{\"b\":1,\"a\":[true,null,\"é\"]}"},
        {"{\"x\":\"\xff\"}", "{\"x\":\"\xEF\xBF\xBD\"}"},
        {"12", "12"},
        {"", "{\"erreur\":\"texte de l'hôte illisible (JSON invalide)\",\"texte\":\"\"}"},
        {"}{\"\n", "{\"erreur\":\"texte de l'hôte illisible (JSON invalide)\",\"texte\":\"}{\\\"\\u000a\"}"},
        {"{\"a\":1}{\"b\":2}",
         "{\"erreur\":\"texte de l'hôte illisible (JSON invalide)\",\"texte\":\"{\\\"a\\\":1}{\\\"b\\\":2}\"}"},
        {std::string("{\"a\":\"\0\"}", 9),
         "{\"erreur\":\"texte de l'hôte illisible (JSON invalide)\",\"texte\":\"{\\\"a\\\":\\\"\\u0000\\\"}\"}"},
    };
    for (const auto& c : cas) EXPECT_EQ(json_hote(c.charge), c.ecrit) << c.charge;
}

TEST(MessagesHote, PagesEntetesEtFins) {
    // A header, a zero byte, then a body that itself holds a zero byte: only the first zero byte
    // splits them.
    std::string charge =
        "{\"session\":\"s\",\"generation\":2,\"seq\":9,\"page\":1,\"size\":500,\"debut\":500,"
        "\"lignes\":3,\"total\":900,\"cols\":80,\"disponible\":true,\"tronque\":false}";
    charge.push_back('\0');
    charge += std::string("a\0b", 3);
    const PageRecue p = lire_page(charge);
    EXPECT_EQ(p.session, "s");
    EXPECT_EQ(p.generation, 2u);
    EXPECT_EQ(p.seq, 9u);
    EXPECT_EQ(p.page, 1u);
    EXPECT_EQ(p.taille_page, 500u);
    EXPECT_EQ(p.debut, 500u);
    EXPECT_EQ(p.lignes, 3u);
    EXPECT_EQ(p.total, 900u);
    EXPECT_TRUE(p.disponible);
    EXPECT_FALSE(p.tronque);
    EXPECT_EQ(p.corps, std::string_view("a\0b", 3));

    // disponible given as a string and a negative page have the wrong type and read as absent;
    // with no zero byte the body is empty.
    const PageRecue sans = lire_page("{\"disponible\":\"true\",\"page\":-1}");
    EXPECT_FALSE(sans.disponible);
    EXPECT_EQ(sans.page, std::nullopt);
    EXPECT_TRUE(sans.corps.empty());

    const EnteteInstantaneLue e = lire_entete_instantane(
        "{\"seq_start\":4,\"cols\":80,\"rows\":24,\"scrollback_lines\":3000,\"taille\":10,"
        "\"moteur\":\"complet\"}");
    EXPECT_EQ(e.seq_start, 4u);
    EXPECT_EQ(e.lignes_historique, 3000u);
    EXPECT_EQ(e.taille, 10u);
    EXPECT_EQ(e.moteur, "complet");
    // An absent scrollback_lines stays absent rather than reading as 0.
    EXPECT_EQ(lire_entete_instantane("{}").lignes_historique, std::nullopt);

    EXPECT_EQ(generation_de_bonjour("{\"protocol\":1,\"host_generation\":12}"), 12u);
    // A reply that is not JSON gives generation 0.
    EXPECT_EQ(generation_de_bonjour("non"), 0u);
    EXPECT_EQ(code_de_fin("{\"code_sortie\":3}"), 3u);
    EXPECT_EQ(code_de_fin("{}"), std::nullopt);
    EXPECT_EQ(code_d_erreur("{\"code\":\"not_writer\"}"), "not_writer");
}

}  // namespace
}  // namespace qv
