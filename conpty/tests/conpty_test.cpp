/*
 * Runs real shells through the pseudo console and checks what they see and leave behind. Most
 * tests start one with lancer, hand the read side to a Lecteur thread, then write, resize or
 * close, and check the printed text, the exit code and, through /proc, the shell's session. A
 * Lecteur joins its thread only when lire returns 0, so each test that builds one either closes
 * the console or waits for the shell's end before it goes out of scope. Failures of the start are
 * driven through ApiPseudoConsole tables with one operation removed or replaced.
 */
#include "conpty/conpty.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "essais/attendre.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
// Upper bound for each wait on output, on the reader's end and on the blocked writer's future.
constexpr auto DELAI = 15s;

// The output reader of a host in miniature: one thread draining the console
// into a text that the test polls.
class Lecteur {
public:
    // The buffer is twice TAILLE_LECTURE_CONSOLE, so plus_grande_lecture_ shows whether lire
    // itself caps each read. lire blocks without holding verrou_, so the test can poll while the
    // thread waits.
    explicit Lecteur(SortieConsole sortie) : sortie_(std::move(sortie)) {
        fil_ = std::thread([this] {
            char tampon[8192];
            for (;;) {
                std::size_t n = sortie_.lire(tampon, sizeof tampon);
                std::lock_guard<std::mutex> v(verrou_);
                // 0 is the end of output; fini_ is set under the lock so attendre_fin sees it, and
                // the thread stops.
                if (n == 0) {
                    fini_ = true;
                    return;
                }
                plus_grande_lecture_ = std::max(plus_grande_lecture_, n);
                texte_.append(tampon, n);
            }
        });
    }
    // Blocks until lire returns 0, that is until the console is closed or every process has left
    // the terminal.
    ~Lecteur() {
        if (fil_.joinable()) fil_.join();
    }
    // Searches everything read so far, so a motif counts even if it arrived before the call; a
    // later check therefore needs a text that differs from earlier output.
    bool attendre_texte(const std::string& motif, std::chrono::seconds delai = DELAI) {
        return attendre([&] { return texte_.find(motif) != std::string::npos; }, delai);
    }
    bool attendre_fin(std::chrono::seconds delai = DELAI) {
        return attendre([&] { return fini_; }, delai);
    }
    std::string texte() {
        std::lock_guard<std::mutex> v(verrou_);
        return texte_;
    }
    std::size_t plus_grande_lecture() {
        std::lock_guard<std::mutex> v(verrou_);
        return plus_grande_lecture_;
    }

private:
    // The condition runs under verrou_, so it may read texte_ and fini_ directly. It is tested
    // before the deadline, so a condition that becomes true at the last poll still wins; polling
    // is every 10 ms.
    template <class F>
    bool attendre(F condition, std::chrono::seconds delai) {
        auto limite = std::chrono::steady_clock::now() + delai;
        for (;;) {
            {
                std::lock_guard<std::mutex> v(verrou_);
                if (condition()) return true;
            }
            if (std::chrono::steady_clock::now() > limite) return false;
            std::this_thread::sleep_for(10ms);
        }
    }

    SortieConsole sortie_;
    std::mutex verrou_;
    std::string texte_;
    bool fini_ = false;
    std::size_t plus_grande_lecture_ = 0;
    std::thread fil_;
};

// Always asks for the session to be killed with this process. On failure it records a non-fatal
// failure with the error text and returns nullptr, so callers follow with ASSERT_TRUE.
std::shared_ptr<PseudoConsole> lancer(const std::string& commande, uint16_t colonnes = 120, uint16_t lignes = 30) {
    auto r = lancer_dans_pseudo_console(charger_api_pseudo_console(), commande, Taille{colonnes, lignes}, true);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.erreur());
    return r.ok() ? *r : nullptr;
}

