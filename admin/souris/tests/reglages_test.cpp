// The settings file: its text, its lenient reading and a failed save.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "admin/souris/reglages.h"
#include "essais/environnement_essai.h"

using namespace qv;
namespace fs = std::filesystem;

// The default record's full text pins the order of the eight lines, each ending in a newline.
TEST(Reglages, TexteDesReglagesParDefaut) {
    EXPECT_EQ(texte_reglages({}),
              "coller_clic_droit=1\ncopier_selection=1\nentree_clic_central=1\nillustrations=1\nctrlv_application=0\n"
              "volet=1\nlargeur_volet=230\nillustration_logo=0\n");
    Reglages r;
    r.ctrlv_application = true;
    r.copier_selection = false;
    // lignes_options stops after the five option lines; the two fields changed on r show up as 0
    // and 1.
    EXPECT_EQ(lignes_options(r),
              "coller_clic_droit=1\ncopier_selection=0\nentree_clic_central=1\nillustrations=1\nctrlv_application=1\n");
}

// Each case reads from the defaults, 230 wide with volet and copier_selection on, and checks those
// three fields.
TEST(Reglages, LectureIndulgente) {
    struct Cas {
        const char* texte;
        uint16_t largeur;
        bool volet;
        bool copier;
    };
    // Rejected values keep the earlier state: "copier_selection=oui" after "=0" leaves it off, and
    // a width that fails to parse stays 230.
    const Cas cas[] = {
        {"volet=0", 230, false, true},
        {"largeur_volet=100\n", 150, true, true},
        {"largeur_volet=9999\n", 480, true, true},
        {"largeur_volet=70000\n", 230, true, true},
        {"largeur_volet=-5\n", 230, true, true},
        {"largeur_volet=+300\r\n", 300, true, true},
        {"largeur_volet=+\n", 230, true, true},
        {"largeur_volet=\n", 230, true, true},
        {"largeur_volet=3OO\n", 230, true, true},
        {"copier_selection=yes\n", 230, true, true},
        {"copier_selection=0\ncopier_selection=oui\n", 230, true, false},
        {"  volet=0  \n", 230, false, true},
        {"volet = 0\n", 230, true, true},
        {"Volet=0\nsans egal\n=1\n", 230, true, true},
        {"volet=0\nvolet=1\n", 230, true, true},
    };
    for (const auto& c : cas) {
        const Reglages r = lire_reglages(c.texte);
        EXPECT_EQ(r.largeur_volet, c.largeur) << c.texte;
        EXPECT_EQ(r.volet, c.volet) << c.texte;
        EXPECT_EQ(r.copier_selection, c.copier) << c.texte;
    }
}

TEST(Reglages, FichierAbsentIlisibleEtEnregistrement) {
    // A fresh folder per run, so the first load finds no file.
    const fs::path dossier = qv::essais::dossier_temporaire_essai("reglages");
    const fs::path f = dossier / "reglages-fenetre.txt";
    EXPECT_EQ(charger_reglages(f), Reglages{});
    // Starts with the valid line volet=0, yet the result is still the defaults: invalid UTF-8
    // anywhere rejects the whole file.
    std::ofstream(f, std::ios::binary) << "volet=0\n\xff\xfe\n";
    EXPECT_EQ(charger_reglages(f), Reglages{});  // not UTF-8: the defaults

    Reglages r;
    r.volet = false;
    r.largeur_volet = 321;
    ASSERT_TRUE(enregistrer_reglages(r, f).ok());
    // A save followed by a load gives back an equal record, including a width inside the bounds.
    EXPECT_EQ(charger_reglages(f), r);
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // The file written by the save is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A missing parent folder makes the save fail; its error text carries the system error wording
    // the test looks for.
    auto echec = enregistrer_reglages(r, dossier / "absent" / "reglages-fenetre.txt");
    ASSERT_FALSE(echec.ok());
    EXPECT_NE(echec.erreur().find("os error"), std::string::npos) << echec.erreur();
    fs::remove_all(dossier);
}
