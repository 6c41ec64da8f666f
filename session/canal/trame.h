// Frames of the host channel: a tag byte, a 32-bit little-endian length,
// then at most 65536 payload bytes. Nothing else on the wire: no delimiter,
// checksum or version.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"
#include "session/canal/canal.h"

namespace qv {

inline constexpr uint32_t TAILLE_CHARGE_MAX = 65536;
inline constexpr uint32_t TAILLE_ENTETE_TRAME = 5;

// Any byte may arrive as a tag; these are the ones that mean something.
enum class EtiquetteTrame : uint8_t {
    HELLO = 1,
    HELLO_REPLY = 2,
    ATTACH = 3,
    OUTPUT = 4,
    INPUT = 5,
    RESIZE = 6,
    CONTROL = 7,
    ERROR = 8,
    END = 9,
    ATTACH_REPLY = 10,
    SNAPSHOT_HEADER = 11,
    SNAPSHOT_DATA = 12,
    EVENT = 13,
    HEARTBEAT = 14,
    HISTORY = 15,
};

struct Trame {
    EtiquetteTrame etiquette{};
    std::string charge;  // bytes: JSON text, raw data, or both

    std::span<const uint8_t> octets() const { return {reinterpret_cast<const uint8_t*>(charge.data()), charge.size()}; }
};

// One frame; nothing when the stream ended cleanly (also in the middle of a
// header). Failures: "frame_too_large" (payload left unread), "canal fermé
// au milieu d'une trame", or the read's own text.
Resultat<std::optional<Trame>> lire_trame(const Canal& canal);

// One whole frame in a single write. A payload over 65536 bytes writes
// nothing: "trame trop longue : <n> octets".
Statut ecrire_trame(const Canal& canal, EtiquetteTrame etiquette, std::string_view charge);

// The bytes of one frame, same check and text as ecrire_trame.
Resultat<std::string> encoder_trame(EtiquetteTrame etiquette, std::string_view charge);

}  // namespace qv
