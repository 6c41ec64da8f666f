// A stand-in session host on a real socket of the private folder, for the
// frames and faults a real host never produces. Shared by the tests of
// every client of the host channel.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "essais/canal_essai.h"
#include "plateforme/identite.h"
#include "session/canal/canal.h"
#include "session/canal/noms_canal.h"
#include "session/canal/trame.h"

namespace qv::essais {

// Unique per process and call: tests run in parallel on the same folder.
inline std::string session_unique(const std::string& prefixe) {
    static std::atomic<int> compteur{0};
    return prefixe + "-" + std::to_string(getpid()) + "-" + std::to_string(compteur++);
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

    void accepter() { ASSERT_TRUE(attendre_connexion_dans(instance).ok()); }

    void envoyer(EtiquetteTrame e, std::string_view charge) { ASSERT_TRUE(ecrire_trame(instance, e, charge).ok()); }

    // The next frame; none at the end of the stream or past the deadline.
    std::optional<Trame> lire() {
        auto lu = lire_trame_dans(instance);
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
