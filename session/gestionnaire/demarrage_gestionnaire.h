// The manager of one folder: one manager per folder (its lock file), its two
// logs, the hosts of the last manager found again, the hosts asked for at
// start-up launched, one watcher per host and the control server.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

struct ParametresGestionnaire {
    std::string dossier;
    std::vector<std::string> lancer;
    std::string commande_defaut;
    std::uint64_t duree_ms = 0;  // 0: run until ended
    std::optional<std::string> instance_controle;
    std::string programme_hote;  // empty: this very program
};

// Exit code: 0 once the run time is over, 2 for a start-up failure, 4 when
// another manager holds the folder.
int executer_gestionnaire(const ParametresGestionnaire& parametres);
int executer_gestionnaire(const std::string& dossier, const std::vector<std::string>& lancer,
                          const std::string& commande_defaut, std::uint64_t duree_ms,
                          const std::optional<std::string>& instance_controle);

// (session, host generation) -> the highest evt_seq stored in evenements.jsonl.
std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> derniers_evt_seq(std::string_view texte);

}  // namespace qv
