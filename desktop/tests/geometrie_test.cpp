// Where the window reopens, computed without a window: monitors, scales
// and file texts as a table of cases.
#include <gtest/gtest.h>

#include "desktop/geometrie.h"

using namespace qv;

namespace {

const ZoneEcran ECRAN{0, 0, 1920, 1040, 1};

std::optional<PlacementEnregistre> fichier(const char* texte) { return lire_placement(texte); }

}  // namespace

TEST(Geometrie, PlacementsCalcules) {
    struct Cas {
        const char* nom;
        std::vector<ZoneEcran> zones;
        std::optional<ZoneEcran> principale;
        std::optional<PlacementEnregistre> enregistre;
        Geometrie attendu;
        bool maximiser;
    };
    const ZoneEcran secondaire{1920, 0, 2560, 1400, 1.5};
    const Cas cas[] = {
        {"premier lancement 1920x1040 s1", {ECRAN}, ECRAN, std::nullopt, {240, 52, 1440, 896, 1}, false},
        {"premier lancement 1280x680 s1.5",
         {{0, 0, 1280, 680, 1.5}},
         std::nullopt,
         std::nullopt,
         {64, 34, 1152, 552, 1.5},
         false},
        {"l nul : défaut, jamais maximisée",
         {ECRAN},
         ECRAN,
         fichier("x=5\ny=5\nl=0\nh=500\nechelle=1\nmaximisee=1\n"),
         {240, 52, 1440, 896, 1},
         false},
        {"restauré en place",
         {ECRAN},
         ECRAN,
         fichier("x=100\ny=80\nl=1000\nh=700\nechelle=1\nmaximisee=0\n"),
         {100, 80, 1000, 700, 1},
         false},
        {"échelle 1 vers 1.5",
         {{0, 0, 2880, 1560, 1.5}},
         std::nullopt,
         fichier("x=100\ny=80\nl=1000\nh=700\nechelle=1\nmaximisee=0\n"),
         {100, 80, 1500, 1050, 1.5},
         false},
        {"hors de tout écran : centré sur le principal, taille gardée",
         {ECRAN, secondaire},
         ECRAN,
         fichier("x=90000\ny=80\nl=1000\nh=700\nechelle=1\nmaximisee=1\n"),
         {460, 150, 1000, 700, 1},
         true},
        {"sur le secondaire, bornée avec ses marges",
         {ECRAN, secondaire},
         ECRAN,
         fichier("x=4000\ny=1300\nl=800\nh=600\nechelle=1.5\nmaximisee=0\n"),
         {3656, 740, 800, 600, 1.5},
         false},
        {"principal qui n'est pas le premier",
         {secondaire, ECRAN},
         ECRAN,
         std::nullopt,
         {240, 52, 1440, 896, 1},
         false},
        {"\"true\" ne maximise pas",
         {ECRAN},
         ECRAN,
         fichier("x=1\ny=2\nl=900\nh=600\nechelle=1\nmaximisee=true"),
         {1, 2, 900, 600, 1},
         false},
        {"\"01\" ne maximise pas",
         {ECRAN},
         ECRAN,
         fichier("x=1\ny=2\nl=900\nh=600\nechelle=1\nmaximisee=01"),
         {1, 2, 900, 600, 1},
         false},
        {"\"1\" maximise",
         {ECRAN},
         ECRAN,
         fichier("x=1\ny=2\nl=900\nh=600\nechelle=1\nmaximisee=1"),
         {1, 2, 900, 600, 1},
         true},
        {"CRLF, espaces, autre ordre",
         {ECRAN},
         ECRAN,
         fichier("maximisee=1 \r\n  h= 600 \r\n\r\ninconnue=3\r\nl=900\r\necheLLe=7\r\nechelle=1\r\ny=2\r\nx=+1\r\n"),
         {1, 2, 900, 600, 1},
         true},
        {"zone plus étroite que 480 s",
         {{0, 0, 400, 300, 1}},
         std::nullopt,
         std::nullopt,
         {-40, 0, 480, 320, 1},
         false},
    };
    for (const Cas& c : cas) {
        auto p = calculer_placement(c.zones, c.principale, c.enregistre);
        ASSERT_TRUE(p.has_value()) << c.nom;
        EXPECT_EQ(p->geometrie, c.attendu) << c.nom << " : " << p->geometrie.x << "," << p->geometrie.y << " "
                                           << p->geometrie.l << "x" << p->geometrie.h;
        EXPECT_EQ(p->maximiser, c.maximiser) << c.nom;
    }
    EXPECT_FALSE(calculer_placement({}, ECRAN, std::nullopt).has_value());
}

TEST(Geometrie, FichierIlliblePasDePlacement) {
    for (const char* texte :
         {"", "x=1\ny=2\nl=3\nh=4\n", "x=1\ny=2\nl=3\nh=4\nechelle=0\n", "x=1\ny=2\nl=-3\nh=4\nechelle=1\n",
          "x=1.5\ny=2\nl=3\nh=4\nechelle=1\n", "x=2147483648\ny=2\nl=3\nh=4\nechelle=1\n",
          "x=1\ny=2\nl=3\nh=4\nechelle=inf\n", "x=1\ny=2\nl=3\nh=4\nechelle=nan\n", "x=++1\ny=2\nl=3\nh=4\nechelle=1\n",
          "X=1\ny=2\nl=3\nh=4\nechelle=1\n"})
        EXPECT_FALSE(lire_placement(texte).has_value()) << texte;
    auto p = lire_placement("x=-2147483648\ny=-5\nl=4294967295\nh=1\nechelle=1.25\n");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->geometrie, (Geometrie{INT32_MIN, -5, UINT32_MAX, 1, 1.25}));
}

TEST(Geometrie, EcritureRelue) {
    for (double e : {1.0, 1.25, 1.5, 2.0, 1.0 / 3}) {
        Geometrie g{-7, 52, 1440, 896, e};
        std::string texte = ecrire_placement(g, true);
        auto relu = lire_placement(texte);
        ASSERT_TRUE(relu.has_value()) << texte;
        EXPECT_EQ(relu->geometrie, g);
        EXPECT_TRUE(relu->maximisee);
    }
    EXPECT_EQ(ecrire_placement({240, 52, 1440, 896, 1}, false), "x=240\ny=52\nl=1440\nh=896\nechelle=1\nmaximisee=0\n");
    EXPECT_EQ(ecrire_placement({0, 0, 1, 1, 1.5}, true), "x=0\ny=0\nl=1\nh=1\nechelle=1.5\nmaximisee=1\n");
}
