#include "session/client_hote/decoupage_saisie.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

std::vector<std::size_t> tailles(std::string_view texte) {
    std::vector<std::size_t> t;
    for (auto m : decouper_saisie(texte)) t.push_back(m.size());
    return t;
}

// Lengths of the pieces; put back together they are the text itself, each
// piece a view into it.
TEST(DecoupageSaisie, MorceauxBornesSansCouperDeCaractere) {
    const std::string a(32767, 'a');
    std::vector<std::size_t> cinq_mo(152, 32768);
    cinq_mo.push_back(5000000 - 152 * 32768);
    struct Cas {
        const char* nom;
        std::string texte;
        std::vector<std::size_t> attendues;
    };
    const Cas cas[] = {
        {"vide", "", {}},
        {"court", "ls\r", {3}},
        {"juste la limite", std::string(32768, 'x'), {32768}},
        {"un octet de plus", std::string(32769, 'x'), {32768, 1}},
        {"70000 octets", std::string(70000, 'x'), {32768, 32768, 4464}},
        {"5 Mo", std::string(5000000, 'x'), cinq_mo},
        // é (C3 A9) would be cut after its first byte: it goes whole next.
        {"deux octets à cheval", a + "\xC3\xA9" + "b", {32767, 3}},
        {"deux octets finissant à la limite", std::string(32766, 'a') + "\xC3\xA9" + "b", {32768, 1}},
        // 😀 (F0 9F 98 80) cut after 1, 2 or 3 bytes.
        {"quatre octets, coupe après 1", a + "\xF0\x9F\x98\x80", {32767, 4}},
        {"quatre octets, coupe après 2", std::string(32766, 'a') + "\xF0\x9F\x98\x80", {32766, 4}},
        {"quatre octets, coupe après 3", std::string(32765, 'a') + "\xF0\x9F\x98\x80", {32765, 4}},
        {"trois octets, coupe après 2", std::string(32766, 'a') + "\xE2\x82\xAC", {32766, 3}},
        // Not UTF-8: cut where it falls.
        {"suite d'octets de continuation", std::string(32770, '\x80'), {32768, 2}},
        {"tête sans suite", a + "\xC3" + "bc", {32768, 2}},
        {"binaire", std::string(32767, 'a') + "\xFF\xFE", {32768, 1}},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(tailles(c.texte), c.attendues) << c.nom;
        std::string recolle;
        for (auto m : decouper_saisie(c.texte)) {
            EXPECT_GE(m.data(), c.texte.data()) << c.nom;
            EXPECT_LE(m.size(), SAISIE_PAR_TRAME) << c.nom;
            recolle.append(m);
        }
        EXPECT_EQ(recolle, c.texte) << c.nom;
    }
}

}  // namespace
}  // namespace qv
