// The automatic start of the ordinary manager, on this user's default
// control name (the tests that use it never run at the same time), and
// the manager client's refusals.
#include "desktop/vue/client_gestionnaire.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/tests/banc_vues.h"
#include "essais/attendre.h"
#include "essais/environnement_essai.h"
#include "plateforme/tube.h"

namespace qv {
namespace {

using namespace essais;

// Reads the whole file, NUL bytes included, which the /proc cmdline and environ checks rely on; a
// file that cannot be opened gives an empty string.
std::string lire_fichier(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

using qv::essais::attendre_que;

// Before any thread: the environment this process's requests read.
std::string preparer_environnement() {
    // Both variables are cleared so that the default control name is used, and so that a QV_MODELE
    // found in a started manager's environment cannot have been inherited from this process.
    unsetenv("QV_CONTROLE_ESSAI");
    unsetenv("QV_MODELE");
    std::string dossier = qv::essais::dossier_temporaire_essai("assurer");
    // The manager's data folder is derived from LOCALAPPDATA, so it lands in a fresh temporary
    // folder that each test removes at its end.
    setenv("LOCALAPPDATA", dossier.c_str(), 1);
    return dossier;
}

TEST(AssurerGestionnaire, FauxAvecUnGestionnaireVraiApresEnAvoirDemarreUn) {
    const std::string donnees = preparer_environnement();
    // Precondition: nothing answers on the default name yet, or every result below would describe
    // some other manager.
    ASSERT_FALSE(sonder_gestionnaire().ok()) << "un gestionnaire répond déjà sous le nom par défaut";
    {
        GestionnaireEssai present("", {}, {});
        ASSERT_TRUE(attendre_que([] { return sonder_gestionnaire().ok(); }, 15s));
        // false: a manager already answered, so none was started.
        auto r = assurer_gestionnaire_avec(QV_PROGRAMME);
        ASSERT_TRUE(r.ok()) << r.erreur();
        EXPECT_FALSE(*r);
    }
    // Leaving the block ends the test manager; the name must be free before an automatic start is
    // asked for.
    ASSERT_TRUE(attendre_que([] { return !sonder_gestionnaire().ok(); }, 10s));

    auto r = assurer_gestionnaire_avec(QV_PROGRAMME);
    ASSERT_TRUE(r.ok()) << r.erreur();
    // true: nothing answered, so a manager was started.
    EXPECT_TRUE(*r);
    // The one that answers is the one started: found by its socket's peer.
    auto nom = nom_canal_controle(identite_processus_courant().sid);
    auto canal = ouvrir_canal(*nom);
    ASSERT_TRUE(canal.ok());
    auto pair = pair_tube(*canal);
    ASSERT_TRUE(pair.ok());
    // The peer process of the control connection is the manager that answered, whose /proc entries
    // are read below.
    const pid_t pid = pair->pid;
    const std::string cmdline = lire_fichier("/proc/" + std::to_string(pid) + "/cmdline");
    // Expects the arguments gestionnaire, --dossier and the data folder under the temporary
    // LOCALAPPDATA, separated by NULs as /proc stores them; the explicit 23 keeps the literal's
    // embedded NULs that a plain C string would stop at.
    EXPECT_NE(cmdline.find(std::string("gestionnaire\0--dossier\0", 23) + donnees + "/QuorvanePoc"), std::string::npos)
        << cmdline;
    // The leading NUL makes the match a whole variable; the value must come from the start itself,
    // since this process unset it.
    EXPECT_NE(lire_fichier("/proc/" + std::to_string(pid) + "/environ").find(std::string("\0QV_MODELE=complet\0", 19)),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(donnees + "/QuorvanePoc"));

    // A second call finds the started manager answering and starts nothing.
    r = assurer_gestionnaire_avec(QV_PROGRAMME);
    ASSERT_TRUE(r.ok()) << r.erreur();
    EXPECT_FALSE(*r);

    // The started manager belongs to no test guard, so it is ended here; kill with signal 0 fails
    // once no such process exists.
    kill(pid, SIGTERM);
    EXPECT_TRUE(attendre_que([&] { return kill(pid, 0) != 0; }, 10s));
    std::error_code e;
    std::filesystem::remove_all(donnees, e);
}

TEST(AssurerGestionnaire, Refus) {
    const std::string donnees = preparer_environnement();
    ASSERT_FALSE(sonder_gestionnaire().ok()) << "un gestionnaire répond déjà sous le nom par défaut";
    // A program path that does not exist is reported by name and nothing is started.
    auto r = assurer_gestionnaire_avec("/nulle/part/quor-session-poc");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "/nulle/part/quor-session-poc introuvable");

    const char* home = getenv("HOME");
    const std::string maison = home ? home : "";
    // With LOCALAPPDATA, XDG_DATA_HOME and HOME all unset there is no data folder to give, and the
    // error names LOCALAPPDATA.
    unsetenv("LOCALAPPDATA");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    r = assurer_gestionnaire_avec(QV_PROGRAMME);
    // HOME is put back before any assertion can end the test early.
    if (!maison.empty()) setenv("HOME", maison.c_str(), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "LOCALAPPDATA absent");

    // A named test instance is never started.
    const std::string absente = "absente-" + std::to_string(getpid());
    setenv("QV_CONTROLE_ESSAI", absente.c_str(), 1);
    r = assurer_gestionnaire_avec(QV_PROGRAMME);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "gestionnaire d'essai absent");
    // The listing is addressed to the absent named instance and fails when it connects.
    auto l = lister_sessions();
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.erreur(), "gestionnaire indisponible (2) : CreateFileW : erreur Win32 2");
    // A name with an underscore breaks the session name rule, so the listing fails before any
    // connection is tried.
    setenv("QV_CONTROLE_ESSAI", "a_b", 1);
    l = lister_profils();
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.erreur().rfind("nom de session invalide : ", 0), 0u) << l.erreur();
    // Empty counts as unset.
    setenv("QV_CONTROLE_ESSAI", "", 1);
    // The empty value falls back to the default name, on which nothing answers either.
    l = lister_sessions();
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.erreur(), "gestionnaire indisponible (2) : CreateFileW : erreur Win32 2");
    unsetenv("QV_CONTROLE_ESSAI");
    std::error_code e;
    std::filesystem::remove_all(donnees, e);
}

}  // namespace
}  // namespace qv
