/*
 * Paints a terminal view into a rectangle. The public entry clips to the rectangle and fills it
 * with the default background through one Remplissage. dessiner_cellules then walks the visible
 * rows, turning cells into runs that dessiner_segments draws one row at a time, and
 * dessiner_curseur draws on top of them. Colours come from the view's palette, with the selection
 * and the inverse attribute swapping text and background. The model overload copies the model into
 * a fresh VueTerminal and draws that.
 */
#include "admin/rendu/grille_terminal.h"

#include "admin/rendu/cadres.h"
#include "admin/rendu/segment.h"
#include "emulateur/utf8.h"

namespace qv {

bool cellule_selectionnee(const PlageSelection& s, int ligne, int colonne) {
    if (ligne < s.ligne_debut || ligne > s.ligne_fin) return false;
    const bool apres_debut = colonne >= s.colonne_debut || (ligne != s.ligne_debut && !s.bloc);
    const bool avant_fin = colonne <= s.colonne_fin || (ligne != s.ligne_fin && !s.bloc);
    return apres_debut && avant_fin;
}

namespace {

// Four one-pixel strips: top, bottom (row b − 1), left, right (column d − 1); the corners are
// written twice with the same colour.
void cadre_creux(Remplissage& r, Rgb c, int32_t g, int32_t h, int32_t d, int32_t b) {
    r.remplir(c, g, h, d - g, 1);
    r.remplir(c, g, b - 1, d - g, 1);
    r.remplir(c, g, h, 1, b - h);
    r.remplir(c, d - 1, h, 1, b - h);
}

void dessiner_curseur(cairo_t* cr, Remplissage& remplissage, const Rectangle& r, const PolicesTerminal& p,
                      const VueTerminal& v, bool focus) {
    const CurseurVue& c = v.curseur;
    // The cursor's grid line shifted by the scroll offset gives its view row, the inverse of ligne
    // = rangee − decalage used for the cells.
    const int rangee = c.ligne + v.decalage;
    // Scrolled back far enough, the cursor's line is below the view.
    if (c.forme == FormeCurseurVue::Cache || rangee < 0 || rangee >= v.lignes) return;
    const int32_t cw = p.largeur_cellule, ch = p.hauteur_cellule;
    const int32_t g = r.gauche + c.colonne * cw, h = r.haut + rangee * ch;
    const int32_t d = g + cw, b = h + ch;
    const Rgb couleur = resoudre_emplacement(INDEX_CURSEUR, v.palette, false);
    // Thickness of the underline and bar: a sixth of the cell width, at least 2 pixels. A 9-pixel
    // cell gives 9 / 6 = 1, raised to 2; an 18-pixel cell gives 3.
    const int32_t t = cw / 6 < 2 ? 2 : cw / 6;
    // Without focus every visible shape becomes the hollow frame; a hidden cursor has already
    // returned above.
    if (!focus || c.forme == FormeCurseurVue::BlocCreux) {
        cadre_creux(remplissage, couleur, g, h, d, b);
        return;
    }
    switch (c.forme) {
        case FormeCurseurVue::Bloc:
            // The cell's own text and background, inverted.
            cairo_save(cr);
            // DIFFERENCE against white turns each channel x into 1 − x, inverting whatever text
            // and background the cell already shows. It goes through cairo because Remplissage
            // only writes directly under OVER or SOURCE.
            cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, g, h, cw, ch);
            cairo_fill(cr);
            cairo_restore(cr);
            break;
        case FormeCurseurVue::Souligne: remplissage.remplir(couleur, g, b - t, cw, t); break;
        case FormeCurseurVue::Barre: remplissage.remplir(couleur, g, h, t, ch); break;
        // Handled before the switch; listed so every shape is named.
        case FormeCurseurVue::BlocCreux:
        case FormeCurseurVue::Cache: break;
    }
}

// Gathers the visible cells into runs, row by row, and draws each row's
// runs when it ends. Returns the number of runs.
int dessiner_cellules(cairo_t* cr, Remplissage& remplissage, const Rectangle& r, const PolicesTerminal& p,
                      const VueTerminal& v, Rgb fond_volet) {
    const int32_t cw = p.largeur_cellule, ch = p.hauteur_cellule;
    // The rows that fit, counting a partial last one: a height of 100 with 17-pixel cells gives
    // (100 + 16) / 17 = 6.
    const int32_t rangees_utiles = (r.hauteur() + ch - 1) / ch;
    // The runs of the current row; drawn together when the row ends. The
    // records are kept from row to row so their buffers are reused.
    std::vector<Segment> rangee_segments;
    // Records in use for the current row; those past it are left from earlier rows and wait to be
    // reused.
    size_t nombre = 0;
    int segments = 0;
    auto terminer_rangee = [&] {
        dessiner_segments(cr, rangee_segments.data(), nombre, p, remplissage);
        segments += static_cast<int>(nombre);
        nombre = 0;
    };
    // Reuses the next record or appends one, and clears it. The reference it returns can be
    // invalidated by a later append, so each cell calls this at most once.
    auto nouveau = [&]() -> Segment& {
        if (nombre == rangee_segments.size()) rangee_segments.emplace_back();
        Segment& n = rangee_segments[nombre++];
        n.vider();
        return n;
    };

    const int rangees = v.lignes < rangees_utiles ? v.lignes : rangees_utiles;
    for (int rangee = 0; rangee < rangees; ++rangee) {
        const int ligne = rangee - v.decalage;  // grid line of this row
        const int32_t y = r.haut + rangee * ch;
        for (int col = 0; col < v.colonnes; ++col) {
            const Cellule& cel = v.cellule(rangee, col);
            // The wide cell before a spacer has already advanced two columns, so skipping it keeps
            // the run contiguous.
            if (cel.a(ESPACEUR)) continue;
            const bool gras = cel.a(GRAS);
            // Only the text colour takes the bold flag, so bold brightens basic text colours but
            // never backgrounds.
            Rgb avant = resoudre_couleur(cel.avant, INDEX_AVANT_PLAN, v.palette, gras);
            Rgb fond = resoudre_couleur(cel.fond, INDEX_ARRIERE_PLAN, v.palette, false);
            // Dimming comes before any swap, so an inverse dim cell shows a dimmed background.
            if (cel.a(ATTENUE)) avant = deux_tiers(avant);
            const bool choisie = v.selection && cellule_selectionnee(*v.selection, ligne, col);
            // Selection and inverse cancel out: an inverse cell inside the selection shows its
            // ordinary colours.
            if (choisie != cel.a(INVERSE)) std::swap(avant, fond);
            // Hidden text becomes the background colour, so the check below draws no character for
            // it.
            if (cel.a(CACHE)) avant = fond;
            // Bold adds 1 and italic adds 2, giving the IndicePolice order: 0 normal, 1 bold, 2
            // italic, 3 bold italic.
            const int police = (gras ? 1 : 0) + (cel.a(ITALIQUE) ? 2 : 0);
            const bool souligne = cel.a(TOUS_SOULIGNEMENTS);
            const bool barre = cel.a(BARRE);
            const bool large = cel.a(LARGE);
            const int32_t avance = large ? 2 * cw : cw;

            Segment* courant = nombre ? &rangee_segments[nombre - 1] : nullptr;
            const bool rejoint = courant && courant->colonne_suivante == col && courant->texte == avant &&
                                 courant->fond == fond && courant->police == police && courant->souligne == souligne &&
                                 courant->barre == barre;
            if (!rejoint) {
                courant = &nouveau();
                Segment& s = *courant;
                s.ligne_visible = rangee;
                s.police = police;
                s.x = r.gauche + col * cw;
                s.y = y;
                s.texte = avant;
                s.fond = fond;
                s.souligne = souligne;
                s.barre = barre;
                // Cells whose background matches the pane's skip their own fill, since the whole
                // rectangle was filled first.
                s.remplir_fond = !(fond == fond_volet);
            }
            Segment& s = *courant;
            const int32_t x = r.gauche + col * cw;
            const auto& zero = cel.zero_largeur();
            // Blanks, controls and the empty cell leave only their background.
            const char32_t c = cel.c < 0x21 ? U' ' : cel.c;
            // When text and background match, nothing of the character would show, so only the
            // run's width grows.
            if (!(avant == fond)) {
                std::optional<uint32_t> g;
                // Four routes: frame characters cadre_trace draws as geometry go to traces; frame
                // characters with a glyph in a face that has a full-block box go to cadres; other
                // glyphs go to glyphes on the baseline (y + ascent); anything else, such as a
                // missing glyph or zero-width additions, goes to faconnees as UTF-8 text.
                const bool trace = zero.empty() && caractere_de_cadre(c) && cadre_trace(c);
                if (zero.empty() && c != U' ' && !trace) g = glyphe_police(p, police, c);
                if (trace) {
                    s.traces.push_back({c, x, avance});
                } else if (g && caractere_de_cadre(c) && boite_cadre(p, police)) {
                    s.cadres.push_back({*g, static_cast<double>(x), static_cast<double>(y)});
                } else if (g) {
                    s.glyphes.push_back({*g, static_cast<double>(x), static_cast<double>(y + p.ascendante)});
                } else if (c != U' ' || !zero.empty()) {
                    CelluleFaconnee f;
                    ecrire_utf8(f.texte, c);
                    for (char32_t z : zero) ecrire_utf8(f.texte, z);
                    f.x = x;
                    f.largeur = avance;
                    s.faconnees.push_back(std::move(f));
                }
            }
            // Past a wide character's spacer, so the next cell can join this run.
            s.colonne_suivante = col + (large ? 2 : 1);
            s.largeur += avance;
        }
        terminer_rangee();
    }
    return segments;
}

}  // namespace

