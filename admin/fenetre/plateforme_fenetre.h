// What the window's core asks of the display it runs on. The GTK adapter
// implements it; the tests record the calls and script the modal answers.
// Every call is made on the window thread, except poster_reveil, which
// worker threads call and which must not block.
//
// Coordinates are client pixels of the window (device pixels), popups
// included: the adapter places them on the screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/fenetre/menu_surgissant.h"

namespace qv {

struct Modificateurs {
    bool maj = false;
    bool ctrl = false;
    bool alt = false;
    friend bool operator==(const Modificateurs&, const Modificateurs&) = default;
};

enum class CurseurSouris : uint8_t { Fleche, Texte, RedimEO, RedimNS, Deplacer, Interdit };

// The two wake-ups of the window: terminal and stop results (WM_APP+1),
// manager results (WM_APP+2).
enum class GenreReveil : uint8_t { Terminaux, Gestionnaire };

enum class StyleBoite : uint8_t {
    ConfirmationArret,  // Oui / Non, Non by default, warning icon
    MasquageOnglet,     // OK / Annuler, Annuler by default, information icon
    Collage,            // OK / Annuler, Annuler by default, warning icon
    Information,        // OK, information icon
};

enum class BoutonBoite : uint8_t { Ok, Annuler, Oui, Non };

class Plateforme {
public:
    virtual ~Plateforme() = default;

    // The whole client area is painted again (coalesced).
    virtual void redessiner() = 0;
    // Timer 1: one tick after `ms` milliseconds; arming again replaces it.
    virtual void armer_minuterie(uint32_t ms) = 0;
    virtual void arreter_minuterie() = 0;
    virtual void changer_curseur(CurseurSouris forme) = 0;
    virtual void capturer_pointeur() = 0;
    virtual void liberer_pointeur() = 0;
    // The check mark of a menu bar item.
    virtual void cocher_menu(uint16_t id, bool coche) = 0;
    // The keys held at this moment.
    virtual Modificateurs modificateurs() = 0;
    // Plain text with LF line ends; nothing when there is no text.
    virtual std::optional<std::string> lire_presse_papiers() = 0;
    virtual bool ecrire_presse_papiers(std::string_view texte) = 0;
    // Modal: the button pressed (closing the box counts as the default).
    virtual BoutonBoite boite_message(std::string_view texte, StyleBoite style) = 0;
    // Modal: the chosen item's id, 0 when dismissed.
    virtual uint16_t menu_surgissant(const MenuSurgissant& menu) = 0;
    // Modal: the edited text when saved, nothing when cancelled.
    virtual std::optional<std::string> dialogue_renommer(std::string_view nom) = 0;
    virtual void detruire_fenetre() = 0;
    virtual void presenter_fenetre() = 0;
    // Any thread; the wake-up reaches procedure_fenetre later.
    virtual void poster_reveil(GenreReveil genre) = 0;
    virtual std::chrono::steady_clock::time_point maintenant() = 0;
};

}  // namespace qv
