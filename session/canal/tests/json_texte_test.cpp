/*
 * Pins the escaping and key-search rules case by case, and checks that MembresJson keeps member
 * order and escapes both keys and values.
 */
#include "session/canal/json_texte.h"
#include "session/canal/membres_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace qv {
namespace {

TEST(EchapperJson, EchappeGuillemetBarreEtControlesSeulement) {
    const std::string entree =
        "a\"b\\c\td\x1b"
        "e\u00e9f\x7fg/h\n";
    EXPECT_EQ(echapper_json(entree), "a\\\"b\\\\c\\u0009d\\u001be\u00e9f\x7fg/h\\u000a");
    // Built with an explicit length so that the leading NUL is part of the input.
    EXPECT_EQ(echapper_json(std::string("\0\x1f", 2)), "\\u0000\\u001f");
    EXPECT_EQ(echapper_json(""), "");
}

struct CasTexte {
    const char* json;
    const char* cle;
    std::optional<std::string> attendu;
};

TEST(ExtraireTexteJson, RecherchePremiereOccurrenceSansDecodage) {
    // These show that a blank after the colon, a number or null yields nothing, that a nested key
    // met first wins, that an unterminated text runs to the end, and that an escaped quote still
    // ends the text, leaving the raw backslash.
    const CasTexte cas[] = {
        {R"({"session":"demo","last_seq":0,"mode":"writer_request"})", "mode", "writer_request"},
        {R"({"mode": "writer_request"})", "mode", std::nullopt},
        {R"({"x":{"mode":"imbrique"},"mode":"haut"})", "mode", "imbrique"},
        {R"({"mode":"a\"b"})", "mode", "a\\"},
        {R"({"mode":"sans fin)", "mode", "sans fin"},
        {R"({"mode":"caf\u00e9"})", "mode", "caf\\u00e9"},
        {R"({"mode":42})", "mode", std::nullopt},
        {R"({"mode":null})", "mode", std::nullopt},
        {R"({"autre":"x"})", "mode", std::nullopt},
        {R"({"mode":""})", "mode", ""},
        // A key that ends another key is not that key.
        {R"({"xmode":"non","mode":"oui"})", "mode", "oui"},
        {"", "mode", std::nullopt},
    };
    for (const auto& c : cas) {
        auto r = extraire_texte_json(c.json, c.cle);
        // Presence is asserted first so that a mismatch stops the test before an absent value is
        // compared.
        ASSERT_EQ(r.has_value(), c.attendu.has_value()) << c.json;
        if (r) {
            EXPECT_EQ(std::string(*r), *c.attendu) << c.json;
        }
    }
}

TEST(MembreVraiJson, TexteExactNImporteOu) {
    // Only the exact bytes "favori":true count, at any depth; a string "true", a blank after the
    // colon, or the key appearing as a value do not.
    const std::pair<const char*, bool> cas[] = {
        {R"({"session":"a","favori":true})", true},
        {R"({"params":{"favori":true}})", true},
        {R"({"favori":false,"x":{"favori":true}})", true},
        {R"({"favori": true})", false},
        {R"({"favori":"true"})", false},
        {R"({"favori":false})", false},
        {R"({"nom":"favori","x":true})", false},
        {R"({})", false},
    };
    for (const auto& [json, attendu] : cas) EXPECT_EQ(membre_vrai_json(json, "favori"), attendu) << json;
}

struct CasNombre {
    std::string json;
    const char* cle;
    std::optional<uint64_t> attendu;
};

TEST(ExtraireNombreJson, EntierDecimalNonSigne) {
    // White space after the colon includes non-ASCII spaces; reading stops at the first non-digit,
    // so 80.9 gives 80 and 1e3 gives 1; the largest uint64_t passes and one more overflows;
    // leading zeros are accepted.
    const CasNombre cas[] = {
        {R"({"last_seq":42})", "last_seq", 42},
        {R"({"last_seq": 42})", "last_seq", 42},
        {"{\"last_seq\":\t\r\n 7}", "last_seq", 7},
        {"{\"last_seq\":\u00a0\u3000\u2028 9}", "last_seq", 9},
        {R"({"last_seq":-1})", "last_seq", std::nullopt},
        {R"({"last_seq":+1})", "last_seq", std::nullopt},
        {R"({"last_seq":18446744073709551615})", "last_seq", 18446744073709551615ull},
        {R"({"last_seq":18446744073709551616})", "last_seq", std::nullopt},
        {R"({"last_seq":"7"})", "last_seq", std::nullopt},
        {R"({"cols":80.9})", "cols", 80},
        {R"({"n":1e3})", "n", 1},
        {R"({"n":007})", "n", 7},
        {R"({"n":true})", "n", std::nullopt},
        {R"({"n":null})", "n", std::nullopt},
        {R"({"n":})", "n", std::nullopt},
        {R"({"autre":1})", "n", std::nullopt},
        {R"({"a":{"n":1},"n":2})", "n", 1},
    };
    for (const auto& c : cas) {
        auto r = extraire_nombre_json(c.json, c.cle);
        ASSERT_EQ(r.has_value(), c.attendu.has_value()) << c.json;
        if (r) {
            EXPECT_EQ(*r, *c.attendu) << c.json;
        }
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(MembresJson, OrdreDonneEtTextesEchappes) {
    MembresJson m;
    // The key itself carries a quote, to show that keys are escaped as well as text values.
    m.texte("a\"", "x\\y\n").nombre("n", 18446744073709551615u).entier("e", -3).booleen("b", false);
    m.nombre_ou_nul("z", std::nullopt).brut("o", MembresJson().texte("k", "v").objet());
    EXPECT_EQ(m.membres(),
              ",\"a\\\"\":\"x\\\\y\\u000a\",\"n\":18446744073709551615,\"e\":-3,\"b\":false,\"z\":null,"
              "\"o\":{\"k\":\"v\"}");
    // objet is the members with their first comma dropped and braces around them, and an empty
    // builder gives {}.
    EXPECT_EQ(m.objet(), "{" + m.membres().substr(1) + "}");
    EXPECT_EQ(MembresJson().objet(), "{}");
}

}  // namespace
}  // namespace qv