int dessiner_grille_terminal(cairo_t* cr, const Rectangle& r, const PolicesTerminal& p, const VueTerminal& v,
                             bool focus) {
    // An empty rectangle draws nothing and reports 0 runs.
    if (r.vide()) return 0;
    cairo_save(cr);
    cairo_rectangle(cr, r.gauche, r.haut, r.largeur(), r.hauteur());
    cairo_clip(cr);
    // The pane's background: the shell's default background entry, else our default. It is also
    // passed down so cells with this background skip their fill.
    const Rgb fond_volet = resoudre_emplacement(INDEX_ARRIERE_PLAN, v.palette, false);
    int segments = 0;
    {
        // Scoped: the pixels it wrote are handed back to cairo before the
        // context is restored.
        Remplissage remplissage(cr);
        remplissage.remplir(fond_volet, r.gauche, r.haut, r.largeur(), r.hauteur());
        segments = dessiner_cellules(cr, remplissage, r, p, v, fond_volet);
        dessiner_curseur(cr, remplissage, r, p, v, focus);
    }
    cairo_restore(cr);
    return segments;
}

int dessiner_grille_terminal(cairo_t* cr, const Rectangle& r, const PolicesTerminal& p, const ModeleTerminal& m,
                             bool focus) {
    // The view is captured fresh on each call, so nothing carries over between draws.
    VueTerminal vue;
    capturer_vue_terminal(m, vue);
    return dessiner_grille_terminal(cr, r, p, vue, focus);
}

}  // namespace qv
