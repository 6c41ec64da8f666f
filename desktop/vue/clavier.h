// The page's lease actions, sent to the host as control frames: request,
// resume (with the id the desktop kept), release, consent and deny. The
// host's answers come back as notices on the view's channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/vue/vue.h"
#include "plateforme/resultat.h"

namespace qv {

// Failures: "vue inconnue ou fermée", "aucun bail réservé connu pour cette
// session", "generation manquante", "pour manquant", "action inconnue", or
// the frame write's text.
Statut clavier(Vues& vues, std::uint32_t id, std::string_view action, std::optional<std::uint64_t> pour,
               std::optional<std::uint64_t> generation);

// Whether the desktop keeps a lease id for the session.
bool bail_reserve(Vues& vues, std::string_view session);

}  // namespace qv
