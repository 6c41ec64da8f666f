// A process-wide list that worker threads append to and the window thread
// empties in one go when it handles their wake-up. The lock is held only to
// append or to take.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace qv {

template <class T>
class ListeVerrouillee {
public:
    void ajouter(T valeur) {
        std::lock_guard verrou(mutex_);
        elements_.push_back(std::move(valeur));
    }
    std::vector<T> prendre_tout() {
        std::lock_guard verrou(mutex_);
        return std::exchange(elements_, {});
    }
    // Runs f on the list under the lock (the shut-down's scan).
    template <class F>
    auto avec(F&& f) {
        std::lock_guard verrou(mutex_);
        return f(elements_);
    }

private:
    std::mutex mutex_;
    std::vector<T> elements_;
};

}  // namespace qv
