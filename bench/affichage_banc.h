// The window benchmarks' display: without DISPLAY, an Xvfb of their own
// (its number read from -displayfd), stopped when the program ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qv::banc {

// The Xvfb started, or -1 when DISPLAY was set or Xvfb could not start.
inline pid_t affichage_propre() {
    if (std::getenv("DISPLAY") != nullptr) return -1;
    int tube[2];
    if (pipe(tube) != 0) return -1;
    pid_t xvfb = fork();
    if (xvfb == 0) {
        dup2(tube[1], 3);
        int nul = open("/dev/null", O_WRONLY);
        dup2(nul, 2);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1920x1080x24", nullptr);
        _exit(127);
    }
    close(tube[1]);
    char numero[16] = {};
    ssize_t n = read(tube[0], numero, sizeof numero - 1);
    close(tube[0]);
    if (n <= 0) return xvfb;
    std::string d = ":" + std::string(numero, static_cast<size_t>(n));
    d.erase(d.find_last_not_of("\n") + 1);
    setenv("DISPLAY", d.c_str(), 1);
    return xvfb;
}

inline void arreter_affichage(pid_t xvfb) {
    if (xvfb <= 0) return;
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

}  // namespace qv::banc
