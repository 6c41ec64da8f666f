// Ends what the program under test started detached: a manager the desktop
// starts on its own, the hosts that manager starts, their shells. None is a
// child of the test, so nothing waits for them; what ties them to one test
// is that test's private folder, which each inherited through its
// environment (HOME, LOCALAPPDATA, ...) or names on its command line.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qv::essais {

namespace detail {

// Whether one of the NUL-separated entries of a /proc file names `chemin`.
// The process may end between the listing and the reading: its files then
// open but fail to read (ESRCH), which reads here as naming nothing. (A
// stream iterator would throw from the read and end the test.)
inline bool mentionne(const std::filesystem::path& fichier, const std::string& chemin) {
    const int fd = ::open(fichier.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string texte;
    char morceau[4096];
    for (;;) {
        const ssize_t n = ::read(fd, morceau, sizeof morceau);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        texte.append(morceau, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return texte.find(chemin) != std::string::npos;
}

// Alive and not yet a zombie.
inline bool vivant(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string ligne;
    if (!std::getline(f, ligne)) return false;
    auto p = ligne.rfind(')');
    return p != std::string::npos && p + 2 < ligne.size() && ligne[p + 2] != 'Z' && ligne[p + 2] != 'X';
}

}  // namespace detail

// Every other live process whose environment or command line names
// `chemin`.
inline std::vector<pid_t> processus_lies(const std::string& chemin) {
    std::vector<pid_t> trouves;
    if (chemin.empty()) return trouves;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string nom = e.path().filename();
        if (nom.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(nom));
        if (pid == ::getpid() || !detail::vivant(pid)) continue;
        if (detail::mentionne(e.path() / "environ", chemin) || detail::mentionne(e.path() / "cmdline", chemin))
            trouves.push_back(pid);
    }
    return trouves;
}

// Kills every process of processus_lies(chemin), and waits (with a generous
// deadline) until none is left alive. Gives how many were found.
inline std::size_t terminer_processus_lies(const std::string& chemin,
                                           std::chrono::seconds delai = std::chrono::seconds(30)) {
    std::vector<pid_t> trouves;
    // A manager may start a host while we look: look again until a pass
    // finds no one new.
    for (int passe = 0; passe < 10; ++passe) {
        std::size_t avant = trouves.size();
        for (pid_t pid : processus_lies(chemin)) {
            ::kill(pid, SIGKILL);
            bool connu = false;
            for (pid_t t : trouves) connu = connu || t == pid;
            if (!connu) trouves.push_back(pid);
        }
        if (trouves.size() == avant) break;
    }
    const auto limite = std::chrono::steady_clock::now() + delai;
    for (pid_t pid : trouves) {
        while (detail::vivant(pid) && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return trouves.size();
}

}  // namespace qv::essais
