// Numbered output as a client follows it. Every OUTPUT payload starts with
// its sequence number (8 bytes, little-endian); a number that does not
// follow the last one seen is a gap, and the screen can no longer be
// trusted until a snapshot replaces it. A snapshot header restarts the
// count at its "seq_start"; an attach with a last number starts it there.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

struct SortieNumerotee {
    std::uint64_t seq = 0;
    std::string_view octets;
};

// None for a payload too short to hold its number.
std::optional<SortieNumerotee> lire_sortie(std::string_view charge);

class Numerotation {
public:
    Numerotation() = default;
    // The last number already shown (the attach's "last_seq").
    explicit Numerotation(std::uint64_t derniere) : derniere_(derniere) {}

    // Takes `seq` as the last number; true when it leaves a gap. The first
    // number after an attach without a known last number is never a gap.
    bool suivre(std::uint64_t seq) {
        const bool trou = derniere_ && seq != *derniere_ + 1;
        derniere_ = seq;
        return trou;
    }
    void repartir(std::uint64_t seq_start) { derniere_ = seq_start; }
    std::uint64_t derniere() const { return derniere_.value_or(0); }
    bool connue() const { return derniere_.has_value(); }

private:
    std::optional<std::uint64_t> derniere_;
};

}  // namespace qv
