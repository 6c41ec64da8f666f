// A program run by a test: its standard output and error collected as they
// come, optionally under another user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The calling process's environment; the constructor copies every entry of it into the child's
// environment, ahead of the extra variables.
extern char** environ;

namespace qv::essais {

// One program run in a forked child while two reader threads append its standard output and error
// to strings under one mutex. The exit code is kept in `code_` once the child is reaped, so
// `attendre`, `attendre_au_plus` and the destructor never reap it twice.
class ProcessusEssai {
public:
    struct Identite {
        uid_t uid;
        gid_t gid;
    };

    // argv and envp are built as char* views into `args` and `env` before the fork, so the child
    // only redirects, switches identity and execs. If either pipe cannot be made, no child starts
    // and `pid_` stays -1.
    explicit ProcessusEssai(std::vector<std::string> args, std::optional<Identite> identite = std::nullopt,
                            std::vector<std::string> env_en_plus = {}) {
        int sortie[2], erreurs[2];
        // Close-on-exec on every end: the copies that dup2 puts on 1 and 2 stay open in the
        // program, while the originals close at exec, so a reader sees end of file once the
        // program and its children close their output.
        if (::pipe2(sortie, O_CLOEXEC) != 0 || ::pipe2(erreurs, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        for (auto& v : env_en_plus) env.push_back(v);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(sortie[1], 1);
            ::dup2(erreurs[1], 2);
            // Standard input comes from /dev/null, so a program that reads gets end of file at
            // once.
            int nul = ::open("/dev/null", O_RDONLY);
            ::dup2(nul, 0);
            // fork and execve both keep the blocked-signal mask; emptying it stops a signal
            // blocked in the test's thread from staying blocked in the program.
            sigset_t vide;
            sigemptyset(&vide);
            ::sigprocmask(SIG_SETMASK, &vide, nullptr);
            if (identite) {
                // Groups are dropped and the gid set before the uid, because once setuid gives up
                // root the process can no longer change them. Exit 126 means the identity switch
                // failed; 127 means execve, which does no PATH search, failed.
                if (::setgroups(0, nullptr) != 0 || ::setgid(identite->gid) != 0 || ::setuid(identite->uid) != 0)
                    ::_exit(126);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(sortie[1]);
        ::close(erreurs[1]);
        // Each reader closes its descriptor at end of file.
        lecteurs_.emplace_back([this, fd = sortie[0]] { lire(fd, sortie_); });
        lecteurs_.emplace_back([this, fd = erreurs[0]] { lire(fd, erreurs_); });
    }
    ~ProcessusEssai() {
        if (pid_ > 0 && !code_) {
            ::kill(pid_, SIGKILL);
            attendre();
        }
        for (auto& t : lecteurs_)
            if (t.joinable()) t.join();
    }

    pid_t pid() const { return pid_; }

    // The status is 128 plus the signal for a program that was killed, so SIGKILL gives 137. The
    // readers are joined afterwards, so `sortie()` then holds all the output.
    int attendre() {
        if (code_) return *code_;
        int statut = 0;
        while (::waitpid(pid_, &statut, 0) < 0 && errno == EINTR) {}
        code_ = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
        for (auto& t : lecteurs_)
            if (t.joinable()) t.join();
        return *code_;
    }

    // The exit code, or nothing when the program still runs after `delai`
    // (it is then killed).
    std::optional<int> attendre_au_plus(std::chrono::milliseconds delai) {
        const auto limite = std::chrono::steady_clock::now() + delai;
        while (std::chrono::steady_clock::now() < limite) {
            int statut = 0;
            // The child is polled every 10 ms without blocking.
            if (::waitpid(pid_, &statut, WNOHANG) == pid_) {
                code_ = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
                for (auto& t : lecteurs_)
                    if (t.joinable()) t.join();
                return code_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        // After a timeout the child is killed and reaped through `attendre`, which sets `code_`
        // and joins the readers, but the caller still gets nothing.
        attendre();
        return std::nullopt;
    }

    std::string sortie() {
        // A copy is taken under the lock because the readers may be appending at the same moment.
        std::lock_guard g(verrou_);
        return sortie_;
    }
    std::string erreurs() {
        std::lock_guard g(verrou_);
        return erreurs_;
    }

    // Waits until standard output holds the text.
    bool attendre_sortie(const std::string& motif, std::chrono::milliseconds delai) {
        const auto limite = std::chrono::steady_clock::now() + delai;
        while (std::chrono::steady_clock::now() < limite) {
            // The whole output is searched each time, so a pattern that was split across two reads
            // is still found.
            if (sortie().find(motif) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    void lire(int fd, std::string& cible) {
        char tampon[4096];
        ssize_t n;
        while ((n = ::read(fd, tampon, sizeof tampon)) > 0) {
            std::lock_guard g(verrou_);
            cible.append(tampon, static_cast<size_t>(n));
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    std::optional<int> code_;
    std::vector<std::thread> lecteurs_;
    std::mutex verrou_;
    std::string sortie_, erreurs_;
};

}  // namespace qv::essais
