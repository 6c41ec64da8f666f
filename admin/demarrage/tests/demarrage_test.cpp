// The protected start-up, driven through the real quor-admin and
// quor-session-poc as root in a namespace of the test's own.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "admin/demarrage/copie_verifiee.h"
#include "admin/demarrage/demarrage.h"
#include "admin/demarrage/dossier_protege.h"
#include "admin/demarrage/relais.h"
#include "admin/tests/espace_isole.h"
#include "admin/tests/processus_essai.h"
#include "admin/tests/serveur_x.h"
#include "essais/attendre.h"
#include "essais/environnement_essai.h"
#include "plateforme/identite.h"
#include "session/canal/canal.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::essais::ProcessusEssai;

namespace {

const fs::path DOSSIER = "/var/lib/QuorvaneAdmin-S-1-22-1-0";
const std::string SID_ROOT = "S-1-22-1-0";

// Reads the whole file as raw bytes. A missing file yields an empty string rather than an error.
std::string lire_fichier(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Hex SHA-256 of the session program built with the tests. Every expected copy name and content
// check derives from it.
std::string empreinte_programme() { return *qv::empreinte_sha256(lire_fichier(QV_PROGRAMME)); }

// Where a start is expected to install the copy: the service subfolder, under the program name
// plus the first 16 hex digits of its hash, so a differently built program gets a different name.
fs::path copie_attendue() { return DOSSIER / "service" / ("quor-session-poc-" + empreinte_programme().substr(0, 16)); }

// Ends every process of the namespace running this program, and waits.
void arreter_processus_de(const fs::path& programme) {
    std::vector<pid_t> pids;
    std::error_code e;
    // Scans every numeric /proc entry and keeps those whose exe link resolves to the given path.
    // An entry that vanishes mid-scan just fails the read and is skipped.
    for (const auto& d : fs::directory_iterator("/proc", e)) {
        const std::string n = d.path().filename();
        if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
        std::error_code e2;
        if (fs::read_symlink(d.path() / "exe", e2) == programme) pids.push_back(std::stoi(n));
    }
    // All are killed first, then polled, because SIGKILL takes effect asynchronously and a process
    // may still hold the copy when kill returns.
    for (pid_t p : pids) ::kill(p, SIGKILL);
    // Polls up to 200 times 10 ms, about 2 s. If some processes remain after that, it returns
    // anyway.
    for (int i = 0; i < 200; ++i) {
        bool reste = false;
        for (pid_t p : pids) {
            std::error_code e3;
            if (fs::read_symlink("/proc/" + std::to_string(p) + "/exe", e3) == programme) reste = true;
        }
        if (!reste) return;
        std::this_thread::sleep_for(10ms);
    }
}

// Every test starts from an empty administrator world.
class Demarrage : public ::testing::Test {
protected:
    // A start that succeeds opens the window: it needs a display of its own.
    static void SetUpTestSuite() {
        // Never deleted, so the X server started here stays up for every test of the suite. An
        // empty display name leaves DISPLAY as it was.
        static qv::essais::ServeurX* serveur = new qv::essais::ServeurX();
        if (!serveur->affichage().empty()) ::setenv("DISPLAY", serveur->affichage().c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
    }
    void SetUp() override {
        std::error_code e;
        // Removes whatever a previous test or run left, links included, so each start finds no
        // folder. Errors are ignored because the folder is usually absent.
        fs::remove_all(DOSSIER, e);
    }
    void TearDown() override {
        std::error_code e;
        // Same cleanup afterwards, so a test that stops on a failed assertion still leaves no
        // folder behind.
        fs::remove_all(DOSSIER, e);
    }

    // A refused start on a display waits for its box to be closed; these
    // tests read the text on standard error, so they start it without one.
    static std::unique_ptr<ProcessusEssai> demarrer_sans_affichage(
        std::vector<std::string> args, std::optional<ProcessusEssai::Identite> identite = std::nullopt) {
        // Copied into a string before unsetenv, because unsetenv removes the environment entry
        // this pointer refers to.
        const std::string affichage = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        ::unsetenv("DISPLAY");
        // The child is constructed while DISPLAY is unset. The variable is then put back, so later
        // starts in the same test still get the display.
        auto p = std::make_unique<ProcessusEssai>(std::move(args), identite);
        if (!affichage.empty()) ::setenv("DISPLAY", affichage.c_str(), 1);
        return p;
    }

    // A first start that keeps running: ready once it printed its line.
    static std::unique_ptr<ProcessusEssai> demarrer(std::vector<std::string> args = {}) {
        // The program path goes first. With the default empty arguments, the start carries no
        // --profil.
        args.insert(args.begin(), QV_ADMIN);
        auto p = std::make_unique<ProcessusEssai>(args);
        return p;
    }
};

// Only the first --profil is read, and its value must match a known name exactly, so PowerShell
// and pwsh are refused. An invalid first value is not rescued by a later valid one, and a trailing
// --profil without a value is ignored once one was read. The first argument is scanned too, not
// skipped as a program name.
TEST(DemarrageProfil, PremierProfilExactSeulement) {
    struct Cas {
        std::vector<std::string> args;
        std::optional<std::string> attendu;
    } cas[] = {
        {{"quor-admin", "--profil", "powershell"}, "powershell"},
        {{"quor-admin", "--profil", "cmd"}, "cmd"},
        {{"quor-admin", "--profil", "PowerShell"}, std::nullopt},
        {{"quor-admin", "--profil", "pwsh"}, std::nullopt},
        {{"quor-admin", "--profil"}, std::nullopt},
        {{"quor-admin", "--profil", "cmd", "--profil", "powershell"}, "cmd"},
        {{"quor-admin", "--profil", "x", "--profil", "cmd"}, std::nullopt},
        {{"quor-admin", "autre", "--profil", "powershell", "--profil"}, "powershell"},
        {{"--profil", "cmd"}, "cmd"},
        {{"quor-admin"}, std::nullopt},
    };
    // The argument count is streamed so a failing case can be told apart.
    for (const auto& c : cas) EXPECT_EQ(qv::lire_profil(c.args), c.attendu) << c.args.size();
}

TEST_F(Demarrage, UtilisateurOrdinaireRefuseSansRienCreer) {
    auto utilisateur = qv::essais::utilisateur_essai();
    // Without the unprivileged test user, the test is skipped locally but fails under CI, so CI
    // cannot pass without running it.
    if (!utilisateur) {
        if (std::getenv("CI")) FAIL() << "utilisateur d'essai absent";
        GTEST_SKIP() << "utilisateur d'essai absent";
    }
    // The user's socket folder may exist already (other tests run as that
    // user on the same machine): what matters is that nothing is added.
    const fs::path sockets = "/tmp/quorvane-" + std::to_string(utilisateur->uid);
    // Snapshot of whether the socket folder exists, plus its sorted entry names. Sorting makes the
    // comparison independent of directory order.
    auto contenu = [&] {
        std::vector<std::string> noms;
        std::error_code e;
        for (const auto& entree : fs::directory_iterator(sockets, e)) noms.push_back(entree.path().filename());
        std::sort(noms.begin(), noms.end());
        return std::make_pair(fs::exists(sockets), noms);
    };
    const auto avant = contenu();
    // Runs under the test user's uid and gid.
    auto refus = demarrer_sans_affichage({QV_ADMIN, "--profil", "cmd"},
                                         ProcessusEssai::Identite{utilisateur->uid, utilisateur->gid});
    ProcessusEssai& p = *refus;
    // Exit code 1 is the refusal. The 60 s bound keeps a hung start from blocking the suite.
    EXPECT_EQ(p.attendre_au_plus(60s), 1);
    EXPECT_NE(p.erreurs().find(qv::TEXTE_REFUS_ELEVATION), std::string::npos) << p.erreurs();
    EXPECT_NE(p.erreurs().find("le système demande alors la confirmation"), std::string::npos);
    // The refusal comes before any administrator folder is made.
    EXPECT_FALSE(fs::exists(DOSSIER));
    EXPECT_EQ(contenu(), avant);
}

TEST_F(Demarrage, PremierDemarrageCreeLeDossierEtUneCopieIdentique) {
    // Ready once it printed "pret : ". That line also names the copy path and the profile, which
    // shows the copy was started with the requested profile.
    auto p = demarrer({"--profil", "powershell"});
    ASSERT_TRUE(p->attendre_sortie("pret : ", 60s)) << p->erreurs();
    EXPECT_NE(p->sortie().find(copie_attendue().string() + " profil powershell"), std::string::npos) << p->sortie();
    // SIGTERM is expected to end the start in order, with code 0.
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->attendre_au_plus(60s), 0) << p->erreurs();

    struct stat st {};
    // lstat rather than stat, so a symlink in place of the folder cannot pass as the directory it
    // points to.
    ASSERT_EQ(lstat(DOSSIER.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The 07777 mask keeps the setuid, setgid and sticky bits in the comparison, so any of them
    // being set fails it.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, 0u);
    for (const char* sous : {"donnees", "service"}) {
        ASSERT_EQ(lstat((DOSSIER / sous).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << sous;
    }
    ASSERT_EQ(lstat(copie_attendue().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The copy matches the built program byte for byte.
    EXPECT_EQ(lire_fichier(copie_attendue()), lire_fichier(QV_PROGRAMME));
    // No temporary file from the install is left beside the copy.
    for (const auto& f : fs::directory_iterator(copie_attendue().parent_path()))
        EXPECT_EQ(f.path().filename().string().find(".tmp"), std::string::npos) << f.path();

    // A second start keeps the copy as it is.
    const ino_t inode = st.st_ino;
    // No profile this time; the copy is already in place.
    auto second = demarrer();
    ASSERT_TRUE(second->attendre_sortie("pret : ", 60s)) << second->erreurs();
    // The running start's working directory, read from its /proc cwd link, is /usr/bin.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(second->pid()) + "/cwd"), fs::path("/usr/bin"));
    kill(second->pid(), SIGTERM);
    EXPECT_EQ(second->attendre_au_plus(60s), 0) << second->erreurs();
    ASSERT_EQ(lstat(copie_attendue().c_str(), &st), 0);
    // Same inode: the existing copy was kept, neither rewritten nor replaced.
    EXPECT_EQ(st.st_ino, inode);

    // A changed copy, or one another user could have written, is replaced.
    // (Compared with the copy just before each case. The window started
    // the administrator manager from the copy, and it outlives the window:
    // it is ended first, or the copy could not be written to.)
    for (int cas = 0; cas < 2; ++cas) {
        arreter_processus_de(copie_attendue());
        ASSERT_EQ(lstat(copie_attendue().c_str(), &st), 0);
        const ino_t avant = st.st_ino;
        if (cas == 0) {
            // Case 0: one byte is appended, so the content no longer matches the hash.
            std::ofstream(copie_attendue(), std::ios::binary | std::ios::app) << "x";
        } else {
            // Case 1: the bytes are the same, but the file is writable by group and others.
            chmod(copie_attendue().c_str(), 0777);
        }
        auto troisieme = demarrer();
        ASSERT_TRUE(troisieme->attendre_sortie("pret : ", 60s)) << troisieme->erreurs();
        kill(troisieme->pid(), SIGTERM);
        EXPECT_EQ(troisieme->attendre_au_plus(60s), 0) << troisieme->erreurs();
        ASSERT_EQ(lstat(copie_attendue().c_str(), &st), 0);
        // A new inode shows the copy was replaced by a new file rather than patched in place.
        EXPECT_NE(st.st_ino, avant) << cas;
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(lire_fichier(copie_attendue()), lire_fichier(QV_PROGRAMME)) << cas;
    }
}

TEST_F(Demarrage, DossierSansProtectionRefuseEtLaisseTelQuel) {
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
        std::function<bool()> inchange;
    };
    // Target for the link case. It must stay empty, which shows nothing was written through the
    // link.
    fs::create_directories("/var/lib/ailleurs");
    Cas cas[] = {
        {"lien", [] { fs::create_directory_symlink("/var/lib/ailleurs", DOSSIER); },
         [] { return fs::is_symlink(DOSSIER) && fs::is_empty("/var/lib/ailleurs"); }},
        {"0777",
         [] {
             mkdir(DOSSIER.c_str(), 0700);
             chmod(DOSSIER.c_str(), 0777);
         },
         [] {
             struct stat st {};
             return lstat(DOSSIER.c_str(), &st) == 0 && (st.st_mode & 07777) == 0777 && fs::is_empty(DOSSIER);
         }},
        {"autre proprietaire",
         [] {
             mkdir(DOSSIER.c_str(), 0700);
             (void)!chown(DOSSIER.c_str(), 4242, 4242);
         },
         [] {
             struct stat st {};
             return lstat(DOSSIER.c_str(), &st) == 0 && st.st_uid == 4242u && fs::is_empty(DOSSIER);
         }},
        {"acl d'ecriture",
         [] {
             mkdir(DOSSIER.c_str(), 0700);
             // Grants write to another uid through an ACL entry while the mask is r-x; the start
             // must still refuse the folder.
             ASSERT_EQ(std::system(("setfacl -m u:4242:rwx,m::r-x " + DOSSIER.string()).c_str()), 0);
         },
         [] { return fs::is_empty(DOSSIER); }},
        {"fichier", [] { std::ofstream(DOSSIER) << "x"; },
         [] { return fs::is_regular_file(DOSSIER) && lire_fichier(DOSSIER) == "x"; }},
    };
    for (auto& c : cas) {
        std::error_code e;
        // remove clears a link, a file or an empty folder, and remove_all then clears a folder
        // with content, so every case starts from nothing.
        fs::remove(DOSSIER, e);
        fs::remove_all(DOSSIER, e);
        c.preparer();
        auto refus = demarrer_sans_affichage({QV_ADMIN});
        ProcessusEssai& p = *refus;
        EXPECT_EQ(p.attendre_au_plus(60s), 1) << c.nom;
        EXPECT_NE(
            p.erreurs().find("Quorvane Administrateur ne peut pas démarrer de façon sûre :\n\n" + DOSSIER.string() +
                             " existe sans protection administrateur : supprimez-le (session "
                             "administrateur), puis réessayez"),
            std::string::npos)
            << c.nom << " : " << p.erreurs();
        // The refusal left each case as it was prepared: nothing replaced, added, chmodded or
        // chowned.
        EXPECT_TRUE(c.inchange()) << c.nom;
    }
    std::error_code e;
    fs::remove(DOSSIER, e);
    fs::remove_all("/var/lib/ailleurs", e);
}

// The subfolders the manager and the copy live in are checked as the
// folder itself: the manager's files and root's program would otherwise be
// anybody's to replace.
TEST_F(Demarrage, SousDossiersSansProtectionRefusesEtLaissesTelsQuels) {
    struct Cas {
        const char* nom;
        std::function<void(const fs::path&)> preparer;
        std::function<bool(const fs::path&)> inchange;
    };
    fs::create_directories("/var/lib/ailleurs");
    Cas cas[] = {
        {"lien", [](const fs::path& d) { fs::create_directory_symlink("/var/lib/ailleurs", d); },
         [](const fs::path& d) { return fs::is_symlink(d) && fs::is_empty("/var/lib/ailleurs"); }},
        {"0777",
         [](const fs::path& d) {
             mkdir(d.c_str(), 0700);
             chmod(d.c_str(), 0777);
         },
         [](const fs::path& d) {
             struct stat st {};
             return lstat(d.c_str(), &st) == 0 && (st.st_mode & 07777) == 0777 && fs::is_empty(d);
         }},
        {"autre proprietaire",
         [](const fs::path& d) {
             mkdir(d.c_str(), 0700);
             (void)!chown(d.c_str(), 4242, 4242);
         },
         [](const fs::path& d) {
             struct stat st {};
             return lstat(d.c_str(), &st) == 0 && st.st_uid == 4242u && fs::is_empty(d);
         }},
    };
    // Each of the three cases runs for both subfolders, inside a freshly made 0700 folder, so only
    // the subfolder is unprotected.
    for (const char* sous : {"donnees", "service"}) {
        for (auto& c : cas) {
            std::error_code e;
            fs::remove_all(DOSSIER, e);
            // The parent is created fresh for every case, so an earlier case's subfolder cannot
            // leak into the next.
            ASSERT_EQ(mkdir(DOSSIER.c_str(), 0700), 0);
            c.preparer(DOSSIER / sous);
            auto refus = demarrer_sans_affichage({QV_ADMIN});
            EXPECT_EQ(refus->attendre_au_plus(60s), 1) << sous << " " << c.nom;
            EXPECT_NE(refus->erreurs().find("ne peut pas démarrer de façon sûre :\n\n" + (DOSSIER / sous).string() +
                                            " existe sans protection administrateur"),
                      std::string::npos)
                << sous << " " << c.nom << " : " << refus->erreurs();
            EXPECT_TRUE(c.inchange(DOSSIER / sous)) << sous << " " << c.nom;
        }
    }
    std::error_code e;
    fs::remove_all(DOSSIER, e);
    fs::remove_all("/var/lib/ailleurs", e);
}

// Copies left by installs that died before their rename are removed by
// the next start; the installed copy stays.
TEST_F(Demarrage, CopiesTemporairesAbandonneesRetirees) {
    // A live process that is not quor-admin, so a leftover named after its pid still counts as
    // abandoned.
    ProcessusEssai vivant({"/bin/sleep", "60"});
    const fs::path service = DOSSIER / "service";
    fs::create_directories(service);
    // create_directories applies the umask, so both modes are set to 0700 explicitly. An
    // unprotected folder would make the start refuse instead of cleaning up.
    chmod(DOSSIER.c_str(), 0700);
    chmod(service.c_str(), 0700);
    const std::string base = copie_attendue().string();
    // A pid no process has, and one of a process that is no quor-admin.
    const std::vector<fs::path> restes = {base + ".tmp.4000000", base + ".tmp." + std::to_string(vivant.pid()),
                                          service / "quor-session-poc-0123456789abcdef.tmp.4000001"};
    for (const auto& r : restes) std::ofstream(r) << "moitie";
    // Not named after the session program, so the start must leave it alone.
    std::ofstream(service / "autre.tmp.4000002") << "pas a nous";

    auto p = demarrer();
    ASSERT_TRUE(p->attendre_sortie("pret : ", 60s)) << p->erreurs();
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->attendre_au_plus(60s), 0);
    // All three leftovers are gone, including the one named after another hash.
    for (const auto& r : restes) EXPECT_FALSE(fs::exists(r)) << r;
    EXPECT_TRUE(fs::exists(service / "autre.tmp.4000002"));
    EXPECT_EQ(lire_fichier(copie_attendue()), lire_fichier(QV_PROGRAMME));
}

TEST_F(Demarrage, ProgrammeModifieDonneSonEmpreinteEtAucuneCopie) {
    const fs::path ailleurs = qv::essais::dossier_temporaire_essai("programmes-modifies");
    // The admin program is copied next to a changed session program, because the start reads the
    // session program beside itself, as the expected paths below show.
    fs::copy_file(QV_ADMIN, ailleurs / "quor-admin", fs::copy_options::overwrite_existing);
    std::string octets = lire_fichier(QV_PROGRAMME);
    // Flips the low bit of the middle byte. For a 1000-byte program that is byte 500: the size is
    // unchanged but the hash differs.
    octets[octets.size() / 2] ^= 0x01;
    std::ofstream(ailleurs / "quor-session-poc", std::ios::binary) << octets;
    // Hash of the altered bytes, which the refusal must print.
    const std::string empreinte = *qv::empreinte_sha256(octets);

    auto refus = demarrer_sans_affichage({(ailleurs / "quor-admin").string()});
    ProcessusEssai& p = *refus;
    EXPECT_EQ(p.attendre_au_plus(60s), 1);
    EXPECT_NE(p.erreurs().find((ailleurs / "quor-session-poc").string() + " : empreinte " + empreinte +
                               " différente de l'empreinte attendue"),
              std::string::npos)
        << p.erreurs();
    // is_empty requires the service folder to exist: the folder was prepared, but nothing was
    // copied into it.
    EXPECT_TRUE(fs::is_empty(DOSSIER / "service"));

    // No session program beside it at all: its path and the system's text.
    fs::remove(ailleurs / "quor-session-poc");
    auto refus_absent = demarrer_sans_affichage({(ailleurs / "quor-admin").string()});
    ProcessusEssai& absent = *refus_absent;
    EXPECT_EQ(absent.attendre_au_plus(60s), 1);
    // After the path come the failing call's name and the system's error text.
    EXPECT_NE(absent.erreurs().find((ailleurs / "quor-session-poc").string() + " : open : No such file"),
              std::string::npos)
        << absent.erreurs();
    fs::remove_all(ailleurs);
}

TEST(CopieVerifiee, EmpreinteEnMajusculesEtEchecsDEcriture) {
    const fs::path dossier = qv::essais::dossier_temporaire_essai("copie-verifiee");
    std::ofstream(dossier / "source", std::ios::binary) << "abc";
    // SHA-256("abc"), in capitals.
    const std::string attendue = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    // The expected hash is given in capitals and is still accepted.
    ASSERT_TRUE(qv::installer_copie_verifiee(dossier / "source", attendue, dossier / "copie").ok());
    EXPECT_EQ(lire_fichier(dossier / "copie"), "abc");

    // A destination that cannot be replaced leaves at most the .tmp.
    fs::create_directories(dossier / "bloque" / "dedans");
    auto r = qv::installer_copie_verifiee(dossier / "source", attendue, dossier / "bloque");
    ASSERT_FALSE(r.ok());
    // rfind at position 0 is a prefix test: the error must start with the destination path and the
    // failed call.
    EXPECT_EQ(r.erreur().rfind((dossier / "bloque").string() + " : rename", 0), 0u) << r.erreur();
    // The directory in the way is left untouched.
    EXPECT_TRUE(fs::is_directory(dossier / "bloque" / "dedans"));
    fs::remove_all(dossier);
}

// A first instance played by the test: the exact bytes a second start
// sends, and its end with code 0 without a file written.
TEST_F(Demarrage, SecondDemarrageRelayeAuPremier) {
    // Runs once with a profile and once without one; the empty string means no --profil argument
    // is passed.
    for (const char* profil : {"cmd", ""}) {
        // The test plays the first instance by owning the window channel itself.
        auto serveur = qv::creer_canal_serveur(qv::nom_canal_fenetre(SID_ROOT), SID_ROOT, true);
        ASSERT_TRUE(serveur.ok()) << serveur.erreur().texte;
        std::string recu;
        std::thread premier([&] {
            ASSERT_TRUE(qv::attendre_connexion(*serveur).ok());
            char tampon[64];
            // Reads until the 8-byte header and the payload are in, where byte 4 of the header is
            // taken as the payload length. A byte 4 of 3 means 11 bytes in all.
            while (recu.size() < 8 || recu.size() < 8 + static_cast<size_t>(static_cast<unsigned char>(recu[4]))) {
                auto n = qv::lire_canal(*serveur, tampon, sizeof tampon);
                // A failed or closed channel ends the read early, and the comparison below then
                // fails.
                if (!n.ok() || *n == 0) break;
                recu.append(tampon, *n);
            }
            // A single byte 1 answers the sender, after which the second start is expected to exit
            // 0.
            ASSERT_TRUE(qv::ecrire_canal(*serveur, std::string_view("\x01", 1)).ok());
        });
        std::vector<std::string> args = {QV_ADMIN};
        if (*profil) args.insert(args.end(), {"--profil", profil});
        ProcessusEssai p(args);
        EXPECT_EQ(p.attendre_au_plus(60s), 0) << p.erreurs();
        premier.join();
        // The bytes sent are exactly the encoding of the profile, which is empty when none was
        // given.
        EXPECT_EQ(recu, qv::encoder_relais(0x5156, profil));
        EXPECT_EQ(recu.substr(0, 4), std::string("\x56\x51\x00\x00", 4));
        // Relaying happens before any folder is made.
        EXPECT_FALSE(fs::exists(DOSSIER)) << profil;
    }
}

// Two starts at the same moment: one prepares the folder and opens the
// profile of the other, which ends at once.
TEST_F(Demarrage, DemarragesSimultanesSerialises) {
    // Both are started at once with the same profile.
    ProcessusEssai a({QV_ADMIN, "--profil", "cmd"});
    ProcessusEssai b({QV_ADMIN, "--profil", "cmd"});
    // Waits up to 60 s, polling every 10 ms, until one of them reports the profile it received.
    qv::essais::attendre_que(
        [&] {
            return a.sortie().find("profil recu : cmd") != std::string::npos ||
                   b.sortie().find("profil recu : cmd") != std::string::npos;
        },
        60s, 10ms);
    // The winner is the one that printed "pret"; if a did not, b is taken.
    ProcessusEssai& gagnant = a.sortie().find("pret") != std::string::npos ? a : b;
    ProcessusEssai& perdant = &gagnant == &a ? b : a;
    EXPECT_NE(gagnant.sortie().find("profil recu : cmd"), std::string::npos) << a.sortie() << b.sortie();
    // The loser handed its profile over and exited 0 without ever becoming ready.
    EXPECT_EQ(perdant.attendre_au_plus(60s), 0) << perdant.erreurs() << gagnant.erreurs();
    EXPECT_EQ(perdant.sortie().find("pret"), std::string::npos);
    kill(gagnant.pid(), SIGTERM);
    EXPECT_EQ(gagnant.attendre_au_plus(60s), 0);
}

class Relais : public ::testing::Test {};

// A sender gives up after its limit when the window never answers.
TEST_F(Relais, EmetteurLimiteDansLeTemps) {
    auto serveur = qv::creer_canal_serveur(qv::nom_canal_fenetre(SID_ROOT), SID_ROOT, true);
    ASSERT_TRUE(serveur.ok());
    // Accepts the connection and never answers.
    std::thread muet([&] { (void)qv::attendre_connexion(*serveur); });
    auto debut = std::chrono::steady_clock::now();
    // With a 500 ms limit, the send must fail well under 2 s.
    EXPECT_FALSE(qv::transmettre_profil(SID_ROOT, std::string("cmd"), 500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 2s);
    muet.join();
    // No server at all: false at once.
    serveur = qv::creer_canal_serveur("\\\\.\\pipe\\quor.S-1-22-1-0.autre", SID_ROOT, true);
    EXPECT_FALSE(qv::transmettre_profil(SID_ROOT, std::nullopt));
}

// The receiving end: checks, waiting for the window, silence.
TEST_F(Relais, ReponsesDuRecepteur) {
    auto recepteur = qv::RecepteurRelais::creer(SID_ROOT);
    ASSERT_TRUE(recepteur.ok()) << recepteur.erreur().texte;
    // A second receiver of the same user loses the race.
    auto second = qv::RecepteurRelais::creer(SID_ROOT);
    ASSERT_FALSE(second.ok());
    // Creating a second receiver for the same SID fails with code 5.
    EXPECT_EQ(second.erreur().code, 5u);

    // Opens a client on the window channel and sends the bytes, if any. It returns the single
    // answer byte, or nothing when the channel fails or closes.
    auto demander = [](std::string octets, std::chrono::milliseconds attente = 6000ms) -> std::optional<char> {
        auto c = qv::ouvrir_canal_client(qv::nom_canal_fenetre(SID_ROOT));
        if (!c.ok()) return std::nullopt;
        if (!octets.empty() && !qv::ecrire_canal(*c, octets).ok()) return std::nullopt;
        (void)attente;
        char r;
        auto n = qv::lire_canal(*c, &r, 1);
        if (!n.ok() || *n == 0) return std::nullopt;
        return r;
    };

    // Before the window installs its callback a request waits for it.
    std::vector<std::string> recus;
    std::mutex verrou;
    // The callback is installed only after 300 ms, while a send is already waiting for it.
    std::thread installation([&] {
        std::this_thread::sleep_for(300ms);
        (*recepteur)->installer_rappel([&](std::string_view charge) -> uint8_t {
            std::lock_guard g(verrou);
            recus.emplace_back(charge);
            return 1;
        });
    });
    auto debut = std::chrono::steady_clock::now();
    EXPECT_TRUE(qv::transmettre_profil(SID_ROOT, std::string("powershell")));
    // The send waited for the callback: at least 250 ms of the 300.
    EXPECT_GE(std::chrono::steady_clock::now() - debut, 250ms);
    installation.join();

    // A message with another tag is answered 0.
    EXPECT_EQ(demander(qv::encoder_relais(0x5157, "cmd")), '\0');
    // A 33-byte profile is refused with 0, while 32 bytes is accepted with 1.
    EXPECT_EQ(demander(qv::encoder_relais(0x5156, std::string(33, 'a'))), '\0');
    EXPECT_EQ(demander(qv::encoder_relais(0x5156, std::string(32, 'a'))), '\1');
    // A send without a profile is accepted and reaches the callback as an empty payload.
    EXPECT_TRUE(qv::transmettre_profil(SID_ROOT, std::nullopt));
    {
        std::lock_guard g(verrou);
        // Only accepted payloads reach the callback, in the order they were sent.
        EXPECT_EQ(recus, (std::vector<std::string>{"powershell", std::string(32, 'a'), ""}));
    }

    // A silent peer is dropped after 5 s; others are served meanwhile.
    debut = std::chrono::steady_clock::now();
    // Connects and sends nothing, and gets no answer byte once the receiver drops it.
    std::thread silencieux([&] { EXPECT_EQ(demander(""), std::nullopt); });
    std::this_thread::sleep_for(100ms);
    // This send is served while the silent peer is still connected.
    EXPECT_TRUE(qv::transmettre_profil(SID_ROOT, std::string("cmd")));
    silencieux.join();
    const auto duree = std::chrono::steady_clock::now() - debut;
    // About 5 s, with a margin either way.
    EXPECT_GE(duree, 4900ms);
    EXPECT_LT(duree, 7000ms);

    // A peer that is not root is refused before anything is read.
    auto utilisateur = qv::essais::utilisateur_essai();
    if (utilisateur) {
        pid_t enfant = fork();
        if (enfant == 0) {
            // The gid is set first, because once the uid is no longer root the gid can no longer
            // be changed. Exit 3 if either call fails.
            if (setgid(utilisateur->gid) != 0 || setuid(utilisateur->uid) != 0) _exit(3);
            auto c = qv::ouvrir_tube(qv::nom_canal_fenetre(SID_ROOT));
            if (!c.ok()) _exit(0);
            std::string o = qv::encoder_relais(0x5156, "cmd");
            (void)qv::ecrire_tube(*c, o.data(), o.size());
            char r;
            auto n = qv::lire_tube(*c, &r, 1);
            // Exit 1 only when an answer byte came back. Failing to open and getting no answer
            // both exit 0.
            _exit(n.ok() && *n == 1 ? 1 : 0);
        }
        int statut = 0;
        waitpid(enfant, &statut, 0);
        // A normal exit with 0 means the non-root peer got no answer.
        EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << statut;
    }
}

}  // namespace
