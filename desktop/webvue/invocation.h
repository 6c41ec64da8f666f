// One page call as the command layer sees it: the command's name, its
// arguments (one JSON object), where it came from, its once-only answer,
// and the application's services (managed state, task pool, channels).
//
// Argument readers refuse a missing or ill-typed member with
// "argument invalide pour <commande> : <clé>". Integers keep their JSON
// kind: 1.0 is not an integer, -1 is not unsigned, and unsigned 64-bit
// values are exact up to 18446744073709551615.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/webvue/canal_page.h"
#include "desktop/webvue/reponse.h"
#include "plateforme/resultat.h"

namespace qv::webvue {

class EtatsGeres;
class PoolTaches;

struct Invocation {
    std::string commande;
    nlohmann::json arguments = nlohmann::json::object();
    std::string fenetre;  // label of the calling window ("main")
    std::string origine;  // "quor://app"
    Reponse reponse;
    EtatsGeres* etats = nullptr;
    PoolTaches* pool = nullptr;
    // The channel of this call's page with that id; nullptr once that page
    // is gone.
    std::function<std::shared_ptr<CanalPage>(uint64_t id)> canal;
};

// The application's command dispatcher: takes the call (moving it out, and
// answering it now or from a task) and returns true, or returns false for
// a name it does not know, leaving the call to the framework.
using Aiguilleur = std::function<bool(Invocation& invocation)>;

std::string texte_argument_invalide(std::string_view commande, std::string_view cle);

Resultat<std::string> lire_texte(const Invocation& inv, std::string_view cle);
Resultat<std::optional<std::string>> lire_texte_optionnel(const Invocation& inv, std::string_view cle);
Resultat<bool> lire_booleen(const Invocation& inv, std::string_view cle);
Resultat<uint16_t> lire_u16(const Invocation& inv, std::string_view cle);
Resultat<uint32_t> lire_u32(const Invocation& inv, std::string_view cle);
Resultat<uint64_t> lire_u64(const Invocation& inv, std::string_view cle);
Resultat<std::optional<uint64_t>> lire_u64_optionnel(const Invocation& inv, std::string_view cle);
// {"__canal__":id} made by the page for this call.
Resultat<std::shared_ptr<CanalPage>> lire_canal(const Invocation& inv, std::string_view cle);

// Runs the body as a task of the invocation's pool, never on the calling
// thread. A task that dies (fatal error, exception) rejects the call
// "erreur interne : <message>" unless it already answered.
void lancer_tache(Invocation invocation, std::function<void(Invocation&)> corps,
                  const std::source_location& lieu = std::source_location::current());

}  // namespace qv::webvue
