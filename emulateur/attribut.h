// One SGR attribute, already decoded: the processor turns "CSI ... m" into
// one `Attribut` per attribute (38;5;n, 38;2;r;g;b and their ':' forms
// become a single colour attribute; 4:n becomes an underline style).
#pragma once

#include <cstdint>

#include "emulateur/couleur.h"

namespace qv {

enum class GenreAttribut : uint8_t {
    Reinitialiser,        // 0
    Gras,                 // 1
    Attenue,              // 2
    Italique,             // 3
    Souligne,             // 4, 4:1
    DoubleSouligne,       // 21, 4:2
    SouligneOndule,       // 4:3
    SoulignePointille,    // 4:4
    SouligneTirets,       // 4:5
    ClignotementLent,     // 5 (no model keeps blink; handlers may note it)
    ClignotementRapide,   // 6
    Inverse,              // 7
    Cache,                // 8
    Barre,                // 9
    AnnulerGrasAttenue,   // 22
    AnnulerItalique,      // 23
    AnnulerSouligne,      // 24, 4:0
    AnnulerClignotement,  // 25
    AnnulerInverse,       // 27
    AnnulerCache,         // 28
    AnnulerBarre,         // 29
    Avant,                // 30-37, 38, 39 (default), 90-97: `couleur`
    ArrierePlan,          // 40-47, 48, 49 (default), 100-107: `couleur`
    CouleurSoulignement,  // 58, 59 (default): `couleur`
};

struct Attribut {
    GenreAttribut genre = GenreAttribut::Reinitialiser;
    Couleur couleur{};  // for Avant, ArrierePlan, CouleurSoulignement

    friend bool operator==(const Attribut&, const Attribut&) = default;
};

}  // namespace qv
