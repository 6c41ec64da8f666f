// Real connected channels for the tests: a server instance on a fresh name
// in this user's private folder and a client end connected to it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "essais/attendre.h"
#include "session/canal/canal.h"
#include "session/canal/noms_canal.h"

namespace qv::essais {

inline std::string session_essai(const char* prefixe = "essai") {
    static std::atomic<int> compteur{0};
    return std::string(prefixe) + "-" + std::to_string(getpid()) + "-" + std::to_string(++compteur);
}

inline std::string nom_hote_essai(const char* prefixe = "essai") {
    return *nom_canal_hote(identite_processus_courant().sid, session_essai(prefixe));
}

struct PaireCanal {
    std::string nom;
    Canal serveur;
    Canal client;
};

inline PaireCanal paire_canal() {
    PaireCanal p;
    p.nom = nom_hote_essai();
    auto s = creer_canal_serveur(p.nom, identite_processus_courant().sid, true);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.erreur().texte);
    if (!s.ok()) return p;
    p.serveur = std::move(*s);
    // The connection waits in the backlog until it is accepted.
    auto c = ouvrir_canal(p.nom);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.erreur().texte);
    if (!c.ok()) return p;
    p.client = std::move(*c);
    auto a = attendre_connexion(p.serveur);
    EXPECT_TRUE(a.ok()) << (a.ok() ? "" : a.erreur());
    return p;
}

// Runs `corps` in a forked child and returns its exit code (-1 when it did
// not exit normally). Fork only from a test with no other thread running.
inline int dans_un_enfant(const std::function<int()>& corps) {
    pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        code = corps();
        _exit(code);
    }
    int statut = 0;
    while (waitpid(pid, &statut, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

}  // namespace qv::essais
