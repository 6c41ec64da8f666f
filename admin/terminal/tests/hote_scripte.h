// A host played by the test on the layer's socket, for what a real host
// never sends: gaps, refusals, huge headers, odd pages, silence.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "admin/terminal/connexion_hote.h"
#include "admin/terminal/tests/acces_etat_connexion.h"
#include "essais/attendre.h"
#include "essais/canal_essai.h"
#include "session/canal/canal.h"
#include "session/canal/noms_canal.h"
#include "session/canal/trame.h"

namespace qv::essais {

inline std::string session_unique(const char* prefixe) {
    static int compteur = 0;
    return std::string(prefixe) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++compteur);
}

// Counts the wake-ups (one per frame handled).
struct CompteurReveils {
    std::shared_ptr<std::atomic<int>> n = std::make_shared<std::atomic<int>>(0);
    ReveilFenetre reveil() {
        return [n = n] { ++*n; };
    }
};

class HoteScripte {
public:
    explicit HoteScripte(std::string session) : session_(std::move(session)) {
        auto sid = sid_utilisateur();
        auto nom = nom_canal_hote(sid->sid, session_);
        auto s = creer_canal_serveur(*nom, sid->sid, true);
        if (!s.ok()) {
            ADD_FAILURE() << s.erreur().texte;
            return;
        }
        instance_.emplace(std::move(*s));
    }
    const std::string& session() const { return session_; }

    // Accepts the connection, answers hello and attach.
    void accueillir(uint64_t generation = 7) {
        ASSERT_TRUE(attendre_connexion_dans(*instance_).ok());
        auto hello = lire();
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->etiquette, EtiquetteTrame::HELLO);
        EXPECT_EQ(hello->charge,
                  "{\"protocol_min\":1,\"protocol_max\":1,\"client_kind\":\"ui\",\"client_version\":\"quor-admin\"}");
        ecrire(EtiquetteTrame::HELLO_REPLY, "{\"host_generation\":" + std::to_string(generation) + "}");
        auto attache = lire();
        ASSERT_TRUE(attache);
        EXPECT_EQ(attache->etiquette, EtiquetteTrame::ATTACH);
        EXPECT_EQ(attache->charge, "{\"session\":\"" + session_ + "\",\"last_seq\":0,\"mode\":\"writer_request\"}");
        ecrire(EtiquetteTrame::ATTACH_REPLY, "{\"role\":\"writer\"}");
    }

    // The next frame; none at the end of the stream or past the deadline.
    std::optional<Trame> lire() {
        auto t = lire_trame_dans(*instance_);
        if (!t.ok() || !*t) return std::nullopt;
        return std::move(**t);
    }
    // The next frame that is not a heartbeat.
    std::optional<Trame> lire_sans_battement() {
        for (;;) {
            auto t = lire();
            if (!t || t->etiquette != EtiquetteTrame::HEARTBEAT) return t;
        }
    }
    void ecrire(EtiquetteTrame e, std::string_view charge) { ASSERT_TRUE(ecrire_trame(*instance_, e, charge).ok()); }
    void sortie(uint64_t seq, std::string_view octets) {
        std::string c(8, '\0');
        for (int i = 0; i < 8; ++i) c[static_cast<size_t>(i)] = static_cast<char>((seq >> (8 * i)) & 0xff);
        c += octets;
        ecrire(EtiquetteTrame::OUTPUT, c);
    }
    void fermer() { instance_.reset(); }
    Canal& canal() { return *instance_; }

private:
    std::string session_;
    std::optional<Canal> instance_;
};

// Polls the connection's state until the predicate holds.
template <class P>
bool attendre_etat(ConnexionHote& c, P predicat, std::chrono::milliseconds delai = std::chrono::seconds(10)) {
    return attendre_que([&] { return predicat(*etat_verrouille(c)); }, delai, std::chrono::milliseconds(5));
}

}  // namespace qv::essais
