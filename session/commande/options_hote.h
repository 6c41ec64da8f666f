// The options of the `hote` role. The dispatch has already checked the engine
// keyword; everything else on the line is read here, with the command line's
// usual rules (exact whole arguments, first occurrence wins, a number that
// does not parse keeps the default).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Options that exist only so tests can drive a host into its corners.
struct OptionsEssaiHote {
    std::optional<std::string> enregistrement;  // --test-enregistrer
    std::uint64_t couper_gestionnaire_ms = 0;   // --test-couper-gestionnaire-ms
    bool sans_suivi_client = false;             // --test-sans-suivi-client
    bool ignorer_ack = false;                   // --test-ignorer-ack
};

struct OptionsHote {
    std::string session;
    std::string commande;
    std::optional<std::string> journal;
    bool observation_seule = false;
    std::uint64_t generation = 0;
    std::uint64_t evenements_max = 10000;
    OptionsEssaiHote essai;
    std::string modele;  // engine keyword, already validated
};

// `--session` absent gives an empty name, which the host refuses as an
// invalid session name.
OptionsHote lire_options_hote(const std::vector<std::string>& args, std::string_view modele);

}  // namespace qv