// Live (non-zombie) members of a session, from /proc.
std::set<int> membres_session(int session) {
    // Each /proc/<pid>/stat line holds the command in parentheses, which may contain spaces or
    // ')', so parsing starts two characters past the last ')': state, parent, process group, then
    // session. A process that vanishes mid-scan fails getline and is skipped; zombies and dead
    // entries are left out because a killed but unreaped process still has its entry.
    std::set<int> membres;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string nom = e.path().filename();
        if (nom.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "stat");
        std::string ligne;
        if (!std::getline(f, ligne)) continue;
        auto p = ligne.rfind(')');
        if (p == std::string::npos) continue;
        std::istringstream champs(ligne.substr(p + 2));
        char etat;
        int ppid, pgrp, sid;
        if (!(champs >> etat >> ppid >> pgrp >> sid)) continue;
        if (sid == session && etat != 'Z' && etat != 'X') membres.insert(std::stoi(nom));
    }
    return membres;
}

using qv::essais::attendre_que;

// stty size prints rows then columns, so the default 120x30 gives "30 120" and the resize to
// 100x40 gives "40 100"; the terminal turns each "\n" into "\r\n".
TEST(PseudoConsole, LaTailleEstCelleDuTerminalEtSuitLeRedimensionnement) {
    auto console = lancer("sh");
    ASSERT_TRUE(console);
    auto sortie = prendre_sortie_console(*console);
    ASSERT_TRUE(sortie);
    Lecteur lecteur(std::move(*sortie));
    EXPECT_EQ(code_sortie_processus(*console), CODE_ENCORE_ACTIF);

    ASSERT_TRUE(ecrire_pseudo_console(*console, "stty size\n").ok());
    EXPECT_TRUE(lecteur.attendre_texte("30 120\r\n")) << lecteur.texte();

    EXPECT_EQ(redimensionner_pseudo_console(*console, Taille{100, 40}), 0);
    ASSERT_TRUE(ecrire_pseudo_console(*console, "stty size\n").ok());
    EXPECT_TRUE(lecteur.attendre_texte("40 100\r\n")) << lecteur.texte();

    ASSERT_TRUE(ecrire_pseudo_console(*console, "exit 3\n").ok());
    EXPECT_TRUE(attendre_fin_shell(*console, 15000));
    EXPECT_EQ(code_sortie_processus(*console), 3u);
    fermer_pseudo_console(*console);
    EXPECT_TRUE(lecteur.attendre_fin());
}

// Sets a variable of this process for the life of the object.
class VariableTemporaire {
public:
    // A null valeur removes the variable. The previous value is kept, and restored or removed by
    // the destructor. nom_ keeps the pointer, so the name must outlive the object.
    VariableTemporaire(const char* nom, const char* valeur) : nom_(nom) {
        if (const char* v = std::getenv(nom)) avant_ = v;
        if (valeur)
            ::setenv(nom, valeur, 1);
        else
            ::unsetenv(nom);
    }
    ~VariableTemporaire() {
        if (avant_)
            ::setenv(nom_, avant_->c_str(), 1);
        else
            ::unsetenv(nom_);
    }

private:
    const char* nom_;
    std::optional<std::string> avant_;
};

// What the shell prints as "D=<folder>": where it started.
std::string dossier_du_shell(const std::string& texte) {
    // Text between "D=" and the next '\r': "D=/tmp/x\r\n" gives "/tmp/x"; without '\r' the rest of
    // the text; without "D=" the "?" never matches a real folder.
    auto d = texte.find("D=");
    if (d == std::string::npos) return "?";
    return texte.substr(d + 2, texte.find('\r', d) - d - 2);
}

