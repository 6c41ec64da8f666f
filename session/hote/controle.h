// The control vocabulary of the host socket: what a client may ask on a
// CONTROL frame, the notices the host sends back, and the error frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// One CONTROL request from a client, read by key search.
struct ActionControle {
    std::string action;            // empty when absent
    std::uint64_t generation = 0;  // 0 when absent or not a number
    std::uint32_t pour = 0;        // low 32 bits of the number
    std::string lease_id;          // empty when absent
};

ActionControle lire_action_controle(std::string_view texte);

// Notices (CONTROL frames from the host). Members come in a fixed order that
// clients read by key search; nothing here is ever escaped since every value
// is a number, a lease id or a fixed word.
namespace notification_controle {
std::string grant(const std::string& lease_id, std::uint64_t generation);
std::string revoked(std::uint32_t par, std::uint64_t generation);
std::string writer_changed(std::optional<std::uint32_t> ecrivain, std::uint64_t generation);
std::string request_pending(std::uint32_t pour, std::uint64_t generation);
std::string pending(std::uint32_t ecrivain);
std::string denied();
std::string released(std::uint64_t generation);
std::string request_cancelled();
std::string writer_absent(std::uint32_t ecrivain, std::uint64_t generation);
std::string request_withdrawn(std::uint32_t pour);
std::string writer_suspect(std::uint32_t ecrivain, std::uint64_t generation, std::uint64_t silence_ms);
std::string writer_responsive(std::uint32_t ecrivain);
std::string resized(std::uint32_t cols, std::uint32_t rows);
std::string manager_replaced();
}  // namespace notification_controle

// Only these two refusals may succeed if the client simply tries again.
bool erreur_reessayable(std::string_view code);

// The ERROR frame of a code: {"code":"...","retryable":...}. The admission
// refusals have their own fixed texts below.
std::string texte_erreur(std::string_view code);
inline constexpr std::string_view kErreurNonAutorise =
    "{\"code\":\"unauthorized\",\"message\":\"identite refusee\",\"retryable\":false}";
inline constexpr std::string_view kErreurVersion = "{\"code\":\"version_unsupported\",\"supported\":[1]}";

}  // namespace qv
