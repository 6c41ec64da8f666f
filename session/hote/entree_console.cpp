/*
 * Runs FileEntree's single writer thread: deposer appends blocks under verrou_, boucle pops them
 * in order and hands each to the supplied write callback with the lock released, and
 * attendre_place waits on place_ until room appears. octets_ counts a block until its write
 * returns, so blocks still being written count against the limit. Error texts go to the error
 * callback, also without the lock held. arreter empties the queue and wakes both condition
 * variables, and the destructor calls it before joining.
 */
#include "session/hote/entree_console.h"

namespace qv {

FileEntree::FileEntree(std::function<Statut(std::string_view)> ecrire,
                       std::function<void(const std::string&)> sur_erreur, std::size_t limite)
    : ecrire_(std::move(ecrire)), sur_erreur_(std::move(sur_erreur)), limite_(limite) {
    // fil_ is the last declared member, so every field boucle reads already exists when the thread
    // starts.
    fil_ = std::thread([this] { boucle(); });
}

FileEntree::~FileEntree() {
    // Without the stop flag boucle would wait on reveil_ forever and join would never return; a
    // write already in progress must still return first.
    arreter();
    if (fil_.joinable()) fil_.join();
}

// An oversized block taken by an empty queue leaves octets_ past the limit.
bool FileEntree::tient(std::size_t n) const {
    // The room left is taken as limite_ - octets_ rather than octets_ + n, and the octets_ <=
    // limite_ test keeps that subtraction from wrapping. Example: limit 1 MiB with 900 KiB queued
    // leaves 124 KiB, so a 200 KiB block is refused.
    return arret_ || octets_ == 0 || (octets_ <= limite_ && n <= limite_ - octets_);
}

bool FileEntree::deposer(std::string_view octets) {
    if (octets.empty()) return true;
    std::lock_guard<std::mutex> l(verrou_);
    if (arret_) return true;  // the console is gone; the write would fail anyway
    if (!tient(octets.size())) return false;
    blocs_.emplace_back(octets);
    octets_ += octets.size();
    reveil_.notify_all();
    return true;
}

bool FileEntree::attendre_place(std::size_t n, std::chrono::milliseconds delai) {
    std::unique_lock<std::mutex> l(verrou_);
    return place_.wait_for(l, delai, [&] { return tient(n); });
}

std::size_t FileEntree::octets_en_attente() {
    std::lock_guard<std::mutex> l(verrou_);
    return octets_;
}

void FileEntree::arreter() {
    std::lock_guard<std::mutex> l(verrou_);
    arret_ = true;
    blocs_.clear();
    octets_ = 0;
    reveil_.notify_all();
    place_.notify_all();
}

void FileEntree::boucle() {
    std::unique_lock<std::mutex> l(verrou_);
    for (;;) {
        reveil_.wait(l, [&] { return arret_ || !blocs_.empty(); });
        // A stop wins over blocks still queued.
        if (arret_) return;
        std::string bloc = std::move(blocs_.front());
        blocs_.pop_front();
        l.unlock();
        Statut s = ecrire_(bloc);
        l.lock();
        // The min keeps octets_ from wrapping when arreter zeroed the count during the write.
        octets_ -= std::min(octets_, bloc.size());
        place_.notify_all();
        if (!s.ok()) {
            std::string texte = s.erreur();
            l.unlock();
            sur_erreur_(texte);
            l.lock();
        }
    }
}

}  // namespace qv
