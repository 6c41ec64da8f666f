// The session library's UTF-8 text against the table the emulation model's
// processor is checked with: both layers give the same characters.
#include "session/canal/texte_utf8.h"

#include <gtest/gtest.h>

#include "emulateur/tests/table_utf8.h"
#include "emulateur/utf8.h"

namespace qv {
namespace {

TEST(TexteUtf8, MemeTableQueLeProcesseur) {
    for (const auto& c : essai::table_utf8()) {
        std::string attendu;
        // The expected text is the expected code points encoded again, so sanitizing must give
        // exactly those bytes.
        for (char32_t x : c.attendu) ajouter_utf8(attendu, x);
        EXPECT_EQ(texte_utf8_valide(c.octets), attendu) << c.nom;
        // Input counts as valid exactly when sanitizing leaves it unchanged.
        EXPECT_EQ(utf8_valide(c.octets), c.octets == attendu) << c.nom;
        std::u32string points;
        for (std::size_t i = 0; i < c.octets.size();) {
            // Each step moves on by the byte count the decoder reports, so the collected points
            // must match the expected ones, replacements included.
            const PointUtf8 p = decoder_utf8(c.octets, i);
            points += p.c;
            i += p.octets;
        }
        EXPECT_EQ(points, c.attendu) << c.nom;
    }
}

TEST(TexteUtf8, EspacesEtControles) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\u00a0', U'\u2003', U'\u3000', U'\u2028'})
        EXPECT_TRUE(espace_unicode(c)) << static_cast<uint32_t>(c);
    for (char32_t c : {U'a', U'\u200b', U'\ufeff', U'_'}) EXPECT_FALSE(espace_unicode(c)) << static_cast<uint32_t>(c);
    EXPECT_TRUE(est_controle(U'\x1b'));
    // C1 controls count; U+00A0, just past that range, does not.
    EXPECT_TRUE(est_controle(U'\u0085'));
    EXPECT_FALSE(est_controle(U'\u00a0'));
}

}  // namespace
}  // namespace qv
