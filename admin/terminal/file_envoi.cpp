/*
 * A queue of outgoing frames shared by any number of producers and one consumer. Each producer
 * counts itself in the shared state while it holds it; the consumer takes frames until the queue
 * is empty and no producer is left, and then sees it closed. Once the consumer lets go, sends fail
 * and queued frames are dropped.
 */
#include "admin/terminal/file_envoi.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace qv {

namespace detail {
struct FileEnvoiPartagee {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<TrameSortante> trames;
    // Live producers: a moved-from producer holds nothing and is not counted, so the count falls
    // only through lacher.
    int producteurs = 0;
    bool consommateur = true;
};
}  // namespace detail

ProducteurEnvoi::ProducteurEnvoi(std::shared_ptr<detail::FileEnvoiPartagee> f) : file_(std::move(f)) {
    std::lock_guard verrou(file_->mutex);
    ++file_->producteurs;
}

ProducteurEnvoi::~ProducteurEnvoi() { lacher(); }

ProducteurEnvoi::ProducteurEnvoi(ProducteurEnvoi&& autre) noexcept : file_(std::move(autre.file_)) {}

ProducteurEnvoi& ProducteurEnvoi::operator=(ProducteurEnvoi&& autre) noexcept {
    if (this != &autre) {
        lacher();
        file_ = std::move(autre.file_);
    }
    return *this;
}

void ProducteurEnvoi::lacher() {
    if (!file_) return;
    {
        std::lock_guard verrou(file_->mutex);
        --file_->producteurs;
    }
    // Wakes a consumer waiting in recevoir so that it sees the count reach zero and returns Fermee
    // rather than waiting out its delay.
    file_->cond.notify_all();
    file_.reset();
}

ProducteurEnvoi ProducteurEnvoi::dupliquer() const {
    if (!file_) return {};
    return ProducteurEnvoi(file_);
}

bool ProducteurEnvoi::envoyer(TrameSortante trame) const {
    if (!file_) return false;
    {
        std::lock_guard verrou(file_->mutex);
        // Once the consumer has let go, the frame is refused and the caller gets false.
        if (!file_->consommateur) return false;
        file_->trames.push_back(std::move(trame));
    }
    file_->cond.notify_one();
    return true;
}

ConsommateurEnvoi::~ConsommateurEnvoi() { lacher(); }

ConsommateurEnvoi::ConsommateurEnvoi(ConsommateurEnvoi&& autre) noexcept : file_(std::move(autre.file_)) {}

ConsommateurEnvoi& ConsommateurEnvoi::operator=(ConsommateurEnvoi&& autre) noexcept {
    if (this != &autre) {
        lacher();
        file_ = std::move(autre.file_);
    }
    return *this;
}

void ConsommateurEnvoi::lacher() {
    if (!file_) return;
    std::lock_guard verrou(file_->mutex);
    file_->consommateur = false;
    // Frames still queued go with the consumer.
    file_->trames.clear();
    file_.reset();
}

std::variant<TrameSortante, ConsommateurEnvoi::Delai, ConsommateurEnvoi::Fermee> ConsommateurEnvoi::recevoir(
    std::chrono::milliseconds attente) {
    if (!file_) return Fermee{};
    std::unique_lock verrou(file_->mutex);
    file_->cond.wait_for(verrou, attente, [&] { return !file_->trames.empty() || file_->producteurs == 0; });
    // Frames come before closure: with frames left and no producer, each call still returns one,
    // and Fermee comes only once the queue is empty.
    if (!file_->trames.empty()) {
        TrameSortante t = std::move(file_->trames.front());
        file_->trames.pop_front();
        return t;
    }
    if (file_->producteurs == 0) return Fermee{};
    // The wait ran out with producers still alive and nothing queued.
    return Delai{};
}

std::pair<ProducteurEnvoi, ConsommateurEnvoi> creer_file_envoi() {
    auto f = std::make_shared<detail::FileEnvoiPartagee>();
    ProducteurEnvoi p(f);
    return {std::move(p), ConsommateurEnvoi(f)};
}

}  // namespace qv
