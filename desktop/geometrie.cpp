/*
 * Reads and writes the main window's saved placement as `key=value` text and computes where the
 * window reopens from the monitors present now. `restaurer_placement` reads `fenetre.txt`, passes
 * it through `calculer_placement`, applies the result and notes it in `geometrie_notee`.
 * `noter_placement` refreshes that note only while the window is normal and visible.
 * `enregistrer_placement` writes the last noted geometry together with the current maximised
 * state. The note is guarded by `verrou_geometrie`, so a maximised or minimised window still saves
 * its last normal geometry.
 */
#include "desktop/geometrie.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "desktop/contexte.h"
#include "desktop/webvue/dossier_utilisateur.h"
#include "plateforme/dossiers.h"
#include "session/canal/lignes.h"

namespace qv {

namespace {

// Trims ASCII whitespace at both ends; an all-blank view gives an empty one.
std::string_view rogner(std::string_view s) {
    const char* blancs = " \t\r\n\v\f";
    size_t d = s.find_first_not_of(blancs);
    if (d == std::string_view::npos) return {};
    return s.substr(d, s.find_last_not_of(blancs) - d + 1);
}

// Decimal digits with at most one leading "+" (or "-" when signed).
template <class T>
std::optional<T> entier(std::string_view s) {
    // The sign is handled here, before `from_chars`, so that `-` is refused outright for unsigned
    // types.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    else if (!s.empty() && s[0] == '-' && !std::is_signed_v<T>)
        return std::nullopt;
    // Rejects empty text, a second `+` (as in `++5`) and a bare `-`.
    if (s.empty() || s[0] == '+' || (s[0] == '-' && s.size() == 1)) return std::nullopt;
    T v{};
    auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed and fit in T: `12x` fails, and so does `3000000000` for
    // `int32_t`.
    if (ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
    return v;
}

// Accepts only finite values above zero: `0`, `-1`, `inf` and `nan` all give nothing.
std::optional<double> flottant(std::string_view s) {
    if (s.empty() || s[0] == '+') s.remove_prefix(s.empty() ? 0 : 1);
    double v = 0;
    auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || fin != s.data() + s.size() || !std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v;
}

// Fallback in fixed notation, used when the shortest form has an exponent; `1` if even 64
// characters cannot hold it.
std::string texte_echelle(double e) {
    char t[64];
    auto [fin, ec] = std::to_chars(t, t + sizeof t, e, std::chars_format::fixed);
    if (ec != std::errc()) return "1";
    return std::string(t, fin);
}

// Written by `restaurer_placement` and `noter_placement`, read by `enregistrer_placement`,
// possibly from different threads.
std::mutex verrou_geometrie;
std::optional<Geometrie> geometrie_notee;

}  // namespace

// The first matching line wins. The key must be followed directly by `=`, so `x =5` and `xy=3` do
// not match key `x`; `x=` gives an empty string.
std::optional<std::string> valeur_cle(std::string_view texte, std::string_view cle) {
    for (std::string_view brute : couper_lignes(texte)) {
        std::string_view ligne = rogner(brute);
        if (ligne.size() > cle.size() && ligne.substr(0, cle.size()) == cle && ligne[cle.size()] == '=')
            return std::string(rogner(ligne.substr(cle.size() + 1)));
    }
    return std::nullopt;
}

std::optional<PlacementEnregistre> lire_placement(std::string_view texte) {
    auto x = valeur_cle(texte, "x");
    auto y = valeur_cle(texte, "y");
    auto l = valeur_cle(texte, "l");
    auto h = valeur_cle(texte, "h");
    auto e = valeur_cle(texte, "echelle");
    // All five keys are required. `maximisee` is optional: absent, or any value but `1`, means not
    // maximised.
    if (!x || !y || !l || !h || !e) return std::nullopt;
    auto vx = entier<int32_t>(*x);
    auto vy = entier<int32_t>(*y);
    auto vl = entier<uint32_t>(*l);
    auto vh = entier<uint32_t>(*h);
    auto ve = flottant(*e);
    if (!vx || !vy || !vl || !vh || !ve) return std::nullopt;
    auto m = valeur_cle(texte, "maximisee");
    return PlacementEnregistre{{*vx, *vy, *vl, *vh, *ve}, m && *m == "1"};
}

std::string ecrire_placement(const Geometrie& g, bool maximisee) {
    // Shortest text that reads back as the same value, never an exponent.
    char court[64];
    // Plain `to_chars` gives the shortest text that reads back as the same double; a failure
    // leaves an empty string.
    auto [fin, ec] = std::to_chars(court, court + sizeof court, g.echelle);
    std::string echelle(court, ec == std::errc() ? fin : court);
    // For example, 0.00001 comes out as `1e-05` and is rewritten as `0.00001`.
    if (echelle.find_first_of("eE") != std::string::npos) echelle = texte_echelle(g.echelle);
    return "x=" + std::to_string(g.x) + "\ny=" + std::to_string(g.y) + "\nl=" + std::to_string(g.l) +
           "\nh=" + std::to_string(g.h) + "\nechelle=" + echelle + "\nmaximisee=" + (maximisee ? "1" : "0") + "\n";
}

// Example at scale 2 on a 1920×1080 zone: width is held between 960 and 1888, height between 640
// and 1000. The `max` keeps `lmax ≥ lmin`, as `std::clamp` needs.
std::pair<uint32_t, uint32_t> borner_taille(double largeur, double hauteur, const ZoneEcran& zone) {
    const double s = zone.echelle;
    double lmin = 480 * s, lmax = std::max(static_cast<double>(zone.w) - 16 * s, 480 * s);
    double hmin = 320 * s, hmax = std::max(static_cast<double>(zone.h) - 40 * s, 320 * s);
    auto finir = [](double v) {
        v = std::max(1.0, std::round(v));
        // Rounded, at least 1, and saturated at the `uint32_t` maximum instead of overflowing the
        // cast.
        return v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
    };
    return {finir(std::clamp(largeur, lmin, lmax)), finir(std::clamp(hauteur, hmin, hmax))};
}

std::optional<Placement> calculer_placement(const std::vector<ZoneEcran>& zones,
                                            const std::optional<ZoneEcran>& principale,
                                            const std::optional<PlacementEnregistre>& enregistre) {
    if (zones.empty()) return std::nullopt;
    // Defaults to the first zone. The primary monitor is used only if it matches a listed zone
    // exactly in position and size.
    const ZoneEcran* base = &zones.front();
    if (principale) {
        for (const auto& z : zones)
            if (z.x == principale->x && z.y == principale->y && z.w == principale->w && z.h == principale->h) {
                base = &z;
                break;
            }
    }
    // Centres horizontally, and vertically in the height left after 40 × scale; the top is never
    // above the zone's top.
    auto centrer = [](const ZoneEcran& z, uint32_t W, uint32_t H) {
        int64_t X = z.x + (static_cast<int64_t>(z.w) - static_cast<int64_t>(W)) / 2;
        double dy = std::max(0.0, (static_cast<double>(z.h) - H - 40 * z.echelle) * 0.5);
        int64_t Y = z.y + static_cast<int64_t>(dy);
        return std::pair<int32_t, int32_t>(static_cast<int32_t>(X), static_cast<int32_t>(Y));
    };
    // Default size. At scale 1 on 1920×1080 this is min(1440, 1728) × min(900, 972 − 40) =
    // 1440×900, placed at x+240, y+70.
    if (!enregistre || enregistre->geometrie.l == 0 || enregistre->geometrie.h == 0) {
        const ZoneEcran& z = *base;
        double s = z.echelle;
        auto [W, H] = borner_taille(std::min(1440 * s, 0.9 * z.w), std::min(900 * s, 0.9 * z.h - 40 * s), z);
        auto [X, Y] = centrer(z, W, H);
        return Placement{{X, Y, W, H, s}, false};
    }
    const Geometrie& g = enregistre->geometrie;
    // The probe point is the middle of the saved top edge, 12 px down. The first zone that
    // contains it is used.
    int64_t px = static_cast<int64_t>(g.x) + g.l / 2;
    int64_t py = static_cast<int64_t>(g.y) + 12;
    for (const auto& z : zones) {
        if (z.x <= px && px < static_cast<int64_t>(z.x) + z.w && z.y <= py && py < static_cast<int64_t>(z.y) + z.h) {
            // Converts the saved size to this zone's scale: width 1000 saved at 1.0 becomes 1500
            // on a 1.5 zone before bounding.
            double k = z.echelle / g.echelle;
            auto [W, H] = borner_taille(g.l * k, g.h * k, z);
            int64_t mx = static_cast<int64_t>(16 * z.echelle), my = static_cast<int64_t>(40 * z.echelle);
            // Keeps the right edge `mx` inside the zone. When the window is too wide, the `max`
            // pins its left edge to the zone's left instead.
            int64_t xmax = std::max<int64_t>(z.x, static_cast<int64_t>(z.x) + z.w - W - mx);
            int64_t ymax = std::max<int64_t>(z.y, static_cast<int64_t>(z.y) + z.h - H - my);
            int32_t X = static_cast<int32_t>(std::clamp<int64_t>(g.x, z.x, xmax));
            int32_t Y = static_cast<int32_t>(std::clamp<int64_t>(g.y, z.y, ymax));
            return Placement{{X, Y, W, H, z.echelle}, enregistre->maximisee};
        }
    }
    // The saved point lies on no current monitor: the size is rescaled for `base` and the window
    // centred there, keeping the maximised flag.
    double k = base->echelle / g.echelle;
    auto [W, H] = borner_taille(g.l * k, g.h * k, *base);
    auto [X, Y] = centrer(*base, W, H);
    return Placement{{X, Y, W, H, base->echelle}, enregistre->maximisee};
}

std::optional<std::string> chemin_fichier_fenetre() {
    auto dossier = webvue::dossier_utilisateur(std::string(IDENTIFIANT_APPLICATION));
    if (!dossier) return std::nullopt;
    return *dossier + "/fenetre.txt";
}

void restaurer_placement(webvue::Fenetre& fenetre) {
    std::optional<PlacementEnregistre> enregistre;
    if (auto chemin = chemin_fichier_fenetre()) {
        // A missing or unreadable file leaves `enregistre` empty, so the default placement
        // applies.
        std::ifstream f(*chemin, std::ios::binary);
        std::ostringstream o;
        if (f) {
            o << f.rdbuf();
            // Not UTF-8: no placement.
            std::string texte = o.str();
            if (g_utf8_validate(texte.data(), static_cast<gssize>(texte.size()), nullptr))
                enregistre = lire_placement(texte);
        }
    }
    std::vector<ZoneEcran> zones;
    // A failed monitor query leaves no zones; `calculer_placement` then gives nothing and the
    // window is only shown and focused.
    if (auto m = fenetre.moniteurs())
        for (const auto& z : *m) zones.push_back({z.x, z.y, z.l, z.h, z.echelle});
    std::optional<ZoneEcran> principale;
    if (auto p = fenetre.moniteur_principal()) principale = ZoneEcran{p->x, p->y, p->l, p->h, p->echelle};
    if (auto placement = calculer_placement(zones, principale, enregistre)) {
        const Geometrie& g = placement->geometrie;
        (void)fenetre.fixer_position({g.x, g.y});
        (void)fenetre.fixer_taille({g.l, g.h});
        {
            std::lock_guard<std::mutex> v(verrou_geometrie);
            // Noted now so that a window that is never moved or resized still has a geometry to
            // save.
            geometrie_notee = g;
        }
        // Maximised only after the normal geometry is set and noted, so the note keeps the normal
        // placement.
        if (placement->maximiser) (void)fenetre.maximiser();
    }
    (void)fenetre.montrer();
    (void)fenetre.focaliser();
}

void noter_placement(webvue::Fenetre& fenetre) {
    auto minimisee = fenetre.est_minimisee();
    // Each query must succeed and show a normal, visible window; otherwise the previous note
    // stays.
    if (!minimisee || *minimisee) return;
    auto maximisee = fenetre.est_maximisee();
    if (!maximisee || *maximisee) return;
    auto visible = fenetre.est_visible();
    if (!visible || !*visible) return;
    auto p = fenetre.position_exterieure();
    auto t = fenetre.taille_interieure();
    auto e = fenetre.facteur_echelle();
    if (!p || !t || !e) return;
    std::lock_guard<std::mutex> v(verrou_geometrie);
    geometrie_notee = Geometrie{p->x, p->y, t->largeur, t->hauteur, *e};
}

void enregistrer_placement(webvue::Fenetre& fenetre) {
    std::optional<Geometrie> g;
    {
        std::lock_guard<std::mutex> v(verrou_geometrie);
        // Copied under the lock so the file is written without holding it.
        g = geometrie_notee;
    }
    // Nothing is written when nothing was ever noted or there is no per-user folder. A failed
    // maximised query is written as `0`.
    if (!g) return;
    auto chemin = chemin_fichier_fenetre();
    if (!chemin) return;
    auto maximisee = fenetre.est_maximisee();
    // Written whole beside the old one and renamed over it: a failure
    // leaves the previous file as it was.
    (void)ecrire_fichier_atomique(*chemin, ecrire_placement(*g, maximisee.ok() && *maximisee));
}

}  // namespace qv
