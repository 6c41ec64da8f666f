// Cursor shape and blinking as DECSCUSR sets them.
#pragma once

#include <cstdint>

namespace qv {

enum class FormeCurseur : uint8_t { Bloc, Souligne, Barre };

struct StyleCurseur {
    FormeCurseur forme = FormeCurseur::Bloc;
    bool clignotant = false;
    friend bool operator==(const StyleCurseur&, const StyleCurseur&) = default;
};

// The DECSCUSR number of a style (1 blinking block ... 6 steady bar).
constexpr int numero_decscusr(StyleCurseur s) {
    int base = s.forme == FormeCurseur::Bloc ? 1 : s.forme == FormeCurseur::Souligne ? 3 : 5;
    return s.clignotant ? base : base + 1;
}

}  // namespace qv
