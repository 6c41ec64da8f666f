#include "session/modele/sequence_en_attente.h"

#include "emulateur/utf8.h"

namespace qv {

namespace {

constexpr uint8_t ESC = 0x1B;

void vider(SequenceEnAttente& s) {
    s.octets_en_attente.clear();
    s.depassement = false;
    s.etat_sequence = EtatSequence::Sol;
    s.suites_restantes = 0;
}

void recommencer(SequenceEnAttente& s) {
    s.octets_en_attente.assign(1, static_cast<char>(ESC));
    s.depassement = false;
    s.suites_restantes = 0;
    s.etat_sequence = EtatSequence::Echappement;
}

void debuter_caractere(SequenceEnAttente& s, uint8_t b, uint8_t suites) {
    s.octets_en_attente.assign(1, static_cast<char>(b));
    s.suites_restantes = suites;
    s.depassement = false;
    s.etat_sequence = EtatSequence::SuiteUtf8;
}

// Inside an escape or control sequence the parser executes C0 controls on
// the spot and ignores DEL, staying where it was: such a byte has already
// acted on our screen and must not be replayed by the receiver.
bool agi_sans_attendre(uint8_t b) { return (b < 0x20 && b != ESC) || b == 0x7F; }

void au_sol(SequenceEnAttente& s, uint8_t b) {
    if (b == ESC) {
        recommencer(s);
    } else if (const std::size_t n = longueur_utf8(b); n > 1) {
        debuter_caractere(s, b, static_cast<uint8_t>(n - 1));
    }
}

void apres_echappement(SequenceEnAttente& s, uint8_t b) {
    if (b == ESC) {
        // A second ESC abandons the first and starts a new sequence.
        recommencer(s);
        return;
    }
    if (agi_sans_attendre(b)) return;
    ajouter_octet_en_attente(s, b);
    switch (b) {
    case 0x50: case 0x58: case 0x5D: case 0x5E: case 0x5F:
        s.etat_sequence = EtatSequence::Chaine;
        return;
    case 0x5B:
        s.etat_sequence = EtatSequence::Csi;
        return;
    default:
        break;
    }
    if (b >= 0x20 && b <= 0x2F) {
        s.etat_sequence = EtatSequence::Intermediaire;
    } else {
        vider(s);
    }
}

}  // namespace

void ajouter_octet_en_attente(SequenceEnAttente& s, uint8_t octet) {
    if (s.octets_en_attente.size() < MAX_OCTETS_EN_ATTENTE) {
        s.octets_en_attente.push_back(static_cast<char>(octet));
    } else {
        s.depassement = true;
    }
}

void avancer_sequence_en_attente(SequenceEnAttente& s, uint8_t b) {
    if (b == 0x18 || b == 0x1A) {
        vider(s);
        return;
    }
    if (s.etat_sequence == EtatSequence::EchappementDansChaine) {
        if (b == 0x5C) {
            vider(s);
            return;
        }
        recommencer(s);
        apres_echappement(s, b);
        return;
    }
    switch (s.etat_sequence) {
    case EtatSequence::Sol:
        au_sol(s, b);
        return;
    case EtatSequence::SuiteUtf8:
        // The parser's own rule: after some lead bytes the first
        // continuation byte has a narrower range, and outside it the lead
        // byte was already replaced on the screen.
        if (s.octets_en_attente.size() == 1 ? deuxieme_octet_utf8(static_cast<uint8_t>(s.octets_en_attente[0]), b)
                                            : (b >= 0x80 && b <= 0xBF)) {
            ajouter_octet_en_attente(s, b);
            if (s.suites_restantes <= 1) {
                vider(s);
            } else {
                --s.suites_restantes;
            }
        } else {
            vider(s);
            au_sol(s, b);
        }
        return;
    case EtatSequence::Echappement:
        apres_echappement(s, b);
        return;
    case EtatSequence::Intermediaire:
        if (b == ESC) {
            recommencer(s);
            return;
        }
        if (agi_sans_attendre(b)) return;
        ajouter_octet_en_attente(s, b);
        if (b >= 0x30 && b <= 0x7E) vider(s);
        return;
    case EtatSequence::Csi:
        if (b == ESC) {
            recommencer(s);
            return;
        }
        if (agi_sans_attendre(b)) return;
        ajouter_octet_en_attente(s, b);
        if (b >= 0x40 && b <= 0x7E) vider(s);
        return;
    case EtatSequence::Chaine:
        ajouter_octet_en_attente(s, b);
        if (b == 0x07) {
            vider(s);
        } else if (b == ESC) {
            s.etat_sequence = EtatSequence::EchappementDansChaine;
        }
        return;
    case EtatSequence::EchappementDansChaine:
        return;
    }
}

void avancer_sequence_en_attente(SequenceEnAttente& s, std::string_view octets) {
    for (char c : octets) avancer_sequence_en_attente(s, static_cast<uint8_t>(c));
}

}  // namespace qv