// The host's TERM is plain xterm and COLORTERM is unset, yet the shell must see xterm-256color and
// truecolor. HOME points at a fresh temporary folder compared through canonical, since pwd -P
// resolves links.
TEST(PseudoConsole, LeShellARecuUnTerminalUtf8EtRienDeLHote) {
    // Whatever launched us, the shell is told what our screens draw, and
    // starts at home.
    VariableTemporaire term("TERM", "xterm"), couleurs("COLORTERM", nullptr);
    const std::string maison = std::filesystem::temp_directory_path() / ("qv-maison-" + std::to_string(::getpid()));
    std::filesystem::create_directories(maison);
    VariableTemporaire home("HOME", maison.c_str());
    // A descriptor opened without close-on-exec, as careless code might.
    const int fuite = ::dup2(STDIN_FILENO, 57);
    ASSERT_EQ(fuite, 57);
    auto console = lancer(
        "sh -c 'echo \"T=$TERM C=$COLORTERM\"; echo \"D=$(pwd -P)\"; echo \"L=${LC_ALL:-${LC_CTYPE:-$LANG}}\"; "
        "stty -a; echo \"FD=$(ls /proc/$$/fd | tr \"\\n\" \" \")\"; echo \"S=$(ps -o sid= -p $$) P=$$\"'");
    ::close(fuite);
    ASSERT_TRUE(console);
    Lecteur lecteur(std::move(*prendre_sortie_console(*console)));
    // The shell has ended before the close, so all its output is already in the terminal and the
    // reader ends with it.
    ASSERT_TRUE(attendre_fin_shell(*console, 15000));
    fermer_pseudo_console(*console);
    ASSERT_TRUE(lecteur.attendre_fin());
    const std::string texte = lecteur.texte();

    EXPECT_NE(texte.find("T=xterm-256color C=truecolor\r\n"), std::string::npos) << texte;
    EXPECT_EQ(dossier_du_shell(texte), std::filesystem::canonical(maison).string()) << texte;
    std::filesystem::remove_all(maison);
    auto l = texte.find("L=");
    ASSERT_NE(l, std::string::npos);
    std::string locale = texte.substr(l, texte.find('\r', l) - l);
    // Lower-cased so both spellings, "UTF-8" and "utf8", match.
    for (auto& c : locale) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos) << locale;
    // The leading space matters: stty -a shows the disabled flag as "-iutf8".
    EXPECT_NE(texte.find(" iutf8"), std::string::npos) << texte;
    // The shell itself holds 0, 1 and 2, plus the pipe of $( ) while it reads it.
    auto fd = texte.find("FD=");
    ASSERT_NE(fd, std::string::npos);
    // The numbers between "FD=" and the line's '\r', separated by spaces.
    std::istringstream fds(texte.substr(fd + 3, texte.find('\r', fd) - fd - 3));
    std::set<int> ouverts;
    for (int n; fds >> n;) ouverts.insert(n);
    EXPECT_TRUE(ouverts.count(0) && ouverts.count(1) && ouverts.count(2)) << texte;
    EXPECT_EQ(ouverts.count(fuite), 0u) << texte;
    EXPECT_LE(ouverts.size(), 4u) << texte;
    // Leader of its own session.
    auto s = texte.find("S=");
    ASSERT_NE(s, std::string::npos);
    int sid = 0, pid = 0;
    // Reads from the "S=" position; %d skips the padding that ps may put before the session id. A
    // session leader's session id equals its pid.
    std::sscanf(texte.c_str() + s, "S=%d P=%d", &sid, &pid);
    EXPECT_EQ(sid, pid);
    EXPECT_EQ(static_cast<uint32_t>(pid), console->pid_shell());
}

// Without a usable $HOME the account's own home folder is taken.
TEST(PseudoConsole, SansHomeLeShellCommenceDansLeDossierDuCompte) {
    // If the account's folder cannot be resolved, canonical leaves attendu empty and the test is
    // skipped. Each HOME case (unset, empty, relative, nonexistent) must land in that same folder.
    const passwd* compte = ::getpwuid(::geteuid());
    ASSERT_NE(compte, nullptr);
    std::error_code ignore;
    const std::string attendu = std::filesystem::canonical(compte->pw_dir, ignore).string();
    if (attendu.empty()) GTEST_SKIP() << "le compte n'a pas de dossier : " << compte->pw_dir;
    for (const char* valeur : {static_cast<const char*>(nullptr), "", "relatif", "/nexiste/pas"}) {
        VariableTemporaire home("HOME", valeur);
        auto console = lancer("sh -c 'echo \"D=$(pwd -P)\"'");
        ASSERT_TRUE(console);
        Lecteur lecteur(std::move(*prendre_sortie_console(*console)));
        ASSERT_TRUE(attendre_fin_shell(*console, 15000));
        fermer_pseudo_console(*console);
        ASSERT_TRUE(lecteur.attendre_fin());
        EXPECT_EQ(dossier_du_shell(lecteur.texte()), attendu) << (valeur ? valeur : "(absent)");
    }
}

