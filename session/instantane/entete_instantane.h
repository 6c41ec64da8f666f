// The header that travels in front of every snapshot stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/modele/limitations.h"

namespace qv {

struct EnteteInstantane {
    uint64_t seq_start = 0;
    uint16_t cols = 0;
    uint16_t rows = 0;
    bool alt_active = false;
    uint64_t scrollback_lines = 0;
    uint64_t taille = 0;
    int serializer_version = 0;
    std::string serialiseur;
    std::string moteur;
    std::vector<std::string> modes_inconnus;
    std::vector<std::string> limitations;
};

// One compact JSON line, members in their fixed order. Nothing is escaped:
// every text that reaches a header is made of [A-Za-z0-9?_.+-].
std::string texte_entete_instantane(const EnteteInstantane& entete);

}  // namespace qv
