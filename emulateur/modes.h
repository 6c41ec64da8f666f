// Terminal modes as SM/RM (ANSI) and DECSET/DECRST (DEC private) name them.
// Both enums carry any 16-bit number: a value not in the list is an unknown
// mode, and handlers keep its number (for example to report "?47").
#pragma once

#include <cstdint>

namespace qv {

enum class ModePrive : uint16_t {
    TouchesCurseurApplication = 1,  // DECCKM
    Colonnes132 = 3,                // DECCOLM
    Origine = 6,                    // DECOM
    RetourLigneAuto = 7,            // DECAWM
    CurseurClignotant = 12,
    CurseurVisible = 25,  // DECTCEM
    RapportClic = 1000,
    RapportGlisser = 1002,
    RapportMouvement = 1003,
    RapportFocus = 1004,
    SourisUtf8 = 1005,
    SourisSgr = 1006,
    DefilementAlternatif = 1007,
    AlerteUrgence = 1042,
    EcranAlternatif = 1049,  // save cursor, switch, clear
    CollageEncadre = 2004,
    MiseAJourSynchronisee = 2026,
};

enum class ModeAnsi : uint16_t {
    Insertion = 4,       // IRM
    NouvelleLigne = 20,  // LNM
};

constexpr uint16_t numero_mode(ModePrive m) { return static_cast<uint16_t>(m); }
constexpr uint16_t numero_mode(ModeAnsi m) { return static_cast<uint16_t>(m); }

constexpr bool mode_connu(ModePrive m) {
    switch (m) {
        case ModePrive::TouchesCurseurApplication:
        case ModePrive::Colonnes132:
        case ModePrive::Origine:
        case ModePrive::RetourLigneAuto:
        case ModePrive::CurseurClignotant:
        case ModePrive::CurseurVisible:
        case ModePrive::RapportClic:
        case ModePrive::RapportGlisser:
        case ModePrive::RapportMouvement:
        case ModePrive::RapportFocus:
        case ModePrive::SourisUtf8:
        case ModePrive::SourisSgr:
        case ModePrive::DefilementAlternatif:
        case ModePrive::AlerteUrgence:
        case ModePrive::EcranAlternatif:
        case ModePrive::CollageEncadre:
        case ModePrive::MiseAJourSynchronisee: return true;
    }
    return false;
}

constexpr bool mode_connu(ModeAnsi m) { return m == ModeAnsi::Insertion || m == ModeAnsi::NouvelleLigne; }

}  // namespace qv
