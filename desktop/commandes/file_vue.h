// One serial queue per view for the commands whose order the user sees:
// each runs on the framework's pool, but only after the previous call for
// the same view has answered. A queue exists while it has work.
#pragma once

#include <cstdint>

#include "desktop/webvue/invocation.h"

namespace qv {

using CorpsCommande = void (*)(webvue::Invocation&);

// `registre` tells apart views of different registries (tests run several).
// Called on the GTK thread, in the order the page made its calls.
void enfiler_commande_vue(const void* registre, std::uint32_t vue, webvue::Invocation invocation, CorpsCommande corps);

}  // namespace qv
