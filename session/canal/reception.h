// Frames read off a channel by a thread of their own, ahead of whoever
// handles them. A host cuts a client whose queue holds 1,024 frames (about
// a megabyte of a flood), and the host's own model sets the pace of its
// output: a client that feeds a model of its own between two reads runs at
// that same pace, and any pause of a few tens of milliseconds, or a model a
// little slower, gets it cut. Reading ahead into a queue of `octets_max`
// bytes keeps the host's queue short while the handling catches up; past
// that bound the reading waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "session/canal/trame.h"

namespace qv {

class Reception {
public:
    using Lu = Resultat<std::optional<Trame>>;

    explicit Reception(std::size_t octets_max) : octets_max_(octets_max) {}

    // Waits for room; false once stopped (nothing more is wanted).
    bool deposer(Lu lu);
    // Waits for the next read, in the order read.
    Lu prendre();
    // The handler is done: what is queued goes, the reading thread ends at
    // its next read.
    void arreter();

private:
    std::mutex verrou_;
    std::condition_variable pret_, place_;
    std::deque<Lu> lus_;
    std::size_t octets_ = 0;
    std::size_t octets_max_;
    bool arrete_ = false;
};

// Starts the reading thread: `avant_lecture` (may be empty) runs before each
// read, `lire` reads one frame; it ends after a failed or ended read, or
// once stopped. Without a thread to be had, a failed read is queued.
std::shared_ptr<Reception> lancer_reception(std::function<Reception::Lu()> lire, std::size_t octets_max,
                                            std::function<void()> avant_lecture = {});

}  // namespace qv
