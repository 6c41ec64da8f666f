/*
 * Keeps one deadline per client in a map guarded by verrou_. armer replaces any earlier deadline
 * and starts the single worker on first use, desarmer forgets it, and boucle cancels each overdue
 * channel.
 */
#include "session/hote/delai_admission.h"

namespace qv {

// arret_ is set under the lock, so the loop cannot miss it between its check and its wait.
DelaisAdmission::~DelaisAdmission() {
    {
        std::lock_guard<std::mutex> l(verrou_);
        arret_ = true;
        reveil_.notify_all();
    }
    if (fil_.joinable()) fil_.join();
}

void DelaisAdmission::armer(std::uint32_t client, std::shared_ptr<Canal> canal,
                            std::chrono::steady_clock::duration delai) {
    std::lock_guard<std::mutex> l(verrou_);
    echeances_[client] = {std::chrono::steady_clock::now() + delai, std::move(canal)};
    if (!fil_.joinable()) fil_ = std::thread([this] { boucle(); });
    reveil_.notify_all();
}

void DelaisAdmission::desarmer(std::uint32_t client) {
    std::lock_guard<std::mutex> l(verrou_);
    echeances_.erase(client);
}

void DelaisAdmission::boucle() {
    std::unique_lock<std::mutex> l(verrou_);
    while (!arret_) {
        auto maintenant = std::chrono::steady_clock::now();
        // With nothing pending it sleeps at most an hour; armer's notify makes it recompute
        // sooner.
        auto prochaine = maintenant + std::chrono::hours(1);
        for (auto it = echeances_.begin(); it != echeances_.end();) {
            if (it->second.quand <= maintenant) {
                annuler_canal(*it->second.canal);
                it = echeances_.erase(it);
            } else {
                if (it->second.quand < prochaine) prochaine = it->second.quand;
                ++it;
            }
        }
        reveil_.wait_until(l, prochaine);
    }
}

}  // namespace qv
