// Runs the real quor-session-poc for the end-to-end tests: a manager on a
// temporary folder with its own control socket, sessions created through
// that socket, and test clients whose JSON lines and exit codes are read.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plateforme/identite.h"
#include "session/canal/canal.h"
#include "session/canal/json_texte.h"
#include "session/canal/noms_canal.h"

extern char** environ;

namespace qv::essais {

// Joins the prefix, this process's pid and a counter shared by every call, so names differ across
// threads of one run and across test processes running side by side; with pid 1234, unique("flot")
// gives "flot-1234-0" and then "flot-1234-1".
inline std::string unique(const std::string& prefixe) {
    static std::atomic<int> compteur{0};
    return prefixe + "-" + std::to_string(getpid()) + "-" + std::to_string(compteur++);
}

// One run of the program; its standard output is collected as it comes.
class Programme {
public:
    Programme(std::vector<std::string> args, std::vector<std::string> env_en_plus = {},
              std::optional<std::string> fichier_sortie = std::nullopt) {
        int tube[2];
        // With O_CLOEXEC, neither pipe end leaks into the executed program. dup2 onto descriptor 1
        // drops that flag on the copy, so only standard output keeps the write end open in the
        // child.
        if (pipe2(tube, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        for (auto& v : env_en_plus) env.push_back(v);
        args.insert(args.begin(), QV_PROGRAMME);
        // argv and envp point into the strings of args and env, which stay alive until execve.
        // Building them before fork leaves the child nothing to allocate.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        debut_ = std::chrono::steady_clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            int sortie = tube[1];
            // With an output file, both stdout and stderr go to that file and the pipe stays
            // empty, so sortie() returns nothing for such a run.
            if (fichier_sortie) sortie = open(fichier_sortie->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(sortie, 1);
            if (!fichier_sortie) {
                int nul = open("/dev/null", O_RDONLY);
                dup2(nul, 0);
            } else {
                dup2(sortie, 2);
            }
            execve(argv[0], argv.data(), envp.data());
            // An execve that fails ends the child with 127, which attendre() then reports as the
            // exit code.
            _exit(127);
        }
        // The parent drops its write end so that the reader's read() returns 0 once the program's
        // own copies are closed.
        close(tube[1]);
        // The reader appends each chunk under verrou_, since sortie(), ligne() and compter() read
        // lu_ from the test thread while output is still arriving.
        lecteur_ = std::thread([this, fd = tube[0]] {
            char tampon[4096];
            ssize_t n;
            while ((n = read(fd, tampon, sizeof tampon)) > 0) {
                std::lock_guard<std::mutex> g(verrou_);
                lu_.append(tampon, static_cast<size_t>(n));
            }
            close(fd);
        });
    }
    ~Programme() {
        // A run that was never reaped is killed and reaped here, so the reader thread can reach
        // end of pipe and be joined.
        if (pid_ > 0 && !code_) {
            kill(pid_, SIGKILL);
            attendre();
        }
        if (lecteur_.joinable()) lecteur_.join();
    }

    pid_t pid() const { return pid_; }

    // The exit code (128 + signal for a killed run).
    int attendre() {
        if (code_) return *code_;
        int statut = 0;
        // waitpid is retried when a signal interrupts it, so the status is never read from a
        // failed call.
        while (waitpid(pid_, &statut, 0) < 0 && errno == EINTR) {}
        fin_ = std::chrono::steady_clock::now();
        // A normal exit gives its status; a run killed by SIGKILL (9) gives 128 + 9 = 137.
        code_ = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
        if (lecteur_.joinable()) lecteur_.join();
        return *code_;
    }

    // Ends the run if it is still going after `delai`.
    int attendre_au_plus(std::chrono::seconds delai) {
        const auto limite = std::chrono::steady_clock::now() + delai;
        // Polls with WNOHANG every 20 ms until the child is reaped or the deadline passes.
        while (!code_ && std::chrono::steady_clock::now() < limite) {
            int statut = 0;
            pid_t r = waitpid(pid_, &statut, WNOHANG);
            if (r == pid_) {
                fin_ = std::chrono::steady_clock::now();
                code_ = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
                if (lecteur_.joinable()) lecteur_.join();
                return *code_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // On timeout the test is marked failed, the run is killed, and attendre() reaps it, so the
        // value returned is then 137.
        if (!code_) {
            ADD_FAILURE() << "le programme ne s'est pas arrete a temps";
            kill(pid_, SIGKILL);
        }
        return attendre();
    }

    double duree_s() const { return std::chrono::duration<double>(fin_ - debut_).count(); }

    std::string sortie() {
        std::lock_guard<std::mutex> g(verrou_);
        return lu_;
    }

    // The first line of that event printed so far.
    std::optional<std::string> ligne(const std::string& evenement) {
        // The prefix ends with the event's closing quote, so asking for "attach" does not match an
        // "attach_ok" line.
        const std::string debut = "{\"evenement\":\"" + evenement + "\"";
        const std::string s = sortie();
        size_t p = 0;
        while (p < s.size()) {
            size_t fin = s.find('\n', p);
            // A last line with no newline yet is skipped, so a line still being read is never
            // returned cut short.
            if (fin == std::string::npos) break;
            if (s.compare(p, debut.size(), debut) == 0) return s.substr(p, fin - p);
            p = fin + 1;
        }
        return std::nullopt;
    }

    size_t compter(const std::string& evenement) {
        const std::string motif = "{\"evenement\":\"" + evenement + "\"";
        const std::string s = sortie();
        size_t n = 0;
        // Unlike ligne(), this counts matches anywhere in the output, a partial last line
        // included, without overlaps.
        for (size_t p = 0; (p = s.find(motif, p)) != std::string::npos; p += motif.size()) ++n;
        return n;
    }

    // Waits (polling) until the event shows up.
    std::optional<std::string> attendre_ligne(const std::string& evenement, std::chrono::seconds delai) {
        const auto limite = std::chrono::steady_clock::now() + delai;
        while (std::chrono::steady_clock::now() < limite) {
            if (auto l = ligne(evenement)) return l;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    // Empty until the run is reaped; attendre() returns this cached value afterwards.
    std::optional<int> code_;
    std::thread lecteur_;
    std::mutex verrou_;
    std::string lu_;
    std::chrono::steady_clock::time_point debut_, fin_;
};

// A manager of our own: a temporary folder and a control socket instance
// that no other test shares.
class Gestionnaire {
public:
    // The manager's stdout and stderr go to sortie.txt in its folder, and QV_MODELE is added to
    // its environment. It counts as ready once a sessions.lister request gets a reply, tried every
    // 50 ms for up to 15 s.
    explicit Gestionnaire(const std::string& modele, std::string commande = "sh") : instance_(unique("e2e")) {
        char modele_dossier[] = "/tmp/qv-e2e-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, which is why the template is a writable array and
        // not a literal.
        dossier_ = mkdtemp(modele_dossier);
        programme_.emplace(std::vector<std::string>{"gestionnaire", "--dossier", dossier_, "--test-controle", instance_,
                                                    "--commande", commande},
                           std::vector<std::string>{"QV_MODELE=" + modele}, dossier_ + "/sortie.txt");
        // Ready once the control socket answers.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < limite) {
            if (requete("{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"sessions.lister\"}")) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "le gestionnaire ne repond pas";
    }
    ~Gestionnaire() {
        // Hosts outlive their manager by design: end the ones we made.
        for (pid_t p : hotes_) kill(p, SIGKILL);
        if (programme_) {
            kill(programme_->pid(), SIGTERM);
            programme_->attendre_au_plus(std::chrono::seconds(10));
        }
        std::error_code ignore;
        std::filesystem::remove_all(dossier_, ignore);
    }

    // One JSON-RPC request, one reply line.
    std::optional<std::string> requete(const std::string& ligne) {
        // Each request opens a new channel on the control socket. Its name is built from the
        // current process's session id and this manager's instance.
        auto nom = nom_canal_controle(identite_processus_courant().sid, instance_);
        if (!nom.ok()) return std::nullopt;
        auto canal = ouvrir_canal(*nom);
        if (!canal.ok()) return std::nullopt;
        if (!ecrire_canal(*canal, ligne + "\n").ok()) return std::nullopt;
        std::string lu;
        char tampon[4096];
        // Reads until the first newline arrives. A failed read, or the end of the channel before
        // any newline, gives nullopt. Bytes after that newline are dropped.
        while (lu.find('\n') == std::string::npos) {
            auto n = lire_canal(*canal, tampon, sizeof tampon);
            if (!n.ok() || *n == 0) return std::nullopt;
            lu.append(tampon, *n);
        }
        return lu.substr(0, lu.find('\n'));
    }

    // The reply to session.creer; the host is remembered so that it ends with the test.
    std::string creer_session(const std::string& profil, const std::string& session) {
        auto r = requete("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"session.creer\",\"params\":{\"profil\":\"" +
                         profil + "\",\"session\":\"" + session + "\"}}");
        // Returns "" when there is no reply; callers look for "result" in the text to tell
        // success.
        if (!r) return "";
        if (auto pid = extraire_nombre_json(*r, "pid")) hotes_.push_back(static_cast<pid_t>(*pid));
        return *r;
    }

    const std::string& dossier() const { return dossier_; }

private:
    std::string instance_;
    std::string dossier_;
    std::optional<Programme> programme_;
    std::vector<pid_t> hotes_;
};

}  // namespace qv::essais
