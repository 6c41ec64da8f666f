// quor-admin: the protected start-up, then the window. This file only wires
// them together.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "admin/demarrage/demarrage.h"
#include "admin/demarrage/erreur_fatale.h"
#include "admin/empreinte_attendue.h"
#include "admin/gtk/dialogues_gtk.h"
#include "admin/gtk/fenetre_gtk.h"
#include "plateforme/tube.h"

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

    // A refused start is shown in a box when the display opens (started
    // through pkexec, the window has nowhere else to say it).
    qv::definir_afficheur_erreur_fatale(qv::afficher_erreur_fatale_gtk);

    std::vector<std::string> arguments(argv, argv + argc);
    qv::IssueDemarrage issue = qv::demarrer_administrateur(arguments, qv::empreinte_attendue());
    if (issue.relaye) _exit(0);

#ifdef QV_ESSAIS
    // Test builds: one line for the test that started it, which waits for it.
    std::string pret =
        "pret : " + issue.config.executable_service.string() + " profil " + issue.profil.value_or("") + "\n";
    (void)!write(1, pret.data(), pret.size());
#endif
    // The window takes the end signals from here on, on its own loop.
    qv::executer_fenetre(issue.config, issue.profil, issue.recepteur);
    // _exit runs no destructor: the instance socket goes explicitly.
    qv::liberer_noms_tubes();
    _exit(0);
}
