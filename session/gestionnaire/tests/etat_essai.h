// A manager state in a fresh private folder, as the tests build it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "session/canal/noms_canal.h"
#include "session/gestionnaire/etat_gestionnaire.h"

namespace qv::essais {

// A missing or unreadable file yields an empty string rather than an error.
inline std::string lire_fichier(const std::string& chemin) {
    std::ifstream f(chemin);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Folders made by a test program are removed when it ends.
class NettoyageDossiers : public ::testing::Environment {
public:
    // The list and its mutex are function-local statics, so they exist before any test adds a
    // folder and are shared by every file that includes this header.
    static std::vector<std::string>& dossiers() {
        static std::vector<std::string> d;
        return d;
    }
    static std::mutex& verrou() {
        static std::mutex m;
        return m;
    }
    // Removal errors go into an error code and are ignored, so one folder that cannot be removed
    // does not stop the cleanup of the others.
    void TearDown() override {
        std::lock_guard g(verrou());
        for (const auto& d : dossiers()) {
            std::error_code e;
            std::filesystem::remove_all(d, e);
        }
    }
};
// An inline variable is initialised once per program, so the environment is registered once even
// when several test files include this header.
inline const bool nettoyage_enregistre = (::testing::AddGlobalTestEnvironment(new NettoyageDossiers), true);

inline std::string dossier_temporaire() {
    // mkdtemp replaces the XXXXXX in this buffer, which is why it is a writable array and not a
    // string literal.
    char modele[] = "/tmp/qv-gestionnaire-XXXXXX";
    std::string d = ::mkdtemp(modele);
    std::lock_guard g(NettoyageDossiers::verrou());
    NettoyageDossiers::dossiers().push_back(d);
    return d;
}

inline std::shared_ptr<EtatGestionnaire> etat_essai(const std::string& instance) {
    auto etat = std::make_shared<EtatGestionnaire>();
    etat->dossier = dossier_temporaire();
    etat->journal = ouvrir_journal(etat->dossier + "/gestionnaire.jsonl");
    etat->identite = identite_processus_courant();
    etat->commande_defaut = "/bin/sh";
    etat->profils.commande_defaut = "/bin/sh";
    etat->profils.path = "/usr/bin:/bin";
    // O_APPEND makes each write land at the end of evenements.jsonl.
    etat->evenements.fd = Descripteur(
        ::open((etat->dossier + "/evenements.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    // The pid in the instance name keeps parallel test programs off each other's control sockets.
    etat->nom_canal_controle = *nom_canal_controle(etat->identite.sid, instance + "-" + std::to_string(::getpid()));
    return etat;
}

}  // namespace qv::essais
