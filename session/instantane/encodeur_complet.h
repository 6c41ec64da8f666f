// The full engine's snapshot: what a fresh terminal of the same size must be
// fed to show what our model shows, and what it cannot be made to show.
#pragma once

#include <string>
#include <vector>

namespace qv {

class ModeleTerminal;

struct FluxInstantane {
    std::string octets;
    std::vector<std::string> limitations;
};

// Never fails; the model is left as it was.
FluxInstantane encoder_instantane_complet(const ModeleTerminal& modele);

}  // namespace qv
