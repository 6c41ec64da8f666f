// Attaching a view: the host's connection (retried while the host starts),
// hello and attach, the view registered, its first message queued, and its
// three threads started: the pump, the heartbeat and the reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "desktop/vue/canal_vue.h"
#include "desktop/vue/vue.h"
#include "plateforme/resultat.h"

namespace qv {

// How long a missing or busy host is retried, and how often.
inline constexpr std::chrono::seconds ATTENTE_HOTE{5};
inline constexpr std::chrono::milliseconds PAS_ATTENTE_HOTE{100};
inline constexpr std::chrono::seconds PERIODE_BATTEMENT{1};

// The new view's id (1, 2, 3, ..., never reused). Failures: "nom de session
// invalide", the identity's or the name's text, "session introuvable (hôte
// absent)", "connexion impossible (<code>) : <text>", "refus : <payload>",
// "réponse inattendue : <frame>", "rattachement refusé : <frame>", or a
// frame read or write failure.
Resultat<std::uint32_t> rattacher(Vues& vues, std::string_view session, bool ecrivain, std::shared_ptr<CanalVue> canal);

// The heartbeat thread's body: one heartbeat a second until the reader has
// finished.
void envoyer_battements(std::shared_ptr<Vue> vue);

}  // namespace qv