TEST(PseudoConsole, CodeDeSortieDuShell) {
    struct Cas {
        const char* commande;
        uint32_t code;
    };
    // 137 is 128 + 9, the code reported for a shell killed by SIGKILL.
    for (const Cas& cas : {Cas{"sh -c 'exit 7'", 7}, Cas{"sh -c 'exit 0'", 0}, Cas{"sh -c 'kill -9 $$'", 137}}) {
        auto console = lancer(cas.commande);
        ASSERT_TRUE(console);
        EXPECT_NE(console->creation_shell(), 0u);
        EXPECT_TRUE(attendre_fin_shell(*console, 15000)) << cas.commande;
        EXPECT_EQ(code_sortie_processus(*console), cas.code) << cas.commande;
        // Read twice: the code does not depend on who asked first.
        EXPECT_EQ(code_sortie_processus(*console), cas.code) << cas.commande;
    }
}

TEST(PseudoConsole, CeQueLeShellAEcritAvantSaFinNEstPasPerdu) {
    auto console =
        lancer("sh -c 'i=0; while [ $i -lt 200 ]; do echo ligne-$i; i=$((i+1)); done; printf derniers-mots'");
    ASSERT_TRUE(console);
    // The waiter closes the console as soon as the shell ends, possibly
    // before the reader has read anything: the output must still come.
    ASSERT_TRUE(attendre_fin_shell(*console, 15000));
    // The console is closed before the read side is even taken; the 200 lines and the final text
    // without newline must still be read, in reads of at most TAILLE_LECTURE_CONSOLE bytes.
    fermer_pseudo_console(*console);
    Lecteur lecteur(std::move(*prendre_sortie_console(*console)));
    ASSERT_TRUE(lecteur.attendre_fin());
    EXPECT_NE(lecteur.texte().find("ligne-0\r\n"), std::string::npos);
    EXPECT_NE(lecteur.texte().find("ligne-199\r\nderniers-mots"), std::string::npos);
    EXPECT_LE(lecteur.plus_grande_lecture(), TAILLE_LECTURE_CONSOLE);
}

TEST(PseudoConsole, LaFermetureFinitLeLecteurMemeSiLeShellIgnoreSighup) {
    // The shell ignores the hangup and keeps a background sleep, so the session has at least two
    // members and only the kill of the whole session can end them.
    auto console = lancer("sh -c 'trap \"\" HUP; sleep 1000 & echo pret; while :; do sleep 1; done'");
    ASSERT_TRUE(console);
    Lecteur lecteur(std::move(*prendre_sortie_console(*console)));
    ASSERT_TRUE(lecteur.attendre_texte("pret"));
    const int session = static_cast<int>(console->pid_shell());
    EXPECT_GE(membres_session(session).size(), 2u);

    fermer_pseudo_console(*console);
    EXPECT_TRUE(lecteur.attendre_fin());
    EXPECT_TRUE(attendre_fin_shell(*console, 15000));
    // The shell was still running at the close, so it was killed: 128 + SIGKILL.
    EXPECT_EQ(code_sortie_processus(*console), 128u + SIGKILL);
    EXPECT_TRUE(attendre_que([&] { return membres_session(session).empty(); }));
}

