// The layout file: its text byte for byte, its lenient reading, the
// restore against a session list, and when it is written at the close.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "admin/fenetre/disposition.h"
#include "admin/fenetre/espace.h"
#include "admin/fenetre/tests/outils_fenetre.h"
#include "admin/souris/lignes_texte.h"
#include "essais/environnement_essai.h"

using namespace qv;
using namespace qv::essais;

namespace {

SessionListee fiche(const std::string& s) { return {s, "Nom " + s, "jeton", "powershell", true}; }

std::vector<std::string> sessions_onglet(const OngletAdmin& o) {
    std::vector<std::string> r;
    for (auto& t : o.terminaux) r.push_back(t->session);
    return r;
}

}  // namespace

TEST(Disposition, ExempleOctetPourOctet) {
    FenetreEssai f;
    f.ouvrir("a1");
    f.ouvrir("a2", true);
    f.ouvrir("b1");
    auto& e = f.e();
    e.onglets[0].panneau_actif = 1;
    e.onglets[0].proportion_x = 0.6f;
    e.terminaux_sans_affichage.push_back(fiche("h1"));
    ASSERT_EQ(e.onglet_actif, 1u);
    EXPECT_EQ(texte_disposition(e), "actif=1\nonglet=1;0.600;0.500;a1,a2\nonglet=0;0.500;0.500;b1\nmasque=h1\n");
}

TEST(Disposition, NombresSansLaLocale) {
    // The window's toolkit sets the process locale; a French one must not
    // turn the point into a comma. The locale is compiled for the test.
    const std::string dossier = qv::essais::dossier_temporaire_essai("locale");
    ASSERT_EQ(std::system(("localedef -i fr_FR -f UTF-8 " + dossier + "/fr_FR.UTF-8 2>/dev/null").c_str()), 0);
    ::setenv("LOCPATH", dossier.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"), nullptr);
    char tampon[16];
    std::snprintf(tampon, sizeof tampon, "%.3f", 0.5);
    EXPECT_STREQ(tampon, "0,500");
    {
        FenetreEssai f;
        f.ouvrir("a1");
        f.e().onglets[0].proportion_y = 0.25f;
        EXPECT_EQ(texte_disposition(f.e()), "actif=0\nonglet=0;0.500;0.250;a1\n");
        const Disposition d = lire_disposition("onglet=0;0.3;0.7;a1\n");
        ASSERT_EQ(d.onglets.size(), 1u);
        EXPECT_FLOAT_EQ(d.onglets[0].proportion_x, 0.3f);
    }
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dossier);
}

TEST(Disposition, LignesOnglet) {
    struct Cas {
        const char* ligne;
        bool gardee;
        uint64_t actif;
        float px, py;
        std::vector<std::string> noms;
    };
    const Cas cas[] = {
        {"onglet=0;abc;5;x,y", true, 0, 0.5f, 0.9f, {"x", "y"}},
        {"onglet=0;0.5;0.5", false, 0, 0, 0, {}},
        {"onglet=0;0.5;0.5;bad name", false, 0, 0, 0, {}},
        {"onglet=2;+0.25;-3;a,bad name,,b", true, 2, 0.25f, 0.1f, {"a", "b"}},
        {"onglet=+1;inf;nan;a", true, 1, 0.5f, 0.5f, {"a"}},
        {"onglet= 1;1e-1;0.95;a", true, 0, 0.1f, 0.9f, {"a"}},
        {"onglet=x;0.5;0.5;a;b", false, 0, 0, 0, {}},
        {"onglet=18446744073709551616;0.5;0.5;a", true, 0, 0.5f, 0.5f, {"a"}},
    };
    for (const auto& c : cas) {
        const Disposition d = lire_disposition(c.ligne);
        ASSERT_EQ(d.onglets.size(), c.gardee ? 1u : 0u) << c.ligne;
        if (!c.gardee) continue;
        EXPECT_EQ(d.onglets[0].panneau_actif, c.actif) << c.ligne;
        EXPECT_FLOAT_EQ(d.onglets[0].proportion_x, c.px) << c.ligne;
        EXPECT_FLOAT_EQ(d.onglets[0].proportion_y, c.py) << c.ligne;
        EXPECT_EQ(d.onglets[0].sessions, c.noms) << c.ligne;
    }
    const Disposition d = lire_disposition("actif= +3 \r\nmasque=h1\nmasque= h2\nmasque=\nactif\nactif=-1\nautre=1\n");
    EXPECT_EQ(d.actif, 0u);  // the last actif= line wins, and "-1" reads 0
    EXPECT_EQ(d.masques, std::vector<std::string>{"h1"});
    EXPECT_EQ(lire_disposition("actif= +3 \n").actif, 3u);
}

