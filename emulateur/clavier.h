// Keyboard-related requests from the shell: the progressive keyboard
// enhancement protocol (CSI = / > / < / ? u), XTMODKEYS and SCP.
#pragma once

#include <cstdint>

namespace qv {

// The protocol's flags, already cut to their five defined bits.
using ModesClavier = uint8_t;
inline constexpr ModesClavier MASQUE_MODES_CLAVIER = 0x1f;

// How CSI = flags ; mode u combines the flags with the current ones.
enum class ComportementModeClavier : uint8_t {
    Remplacer = 1,
    Ajouter = 2,
    Retirer = 3,
};

// XTMODKEYS, CSI > 4 ; n m.
enum class TouchesModifiees : uint8_t {
    Desactivees = 0,
    SaufBienDefinies = 1,
    Toutes = 2,
};

// SCP, CSI Ps1 ; Ps2 SP k.
enum class CheminCaracteres : uint8_t { Defaut = 0, GaucheADroite = 1, DroiteAGauche = 2 };
enum class MiseAJourChemin : uint8_t { Defaut = 0, Donnees = 1, Presentation = 2 };

}  // namespace qv
