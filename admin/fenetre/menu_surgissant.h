// A popup or menu-bar menu as data: the adapter builds the real menu from
// it. Labels are plain text (never mnemonics or markup), except the menu
// bar's "&" mnemonics, which the adapter turns into its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct ElementMenu {
    uint16_t id = 0;  // 0 for a separator or a greyed item
    std::string libelle;
    std::string indication;  // shortcut hint shown on the right, or empty
    bool coche = false;
    bool separateur = false;
    bool grise = false;
    friend bool operator==(const ElementMenu&, const ElementMenu&) = default;
};

inline ElementMenu separateur_menu() { return ElementMenu{0, {}, {}, false, true, false}; }

struct MenuSurgissant {
    std::vector<ElementMenu> elements;
    int32_t x = 0;  // client pixels
    int32_t y = 0;
};

struct MenuBarre {
    std::string titre;  // with its "&" mnemonic
    std::vector<ElementMenu> elements;
};

}  // namespace qv
