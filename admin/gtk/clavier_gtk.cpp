/*
 * Translates GDK key values into the window core's terms: a virtual-key code for letters, digits,
 * F1–F12 and the editing and navigation keys, the control character that a Ctrl chord gives, and
 * whether a key is only a modifier. The functions keep no state, and the key-press handler calls
 * them once per event in whatever order it needs.
 */
#include "admin/gtk/clavier_gtk.h"

#include "admin/fenetre/saisie_terminal.h"

namespace qv {

// Lower-case letters fold onto the upper-case code, so 'c' and 'C' both give 0x43. Capital and
// digit keyvals already equal their ASCII values and pass through unchanged. Each keypad key gives
// the same code as its twin in the main block.
uint16_t touche_virtuelle(guint kv) {
    if (kv >= GDK_KEY_a && kv <= GDK_KEY_z) return static_cast<uint16_t>('A' + (kv - GDK_KEY_a));
    if (kv >= GDK_KEY_A && kv <= GDK_KEY_Z) return static_cast<uint16_t>(kv);
    if (kv >= GDK_KEY_0 && kv <= GDK_KEY_9) return static_cast<uint16_t>(kv);
    // F1 to F12 are contiguous both in GDK and in this mapping, so F5 gives vk::F1 + 4.
    if (kv >= GDK_KEY_F1 && kv <= GDK_KEY_F12) return static_cast<uint16_t>(vk::F1 + (kv - GDK_KEY_F1));
    switch (kv) {
        case GDK_KEY_BackSpace: return vk::RETOUR_ARRIERE;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
        case GDK_KEY_KP_Tab: return vk::TAB;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter: return vk::ENTREE;
        case GDK_KEY_Escape: return vk::ECHAP;
        case GDK_KEY_space:
        case GDK_KEY_KP_Space: return vk::ESPACE;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up: return vk::PAGE_PREC;
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down: return vk::PAGE_SUIV;
        case GDK_KEY_End:
        case GDK_KEY_KP_End: return vk::FIN;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home: return vk::DEBUT;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: return vk::GAUCHE;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up: return vk::HAUT;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: return vk::DROITE;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down: return vk::BAS;
        case GDK_KEY_Insert:
        case GDK_KEY_KP_Insert: return vk::INSERER;
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete: return vk::SUPPRIMER;
        // Any other key gives 0 here, keypad digits and punctuation included.
        default: return 0;
    }
}

std::optional<char32_t> caractere_controle(guint kv) {
    // Ctrl with a letter of either case gives the letter's place in the alphabet: Ctrl+a and
    // Ctrl+A both give 1, and Ctrl+Z gives 0x1a.
    if (kv >= GDK_KEY_a && kv <= GDK_KEY_z) return static_cast<char32_t>(kv - GDK_KEY_a + 1);
    if (kv >= GDK_KEY_A && kv <= GDK_KEY_Z) return static_cast<char32_t>(kv - GDK_KEY_A + 1);
    switch (kv) {
        case GDK_KEY_at: return U'\0';
        case GDK_KEY_bracketleft: return U'\x1b';
        case GDK_KEY_backslash: return U'\x1c';
        case GDK_KEY_bracketright: return U'\x1d';
        case GDK_KEY_asciicircum: return U'\x1e';
        case GDK_KEY_underscore: return U'\x1f';
        // A translated Ctrl+Enter is a line feed: editors and shells tell
        // it from Enter's carriage return.
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter: return U'\n';
        // There is no control character here, so the caller sends nothing for the key.
        default: return std::nullopt;
    }
}

// These are the modifier and lock keys on their own. The key-press handler swallows them and uses
// them only to track a lone Alt.
bool touche_modificatrice(guint kv) {
    switch (kv) {
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R:
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
        case GDK_KEY_Meta_L:
        case GDK_KEY_Meta_R:
        case GDK_KEY_Super_L:
        case GDK_KEY_Super_R:
        case GDK_KEY_ISO_Level3_Shift:
        case GDK_KEY_ISO_Level5_Shift:
        case GDK_KEY_Caps_Lock:
        case GDK_KEY_Num_Lock: return true;
        default: return false;
    }
}

}  // namespace qv
