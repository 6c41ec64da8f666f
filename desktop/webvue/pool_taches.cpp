/*
 * Runs submitted functions on detached threads that share one Etat through shared_ptr, so the
 * queue and counters outlive the pool object while a worker still runs. lancer queues under the
 * lock and either wakes an idle worker or starts a new one. Each worker takes tasks in order, runs
 * them with the lock released, and counts itself in libres only while waiting.
 */
#include "desktop/webvue/pool_taches.h"

#include <thread>

#include "desktop/webvue/erreur_fatale.h"

namespace qv::webvue {

struct PoolTaches::Etat {
    std::mutex verrou;
    std::condition_variable cv;
    std::deque<std::function<void()>> file;
    size_t ouvriers = 0;
    size_t libres = 0;
    size_t minimum = 2;
    std::chrono::milliseconds repos_max;
    bool arret = false;
};

namespace {

void ouvrier(std::shared_ptr<PoolTaches::Etat> etat) {
    std::unique_lock<std::mutex> g(etat->verrou);
    for (;;) {
        ++etat->libres;
        // With this predicate wait_for returns false only on a timeout with an empty queue and no
        // stop. A worker above the minimum then ends: with minimum 2, a third worker left idle
        // leaves after repos_max.
        bool reveil = etat->cv.wait_for(g, etat->repos_max, [&] { return !etat->file.empty() || etat->arret; });
        --etat->libres;
        if (etat->file.empty()) {
            if (etat->arret || (!reveil && etat->ouvriers > etat->minimum)) break;
            continue;
        }
        auto tache = std::move(etat->file.front());
        etat->file.pop_front();
        g.unlock();
        executer_garde(tache);
        // Without this, a capture's destructor that calls lancer would lock the non-recursive
        // verrou a second time.
        tache = nullptr;  // the task's captures go before the lock is taken again
        g.lock();
    }
    --etat->ouvriers;
}

}  // namespace

PoolTaches::PoolTaches(size_t minimum, std::chrono::milliseconds repos_max) : etat_(std::make_shared<Etat>()) {
    etat_->minimum = minimum;
    etat_->repos_max = repos_max;
}

PoolTaches::~PoolTaches() {
    std::lock_guard<std::mutex> g(etat_->verrou);
    etat_->arret = true;
    etat_->cv.notify_all();
}

void PoolTaches::lancer(std::function<void()> tache) {
    std::lock_guard<std::mutex> g(etat_->verrou);
    etat_->file.push_back(std::move(tache));
    // Every idle worker may already be claimed by tasks still queued.
    if (etat_->libres < etat_->file.size()) {
        ++etat_->ouvriers;
        std::thread(ouvrier, etat_).detach();
    } else {
        etat_->cv.notify_one();
    }
}

size_t PoolTaches::ouvriers() const {
    std::lock_guard<std::mutex> g(etat_->verrou);
    return etat_->ouvriers;
}

}  // namespace qv::webvue
