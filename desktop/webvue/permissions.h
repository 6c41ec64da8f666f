// Which of the framework's own commands a page may call. Framework commands
// are named "webvue:<name>" and are refused unless a grant names the
// command, a pattern matching the calling window's label (a glob) and the
// calling page's origin. The application's own commands are not listed
// here: every window may call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::webvue {

inline constexpr std::string_view PREFIXE_COMMANDE_CADRE = "webvue:";
inline constexpr std::string_view COMMANDE_VERSION = "webvue:version";
// The text of the system clipboard, read the way GTK reads text (every text
// target its owner offers), or "" when it holds none.
inline constexpr std::string_view COMMANDE_PRESSE_PAPIERS = "webvue:presse_papiers";

// The framework's catalogue: every command it knows, granted or not.
const std::vector<std::string_view>& catalogue_commandes_cadre();

struct AutorisationCommande {
    std::string commande;               // "webvue:version"
    std::vector<std::string> fenetres;  // glob patterns of window labels
    std::vector<std::string> origines;  // exact origins, "quor://app"
};

enum class Decision { Autorisee, NonAutorisee, Inconnue };

class TablePermissions {
public:
    TablePermissions() = default;
    explicit TablePermissions(std::vector<AutorisationCommande> autorisations);

    // For a framework command: Inconnue when the catalogue lacks it,
    // NonAutorisee without a grant for that window and origin.
    Decision decider(std::string_view commande, std::string_view fenetre, std::string_view origine) const;

    const std::vector<AutorisationCommande>& autorisations() const { return autorisations_; }

private:
    std::vector<AutorisationCommande> autorisations_;
};

bool est_commande_cadre(std::string_view commande);

// "commande non autorisée : <nom>", "commande inconnue : <nom>".
std::string texte_non_autorisee(std::string_view commande);
std::string texte_inconnue(std::string_view commande);

}  // namespace qv::webvue
