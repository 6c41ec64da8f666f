// The client against a session that has no host: it keeps trying for about
// ten seconds, which makes this test slow.
#include <gtest/gtest.h>

#include <chrono>

#include "session/canal/json_texte.h"
#include "session/client/tests/programme_essai.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using essais::Programme;
using essais::unique;

TEST(BoutEnBoutLent, SansHoteAttenteEtCodeDeSortie) {
    Programme c({"client", "--session", unique("absente")});
    EXPECT_EQ(c.attendre_au_plus(120s), 2);
    EXPECT_GE(c.duree_s(), 9.5);
    EXPECT_LT(c.duree_s(), 15.0);
    auto l = c.ligne("erreur_connexion");
    ASSERT_TRUE(l) << c.sortie();
    EXPECT_EQ(extraire_nombre_json(*l, "code_win32"), 2u);
    EXPECT_NE(l->find("\"message\":\"CreateFileW : erreur Win32 2\""), std::string::npos) << *l;
    EXPECT_EQ(c.compter("resultat"), 0u);
}

}  // namespace
}  // namespace qv
