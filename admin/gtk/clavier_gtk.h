// GDK key values as the window core reads keys: the virtual-key code of
// the pre-filter, and the control character Ctrl gives a letter or one of
// @ [ \ ] ^ _ (Ctrl+C is 0x03).
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <optional>

namespace qv {

// 0 for a key the core does not tell apart.
uint16_t touche_virtuelle(guint keyval);

std::optional<char32_t> caractere_controle(guint keyval);

// A key that only changes the others (Shift, Ctrl, Alt, AltGr, Super...).
bool touche_modificatrice(guint keyval);

}  // namespace qv
