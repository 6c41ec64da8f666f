// One per-call channel from the program to the page: the page creates it
// (new webvue.Canal()), passes it in a call's arguments as {"__canal__":id},
// and the program sends ordered messages on it, raw bytes or JSON texts,
// which reach the channel's onmessage as a Uint8Array or a parsed object.
//
// A send only queues; it never waits for the page. Messages sent after the
// page that made the channel was reloaded or closed are dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv::webvue {

class CanalPage {
public:
    virtual ~CanalPage() = default;
    virtual uint64_t id() const = 0;
    // False when the channel's page is gone (the message is dropped).
    virtual bool envoyer_octets(std::span<const uint8_t> octets) = 0;
    // `json` must be one JSON text; one the page cannot parse is skipped there.
    virtual bool envoyer_json(std::string_view json) = 0;
};

}  // namespace qv::webvue
