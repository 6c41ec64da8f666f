// Follows the output byte by byte, apart from the screen model's parser, and
// always holds the bytes of the escape sequence or UTF-8 character left
// unfinished at the end of the output: a snapshot appends them raw so that
// the receiver's parser waits for the same rest as ours does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

enum class EtatSequence : uint8_t {
    Sol = 0,
    SuiteUtf8 = 1,
    Echappement = 2,
    Intermediaire = 3,
    Csi = 4,
    Chaine = 5,
    EchappementDansChaine = 6,
};

inline constexpr size_t MAX_OCTETS_EN_ATTENTE = 4096;

struct SequenceEnAttente {
    std::string octets_en_attente;
    EtatSequence etat_sequence = EtatSequence::Sol;
    uint8_t suites_restantes = 0;
    // A byte was dropped because the buffer was full: the held bytes are no
    // longer the whole sequence and must not be sent.
    bool depassement = false;
};

void avancer_sequence_en_attente(SequenceEnAttente& suivi, uint8_t octet);
void avancer_sequence_en_attente(SequenceEnAttente& suivi, std::string_view octets);
void ajouter_octet_en_attente(SequenceEnAttente& suivi, uint8_t octet);

}  // namespace qv
