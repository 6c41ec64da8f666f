// The page channel a view delivers to: ordered messages, raw bytes or JSON
// texts. A send only queues; a failed one (the page is gone) is ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv {

class CanalVue {
public:
    virtual ~CanalVue() = default;
    virtual bool envoyer_octets(std::span<const std::uint8_t> octets) = 0;
    virtual bool envoyer_json(std::string_view json) = 0;
};

}  // namespace qv
