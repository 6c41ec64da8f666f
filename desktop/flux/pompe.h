// The pump thread's body: turns of `tour_pompe` under the stream lock, each
// delivery made outside it, a wait of at most 100 ms when nothing is due,
// and the view's final message last of all.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/flux/flux.h"

namespace qv {

inline constexpr std::chrono::milliseconds ATTENTE_POMPE{100};

// What the pump works on: the view's own fields, lent for the pump's life.
struct PompeFlux {
    std::mutex& verrou;               // the stream lock
    std::condition_variable& reveil;  // notified when work or an ack arrives, or on stop
    Flux& flux;
    const std::atomic<bool>& arret;
    const std::atomic<bool>& lecteur_fini;
    std::mutex& verrou_final;
    std::optional<std::string>& message_final;
    // Sends {"action":"resync"} to the host; a failure is ignored.
    std::function<void()> demander_resync;
    // Hands one message to the page channel; a failure is ignored.
    std::function<void(MessageCanal&&)> livrer;
    std::function<InstantFlux()> horloge = [] { return std::chrono::steady_clock::now(); };
};

// Returns after the final message (or on stop without one). Nothing is ever
// delivered after the final message.
void pomper_flux(PompeFlux& p);

}  // namespace qv
