// The escape sequence or UTF-8 character left unfinished at the end of the
// output, as the screen model's own parser holds it: a snapshot appends
// these bytes raw so that the receiver's parser waits for the same rest as
// ours does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "emulateur/processeur.h"

namespace qv {

inline constexpr size_t MAX_OCTETS_EN_ATTENTE = Processeur::MAX_INACHEVEE;

// A view of the parser's state: valid until it is fed again.
struct SequenceEnAttente {
    std::string_view octets_en_attente;
    EtatSequence etat_sequence = EtatSequence::Sol;
    uint8_t suites_restantes = 0;
    // Bytes were dropped because the sequence outgrew the buffer: the held
    // bytes are no longer the whole sequence and must not be sent.
    bool depassement = false;
};

SequenceEnAttente lire_sequence_en_attente(const Processeur& processeur);

}  // namespace qv