TEST(Disposition, RestaurationContreLaListe) {
    {
        // Five names in one tab: four panes, the fifth in a tab of its own,
        // not counted as missing.
        FenetreEssai f;
        Disposition d = lire_disposition("actif=0\nonglet=4;0.5;0.5;s1,s2,s3,s4,s5\n");
        restaurer_disposition(f.e(), d, {fiche("s1"), fiche("s2"), fiche("s3"), fiche("s4"), fiche("s5")}, false, 0);
        auto& e = f.e();
        ASSERT_EQ(e.onglets.size(), 2u);
        EXPECT_EQ(sessions_onglet(e.onglets[0]), (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
        EXPECT_EQ(sessions_onglet(e.onglets[1]), std::vector<std::string>{"s5"});
        EXPECT_EQ(e.onglets[0].panneau_actif, 0u);
        EXPECT_EQ(e.onglet_actif, 1u);
        EXPECT_FALSE(e.bandeau);
    }
    {
        // A name saved twice counts once as missing; a hidden name also
        // saved in a tab counts as missing; the tab named by actif=2 was
        // dropped, the active pane's session is gone.
        FenetreEssai f;
        Disposition d = lire_disposition(
            "actif=1\nonglet=1;0.6;0.4;a,b\nonglet=0;0.5;0.5;a\nonglet=0;0.5;0.5;c,d\nmasque=h\nmasque=c\nmasque=z\n");
        restaurer_disposition(f.e(), d, {fiche("h"), fiche("c"), fiche("a"), fiche("libre")}, false, 0);
        auto& e = f.e();
        ASSERT_EQ(e.onglets.size(), 3u);
        EXPECT_EQ(sessions_onglet(e.onglets[0]), std::vector<std::string>{"a"});
        EXPECT_EQ(e.onglets[0].panneau_actif, 0u);
        EXPECT_FLOAT_EQ(e.onglets[0].proportion_x, 0.6f);
        EXPECT_EQ(sessions_onglet(e.onglets[1]), std::vector<std::string>{"c"});
        EXPECT_EQ(sessions_onglet(e.onglets[2]), std::vector<std::string>{"libre"});
        ASSERT_EQ(e.terminaux_sans_affichage.size(), 1u);
        EXPECT_EQ(e.terminaux_sans_affichage[0].session, "h");
        // b, the second a, d, c (hidden but shown in a tab) and z.
        EXPECT_EQ(e.bandeau,
                  "Disposition restaurée ; 5 terminal(aux) arrêté(s) depuis la dernière fermeture n'y figure(nt) plus");
        EXPECT_EQ(e.onglet_actif, 2u);
    }
}

TEST(Disposition, EcritALaFermetureSeulementApresLaListe) {
    const std::string avant = "actif=0\nonglet=0;0.500;0.500;garde\n";
    auto ecrire = [](const FenetreEssai& f, const std::string& t) {
        std::ofstream(f.dossier / "disposition-fenetre.txt", std::ios::binary) << t;
    };
    auto lire = [](const FenetreEssai& f) {
        return lire_fichier_utf8(f.dossier / "disposition-fenetre.txt").value_or("<absent>");
    };
    {
        // Closed while the manager starts: the file stays as it was.
        FenetreEssai f;
        ecrire(f, avant);
        f.envoyer(msg::Fermer{});
        EXPECT_TRUE(f.p->detruite);
        EXPECT_EQ(lire(f), avant);
    }
    {
        // A start-up error without sessions: banner, nothing restored, the
        // file kept at the close.
        FenetreEssai f;
        ecrire(f, avant);
        f.e().boite->rendre_gestionnaire(ResultatGestionnaire{{}, "démarrage du gestionnaire : échec", 0, 0, true});
        f.envoyer(msg::ReveilGestionnaire{});
        EXPECT_EQ(f.e().bandeau, "Service des terminaux administrateur : démarrage du gestionnaire : échec");
        EXPECT_TRUE(f.e().onglets.empty());
        f.envoyer(msg::Fermer{});
        EXPECT_EQ(lire(f), avant);
    }
    {
        // Restored: the close writes the new layout whole.
        FenetreEssai f;
        ecrire(f, avant);
        f.e().boite->rendre_gestionnaire(ResultatGestionnaire{{fiche("garde"), fiche("neuf")}, {}, 0, 0, true});
        f.envoyer(msg::ReveilGestionnaire{});
        ASSERT_EQ(f.e().onglets.size(), 2u);
        f.envoyer(msg::Fermer{});
        EXPECT_EQ(lire(f), "actif=1\nonglet=0;0.500;0.500;garde\nonglet=0;0.500;0.500;neuf\n");
        EXPECT_TRUE(f.e().onglets.empty());
        // Every connection was let go with a detach.
        for (auto& [nom, t] : f.terminaux) {
            auto trames = t.trames();
            ASSERT_FALSE(trames.empty());
            EXPECT_EQ(trames.back().charge, "{\"action\":\"detach\"}");
        }
    }
}
