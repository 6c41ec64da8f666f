// The profiles' commands are run for real in a pty with real bash and dash,
// and the marks they print are checked byte for byte.
#include "session/gestionnaire/profils.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "session/gestionnaire/tests/etat_essai.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "session/gestionnaire/integration_bash.h"
#include "session/gestionnaire/integration_pwsh.h"
#include "session/gestionnaire/invite_sh.h"
#include "session/gestionnaire/script_integration.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The token is 32 characters, the same length as the one in the manifest tests.
const std::string JETON = "0123456789abcdef0123456789abcdef";

// A shell in a real pty, with a private HOME and a clean environment.
class ShellPty {
public:
    // Opens a 30x200 pty and starts the command through `sh -c "exec …"`, so the shell replaces
    // `sh` and `pid_` is the shell itself. In the child, `chdir` failing exits with 126 and
    // `execl` failing exits with 127. The extra `env` strings go to `putenv` after the fixed
    // variables, so they can override them.
    ShellPty(const std::string& commande, const std::string& home, std::vector<std::string> env) {
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 200;
        pid_ = forkpty(&maitre_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            ::clearenv();
            ::setenv("HOME", home.c_str(), 1);
            if (::chdir(home.c_str()) != 0) ::_exit(126);
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
            for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
            // The command is one text, as the host receives it.
            ::execl("/bin/sh", "sh", "-c", ("exec " + commande).c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // SIGKILL and then `waitpid` make sure no shell outlives the test and leaves no zombie.
    ~ShellPty() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (maitre_ >= 0) ::close(maitre_);
    }
    void ecrire(const std::string& s) { ASSERT_EQ(::write(maitre_, s.data(), s.size()), (ssize_t)s.size()); }
    // Reads until `motif` has appeared `fois` times in the whole output.
    bool attendre(const std::string& motif, int fois = 1) {
        // Tries for at most 15 seconds, polling in 200 ms slices. The count is taken over
        // everything read so far, not just the newest chunk. A read returning zero or an error
        // means the pty closed, and the result then rests on the output already gathered.
        auto limite = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < limite) {
            if (compter(motif) >= fois) return true;
            pollfd p{maitre_, POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) {
                char buf[4096];
                auto n = ::read(maitre_, buf, sizeof buf);
                if (n <= 0) return compter(motif) >= fois;
                sortie_.append(buf, static_cast<std::size_t>(n));
            }
        }
        return false;
    }
    // Searches again from `p + 1`, so overlapping matches are counted too.
    int compter(const std::string& motif) const {
        int n = 0;
        for (auto p = sortie_.find(motif); p != std::string::npos; p = sortie_.find(motif, p + 1)) ++n;
        return n;
    }
    const std::string& sortie() const { return sortie_; }

private:
    int maitre_ = -1;
    pid_t pid_ = -1;
    std::string sortie_;
};

using essais::dossier_temporaire;

// The D-then-A pair ends the previous command and starts a prompt; B follows the prompt text and C
// is expected after each entered command.
const std::string D_A = "\x1b]133;D\x07\x1b]133;A\x07";
const std::string B = "\x1b]133;B\x07";
const std::string C = "\x1b]133;C\x07";

// Collects the payload of each `633;E` mark, up to the BEL that ends it; if no BEL follows, the
// rest of the output is taken.
std::vector<std::string> marques_e(const std::string& sortie) {
    std::vector<std::string> v;
    const std::string debut = "\x1b]633;E;";
    for (auto p = sortie.find(debut); p != std::string::npos; p = sortie.find(debut, p + 1)) {
        auto fin = sortie.find('\x07', p);
        v.push_back(sortie.substr(p + debut.size(), fin - p - debut.size()));
    }
    return v;
}

TEST(IntegrationBash, MarquesDansUnVraiPty) {
    auto home = dossier_temporaire();
    // `ignoreboth` makes history skip lines that start with a space and repeated lines. The test
    // later checks that no E mark is reported for those lines.
    std::ofstream(home + "/.bashrc") << "PS1='moi \\w> '\nHISTCONTROL=ignoreboth\n";
    ContexteProfils ctx;
    auto commande = commande_profil(ctx, "powershell", JETON);
    ASSERT_TRUE(commande.has_value());
    ShellPty sh(*commande, home, {});

    // The user's prompt text, expanded as bash expands it, framed by the marks.
    const std::string invite = D_A + "moi ~> " + B;
    // The `\w` in PS1 must show as `~` inside the marks, which proves bash expanded the user's
    // prompt itself.
    ASSERT_TRUE(sh.attendre(invite)) << sh.sortie();

    sh.ecrire("echo 'a;b\\c é 😀'\n");
    ASSERT_TRUE(sh.attendre(invite, 2)) << sh.sortie();
    sh.ecrire("\n");  // blank line
    ASSERT_TRUE(sh.attendre(invite, 3));
    sh.ecrire("   \n");  // only blanks
    ASSERT_TRUE(sh.attendre(invite, 4));
    sh.ecrire(" echo cache\n");  // history ignores it
    ASSERT_TRUE(sh.attendre(invite, 5));
    sh.ecrire("echo deux\n");
    ASSERT_TRUE(sh.attendre(invite, 6));
    sh.ecrire("echo deux\n");  // a duplicate history ignores
    ASSERT_TRUE(sh.attendre(invite, 7));
    sh.ecrire("read -p 'q? ' r; echo \"lu=$r\"\n");
    // While `read` waits for input, a `QuorAttente=1` mark comes right before the question text.
    ASSERT_TRUE(sh.attendre("\x1b]633;P;QuorAttente=1\x07q? "));
    sh.ecrire("oui\n");
    ASSERT_TRUE(sh.attendre(invite, 8)) << sh.sortie();

    const auto e = marques_e(sh.sortie());
    const std::string suffixe = ";" + JETON + ";";
    // Only three commands are reported: the line starting with a space and the repeated `echo
    // deux` give no E mark.
    ASSERT_EQ(e.size(), 3u) << sh.sortie();
    // In the reported text, `;` becomes `\x3b`, a backslash becomes `\x5c`, `é` becomes `\xe9` and
    // the emoji becomes its UTF-16 surrogate pair. Each payload ends with `;`, the token, `;` and
    // a number.
    EXPECT_EQ(e[0], "echo 'a\\x3bb\\x5cc \\xe9 \\ud83d\\ude00'" + suffixe + "1");
    EXPECT_EQ(e[1], "echo deux" + suffixe + "3");
    EXPECT_EQ(e[2], "read -p 'q? ' r\\x3b echo \"lu=$r\"" + suffixe + "5");

    // E is followed at once by C; the ignored lines still start a command.
    const std::string e1 = "\x1b]633;E;echo deux" + suffixe + "3\x07" + C;
    EXPECT_NE(sh.sortie().find(e1), std::string::npos);
    // Five commands give C marks: the three reported ones plus the two that history skipped.
    EXPECT_EQ(sh.compter(C), 5);  // never for the two blank lines

    // The answer to `read` is framed by the wait marks and never reported.
    const auto p1 = sh.sortie().find("\x1b]633;P;QuorAttente=1\x07");
    const auto p0 = sh.sortie().find("\x1b]633;P;QuorAttente=0\x07");
    ASSERT_NE(p1, std::string::npos);
    ASSERT_NE(p0, std::string::npos);
    // Checks the order question, then answer, then `QuorAttente=0`; the answer `oui` never appears
    // inside an E mark.
    EXPECT_LT(sh.sortie().find("q? ", p1), sh.sortie().find("oui", p1));
    EXPECT_LT(sh.sortie().find("oui", p1), p0) << sh.sortie();
    EXPECT_NE(sh.sortie().find("lu=oui", p0), std::string::npos);
    // Only the single pair of wait marks appears, for the one `read`.
    EXPECT_EQ(sh.compter("\x1b]633;P;"), 2);
}

TEST(IntegrationBash, PS1ChangeEnCoursDeRouteResteEncadre) {
    auto home = dossier_temporaire();
    std::ofstream(home + "/.bashrc") << "PS1='un> '\n";
    // An empty context and an empty token still give a command for this profile.
    ShellPty sh(*commande_profil({}, "powershell", ""), home, {});
    ASSERT_TRUE(sh.attendre(D_A + "un> " + B)) << sh.sortie();
    sh.ecrire("PS1='deux> '\n");
    ASSERT_TRUE(sh.attendre(D_A + "deux> " + B)) << sh.sortie();
    // An empty token is still a field of its own.
    sh.ecrire("true\n");
    // With an empty token, the E payload has two semicolons in a row, so the token field is still
    // there.
    ASSERT_TRUE(sh.attendre("\x1b]633;E;true;;"));
}

TEST(IntegrationBash, ScriptSansCommentairesAvecJeton) {
    const auto s = script_integration_bash(JETON);
    EXPECT_EQ(s.find("__QUOR_JETON__"), std::string::npos);
    EXPECT_NE(s.find("__quor_jeton='" + JETON + "'"), std::string::npos);
    // Matches a `#` at the start of a line, after optional blanks; the script must contain none.
    std::regex commentaire("(^|\n)[ \t]*#");
    EXPECT_FALSE(std::regex_search(s, commentaire));
    // The script must not end with a line feed.
    EXPECT_NE(s.back(), '\n');
}

TEST(IntegrationSh, InviteDeDash) {
    struct Cas {
        std::optional<std::string> prompt;
        std::string texte;
    };
    // Only the plain prompts (`abc: ` and the one with `é`) are kept. Anything with shell syntax,
    // quotes, a tab, a C1 control or invalid UTF-8 falls back to `$ `, as does an unset or empty
    // prompt.
    const Cas cas[] = {
        {std::nullopt, "$ "}, {"abc: ", "abc: "}, {"été: ", "été: "},  {"", "$ "},
        {"$(id)> ", "$ "},    {"a|b", "$ "},      {"a`b", "$ "},       {"a\\b", "$ "},
        {"a'b", "$ "},        {"a\tb", "$ "},     {"a\xc2\x85", "$ "},  // C1 control
        {"\xff", "$ "},
    };
    for (const auto& c : cas) EXPECT_EQ(texte_invite_sh(c.prompt), c.texte) << c.texte;

    auto home = dossier_temporaire();
    // Runs the default, a plain and a rejected prompt in a real shell, sharing one HOME.
    for (const auto& c : {cas[0], cas[1], cas[4]}) {
        ContexteProfils ctx;
        ctx.prompt = c.prompt;
        auto commande = commande_profil(ctx, "cmd", "");
        ASSERT_TRUE(commande.has_value());
        ShellPty sh(*commande, home, {});
        // This profile's marks end with ESC backslash rather than BEL.
        const std::string invite = "\x1b]133;D\x1b\\\x1b]133;A\x1b\\" + c.texte + "\x1b]133;B\x1b\\";
        ASSERT_TRUE(sh.attendre(invite)) << sh.sortie();
        sh.ecrire("echo x\n");
        ASSERT_TRUE(sh.attendre(invite, 2)) << sh.sortie();
        // This profile must never emit any `633` mark: no command text, token or wait state.
        EXPECT_EQ(sh.compter("\x1b]633;"), 0);
    }
}

// Decodes base64 six bits at a time and stops at the first character outside the alphabet, such as
// `=` padding. For example, `Zg==` gives 25 and then 32, which makes 1632 over 12 bits; shifting
// out the 4 spare bits leaves 102, which is `f`.
std::string decoder_base64(const std::string& s) {
    std::string sortie;
    int bits = 0;
    unsigned v = 0;
    for (char c : s) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else
            break;
        // Only the low bits still unconsumed matter, because each output byte is masked with
        // `0xFF` after the shift.
        v = (v << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            sortie.push_back(static_cast<char>((v >> bits) & 0xFF));
        }
    }
    return sortie;
}

