// The client side of a session manager's control channel, shared by both
// window programs: one JSON-RPC request line per connection, one reply line
// back. The reply is returned as text, never parsed here: a JSON-RPC error
// is a reply like any other, and the caller (the page, the admin window)
// reads it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"

namespace qv {

// Replies longer than this (without their line feed yet) are refused.
inline constexpr std::size_t REPONSE_GESTIONNAIRE_MAX = 1048576;

// A time limit for the whole exchange, with the failure text to give when
// it runs out. The desktop never sets one: its calls run on worker tasks.
struct LimiteReponse {
    std::chrono::milliseconds delai;
    std::string texte;
};

// Sends `requete` (trailing white space removed, one line feed added) to
// the control channel of this user's manager, or of the named instance,
// and returns everything read once a line feed had arrived, decoded with
// replacement and with its trailing white space removed.
// Failures: "nom de session invalide : ..." (instance), "gestionnaire
// indisponible (<code>) : <text>" (no retry), "réponse interrompue",
// "réponse trop longue", the write's or the read's own text, and the
// limit's text when one was given and ran out.
Resultat<std::string> requete_gestionnaire(std::string_view requete, std::optional<std::string_view> instance,
                                           const std::optional<LimiteReponse>& limite = std::nullopt);

// The manager instance named by QV_CONTROLE_ESSAI: its value when set,
// valid UTF-8 and not empty. Read anew at every call.
std::optional<std::string> lire_controle_essai();

}  // namespace qv
