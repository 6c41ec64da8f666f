// Who a process is, in the terms the session channel speaks: a user SID and
// an integrity level. On this system a user is a uid: its SID is
// "S-1-22-1-<uid>" and its integrity is high for root, medium otherwise.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/resultat.h"

namespace qv {

inline constexpr uint32_t INTEGRITE_MOYENNE = 0x2000;
inline constexpr uint32_t INTEGRITE_HAUTE = 0x3000;

struct IdentiteClient {
    std::string sid;                   // "S-1-22-1-<uid>"
    std::vector<uint8_t> sid_binaire;  // compared byte for byte
    uint32_t integrite = INTEGRITE_MOYENNE;

    bool operator==(const IdentiteClient&) const = default;
};

// "S-1-22-1-<uid>".
std::string sid_texte(uid_t uid);

// Revision 1, two sub-authorities, authority 22, then 1 and the uid
// (sub-authorities little-endian, as a Windows SID lays them out).
std::vector<uint8_t> sid_binaire(uid_t uid);

// The uid named by a "S-1-22-1-<uid>" text; nothing for any other form.
std::optional<uid_t> uid_depuis_sid(std::string_view sid);

// Integrity level of an effective uid: high for root, medium otherwise.
uint32_t integrite_uid(uid_t euid);

// Identity of an effective uid (SID, binary SID, integrity).
IdentiteClient identite_uid(uid_t euid);

// Identity of the calling process, from its effective uid.
IdentiteClient identite_processus_courant();

// Identity of another process, from the effective uid in /proc/<pid>/status.
// Failure: "OpenProcess : <system text> (os error N)".
Resultat<IdentiteClient> identite_processus(uint32_t pid);

// Whether this process is elevated (effective uid 0). Computed on first use
// and kept; safe from any thread.
bool calculer_elevation();

}  // namespace qv
