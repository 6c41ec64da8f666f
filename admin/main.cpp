// quor-admin: the protected start-up, then the window. This file only wires
// them together.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "admin/demarrage/demarrage.h"
#include "admin/empreinte_attendue.h"

int main(int argc, char** argv) {
    // Before any thread exists: every thread inherits the mask, so the end
    // signals are taken by sigwait below alone.
    sigset_t fin;
    sigemptyset(&fin);
    sigaddset(&fin, SIGINT);
    sigaddset(&fin, SIGTERM);
    sigaddset(&fin, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &fin, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments(argv, argv + argc);
    qv::IssueDemarrage issue = qv::demarrer_administrateur(arguments, qv::empreinte_attendue());
    if (issue.relaye) _exit(0);

    // Until the window exists, the program reports what it was asked on
    // standard output and runs until it is told to end.
    if (issue.recepteur) {
        issue.recepteur->installer_rappel([](std::string_view charge) -> uint8_t {
            std::string ligne = "profil recu : " + std::string(charge) + "\n";
            (void)!write(1, ligne.data(), ligne.size());
            return 1;
        });
    }
    std::string pret = "pret : " + issue.config.executable_service.string() + " profil " +
                       issue.profil.value_or("") + "\n";
    (void)!write(1, pret.data(), pret.size());
    int signal_recu = 0;
    sigwait(&fin, &signal_recu);
    _exit(0);
}