TEST(PseudoConsole, ApresLaFermeture) {
    auto console = lancer("sh");
    ASSERT_TRUE(console);
    // The read side can be taken once only; here it is never read and is released at the end of
    // the test.
    auto sortie = prendre_sortie_console(*console);
    EXPECT_TRUE(sortie.has_value());
    EXPECT_FALSE(prendre_sortie_console(*console).has_value());

    fermer_pseudo_console(*console);
    // A second close must be harmless. After it, writes fail, resizes give HRESULT_E_HANDLE, and
    // the shell has been ended.
    fermer_pseudo_console(*console);
    auto ecriture = ecrire_pseudo_console(*console, "echo\n");
    ASSERT_FALSE(ecriture.ok());
    EXPECT_EQ(ecriture.erreur(), "entrée déjà fermée");
    EXPECT_EQ(redimensionner_pseudo_console(*console, Taille{80, 24}), HRESULT_E_HANDLE);
    EXPECT_TRUE(attendre_fin_shell(*console, 15000));
}

TEST(PseudoConsole, FermerLEntreeSeulementLaisseLaConsole) {
    auto console = lancer("sh");
    ASSERT_TRUE(console);
    Lecteur lecteur(std::move(*prendre_sortie_console(*console)));
    // Only the input goes: resizing still succeeds and the shell keeps running until the full
    // close.
    fermer_entree_console(*console);
    auto ecriture = ecrire_pseudo_console(*console, "echo\n");
    ASSERT_FALSE(ecriture.ok());
    EXPECT_EQ(ecriture.erreur(), "entrée déjà fermée");
    EXPECT_EQ(redimensionner_pseudo_console(*console, Taille{80, 24}), 0);
    EXPECT_EQ(code_sortie_processus(*console), CODE_ENCORE_ACTIF);
    fermer_pseudo_console(*console);
    EXPECT_TRUE(lecteur.attendre_fin());
}

TEST(PseudoConsole, UnEcrivainBloqueEstLibereParLaFermeture) {
    // The shell never reads: the terminal's input queue fills and the write
    // blocks. Closing must not wait for it.
    auto console = lancer("sh -c 'stty -icanon; exec sleep 1000'");
    ASSERT_TRUE(console);
    Lecteur lecteur(std::move(*prendre_sortie_console(*console)));
    auto ecriture = std::async(std::launch::async, [&] {
        std::string beaucoup(1 << 20, 'x');
        return ecrire_pseudo_console(*console, beaucoup);
    });
    EXPECT_EQ(ecriture.wait_for(300ms), std::future_status::timeout);
    fermer_pseudo_console(*console);
    ASSERT_EQ(ecriture.wait_for(DELAI), std::future_status::ready);
    auto r = ecriture.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), "entrée déjà fermée");
    EXPECT_TRUE(lecteur.attendre_fin());
}

// A creation that always fails with this HRESULT; the error text shows it as eight hexadecimal
// digits.
int32_t creation_refusee(uint16_t, uint16_t, int*, int*) { return static_cast<int32_t>(0x80070018u); }

// Each table differs from the complete one by a single operation. The os error numbers are errno
// values: 2 for a missing file, 13 for executing the /etc folder. The last two cases fail while
// the command line is split, before any process starts.
TEST(PseudoConsole, EchecsDeDemarrage) {
    ApiPseudoConsole complete = charger_api_pseudo_console();
    ApiPseudoConsole sans_creer = complete;
    sans_creer.creer = nullptr;
    ApiPseudoConsole sans_fermer = complete;
    sans_fermer.fermer = nullptr;
    ApiPseudoConsole refusee = complete;
    refusee.creer = creation_refusee;
    struct Cas {
        ApiPseudoConsole api;
        const char* commande;
        std::string attendu;
    };
    const Cas cas_[] = {
        {sans_creer, "sh", "CreatePseudoConsole absent"},
        {sans_fermer, "sh", "ClosePseudoConsole absent"},
        {refusee, "sh", "CreatePseudoConsole HRESULT 0x80070018"},
        {complete, "qv-programme-qui-n-existe-pas", "CreateProcessW : No such file or directory (os error 2)"},
        {complete, "/nulle/part/sh -c true", "CreateProcessW : No such file or directory (os error 2)"},
        {complete, "/etc", "CreateProcessW : Permission denied (os error 13)"},
        {complete, "sh -c 'exit", "CreateProcessW : ligne de commande invalide (guillemet non fermé)"},
        {complete, "   ", "CreateProcessW : ligne de commande vide"},
    };
    for (const Cas& c : cas_) {
        auto r = lancer_dans_pseudo_console(c.api, c.commande, Taille{80, 24}, true);
        ASSERT_FALSE(r.ok()) << c.commande;
        EXPECT_EQ(r.erreur(), c.attendu) << c.commande;
    }
}

