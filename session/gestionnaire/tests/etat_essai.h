// A manager state in a fresh private folder, as the tests build it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "session/canal/noms_canal.h"
#include "session/gestionnaire/etat_gestionnaire.h"

namespace qv::essais {

inline std::string lire_fichier(const std::string& chemin) {
    std::ifstream f(chemin);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::shared_ptr<EtatGestionnaire> etat_essai(const std::string& instance) {
    char modele[] = "/tmp/qv-gestionnaire-XXXXXX";
    auto etat = std::make_shared<EtatGestionnaire>();
    etat->dossier = ::mkdtemp(modele);
    etat->journal = ouvrir_journal(etat->dossier + "/gestionnaire.jsonl");
    etat->identite = identite_processus_courant();
    etat->commande_defaut = "/bin/sh";
    etat->profils.commande_defaut = "/bin/sh";
    etat->profils.path = "/usr/bin:/bin";
    etat->evenements.fd = ::open((etat->dossier + "/evenements.jsonl").c_str(),
                                 O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    etat->nom_canal_controle =
        *nom_canal_controle(etat->identite.sid, instance + "-" + std::to_string(::getpid()));
    return etat;
}

}  // namespace qv::essais
