// The blocking steps of a test on the channel, each with a deadline: a
// peer that never comes or never answers fails the step that waited for it,
// with its own text, instead of holding the test program until CTest kills
// it without a word. The deadline is a bound for a stuck run, many times
// what a calm machine needs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "session/canal/canal.h"
#include "session/canal/trame.h"

namespace qv::essais {

inline constexpr std::chrono::milliseconds DELAI_CANAL_ESSAI{std::chrono::seconds(30)};

// The next frame, or the end of the stream, within `delai`; past it the
// read fails ("ReadFile : ..." with EAGAIN's text). Only the thread that
// reads the channel may call it.
inline Resultat<std::optional<Trame>> lire_trame_dans(const Canal& canal,
                                                      std::chrono::milliseconds delai = DELAI_CANAL_ESSAI) {
    if (auto s = delai_lecture_canal(canal, static_cast<unsigned>(delai.count())); !s.ok()) return echec(s.erreur());
    auto r = lire_trame(canal);
    (void)delai_lecture_canal(canal, 0);
    return r;
}

// A client on `instance` within `delai`; past it the instance is cancelled
// and the wait fails.
inline Statut attendre_connexion_dans(Canal& instance, std::chrono::milliseconds delai = DELAI_CANAL_ESSAI) {
    std::mutex verrou;
    std::condition_variable fin;
    bool fini = false;
    bool expire = false;
    std::thread garde([&] {
        std::unique_lock l(verrou);
        if (!fin.wait_for(l, delai, [&] { return fini; })) {
            expire = true;
            annuler_canal(instance);
        }
    });
    Statut s = attendre_connexion(instance);
    {
        std::lock_guard l(verrou);
        fini = true;
    }
    fin.notify_all();
    garde.join();
    if (expire) return echec("aucun client dans le délai");
    return s;
}

}  // namespace qv::essais
