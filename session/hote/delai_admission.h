// A connection that says nothing must not hold an instance forever: until
// its hello and attach have arrived it runs against a deadline, and one
// thread cuts every connection whose deadline has passed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "session/canal/canal.h"

namespace qv {

inline constexpr auto DELAI_ADMISSION = std::chrono::seconds(10);

class DelaisAdmission {
public:
    DelaisAdmission() = default;
    ~DelaisAdmission();
    DelaisAdmission(const DelaisAdmission&) = delete;
    DelaisAdmission& operator=(const DelaisAdmission&) = delete;

    void armer(std::uint32_t client, std::shared_ptr<Canal> canal,
               std::chrono::steady_clock::duration delai = DELAI_ADMISSION);
    void desarmer(std::uint32_t client);

private:
    void boucle();

    struct Echeance {
        std::chrono::steady_clock::time_point quand;
        std::shared_ptr<Canal> canal;
    };
    std::mutex verrou_;
    std::condition_variable reveil_;
    std::map<std::uint32_t, Echeance> echeances_;
    bool arret_ = false;
    std::thread fil_;
};

}  // namespace qv
