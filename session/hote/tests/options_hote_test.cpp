/*
 * Checks how `lire_options_hote` reads a host command line: numbers with a sign, a negative value,
 * a value too large for 64 bits and an option left without a value, a repeated option, and an
 * option-like word taken as a value. The second call shows which fields stay at their defaults
 * when nothing valid is given and which fields are left empty.
 */
#include "session/commande/options_hote.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(OptionsHote, ValeursDefautsEtNombresInvalides) {
    std::vector<std::string> a = {"quor-session-poc",
                                  "hote",
                                  "--session",
                                  "demo",
                                  "--generation",
                                  "+42",
                                  "--evenements-max",
                                  "-5",
                                  "--journal",
                                  "--observation-seule",
                                  "--test-couper-gestionnaire-ms",
                                  "18446744073709551616",
                                  "--session",
                                  "autre",
                                  "--test-ignorer-ack",
                                  "--commande",
                                  "bash -i"};
    // The second argument is copied as it stands into `modele`, as the last expectation shows.
    OptionsHote o = lire_options_hote(a, "complet");
    // Only the first `--session` counts: the later "autre" is ignored.
    EXPECT_EQ(o.session, "demo");
    // A leading "+" is accepted, so "+42" reads as 42.
    EXPECT_EQ(o.generation, 42u);
    // "-5" is rejected and the default 10000 is kept.
    EXPECT_EQ(o.evenements_max, 10000u);
    // A value is taken as it stands, even when it looks like an option.
    EXPECT_EQ(o.journal, "--observation-seule");
    EXPECT_TRUE(o.observation_seule);
    // 18446744073709551616 is one past the largest 64-bit unsigned value, so it does not parse and
    // the field stays 0.
    EXPECT_EQ(o.essai.couper_gestionnaire_ms, 0u);
    EXPECT_TRUE(o.essai.ignorer_ack);
    EXPECT_FALSE(o.essai.sans_suivi_client);
    EXPECT_FALSE(o.essai.enregistrement);
    EXPECT_EQ(o.commande, "bash -i");
    EXPECT_EQ(o.modele, "complet");

    // `--evenements-max` is the last word and has no value, so the default holds; `journal` stays
    // unset while `commande` still gets a non-empty default.
    OptionsHote vide = lire_options_hote({"p", "hote", "--evenements-max"}, "simple");
    EXPECT_EQ(vide.session, "");
    EXPECT_EQ(vide.evenements_max, 10000u);
    EXPECT_FALSE(vide.journal);
    EXPECT_FALSE(vide.commande.empty());
}

}  // namespace
}  // namespace qv