TEST(IntegrationPwsh, ScriptEncodeEnUtf16) {
    for (const std::string& jeton : {JETON, std::string()}) {
        const auto c = commande_pwsh_integree("pwsh -NoLogo", jeton);
        const std::string debut = "pwsh -NoLogo -NoExit -EncodedCommand ";
        ASSERT_EQ(c.rfind(debut, 0), 0u);
        const auto octets = decoder_base64(c.substr(debut.size()));
        // UTF-16LE gives two bytes per code unit, so the decoded length must be even.
        ASSERT_EQ(octets.size() % 2, 0u);
        std::string texte;  // the script is pure ASCII
        for (std::size_t i = 0; i < octets.size(); i += 2) {
            // A zero high byte in every unit means the script is pure ASCII, so the low bytes
            // alone rebuild it.
            ASSERT_EQ(octets[i + 1], '\0');
            texte.push_back(octets[i]);
        }
        // The first statement saves the current `prompt` function before anything else in the
        // script runs.
        EXPECT_EQ(texte.substr(0, texte.find('\n')), "$global:__QuorInvite = $function:prompt");
        EXPECT_NE(texte.find("$global:__QuorJeton = '" + jeton + "'"), std::string::npos);
        EXPECT_FALSE(std::regex_search(texte, std::regex("(^|\n)[ \t]*#")));
    }
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    // `é` becomes E9 00, and the emoji becomes the surrogate pair D83D DE00, each unit written low
    // byte first.
    EXPECT_EQ(utf16le("é😀"), std::string("\xe9\x00\x3d\xd8\x00\xde", 6));
}

