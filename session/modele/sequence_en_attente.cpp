/*
 * Copies the processor's pending bytes, parse state, remaining UTF-8 continuations and overflow
 * flag into one view.
 */
#include "session/modele/sequence_en_attente.h"

namespace qv {

SequenceEnAttente lire_sequence_en_attente(const Processeur& p) {
    return {p.sequence_inachevee(), p.etat_sequence(), p.suites_utf8_restantes(), p.inachevee_tronquee()};
}

}  // namespace qv
