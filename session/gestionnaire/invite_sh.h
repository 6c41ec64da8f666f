// The integration of the "cmd" profile, which runs dash here: only the
// prompt is marked (OSC 133 D, A, the prompt text, B, each ended by ST).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The prompt text: PROMPT when set, valid and safe, else "$ ". Safe means no
// control character (C0, DEL, C1) and none of & | < > ^ " % $ ` \ ': dash
// expands its prompt, and the text must stay text.
std::string texte_invite_sh(const std::optional<std::string>& prompt);

// The value of PS1 for dash with the marks around the prompt text.
std::string ps1_sh(std::string_view texte);

// `<env> 'PS1=...' <sh> -i`.
std::string commande_sh_integree(std::string_view programme_env, std::string_view programme_sh,
                                 const std::optional<std::string>& prompt);

}  // namespace qv
