/*
 * Turns two selection points into a range of grid cells, then the range into text. plage orders
 * the points, clamps them to the grid (history rows have negative line indexes down to
 * -historique()), then shapes the range by kind: simple respects which side of a cell each point
 * lies on, word widens both ends to word bounds across wrapped rows, and block takes a rectangle
 * of columns. texte_plage reads the range row by row, joining wrapped rows and trimming trailing
 * blanks. deplacer shifts both points when lines move.
 */
#include "emulateur/selection.h"
#include "emulateur/utf8.h"

#include <algorithm>
#include <tuple>

namespace qv {

namespace {

// Points compare by line, then column, then side, so the left side of a cell comes before its
// right side.
bool avant(const PointSelection& a, const PointSelection& b) {
    return std::tuple(a.ligne, a.colonne, a.cote == Cote::Droite) <
           std::tuple(b.ligne, b.colonne, b.cote == Cote::Droite);
}

bool separateur_cellule(const Cellule& c) { return separateur_mot(c.c); }

// Start of the word under (ligne, colonne), following wrapped lines upward.
void debut_mot(const Grille& g, int& ligne, int& colonne) {
    // A point on a separator selects only that cell.
    if (separateur_cellule(g[ligne][colonne])) return;
    for (;;) {
        int c = colonne - 1;
        int l = ligne;
        if (c < 0) {
            // Going back past column 0 steps onto the previous row only when that row wraps into
            // this one and lies within the history.
            if (l - 1 < -g.historique() || !g[l - 1].retour()) return;
            --l;
            c = g.colonnes() - 1;
        }
        const Cellule& cel = g[l][c];
        // Spacer cells beside wide characters hold a blank, yet they never end a word.
        if (!cel.a(ESPACEUR | ESPACEUR_TETE) && separateur_cellule(cel)) return;
        ligne = l;
        colonne = c;
    }
}

void fin_mot(const Grille& g, int& ligne, int& colonne) {
    if (separateur_cellule(g[ligne][colonne])) return;
    for (;;) {
        int c = colonne + 1;
        int l = ligne;
        if (c >= g.colonnes()) {
            // Going past the last column steps onto the next row only when this row wraps and the
            // next row is on screen.
            if (!g[l].retour() || l + 1 >= g.lignes()) return;
            ++l;
            c = 0;
        }
        const Cellule& cel = g[l][c];
        if (!cel.a(ESPACEUR | ESPACEUR_TETE) && separateur_cellule(cel)) return;
        ligne = l;
        colonne = c;
    }
}

}  // namespace

bool separateur_mot(char32_t c) {
    switch (c) {
        case U' ':
        case U'\t':
        case U',':
        case U'`':
        case U'|':
        case U':':
        case U'"':
        case U'\'':
        case U'(':
        case U')':
        case U'[':
        case U']':
        case U'{':
        case U'}':
        case U'<':
        case U'>':
        case U'\u2502': return true;
        default: return false;
    }
}

bool Selection::deplacer(int n, int ligne_min) {
    origine_.ligne += n;
    extremite_.ligne += n;
    // Returns whether the higher of the two points is still at or below ligne_min after the shift.
    return std::min(origine_.ligne, extremite_.ligne) >= ligne_min;
}

std::optional<PlageSelection> Selection::plage(const Grille& g) const {
    PointSelection a = origine_;
    PointSelection b = extremite_;
    if (avant(b, a)) std::swap(a, b);
    const int haut = -g.historique();
    const int bas = g.lignes() - 1;
    const int derniere = g.colonnes() - 1;
    auto borner = [&](PointSelection& p) {
        p.ligne = std::clamp(p.ligne, haut, bas);
        p.colonne = std::clamp(p.colonne, 0, derniere);
    };
    // A range lying wholly above the history or below the screen selects nothing.
    if (b.ligne < haut || a.ligne > bas) return std::nullopt;
    borner(a);
    borner(b);

    switch (genre_) {
        case GenreSelection::Simple: {
            // A point on a cell's right side leaves that cell out; e.g. with 80 columns, the right
            // side of column 79 starts at column 0 of the next line.
            if (a.cote == Cote::Droite) {
                if (++a.colonne > derniere) {
                    a.colonne = 0;
                    ++a.ligne;
                }
            }
            if (b.cote == Cote::Gauche) {
                if (--b.colonne < 0) {
                    b.colonne = derniere;
                    --b.ligne;
                }
            }
            // Both points on the right side of one cell leave the start past the end, so nothing
            // is selected.
            if (std::tuple(a.ligne, a.colonne) > std::tuple(b.ligne, b.colonne)) return std::nullopt;
            return PlageSelection{a.ligne, a.colonne, b.ligne, b.colonne, false};
        }
        case GenreSelection::Mot: {
            debut_mot(g, a.ligne, a.colonne);
            fin_mot(g, b.ligne, b.colonne);
            return PlageSelection{a.ligne, a.colonne, b.ligne, b.colonne, false};
        }
        case GenreSelection::Bloc: {
            PointSelection gauche = a.colonne <= b.colonne ? a : b;
            PointSelection droite = a.colonne <= b.colonne ? b : a;
            int cg = gauche.colonne;
            int cd = droite.colonne;
            // The side rule trims the block's columns only when the points lie in different
            // columns.
            if (gauche.cote == Cote::Droite && cg != cd) ++cg;
            if (droite.cote == Cote::Gauche && cg != cd) --cd;
            // A click without a drag (same column, side and line) selects nothing.
            if (cg == cd && gauche.cote == droite.cote && a.ligne == b.ligne) return std::nullopt;
            if (cg > cd) return std::nullopt;
            return PlageSelection{a.ligne, cg, b.ligne, cd, true};
        }
    }
    return std::nullopt;
}

std::string texte_plage(const Grille& g, const PlageSelection& p) {
    std::string texte;
    const int derniere = g.colonnes() - 1;
    for (int l = p.ligne_debut; l <= p.ligne_fin; ++l) {
        const Ligne& ligne = g[l];
        int c0 = p.bloc || l == p.ligne_debut ? p.colonne_debut : 0;
        int c1 = p.bloc || l == p.ligne_fin ? p.colonne_fin : derniere;
        std::string morceau;
        for (int c = c0; c <= c1; ++c) {
            const Cellule& cel = ligne[c];
            if (cel.a(ESPACEUR | ESPACEUR_TETE)) continue;
            if (cel.c == U'\t') {
                morceau.push_back('\t');
                // The blanks a tab jumped over are part of the tab.
                while (c + 1 <= c1 && ligne[c + 1].c == U' ' && (c + 1) % 8 != 0) ++c;
                continue;
            }
            ecrire_utf8(morceau, cel.c);
            for (char32_t z : cel.zero_largeur()) ecrire_utf8(morceau, z);
        }
        // A wrapped row taken to its last column flows into the next row with no newline, and its
        // trailing blanks are kept.
        const bool continue_ligne = !p.bloc && l < p.ligne_fin && ligne.retour() && c1 == derniere;
        if (!continue_ligne) {
            while (!morceau.empty() && morceau.back() == ' ') morceau.pop_back();
        }
        texte += morceau;
        if (l < p.ligne_fin && !continue_ligne) texte.push_back('\n');
    }
    return texte;
}

}  // namespace qv
