// An X server of a test's own: Xvfb on the first free display, found
// through -displayfd, ended with the object. No window manager.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qv::essais {

class ServeurX {
public:
    explicit ServeurX(const std::string& ecran = "1280x800x24") {
        int p[2];
        if (::pipe(p) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(p[0]);
            const std::string fd = std::to_string(p[1]);
            const std::string taille = ecran;
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", taille.c_str(), "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(p[1]);
        char tampon[32];
        ssize_t n;
        std::string numero;
        while ((n = ::read(p[0], tampon, sizeof tampon)) > 0) {
            numero.append(tampon, static_cast<size_t>(n));
            if (numero.find('\n') != std::string::npos) break;
        }
        ::close(p[0]);
        while (!numero.empty() && (numero.back() == '\n' || numero.back() == ' ')) numero.pop_back();
        if (!numero.empty()) affichage_ = ":" + numero;
    }
    ~ServeurX() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int s;
            ::waitpid(pid_, &s, 0);
        }
    }
    ServeurX(const ServeurX&) = delete;
    ServeurX& operator=(const ServeurX&) = delete;

    // ":N", empty when the server did not start.
    const std::string& affichage() const { return affichage_; }

private:
    pid_t pid_ = -1;
    std::string affichage_;
};

}  // namespace qv::essais
