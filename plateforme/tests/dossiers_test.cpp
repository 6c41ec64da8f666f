/*
 * Tests known folders, private folders and atomic file writes in a scratch directory. The fixture
 * creates racine_ under the temporary directory, named after the process id, emptying it first and
 * removing it in TearDown, so every test starts from an empty folder. DossiersConnus changes
 * environment variables and puts them back itself.
 */
#include "plateforme/dossiers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "essais/utilisateur_essai.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class Dossiers : public ::testing::Test {
protected:
    void SetUp() override {
        racine_ = fs::temp_directory_path() / ("qv-dossiers-" + std::to_string(::getpid()));
        fs::remove_all(racine_);
        fs::create_directories(racine_);
    }
    void TearDown() override { fs::remove_all(racine_); }
    fs::path racine_;
};

// Permission bits of the path itself (lstat does not follow a link), masked with 07777 to drop the
// file type.
mode_t mode_de(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

std::string contenu(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

TEST_F(Dossiers, DossiersConnus) {
    // One row per environment: LOCALAPPDATA wins over XDG_DATA_HOME, which wins over
    // HOME/.local/share; empty values count as unset, and with none of the three set the lookup
    // fails.
    struct Cas {
        const char* local;
        const char* xdg;
        const char* home;
        const char* attendu;  // nullptr: failure
    };
    const Cas cas_[] = {
        {"/l", "/x", "/h", "/l"},
        {nullptr, "/x", "/h", "/x"},
        {"", "", "/h", "/h/.local/share"},
        {nullptr, nullptr, nullptr, nullptr},
    };
    // A null value unsets the variable, so each row starts from exactly the three values it lists.
    auto fixer = [](const char* nom, const char* v) { v ? ::setenv(nom, v, 1) : ::unsetenv(nom); };
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Cas& c : cas_) {
        fixer("LOCALAPPDATA", c.local);
        fixer("XDG_DATA_HOME", c.xdg);
        fixer("HOME", c.home);
        auto r = dossier_connu(DossierConnu::DonneesLocales);
        if (c.attendu) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(*r, fs::path(c.attendu));
        } else {
            EXPECT_FALSE(r.ok());
        }
    }
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("XDG_DATA_HOME");
    // HOME goes back to its earlier value; an unset or empty HOME stays as the last row left it.
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(*dossier_connu(DossierConnu::DonneesProgrammes), fs::path("/var/lib"));
    EXPECT_EQ(*dossier_connu(DossierConnu::Systeme), fs::path("/usr/bin"));
}

TEST_F(Dossiers, DossierPriveCreeOuResserre) {
    fs::path neuf = racine_ / "a" / "b" / "prive";
    ASSERT_TRUE(creer_dossier_prive(neuf).ok());
    EXPECT_EQ(mode_de(neuf), 0700u);
    EXPECT_TRUE(verifier_dossier_prive(neuf).ok());
    // Again: nothing to do.
    EXPECT_TRUE(creer_dossier_prive(neuf).ok());

    fs::path ouvert = racine_ / "ouvert";
    fs::create_directory(ouvert);
    ::chmod(ouvert.c_str(), 0755);
    EXPECT_FALSE(verifier_dossier_prive(ouvert).ok());
    ASSERT_TRUE(creer_dossier_prive(ouvert).ok());
    EXPECT_EQ(mode_de(ouvert), 0700u);
}

TEST_F(Dossiers, DossierPriveRefuse) {
    fs::path lien = racine_ / "lien";
    fs::create_directory(racine_ / "cible");
    fs::create_directory_symlink(racine_ / "cible", lien);
    fs::path fichier = racine_ / "fichier";
    std::ofstream(fichier) << "x";
    // A symbolic link to a folder and a regular file must both be refused, by creation and by
    // verification.
    for (const fs::path& p : {lien, fichier}) {
        EXPECT_FALSE(creer_dossier_prive(p).ok()) << p;
        EXPECT_FALSE(verifier_dossier_prive(p).ok()) << p;
    }
    EXPECT_NE(creer_dossier_prive(lien).erreur().find("lien symbolique"), std::string::npos);

    // Giving a folder to another owner needs root, so this part runs only as root; uid 65534 is
    // used when no test user is found.
    if (::geteuid() == 0) {
        auto autre = essais::utilisateur_essai();
        uid_t uid = autre ? autre->uid : 65534;
        fs::path etranger = racine_ / "etranger";
        fs::create_directory(etranger);
        ::chmod(etranger.c_str(), 0700);
        ASSERT_EQ(::chown(etranger.c_str(), uid, uid), 0);
        auto r = creer_dossier_prive(etranger);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.erreur().find("propriétaire"), std::string::npos) << r.erreur();
    }
}

TEST_F(Dossiers, EcritureAtomique) {
    fs::path cible = racine_ / "manifest.json";
    ASSERT_TRUE(ecrire_fichier_atomique(cible, "premier").ok());
    EXPECT_EQ(contenu(cible), "premier");
    EXPECT_EQ(mode_de(cible), 0600u);
    // This write passes mode 0644 and a 100000-byte body; the first write shows that the default
    // mode is 0600.
    ASSERT_TRUE(ecrire_fichier_atomique(cible, std::string(100000, 'z'), 0644).ok());
    EXPECT_EQ(contenu(cible), std::string(100000, 'z'));
    EXPECT_EQ(mode_de(cible), 0644u);
    ASSERT_TRUE(ecrire_fichier_atomique(cible, "").ok());
    EXPECT_EQ(contenu(cible), "");
    // No temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(racine_), fs::directory_iterator()), 1);

    EXPECT_FALSE(ecrire_fichier_atomique(racine_ / "absent" / "f.json", "x").ok());
    // A folder in the way: the rename fails, the temporary file goes away.
    fs::create_directories(racine_ / "occupe" / "plein");
    // racine_/occupe is a non-empty folder, so renaming the file onto it fails; two entries left
    // (manifest.json and occupe) show that the temporary file was removed.
    EXPECT_FALSE(ecrire_fichier_atomique(racine_ / "occupe", "x").ok());
    EXPECT_EQ(std::distance(fs::directory_iterator(racine_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace qv
