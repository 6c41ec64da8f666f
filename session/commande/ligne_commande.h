// The command line of quor-session-poc: one program, three roles chosen by
// the first argument. Options are whole arguments compared exactly and found
// anywhere in the list; what no lookup asks for is ignored, so callers that
// pass extra words never break the program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

using Arguments = std::vector<std::string>;

// The program path at index 0, the sub-command at index 1.
Arguments lire_arguments(int argc, const char* const* argv);

std::optional<std::string> valeur_option(const Arguments& args, std::string_view nom);
bool option_presente(const Arguments& args, std::string_view nom);
// Every argument that follows an occurrence of the name (repeatable options).
std::vector<std::string> valeurs_repetees(const Arguments& args, std::string_view nom);
std::vector<std::string> options_controle(const Arguments& args);
std::vector<std::string> options_page_brute(const Arguments& args);

// Unsigned 64-bit decimal with an optional leading '+'; anything else is none.
std::optional<std::uint64_t> lire_nombre(std::string_view texte);
std::optional<std::pair<std::uint64_t, std::uint64_t>> lire_redim(std::string_view texte);
std::vector<std::string> separer_virgules(std::string_view texte);
// "\r" then "\n" become CR and LF; other backslashes stay.
std::string decoder_echappements(std::string_view texte);

// The two engine keywords of a host's screen model.
inline constexpr std::string_view MOT_MODELE_SIMPLE = "simple";
inline constexpr std::string_view MOT_MODELE_COMPLET = "complet";
enum class ModeleDemande { Simple, Complet, Inconnu };

// `--modele` when given, else QV_MODELE when set and valid UTF-8, else none.
std::optional<std::string> modele_par_defaut(const std::optional<std::string>& option);
ModeleDemande lire_modele(std::string_view mot);

// The shell a manager or host runs when no command is given: the user's
// login shell, else the system's.
std::string commande_par_defaut();

struct OptionsGestionnaire {
    std::string dossier;
    std::vector<std::string> lancer;
    std::string commande;
    std::uint64_t duree_ms = 0;
    std::optional<std::string> instance_controle;
};

struct OptionsClient {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> redim;
    std::string session;
    std::string fin = "detacher";
    std::vector<std::string> controles;
    std::string client_kind = "ui";
    std::vector<std::string> pages_brutes;
    std::optional<std::string> envoyer;
    std::optional<std::string> attendre;
    std::optional<std::string> reponse;
    std::uint64_t last_seq = 0;
    std::uint64_t delai_ms = 10000;
    std::uint64_t maintenir_ms = 0;
    std::uint64_t pause_ms = 0;
    std::uint64_t battement_ms = 0;
    std::uint64_t geler_apres_ms = 0;
    std::uint64_t geler_ms = 0;
    std::uint64_t taille_page = 200;
    std::uint32_t envoyer_n = 1;
    std::uint32_t rafale = 1;
    std::uint32_t historique_pages = 0;
    bool ecrivain = true;
    bool attendre_ecrivain = false;
    bool ne_pas_lire = false;
};

// The manager options; nullopt when `--dossier` is missing.
std::optional<OptionsGestionnaire> lire_options_gestionnaire(const Arguments& args);
// The client options; `--session` is read by the dispatch before this.
OptionsClient lire_options_client(const Arguments& args, std::string session);

// The role functions the dispatch calls. The host role receives the whole
// argument list and the engine keyword already checked: its own options are
// the host's business.
struct Roles {
    std::function<int(const OptionsGestionnaire&)> gestionnaire;
    std::function<int(const Arguments&, const std::string& modele)> hote;
    std::function<int(const OptionsClient&)> client;
};

// Picks the role and returns the exit code; usage errors are one French line
// on `erreurs` and code 2.
int aiguiller(const Arguments& args, const Roles& roles, std::ostream& erreurs);

}  // namespace qv
