// Painting the whole client area into the window's back buffer: the tab
// bar, the active tab's panes (frames, headers, terminal grids), or the
// empty state, the side pane with its illustration, the status line, the
// drag feedback and a border of our own when the system refused its
// colour. While painting it records the hit zones the pointer reads, clears
// the finished mark of terminals the user looks at, and arms timer 1 for
// the moment a pane's displayed state must change.
//
// Each terminal hands over a copy of what is drawn of it (state, view of
// its screen); drawing happens after, so a reader thread waits for a copy,
// never for a paint. No two terminals are asked at once.
#pragma once

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/fenetre/etat_fenetre.h"
#include "admin/fenetre/moyens_peinture.h"
#include "admin/rendu/vue_terminal.h"

namespace qv {

namespace couleurs {
inline constexpr Rgb FOND{31, 31, 31};
inline constexpr Rgb ACTIF{52, 52, 52};
inline constexpr Rgb BADGE{128, 0, 32};
inline constexpr Rgb BOUTON{45, 45, 45};
inline constexpr Rgb ACCENT{176, 48, 80};
inline constexpr Rgb TEXTE{204, 204, 204};
inline constexpr Rgb SECONDAIRE{154, 154, 154};
inline constexpr Rgb BLANC{255, 255, 255};
inline constexpr Rgb PANNEAU{12, 12, 12};
inline constexpr Rgb CADRE{58, 58, 58};
inline constexpr Rgb EN_COURS{240, 80, 80};
inline constexpr Rgb TERMINE{224, 176, 48};
inline constexpr Rgb REPONSE{176, 128, 255};
inline constexpr Rgb LECTURE_SEULE{249, 199, 79};
inline constexpr Rgb DEPOT{80, 168, 255};
inline constexpr Rgb PILULE{16, 42, 74};
inline constexpr Rgb VOLET{23, 23, 23};
inline constexpr Rgb SANS_COULEUR{74, 74, 74};
inline constexpr Rgb CROIX_FOND{18, 18, 18};
inline constexpr Rgb CROIX{204, 64, 99};
inline constexpr Rgb CROIX_SURVOL_FOND{74, 22, 38};
inline constexpr Rgb CROIX_SURVOL{255, 155, 176};
}  // namespace couleurs

void peindre_fenetre(EtatFenetre& e, MoyensPeinture& m, cairo_t* cr);

struct MarqueOnglet {
    std::string texte;
    Rgb couleur;
};
struct ResumeOnglet {
    std::optional<MarqueOnglet> marque;
    std::string texte;
};
ResumeOnglet resumer_onglet(const OngletAdmin& onglet, std::chrono::steady_clock::time_point maintenant);

// The state a terminal shows: its header and side-pane text with its
// colour (running, finished, answer awaited), and the body text of a pane.
struct EtatAffiche {
    std::string texte;
    std::optional<Rgb> couleur;
    std::string corps;
    bool attache = false;
};
// `reste`: lowered to the time left before a running command younger than
// a quarter of a second shows as running.
EtatAffiche etat_affiche(const ApercuConnexion& c, std::chrono::steady_clock::time_point maintenant,
                         std::optional<std::chrono::nanoseconds>& reste);

// What a pane draws of its terminal: copied by the connection under its
// lock (its screen into `vue`), which is let go before anything is drawn.
struct CopiePanneau {
    std::string nom;
    EtatAffiche etat;
    bool clavier = false;
    bool modele = false;
    int historique = 0;
    std::optional<std::string> avis;
};
CopiePanneau copier_panneau(ConnexionHote& t, std::chrono::steady_clock::time_point maintenant,
                            std::optional<std::chrono::nanoseconds>& reste, VueTerminal& vue);

// Inside the painter: the side pane, drawn after the panes.
struct PeintureEnCours {
    EtatFenetre& e;
    MoyensPeinture& m;
    cairo_t* cr;
    std::chrono::steady_clock::time_point maintenant;
    std::optional<std::chrono::nanoseconds> reste;
    // The side pane's selected entry was drawn: its name.
    std::optional<std::string> nom_selection_volet;
};
void peindre_volet(PeintureEnCours& p);
// The « + Bash » « + sh » buttons, one per profile of the administrator
// world, side by side across `zone` with `ecart` between two; each becomes a
// zone that starts its profile. The empty state and the side pane have them.
void peindre_boutons_profils(PeintureEnCours& p, const Rectangle& zone, int32_t ecart);
// Those buttons named in a sentence: "+ Bash ou + sh".
std::string noms_boutons_profils();

}  // namespace qv