TEST(CommandeProfil, ChoixSelonLeContexte) {
    auto bin = dossier_temporaire();
    const std::string pwsh = bin + "/pwsh";
    std::ofstream(pwsh) << "#!/bin/sh\n";
    ::chmod(pwsh.c_str(), 0755);

    ContexteProfils ctx;
    ctx.commande_defaut = "/bin/zsh -l";
    // The missing directory is skipped and `pwsh` is found in `bin`, the last entry.
    ctx.path = "/nulle/part:/usr/bin:" + bin;
    auto p = commande_profil(ctx, "pwsh", JETON);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->rfind("pwsh -NoLogo -NoExit -EncodedCommand ", 0), 0u);
    // Without a `pwsh` in any PATH entry, or with no PATH at all, the `pwsh` profile has no
    // command.
    ctx.path = "/usr/bin";
    EXPECT_FALSE(commande_profil(ctx, "pwsh", JETON).has_value());
    ctx.path.reset();
    EXPECT_FALSE(commande_profil(ctx, "pwsh", JETON).has_value());

    EXPECT_EQ(commande_profil(ctx, "defaut", ""), "/bin/zsh -l");
    // An unknown profile name gives no command, not the default one.
    EXPECT_FALSE(commande_profil(ctx, "inconnu", "").has_value());
    EXPECT_EQ(commande_profil(ctx, "powershell", JETON)->rfind("bash -c 'exec bash --rcfile <(printf %s ", 0), 0u);
    // A token containing a quote is refused, so no command is built that would break out of the
    // quoting.
    EXPECT_FALSE(commande_profil(ctx, "powershell", "x'; rm -rf ~; '").has_value());

    // In this mode PATH is not used to find shells, even though it holds `pwsh`. The default
    // command is not offered, and shells are named by quoted absolute paths under
    // `dossier_systeme`.
    ctx.eleve = true;
    ctx.dossier_systeme = "/usr/bin";
    ctx.path = bin;
    EXPECT_FALSE(commande_profil(ctx, "pwsh", JETON).has_value());
    EXPECT_FALSE(commande_profil(ctx, "defaut", "").has_value());
    EXPECT_EQ(commande_profil(ctx, "powershell", JETON)->rfind("\"/usr/bin/bash\" -c 'exec \"/usr/bin/bash\"", 0), 0u);
    EXPECT_EQ(commande_profil(ctx, "cmd", "")->rfind("\"/usr/bin/env\" 'PS1=", 0), 0u);
    // When `dossier_systeme` holds no shells, even the `cmd` profile has no command.
    ctx.dossier_systeme = bin;  // no shells there
    EXPECT_FALSE(commande_profil(ctx, "cmd", "").has_value());
}

}  // namespace
}  // namespace qv
