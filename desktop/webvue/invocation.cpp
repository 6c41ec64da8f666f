/*
 * Typed readers over an Invocation's JSON arguments, each answering a missing or ill-typed member
 * with the same "argument invalide pour <commande> : <clé>" failure, plus lancer_tache, which
 * moves an invocation onto its task pool and rejects it if the body fails.
 */
#include "desktop/webvue/invocation.h"

#include <limits>

#include "desktop/webvue/erreur_fatale.h"
#include "desktop/webvue/pool_taches.h"

namespace qv::webvue {

namespace {

// Null when the arguments are not an object or lack the key; the readers treat both as a missing
// member.
const nlohmann::json* membre(const Invocation& inv, std::string_view cle) {
    if (!inv.arguments.is_object()) return nullptr;
    auto it = inv.arguments.find(cle);
    if (it == inv.arguments.end()) return nullptr;
    return &*it;
}

Echec<std::string> refus(const Invocation& inv, std::string_view cle) {
    return echec(texte_argument_invalide(inv.commande, cle));
}

// Accepts unsigned or non-negative signed JSON integers that fit T: for uint16_t, 70000 and -1 are
// refused, and so is a float such as 3.0, which is neither integer kind.
template <class T>
Resultat<T> lire_entier(const Invocation& inv, std::string_view cle) {
    const nlohmann::json* v = membre(inv, cle);
    if (v == nullptr) return refus(inv, cle);
    if (v->is_number_unsigned()) {
        uint64_t n = v->get<uint64_t>();
        if (n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
    } else if (v->is_number_integer()) {
        int64_t n = v->get<int64_t>();
        if (n >= 0 && static_cast<uint64_t>(n) <= std::numeric_limits<T>::max()) return static_cast<T>(n);
    }
    return refus(inv, cle);
}

}  // namespace

std::string texte_argument_invalide(std::string_view commande, std::string_view cle) {
    return "argument invalide pour " + std::string(commande) + " : " + std::string(cle);
}

Resultat<std::string> lire_texte(const Invocation& inv, std::string_view cle) {
    const nlohmann::json* v = membre(inv, cle);
    if (v == nullptr || !v->is_string()) return refus(inv, cle);
    return v->get<std::string>();
}

Resultat<std::optional<std::string>> lire_texte_optionnel(const Invocation& inv, std::string_view cle) {
    const nlohmann::json* v = membre(inv, cle);
    // Absent and null both give an empty optional; any other non-string type is refused.
    if (v == nullptr || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return refus(inv, cle);
    return std::optional<std::string>(v->get<std::string>());
}

Resultat<bool> lire_booleen(const Invocation& inv, std::string_view cle) {
    const nlohmann::json* v = membre(inv, cle);
    if (v == nullptr || !v->is_boolean()) return refus(inv, cle);
    return v->get<bool>();
}

Resultat<uint16_t> lire_u16(const Invocation& inv, std::string_view cle) { return lire_entier<uint16_t>(inv, cle); }
Resultat<uint32_t> lire_u32(const Invocation& inv, std::string_view cle) { return lire_entier<uint32_t>(inv, cle); }
Resultat<uint64_t> lire_u64(const Invocation& inv, std::string_view cle) { return lire_entier<uint64_t>(inv, cle); }

Resultat<std::optional<uint64_t>> lire_u64_optionnel(const Invocation& inv, std::string_view cle) {
    const nlohmann::json* v = membre(inv, cle);
    // Absent or null gives an empty optional; any other value must pass the same integer check as
    // lire_u64.
    if (v == nullptr || v->is_null()) return std::optional<uint64_t>();
    auto n = lire_entier<uint64_t>(inv, cle);
    if (!n) return echec(n.erreur());
    return std::optional<uint64_t>(*n);
}

Resultat<std::shared_ptr<CanalPage>> lire_canal(const Invocation& inv, std::string_view cle) {
    const nlohmann::json* v = membre(inv, cle);
    // The value must be an object with exactly one member, "__canal__", holding an unsigned id;
    // inv.canal then returns null for an unknown id, which is refused too.
    if (v == nullptr || !v->is_object() || v->size() != 1) return refus(inv, cle);
    auto id = v->find("__canal__");
    if (id == v->end() || !id->is_number_unsigned() || !inv.canal) return refus(inv, cle);
    std::shared_ptr<CanalPage> canal = inv.canal(id->get<uint64_t>());
    if (!canal) return refus(inv, cle);
    return canal;
}

void lancer_tache(Invocation invocation, std::function<void(Invocation&)> corps, const std::source_location& lieu) {
    // Without a pool the reply is rejected at once, on the calling thread.
    if (invocation.pool == nullptr) {
        invocation.reponse.rejeter("erreur interne : aucun pool de tâches");
        return;
    }
    PoolTaches* pool = invocation.pool;
    // The invocation moves into the task, which is mutable so its reply can be used;
    // executer_garde returns false after a fatal error or an escaping exception, and the page then
    // gets "erreur interne : " with its message.
    pool->lancer([inv = std::move(invocation), corps = std::move(corps), lieu]() mutable {
        std::string message;
        if (!executer_garde([&] { corps(inv); }, &message, lieu)) {
            inv.reponse.rejeter("erreur interne : " + message);
        }
    });
}

}  // namespace qv::webvue
