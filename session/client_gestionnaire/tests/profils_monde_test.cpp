// Each world's profiles as its windows offer them, and their labels, which
// must be the ones the manager lists.
#include "session/client_gestionnaire/profils_monde.h"

#include <gtest/gtest.h>

#include "session/gestionnaire/profils.h"

namespace qv {
namespace {

TEST(ProfilsMonde, AdministrateurBashPuisSh) {
    const auto a = profils_du_monde(Monde::Administrateur);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].id, "powershell");
    EXPECT_EQ(a[0].libelle, "Bash");
    EXPECT_EQ(a[1].id, "cmd");
    EXPECT_EQ(a[1].libelle, "sh");
    EXPECT_EQ(profils_du_monde(Monde::Ordinaire).size(), 4u);
    // Pointer equality shows the lookup returns the element of the same span, not a copy.
    EXPECT_EQ(profil_du_monde(Monde::Administrateur, "cmd"), &a[1]);
    EXPECT_EQ(profil_du_monde(Monde::Administrateur, "pwsh"), nullptr);
    // Lookups are case sensitive, even for an id the world has.
    EXPECT_EQ(profil_du_monde(Monde::Ordinaire, "CMD"), nullptr);
    ASSERT_NE(profil_du_monde(Monde::Ordinaire, "defaut"), nullptr);
}

// Each label is checked against the manager's own table through trouver_profil; an id missing
// there fails with that id in the message.
TEST(ProfilsMonde, LibellesDuGestionnaire) {
    for (Monde m : {Monde::Ordinaire, Monde::Administrateur}) {
        for (const ProfilMonde& p : profils_du_monde(m)) {
            const ProfilShell* g = trouver_profil(p.id);
            ASSERT_NE(g, nullptr) << p.id;
            EXPECT_EQ(p.libelle, g->libelle) << p.id;
        }
    }
}

}  // namespace
}  // namespace qv
