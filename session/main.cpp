// quor-session-poc: one program for the session manager, the session host
// and the scripted test client. This file only wires the roles together.
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "plateforme/tube.h"
#include "session/client/executer_client.h"
#include "session/commande/ligne_commande.h"
#include "session/gestionnaire/demarrage_gestionnaire.h"
#include "session/hote/demarrage_hote.h"

int main(int argc, char** argv) {
    // A peer that goes away must fail a write, never end the process.
    std::signal(SIGPIPE, SIG_IGN);

    qv::Roles roles;
    roles.gestionnaire = [](const qv::OptionsGestionnaire& o) {
        return qv::executer_gestionnaire(o.dossier, o.lancer, o.commande, o.duree_ms, o.instance_controle);
    };
    roles.hote = [](const qv::Arguments& args, const std::string& modele) {
        return qv::executer_hote_arguments(args, modele);
    };
    roles.client = [](const qv::OptionsClient& o) { return qv::executer_client(o); };

    int code = qv::aiguiller(qv::lire_arguments(argc, argv), roles, std::cerr);
    std::cout.flush();
    std::cerr.flush();
    // Detached manager threads may still run: end without static destructors,
    // and so remove the names this process serves first.
    qv::liberer_noms_tubes();
    _exit(code);
}
