// The command tasks' thread pool. Tasks start in submission order. Bodies
// may block for long (an elevation prompt, a manager that starts): when no
// worker is idle, a new one is started rather than making the call wait,
// so a blocked task never holds up the next one. Workers beyond the
// minimum end after a while without work.
//
// Each task runs under executer_garde: a fatal error or an exception ends
// that task alone; the worker goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qv::webvue {

class PoolTaches {
public:
    explicit PoolTaches(size_t minimum = 2, std::chrono::milliseconds repos_max = std::chrono::seconds(30));
    // Workers still running are detached; they end once the queue is empty.
    ~PoolTaches();
    PoolTaches(const PoolTaches&) = delete;
    PoolTaches& operator=(const PoolTaches&) = delete;

    void lancer(std::function<void()> tache);

    size_t ouvriers() const;

    struct Etat;

private:
    std::shared_ptr<Etat> etat_;
};

}  // namespace qv::webvue
