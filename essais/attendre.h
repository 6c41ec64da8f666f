// Waits for a condition a test expects, polling it until a deadline. The
// deadline is a bound for a stuck run, many times what a calm machine needs,
// never a measure: a loaded machine may take most of it.
#pragma once

#include <chrono>
#include <thread>

namespace qv::essais {

template <class Condition>
bool attendre_que(Condition condition, std::chrono::milliseconds delai = std::chrono::seconds(15),
                  std::chrono::milliseconds pas = std::chrono::milliseconds(20)) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(pas);
    }
}

}  // namespace qv::essais
