// The side pane: its title and buttons, one row per terminal (shown ones
// first, then those without display) and, in the room left below, an
// illustration that grows with the room: the logo, the mascot's portrait,
// its full figure. Rising a step needs some room to spare, falling is at
// once, so dragging the edge slowly does not make it flicker.
#include <algorithm>

#include "admin/fenetre/action_differee.h"
#include "admin/fenetre/espace.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/peintre.h"
#include "admin/images/images_admin.h"

namespace qv {

namespace {

namespace c = couleurs;

// The full figure has a 341×512 ratio and is scaled to fit w×h; level 3 needs the scaled figure to
// be at least e.s(100) wide and e.s(150) tall. For example, w=200 and h=400 give k≈0.587 and a
// 200×300 figure. Otherwise the shorter side chooses: level 2 from e.s(96), level 1 from e.s(48),
// else 0.
int32_t niveau_adaptatif(const EtatFenetre& e, int32_t w, int32_t h) {
    const double k = std::min(w / 341.0, h / 512.0);
    if (341 * k >= e.s(100) && 512 * k >= e.s(150)) return 3;
    const int32_t m = std::min(w, h);
    if (m >= e.s(96)) return 2;
    if (m >= e.s(48)) return 1;
    return 0;
}

void peindre_illustration(PeintureEnCours& p, const Rectangle& V, int32_t bas_lignes) {
    EtatFenetre& e = p.e;
    if (!e.reglages.illustrations) {
        // The level is reset so that, when illustrations are turned back on, the rise check starts
        // from 0.
        e.niveau_illustration = 0;
        return;
    }
    // The area begins e.s(8) under the last drawn row and keeps an e.s(8) margin inside the pane.
    const Rectangle A{V.gauche + e.s(8), bas_lignes + e.s(8), V.droite - e.s(8), V.bas - e.s(8)};
    const int32_t w = A.largeur(), h = A.hauteur(), m = std::min(w, h);
    int32_t niveau = 0;
    if (e.reglages.illustration_logo) {
        niveau = m >= e.s(48) ? 1 : 0;
    } else {
        niveau = niveau_adaptatif(e, w, h);
        // A rise above the stored level is accepted only if it still holds with e.s(16) less on
        // each side; otherwise the stored level is kept. A lower level is taken as it is.
        if (niveau > e.niveau_illustration)
            niveau = std::max(niveau_adaptatif(e, w - e.s(16), h - e.s(16)), e.niveau_illustration);
    }
    e.niveau_illustration = niveau;
    std::optional<ImagePng> image;
    int32_t iw = 0, ih = 0;
    if (niveau == 1) {
        image = image_illustration(Illustration::Logo);
        // The logo is drawn square, as large as the shorter side allows but no more than e.s(96).
        iw = ih = std::min(m, e.s(96));
    } else if (niveau == 2) {
        image = image_illustration(Illustration::Portrait);
        // The portrait keeps its 570×512 ratio, scaled to fit inside the area.
        const double k = std::min(w / 570.0, h / 512.0);
        iw = static_cast<int32_t>(570 * k);
        ih = static_cast<int32_t>(512 * k);
    } else if (niveau == 3) {
        image = image_illustration(Illustration::Entiere);
        const double k = std::min(w / 341.0, h / 512.0);
        iw = static_cast<int32_t>(341 * k);
        ih = static_cast<int32_t>(512 * k);
    }
    if (!image) return;
    // The image is centred in the area on both axes.
    const int32_t g = A.gauche + (w - iw) / 2, t = A.haut + (h - ih) / 2;
    dessiner_image(p.cr, p.m.images, *image, {g, t, g + iw, t + ih});
}

struct DonneesLigne {
    std::string nom;
    std::string etat;
    std::optional<Rgb> couleur;
    bool actif = false;
    bool croix = false;
    bool sans_affichage = false;
};

}  // namespace

void peindre_volet(PeintureEnCours& p) {
    EtatFenetre& e = p.e;
    cairo_t* cr = p.cr;
    const auto v = rectangle_volet(e);
    // With no pane rectangle, nothing is painted and no hit zones are added.
    if (!v) return;
    const Rectangle V = *v;
    const int32_t w = V.largeur();
    remplir_rect(cr, V, c::VOLET);
    remplir_rect(cr, {V.droite, V.haut, V.droite + e.s(2), V.bas}, c::CADRE);

    const auto entrees = entrees_volet(e);
    dessiner_texte(cr, p.m, formater("Terminaux ({})", {std::to_string(entrees.size())}),
                   {V.gauche + e.s(10), V.haut + e.s(4), V.droite - e.s(6), V.haut + e.s(28)}, c::TEXTE, true,
                   Alignement::Gauche);
    // Two profile buttons of width bw share the width left after three e.s(8) gaps.
    const int32_t bw = (w - e.s(24)) / 2;
    peindre_boutons_profils(
        p, {V.gauche + e.s(8), V.haut + e.s(28), V.gauche + 2 * e.s(8) + 2 * bw, V.haut + e.s(28) + e.s(24)}, e.s(8));

    // If entries were removed, the first row is pulled back to the last entry, so the pane never
    // scrolls past its end; with no entries it is 0.
    e.premiere_ligne_volet = entrees.empty() ? 0 : std::min(e.premiere_ligne_volet, entrees.size() - 1);
    int32_t y = V.haut + e.s(28) + e.s(32);
    size_t dessinees = 0;
    bool coupe = false;
    const size_t actif_onglet = e.onglet_actif;
    for (size_t i = e.premiere_ligne_volet; i < entrees.size(); ++i) {
        const EntreeVolet& en = entrees[i];
        const int32_t cb = y + e.s(26);
        // A row is drawn only if its bottom leaves e.s(18) for the "more" line, or if it is the
        // last entry and fits above the pane's bottom. When a row is cut, the remaining count
        // starts from i: 10 entries cut at i=7 show "3 de plus". The illustration level is also
        // reset.
        if (!(cb <= V.bas - e.s(18) || (i + 1 == entrees.size() && cb <= V.bas))) {
            coupe = true;
            e.niveau_illustration = 0;
            dessiner_texte(cr, p.m, formater("▼ {} de plus (molette)", {std::to_string(entrees.size() - i)}),
                           {V.gauche + e.s(10), V.bas - e.s(18), V.droite - e.s(6), V.bas}, c::SECONDAIRE, false,
                           Alignement::Gauche);
            break;
        }
        const Rectangle W{V.gauche + e.s(4), y, V.droite - e.s(4), cb};
        const int32_t mid = (y + cb) / 2;
        const int32_t rw = std::min(W.largeur() / 2, e.s(96));
        // From the right, an e.s(22) column holds the ⋮ menu (from a) and an e.s(24) column holds
        // the stop cross (from b).
        const int32_t a = W.droite - e.s(22);
        const int32_t b = a - e.s(24);

        DonneesLigne d;
        if (en.genre == EntreeVolet::SansAffichage) {
            // An entry whose index is out of range is skipped; it takes no room and is not counted
            // in dessinees.
            if (en.index >= e.terminaux_sans_affichage.size()) continue;
            d.nom = e.terminaux_sans_affichage[en.index].titre;
            d.etat = "Sans affichage";
            d.croix = true;
            d.sans_affichage = true;
        } else {
            const OngletAdmin& o = e.onglets[en.onglet];
            ConnexionHote& t = *o.terminaux[en.position];
            d.nom = nom_affiche(t);
            // The tab number is added only when there are several tabs, and it is 1-based.
            if (e.onglets.size() > 1) d.nom = formater("{} · onglet {}", {d.nom, std::to_string(en.onglet + 1)});
            const EtatAffiche ea = etat_affiche(t.apercu(), p.maintenant, p.reste);
            d.etat = ea.texte;
            d.couleur = ea.couleur;
            d.croix = ea.attache;
            // panneau_actif is clamped to the last terminal, so an out-of-range value still marks
            // the last row of the active tab.
            d.actif = en.onglet == actif_onglet &&
                      en.position == std::min(o.panneau_actif, o.terminaux.empty() ? 0 : o.terminaux.size() - 1);
        }
        const bool selectionnee = e.focus_volet && e.selection_volet == i;
        if (selectionnee) p.nom_selection_volet = d.nom;

        if (d.actif) {
            remplir_rect(cr, W, c::ACTIF);
            remplir_rect(cr, {W.gauche, y, W.gauche + e.s(2), cb}, c::ACCENT);
        }
        remplir_rect(cr, {W.gauche + e.s(8), mid - e.s(4), W.gauche + e.s(8) + 2 * e.s(4), mid + e.s(4)},
                     d.couleur.value_or(c::SANS_COULEUR));
        // The state takes the width its text needs (at most rw), the name
        // all the rest: a short state never leaves the name cut at a few
        // letters in a wide pane.
        const int32_t we = std::min(largeur_texte(cr, p.m, d.etat, false), rw);
        // The gap before the state is left out when the state text has no width.
        const int32_t fin_nom = b - e.s(2) - we - (we > 0 ? e.s(6) : 0);
        const Rectangle rn{W.gauche + e.s(8) + 2 * e.s(4) + e.s(6), y, fin_nom, cb};
        if (d.actif)
            dessiner_texte(cr, p.m, "▸ " + d.nom, rn, c::BLANC, true, Alignement::Gauche);
        else
            dessiner_texte(cr, p.m, d.nom, rn, d.sans_affichage ? c::SECONDAIRE : c::TEXTE, false, Alignement::Gauche);
        dessiner_texte(cr, p.m, d.etat, {b - e.s(2) - we, y, b - e.s(2), cb}, c::SECONDAIRE, false, Alignement::Droite);
        const Rectangle boite{b + e.s(2), y + e.s(3), a - e.s(2), cb - e.s(3)};
        if (d.croix) {
            const bool survol = e.croix_survolee && *e.croix_survolee == en;
            remplir_rect(cr, boite, survol ? c::CROIX_SURVOL_FOND : c::CROIX_FOND);
            dessiner_texte(cr, p.m, "✕", {b, y, a, cb}, survol ? c::CROIX_SURVOL : c::CROIX, true, Alignement::Centre);
            // The cross area and the row with its ⋮ area are recorded in zones_arret and
            // zones_lignes_volet for the entry en.
            e.zones_arret.push_back({{b, y, a, cb}, en});
        }
        if (selectionnee) {
            const int32_t ep = e.s(2);
            remplir_rect(cr, {boite.gauche, boite.haut, boite.droite, boite.haut + ep}, c::BLANC);
            remplir_rect(cr, {boite.gauche, boite.bas - ep, boite.droite, boite.bas}, c::BLANC);
            remplir_rect(cr, {boite.gauche, boite.haut, boite.gauche + ep, boite.bas}, c::BLANC);
            remplir_rect(cr, {boite.droite - ep, boite.haut, boite.droite, boite.bas}, c::BLANC);
        }
        dessiner_texte(cr, p.m, "⋮", {a, y, W.droite, cb}, c::TEXTE, false, Alignement::Centre);
        e.zones_lignes_volet.push_back({W, {a, y, W.droite, cb}, en});
        ++dessinees;
        y = cb;
    }
    // The number of rows actually drawn is stored in lignes_visibles_volet.
    e.lignes_visibles_volet = dessinees;
    // The illustration is drawn only when every row from the first shown one fits, and it is
    // placed below the last row.
    if (!coupe) peindre_illustration(p, V, y);
}

}  // namespace qv
