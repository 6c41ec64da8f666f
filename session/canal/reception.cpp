/*
 * Queues reads from a detached reader thread for a handler that takes them in order, bounding the
 * queue by the bytes of frame payloads. Errors and the end of the stream count as zero bytes.
 */
#include "session/canal/reception.h"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace qv {

namespace {

std::size_t taille(const Reception::Lu& lu) { return lu.ok() && *lu ? (*lu)->charge.size() : 0; }

}  // namespace

bool Reception::deposer(Lu lu) {
    const std::size_t n = taille(lu);
    std::unique_lock verrou(verrou_);
    // A frame larger than the bound still goes in alone.
    place_.wait(verrou, [&] { return arrete_ || octets_ == 0 || octets_ + n <= octets_max_; });
    if (arrete_) return false;
    octets_ += n;
    lus_.push_back(std::move(lu));
    pret_.notify_one();
    return true;
}

Reception::Lu Reception::prendre() {
    std::unique_lock verrou(verrou_);
    pret_.wait(verrou, [&] { return !lus_.empty(); });
    Lu lu = std::move(lus_.front());
    lus_.pop_front();
    octets_ -= taille(lu);
    place_.notify_one();
    return lu;
}

void Reception::arreter() {
    std::lock_guard verrou(verrou_);
    arrete_ = true;
    lus_.clear();
    octets_ = 0;
    place_.notify_all();
}

std::shared_ptr<Reception> lancer_reception(std::function<Reception::Lu()> lire, std::size_t octets_max,
                                            std::function<void()> avant_lecture) {
    auto reception = std::make_shared<Reception>(octets_max);
    try {
        // The thread holds its own shared_ptr, so the Reception outlives the caller's copy while
        // reading goes on.
        std::thread([reception, lire = std::move(lire), avant = std::move(avant_lecture)] {
            for (;;) {
                if (avant) avant();
                Reception::Lu lu = lire();
                // Decided before the read is moved into the queue.
                const bool fin = !lu.ok() || !*lu;
                if (!reception->deposer(std::move(lu)) || fin) return;
            }
        }).detach();
    } catch (const std::system_error& e) {
        (void)reception->deposer(echec(std::string("démarrage de la lecture : ") + e.what()));
    }
    return reception;
}

}  // namespace qv
