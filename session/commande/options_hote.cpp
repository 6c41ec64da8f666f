/*
 * Reads the host role's options from the whole argument list with the same lookup rules as the
 * dispatch. A named value is the argument after the first exact match of the name, a flag is set
 * if the name appears anywhere, and a number that is missing or does not parse keeps its default.
 * The helpers here are local copies of those rules. The engine keyword arrives already validated
 * and is stored as given.
 */
#include "session/commande/options_hote.h"

#include <cstdlib>

namespace qv {

namespace {

using Args = std::vector<std::string>;

// Only the first occurrence counts: if the name is the last argument the result is none, even when
// an earlier or later occurrence could have supplied a value.
std::optional<std::string> valeur(const Args& a, std::string_view nom) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == nom) {
            if (i + 1 < a.size()) return a[i + 1];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool present(const Args& a, std::string_view nom) {
    for (const auto& x : a)
        if (x == nom) return true;
    return false;
}

// Checks for overflow before each step: v must not exceed (MAX − d) / 10. For
// "18446744073709551616", v reaches 1844674407370955161 with d = 6, while (MAX − 6) / 10 is
// 1844674407370955160, so the result is none.
std::optional<std::uint64_t> nombre(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// A missing option and an unparsable value end the same way, so "--evenements-max -5" leaves
// 10000.
std::uint64_t nombre_ou(const Args& a, std::string_view nom, std::uint64_t defaut) {
    auto v = valeur(a, nom);
    if (!v) return defaut;
    return nombre(*v).value_or(defaut);
}

// The same shell a manager uses for its "defaut" profile: the user's own.
std::string commande_defaut() {
    // An empty SHELL is treated like an unset one and falls back to /bin/sh.
    const char* shell = std::getenv("SHELL");
    if (shell != nullptr && *shell != '\0') return shell;
    return "/bin/sh";
}

}  // namespace

OptionsHote lire_options_hote(const std::vector<std::string>& args, std::string_view modele) {
    OptionsHote o;
    o.session = valeur(args, "--session").value_or("");
    o.commande = valeur(args, "--commande").value_or(commande_defaut());
    o.journal = valeur(args, "--journal");
    o.observation_seule = present(args, "--observation-seule");
    o.generation = nombre_ou(args, "--generation", 0);
    o.evenements_max = nombre_ou(args, "--evenements-max", 10000);
    o.essai.enregistrement = valeur(args, "--test-enregistrer");
    o.essai.couper_gestionnaire_ms = nombre_ou(args, "--test-couper-gestionnaire-ms", 0);
    o.essai.sans_suivi_client = present(args, "--test-sans-suivi-client");
    o.essai.ignorer_ack = present(args, "--test-ignorer-ack");
    o.modele = std::string(modele);
    return o;
}

}  // namespace qv
