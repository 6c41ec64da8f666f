// Test bench of the client: a stand-in host served on a real socket of the
// private folder, and a capture of the client's JSON lines.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plateforme/identite.h"
#include "session/canal/canal.h"
#include "session/canal/noms_canal.h"
#include "session/canal/trame.h"
#include "session/client/sortie_client.h"

namespace qv::essais {

// Unique per process and call: tests run in parallel on the same folder.
inline std::string session_unique(const std::string& prefixe) {
    static std::atomic<int> compteur{0};
    return prefixe + "-" + std::to_string(getpid()) + "-" + std::to_string(compteur++);
}

// Lines written by the client while the capture lives.
class CaptureSortie {
public:
    CaptureSortie() {
        if (pipe(tube_) != 0) ADD_FAILURE() << "pipe";
        lecteur_ = std::thread([this] {
            char tampon[4096];
            ssize_t n;
            while ((n = read(tube_[0], tampon, sizeof tampon)) > 0) lu_.append(tampon, static_cast<size_t>(n));
        });
        definir_sortie_client(tube_[1]);
    }
    ~CaptureSortie() { arreter(); }

    // Ends the capture; the lines written so far.
    std::vector<std::string> arreter() {
        if (lecteur_.joinable()) {
            definir_sortie_client(STDOUT_FILENO);
            close(tube_[1]);
            lecteur_.join();
            close(tube_[0]);
        }
        std::vector<std::string> lignes;
        size_t debut = 0;
        for (size_t fin; (fin = lu_.find('\n', debut)) != std::string::npos; debut = fin + 1)
            lignes.push_back(lu_.substr(debut, fin - debut));
        return lignes;
    }

private:
    int tube_[2]{-1, -1};
    std::thread lecteur_;
    std::string lu_;
};

inline std::vector<std::string> lignes_evenement(const std::vector<std::string>& lignes, const std::string& nom) {
    std::vector<std::string> r;
    for (const auto& l : lignes)
        if (l.rfind("{\"evenement\":\"" + nom + "\"", 0) == 0) r.push_back(l);
    return r;
}

// A host stand-in: serves the session's socket and accepts one client.
struct FauxHote {
    std::string session;
    std::string nom;
    Canal instance;

    explicit FauxHote(const std::string& prefixe) : session(session_unique(prefixe)) {
        const std::string sid = identite_processus_courant().sid;
        auto n = nom_canal_hote(sid, session);
        EXPECT_TRUE(n.ok());
        nom = *n;
        auto c = creer_canal_serveur(nom, sid, true);
        if (!c.ok()) {
            ADD_FAILURE() << c.erreur().texte;
            return;
        }
        instance = std::move(*c);
    }

    void accepter() { ASSERT_TRUE(attendre_connexion(instance).ok()); }

    void envoyer(EtiquetteTrame e, std::string_view charge) { ASSERT_TRUE(ecrire_trame(instance, e, charge).ok()); }

    std::optional<Trame> lire() {
        auto lu = lire_trame(instance);
        if (!lu.ok()) return std::nullopt;
        return *lu;
    }
};

inline std::string trame_sortie(uint64_t seq, std::string_view octets) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((seq >> (8 * i)) & 0xFF);
    s.append(octets);
    return s;
}

}  // namespace qv::essais