// Without the resize operation the launch still succeeds; only the resize reports
// HRESULT_E_ABSENT.
TEST(PseudoConsole, SansRedimensionnement) {
    ApiPseudoConsole api = charger_api_pseudo_console();
    api.redimensionner = nullptr;
    auto r = lancer_dans_pseudo_console(api, "sh", Taille{80, 24}, true);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(redimensionner_pseudo_console(**r, Taille{100, 30}), HRESULT_E_ABSENT);
}

TEST(PseudoConsole, LaSessionDuShellMeurtAvecSonProprietaire) {
    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    // The child launches the shell, sends its pid (or -1 on failure) through the pipe and then
    // pauses forever, so only SIGKILL ends it, with no destructor running; the session can then
    // die only through the kill requested by tuer_a_la_fermeture.
    pid_t proprietaire = ::fork();
    ASSERT_GE(proprietaire, 0);
    if (proprietaire == 0) {
        ::close(tube[0]);
        // A job that ignores the hangup, so only the kill can end it.
        auto r = lancer_dans_pseudo_console(
            charger_api_pseudo_console(), "sh -c 'trap \"\" HUP; sleep 1000 & exec sleep 1001'", Taille{80, 24}, true);
        int32_t pid = r.ok() ? static_cast<int32_t>((*r)->pid_shell()) : -1;
        (void)!::write(tube[1], &pid, sizeof pid);
        for (;;) ::pause();
    }
    ::close(tube[1]);
    int32_t shell = -1;
    ASSERT_EQ(::read(tube[0], &shell, sizeof shell), static_cast<ssize_t>(sizeof shell));
    ::close(tube[0]);
    ASSERT_GT(shell, 0);
    // The shell leads its session, so its pid is the session id; two members means both sleeps are
    // running.
    EXPECT_TRUE(attendre_que([&] { return membres_session(shell).size() >= 2; }));

    ::kill(proprietaire, SIGKILL);
    ::waitpid(proprietaire, nullptr, 0);
    EXPECT_TRUE(attendre_que([&] { return membres_session(shell).empty(); }))
        << "encore " << membres_session(shell).size() << " processus dans la session";
}

// Neither close nor the read side is used: releasing the last holder alone must end the shell and
// reap it.
TEST(PseudoConsole, LaLiberationFinitLeShellEtLeReaper) {
    uint32_t pid = 0;
    uint64_t creation = 0;
    {
        auto console = lancer("sh");
        ASSERT_TRUE(console);
        pid = console->pid_shell();
        creation = console->creation_shell();
        EXPECT_EQ(etat_processus(pid, creation), EtatProcessus::vivant());
    }
    auto etat = etat_processus(pid, creation);
    // The pid is checked with its creation time, so a reused pid counts as the shell being gone.
    EXPECT_TRUE(etat.genre == EtatProcessus::Disparu || etat.genre == EtatProcessus::PidReutilise)
        << decrire_etat_processus(etat);
}

}  // namespace
}  // namespace qv

// SIGPIPE is ignored so that a write to a pipe or terminal with no reader fails with EPIPE instead
// of ending the test program.
int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
