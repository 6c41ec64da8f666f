/*
 * Keeps one FIFO of pending calls per (registry, view) key and at most one pool drain per key.
 * enfiler_commande_vue appends under the mutex and starts a drain only when it created the key.
 * vider pops calls and runs them one by one outside the lock, then erases the key under that same
 * lock once the deque is empty, so a later enqueue starts a fresh drain and no call is stranded.
 */
#include "desktop/commandes/file_vue.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "desktop/webvue/erreur_fatale.h"
#include "desktop/webvue/pool_taches.h"

namespace qv {

namespace {

using Cle = std::pair<const void*, std::uint32_t>;

struct Appel {
    webvue::Invocation invocation;
    CorpsCommande corps;
};

struct Files {
    std::mutex verrou;
    std::map<Cle, std::deque<Appel>> attente;  // present while a drain runs
};

// Lives as long as the process: drains may still run when it exits.
Files& files() {
    static Files* f = new Files;
    return *f;
}

void vider(Cle cle) {
    Files& f = files();
    for (;;) {
        Appel appel;
        {
            std::lock_guard<std::mutex> g(f.verrou);
            auto it = f.attente.find(cle);
            // find cannot miss here, because only this drain erases its own key.
            if (it->second.empty()) {
                f.attente.erase(it);
                return;
            }
            appel = std::move(it->second.front());
            it->second.pop_front();
        }
        std::string message;
        // A body that fails under executer_garde has its call rejected with the message, and the
        // drain goes on to the next call.
        if (!webvue::executer_garde([&] { appel.corps(appel.invocation); }, &message))
            appel.invocation.reponse.rejeter("erreur interne : " + message);
    }
}

}  // namespace

void enfiler_commande_vue(const void* registre, std::uint32_t vue, webvue::Invocation invocation, CorpsCommande corps) {
    webvue::PoolTaches* pool = invocation.pool;
    if (pool == nullptr) {
        invocation.reponse.rejeter("erreur interne : aucun pool de tâches");
        return;
    }
    const Cle cle{registre, vue};
    Files& f = files();
    bool demarrer = false;
    {
        std::lock_guard<std::mutex> g(f.verrou);
        auto [it, nouvelle] = f.attente.try_emplace(cle);
        it->second.push_back(Appel{std::move(invocation), corps});
        demarrer = nouvelle;
    }
    if (demarrer) pool->lancer([cle] { vider(cle); });
}

}  // namespace qv
