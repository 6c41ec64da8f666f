// How long the window waits for a connection's copy, measured from outside:
// a thread asks the connection for one every `pas` and records each ask
// whole (the wait for the state lock included). A reader that holds the
// lock long, per frame or while it applies a snapshot, shows here as the
// window's wait, which is what the user feels.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "admin/terminal/connexion_hote.h"

class SondeCopie {
public:
    explicit SondeCopie(qv::TerminalAdmin c, std::chrono::microseconds pas = std::chrono::microseconds(500))
        : fil_([this, c = std::move(c), pas] {
              while (!fin_.load()) {
                  const auto t0 = std::chrono::steady_clock::now();
                  (void)c->apercu();
                  const int64_t d = (std::chrono::steady_clock::now() - t0).count();
                  {
                      std::lock_guard g(verrou_);
                      if (actif_) durees_.push_back(d);
                  }
                  std::this_thread::sleep_for(pas);
              }
          }) {}
    ~SondeCopie() {
        fin_.store(true);
        fil_.join();
    }
    SondeCopie(const SondeCopie&) = delete;
    SondeCopie& operator=(const SondeCopie&) = delete;

    // Starts recording afresh.
    void commencer() {
        std::lock_guard g(verrou_);
        durees_.clear();
        actif_ = true;
    }
    // Stops recording; the durations in nanoseconds.
    std::vector<int64_t> arreter() {
        std::lock_guard g(verrou_);
        actif_ = false;
        return std::exchange(durees_, {});
    }

private:
    std::mutex verrou_;
    bool actif_ = false;
    std::vector<int64_t> durees_;
    std::atomic<bool> fin_{false};
    std::thread fil_;
};
