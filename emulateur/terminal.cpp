/*
 * The Terminal class applies decoded terminal operations to two screens: a primary one whose grid
 * keeps history and an alternate one without. Each screen has a grid, a cursor and a saved cursor.
 * Printing goes through imprimer_caractere and ecrire_large, or through the imprimer_ascii fast
 * path. Both leave a pending-wrap flag on the cursor, so a character written in the last column
 * only moves output to the next line when another printable character arrives. Every write or edit
 * that could cut a wide character first calls separer_large at both edges, so no half of a pair is
 * left behind. Scrolls that push lines into history go through apres_defilement_historique, which
 * keeps the view offset and the selection on the same text. Other scrolls and line edits drop the
 * selection. Answers to queries, the title, the bell and the clipboard leave only as events to the
 * optional receiver.
 */
#include "emulateur/terminal.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "emulateur/largeur.h"

namespace qv {

namespace {

// Stops fall on every eighth column from column 0. For 20 columns the stops are 0, 8 and 16.
std::vector<bool> tabulations_defaut(int colonnes) {
    std::vector<bool> t(static_cast<size_t>(colonnes));
    for (int c = 0; c < colonnes; c += 8) t[static_cast<size_t>(c)] = true;
    return t;
}

// DEC special graphics for 0x5F-0x7E.
char32_t dessin_lignes(char32_t c) {
    // The 32 entries cover exactly 0x5F to 0x7E and are indexed by the offset from 0x5F. Any
    // character outside that range passes through unchanged.
    static const char32_t table[] = {
        U'\u00a0', U'\u25c6', U'\u2592', U'\u2409', U'\u240c', U'\u240d', U'\u240a', U'\u00b0',
        U'\u00b1', U'\u2424', U'\u240b', U'\u2518', U'\u2510', U'\u250c', U'\u2514', U'\u253c',
        U'\u23ba', U'\u23bb', U'\u2500', U'\u23bc', U'\u23bd', U'\u251c', U'\u2524', U'\u2534',
        U'\u252c', U'\u2502', U'\u2264', U'\u2265', U'\u03c0', U'\u2260', U'\u00a3', U'\u00b7',
    };
    if (c >= 0x5f && c <= 0x7e) return table[c - 0x5f];
    return c;
}

// Any character outside the alphabet is skipped, including '=' padding and whitespace. Each time
// the accumulator holds 8 or more bits, its top byte is emitted. For "TWE=", the letters T, W and
// E give 18 bits and the output "Ma"; the 2 leftover bits are dropped.
std::string decoder_base64(std::string_view s) {
    auto valeur = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string r;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        int v = valeur(c);
        if (v < 0) continue;
        // Older bits shift out of the 32-bit accumulator. At most the lowest 14 are ever read, so
        // nothing needed is lost.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            r.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    return r;
}

// A cell the pen writes: the pen's attributes, colours and supplement
// (underline colour, link), never a layout flag.
inline void poser(Cellule& cible, const Cellule& modele, char32_t c, uint16_t layout) {
    copier_valeur(cible, modele);
    cible.c = c;
    // Only the attribute bits of the pen's flags are kept. The layout flag passed in (0, LARGE or
    // ESPACEUR) then replaces whatever layout flag the target cell had.
    cible.drapeaux = static_cast<uint16_t>((modele.drapeaux & DRAPEAUX_ATTRIBUTS) | layout);
    // The shared supplement is reassigned only when it differs, so the common case of equal
    // pointers does no reference-count work.
    if (cible.supplement != modele.supplement) cible.supplement = modele.supplement;
}

}  // namespace

// The screen is kept to at least 1 line and 2 columns, so a wide character always has room for
// both halves. Only the primary grid gets a history capacity, and the scroll region's bottom
// starts at the full height.
Terminal::Terminal(uint16_t lignes, uint16_t colonnes, ReglagesTerminal reglages,
                   std::shared_ptr<RecepteurEvenements> recepteur)
    : reglages_(reglages),
      recepteur_(std::move(recepteur)),
      lignes_(std::max<int>(1, lignes)),
      colonnes_(std::max<int>(2, colonnes)),
      principal_{Grille(lignes_, colonnes_, reglages.capacite_historique), {}, {}},
      alternatif_{Grille(lignes_, colonnes_, 0), {}, {}},
      tabulations_(tabulations_defaut(colonnes_)),
      region_bas_(lignes_) {}

void Terminal::emettre(EvenementTerminal::Genre genre, std::string texte) {
    // With no receiver, events are dropped.
    if (recepteur_) recepteur_->recevoir_evenement(EvenementTerminal{genre, std::move(texte)});
}

// An erased cell takes only the pen's background colour; its other attributes, foreground and
// supplement stay at their defaults.
Cellule Terminal::cellule_effacee() const {
    Cellule c;
    c.fond = ecran().curseur.modele.fond;
    return c;
}

// ---- Printing -------------------------------------------------------------------

namespace {

// Only reached from separer_large when the cell at `colonne` is a spacer with `colonne` > 0, so
// `colonne - 1` is the wide cell. The pair becomes a plain blank plus an ordinary cell. Keeping
// the function out of line leaves the hot caller small.
[[gnu::noinline]] void defaire_large(Ligne& ligne, int colonne) {
    Cellule& large = ligne[colonne - 1];
    large.c = U' ';
    large.drapeaux &= static_cast<uint16_t>(~LARGE);
    large.supplement.reset();
    ligne[colonne].drapeaux &= static_cast<uint16_t>(~ESPACEUR);
}

}  // namespace

// Called twice for every character printed, and almost never finds a wide
// character to cut: the test stays inline, the work does not.
inline void Terminal::separer_large(Ligne& ligne, int colonne) {
    // `colonne` is a boundary between two cells. Column 0 has nothing to its left, and a boundary
    // at the line's end has nothing to its right, so no pair can straddle either. Writing cells 3
    // to 4 calls this for boundaries 3 and 5.
    if (colonne <= 0 || colonne >= ligne.taille()) return;
    if (ligne.drapeaux(colonne) & ESPACEUR) [[unlikely]]
        defaire_large(ligne, colonne);
}

void Terminal::passer_ligne_suivante() {
    Curseur& k = cur();
    // The line is marked as wrapping onto the next one before the feed, so copying joins the two
    // lines instead of putting a newline between them.
    grille_courante()[k.ligne].fixer_retour(true);
    k.retour_en_attente = false;
    saut_ligne_brut();
    k.colonne = 0;
}

void Terminal::imprimer_caractere(char32_t c) {
    Curseur& k = cur();
    // The character is translated only when the active set of the cursor's charset table is line
    // drawing.
    if (k.jeux[static_cast<size_t>(jeu_actif_)] == JeuCaracteres::DessinLignes) c = dessin_lignes(c);
    // ASCII below 0x7F is width 1 without a table lookup.
    const int largeur = c < 0x7f ? 1 : largeur_caractere(c);
    Grille& g = grille_courante();

    if (largeur == 0) {
        // A combining mark joins the character before it; under a pending
        // wrap that is the cell the cursor still stands on.
        int col = k.colonne;
        // Normally the previous cell holds the last character. Under a pending wrap the cursor has
        // not moved past the last column, so the cursor cell itself holds it.
        if (!k.retour_en_attente && col > 0) --col;
        Ligne& ligne = g[k.ligne];
        // A mark that lands on the spacer half is moved to the wide cell. At column 0 with nothing
        // before, the mark joins cell 0.
        if (ligne[col].a(ESPACEUR) && col > 0) --col;
        ligne[col].ajouter_zero_largeur(c);
        return;
    }

    // The pending wrap is resolved before the write. With autowrap the output moves to the next
    // line; without it, the flag is cleared and the new character overwrites the last column.
    if (k.retour_en_attente) {
        if (modes_.retour_ligne_auto)
            passer_ligne_suivante();
        else
            k.retour_en_attente = false;
    }
    // With 80 columns and the cursor on column 79, 79 + 1 >= 80, so the second half has no cell.
    // Without autowrap the character is dropped entirely.
    if (largeur == 2 && k.colonne + 1 >= colonnes_) {
        if (!modes_.retour_ligne_auto) return;
        // No room for both halves: the last column stays empty, marked, and
        // the character goes to the next line.
        Ligne& ligne = g[k.ligne];
        separer_large(ligne, k.colonne);
        Cellule vide = cellule_effacee();
        ligne[k.colonne] = vide;
        // ESPACEUR_TETE tells copying and later edits that this blank is padding before a wrapped
        // wide character.
        ligne[k.colonne].drapeaux |= ESPACEUR_TETE;
        passer_ligne_suivante();
    }
    ecrire_large(c, largeur);
}

void Terminal::ecrire_large(char32_t c, int largeur) {
    Curseur& k = cur();
    Ligne& ligne = grille_courante()[k.ligne];
    // In insert mode, cells from the cursor shift right by the character's width, and those pushed
    // past the last column are lost. The split at `colonnes_ - largeur` clears a wide pair that
    // the cut would halve.
    if (modes_.insertion) {
        separer_large(ligne, k.colonne);
        separer_large(ligne, colonnes_ - largeur);
        // The line's wrap state is saved before the shift and restored after, since moving cells
        // moves their flags.
        const bool retour = ligne.retour();
        for (int i = colonnes_ - 1; i >= k.colonne + largeur; --i) ligne[i] = std::move(ligne[i - largeur]);
        // Cells that moved right must not carry a wrap or padding flag away from the last cell.
        for (int i = k.colonne + largeur; i < colonnes_; ++i)
            ligne[i].drapeaux &= static_cast<uint16_t>(~(RETOUR | ESPACEUR_TETE));
        ligne.fixer_retour(retour);
    }
    // Both edges of the span about to be overwritten are split, so a wide pair partly covered by
    // the new character does not keep an orphan half.
    separer_large(ligne, k.colonne);
    separer_large(ligne, k.colonne + largeur);
    Cellule* cellules = ligne.cellules_a_ecrire(k.colonne, k.colonne + largeur);
    if (largeur == 1) {
        poser(cellules[0], k.modele, c, 0);
    } else {
        poser(cellules[0], k.modele, c, LARGE);
        poser(cellules[1], k.modele, U' ', ESPACEUR);
    }
    // When the write ends on the last column, the cursor stays there with a pending wrap. For 80
    // columns, a width-1 character at 79 gives 80, which is not < 80, so the column stays 79 and
    // the wrap is pending.
    if (k.colonne + largeur < colonnes_) {
        k.colonne += largeur;
    } else {
        k.colonne = colonnes_ - 1;
        k.retour_en_attente = true;
    }
}

namespace {

// Printable ASCII over cells just marked occupied: the pen is read once for
// the run, and a cell's supplement is only touched when it differs from the
// pen's (almost never, when no link or underline colour is in use).
void ecrire_ascii(Cellule* cellules, const char* texte, int n, const Cellule& modele) {
    // The pen's value is reduced to its colours and attribute bits once, and every cell of the run
    // is copied from this image.
    Cellule image;
    image.avant = modele.avant;
    image.fond = modele.fond;
    image.drapeaux = static_cast<uint16_t>(modele.drapeaux & DRAPEAUX_ATTRIBUTS);
    // Without a pen supplement, the run only needs to clear supplements that cells still hold from
    // earlier output.
    if (!modele.supplement) {
        for (int j = 0; j < n; ++j) {
            Cellule& c = cellules[j];
            copier_valeur(c, image);
            c.c = static_cast<unsigned char>(texte[j]);
            if (c.supplement) [[unlikely]]
                c.supplement.reset();
        }
        return;
    }
    // The pen's supplement is copied once so the loop compares against a local value.
    const PtrSupplement supplement = modele.supplement;
    for (int j = 0; j < n; ++j) {
        Cellule& c = cellules[j];
        copier_valeur(c, image);
        c.c = static_cast<unsigned char>(texte[j]);
        if (c.supplement != supplement) c.supplement = supplement;
    }
}

}  // namespace

void Terminal::imprimer_ascii(std::string_view texte) {
    Curseur& k = cur();
    // Insert mode and any non-ASCII charset need per-character handling, so they take the general
    // path one byte at a time.
    if (modes_.insertion || k.jeux[static_cast<size_t>(jeu_actif_)] != JeuCaracteres::Ascii) {
        for (char c : texte) imprimer_caractere(static_cast<unsigned char>(c));
        return;
    }
    const char* s = texte.data();
    const char* const fin_texte = s + texte.size();
    // Each pass writes as many characters as fit between the cursor and the end of the current
    // line.
    while (s < fin_texte) {
        if (k.retour_en_attente) {
            if (modes_.retour_ligne_auto) {
                passer_ligne_suivante();
            } else {
                // Without autowrap every further character lands on the last column.
                k.retour_en_attente = false;
                // Every character but the last would be overwritten on the last column anyway, so
                // only the final one is written. With "abc" under a pending wrap and no autowrap,
                // only 'c' lands there and the wrap is pending again.
                s = fin_texte - 1;
            }
        }
        Ligne& ligne = grille_courante()[k.ligne];
        const int debut = k.colonne;
        // m is the smaller of the room left on the line and the bytes left. With 80 columns, the
        // cursor at 75 and 10 bytes, m is 5 and fin is 80. The cursor then rests on 79 with a
        // pending wrap, and the next pass wraps and writes the other 5.
        const int m = static_cast<int>(
            std::min<size_t>(static_cast<size_t>(colonnes_ - debut), static_cast<size_t>(fin_texte - s)));
        const int fin = debut + m;
        separer_large(ligne, debut);
        separer_large(ligne, fin);
        // The accessor used for the span depends on whether the pen carries a supplement.
        Cellule* const cellules = k.modele.supplement ? ligne.cellules_a_ecrire(debut, fin)
                                                      : ligne.cellules_ascii_a_ecrire(debut, fin, k.modele);
        ecrire_ascii(cellules, s, m, k.modele);
        s += m;
        if (fin < colonnes_) {
            k.colonne = fin;
        } else {
            k.colonne = colonnes_ - 1;
            k.retour_en_attente = true;
        }
    }
}

// ---- C0 controls ----------------------------------------------------------------

void Terminal::sonner() { emettre(EvenementTerminal::Genre::Sonnerie); }

void Terminal::retour_arriere() {
    Curseur& k = cur();
    // Leaving a pending wrap, the cursor stays on the last column and then steps one left.
    k.retour_en_attente = false;
    if (k.colonne > 0) --k.colonne;
}

void Terminal::retour_chariot() {
    Curseur& k = cur();
    k.retour_en_attente = false;
    k.colonne = 0;
}

void Terminal::saut_ligne_brut() {
    Curseur& k = cur();
    k.retour_en_attente = false;
    // The region scrolls only when the cursor is on its bottom margin. Below the region, the
    // cursor moves down until the screen's last line and then stays.
    if (k.ligne == region_bas_ - 1) {
        defiler_region_haut(region_haut_, 1);
    } else if (k.ligne < lignes_ - 1) {
        ++k.ligne;
    }
}

void Terminal::saut_ligne() {
    saut_ligne_brut();
    // In newline mode a line feed also returns the carriage.
    if (modes_.nouvelle_ligne) cur().colonne = 0;
}

void Terminal::indexer() { saut_ligne_brut(); }

void Terminal::nouvelle_ligne() {
    saut_ligne_brut();
    cur().colonne = 0;
}

void Terminal::index_inverse() {
    Curseur& k = cur();
    k.retour_en_attente = false;
    if (k.ligne == region_haut_) {
        defiler_region_bas(region_haut_, 1);
    } else if (k.ligne > 0) {
        --k.ligne;
    }
}

// ---- Scrolling --------------------------------------------------------------------

void Terminal::apres_defilement_historique(int n) {
    // The view stays on the lines it shows while output goes on.
    if (decalage_ > 0) decalage_ = std::min(decalage_ + n, principal_.grille.historique());
    // The selection moves up with the text by n lines. It is dropped once it starts above the
    // oldest history line, whose number is minus the history size.
    if (selection_ && !selection_->deplacer(-n, -principal_.grille.historique())) selection_.reset();
}

void Terminal::defiler_region_haut(int haut, int n) {
    grille_courante().defiler_haut(haut, region_bas_, n, cellule_effacee());
    const int entrees = haut == 0 && !alternatif_actif_ ? std::min(n, region_bas_) : 0;
    if (entrees > 0) {
        // Even when the history is full, the lines shown moved up by n.
        apres_defilement_historique(entrees);
    } else if (selection_) {
        // Any other scroll changes the text under the selection, so the selection is dropped.
        selection_.reset();
    }
}

void Terminal::defiler_region_bas(int haut, int n) {
    grille_courante().defiler_bas(haut, region_bas_, n, cellule_effacee());
    // Scrolling down never reaches the history and always invalidates the selection.
    if (selection_) selection_.reset();
}

void Terminal::defiler_haut(uint16_t n) { defiler_region_haut(region_haut_, n); }

void Terminal::defiler_bas(uint16_t n) { defiler_region_bas(region_haut_, n); }

// ---- Cursor -----------------------------------------------------------------------

void Terminal::limiter_curseur() {
    Curseur& k = cur();
    k.ligne = std::clamp(k.ligne, 0, lignes_ - 1);
    k.colonne = std::clamp(k.colonne, 0, colonnes_ - 1);
    // The pending wrap only survives when the cursor still stands on the last column.
    if (k.colonne != colonnes_ - 1) k.retour_en_attente = false;
}

void Terminal::placer_curseur(int ligne, int colonne) {
    Curseur& k = cur();
    // The position is absolute screen coordinates, with no origin-mode offset.
    k.ligne = std::clamp(ligne, 0, lignes_ - 1);
    k.colonne = std::clamp(colonne, 0, colonnes_ - 1);
    k.retour_en_attente = false;
}

void Terminal::monter_curseur(uint16_t n) {
    Curseur& k = cur();
    // Inside the region the cursor stops at its top margin.
    const int borne = k.ligne >= region_haut_ ? region_haut_ : 0;
    k.ligne = std::max(borne, k.ligne - n);
    k.retour_en_attente = false;
}

void Terminal::descendre_curseur(uint16_t n) {
    Curseur& k = cur();
    // A cursor above or inside the region stops at its bottom margin; a cursor below it stops at
    // the screen's last line.
    const int borne = k.ligne < region_bas_ ? region_bas_ - 1 : lignes_ - 1;
    k.ligne = std::min(borne, k.ligne + n);
    k.retour_en_attente = false;
}

void Terminal::avancer_curseur(uint16_t n) {
    Curseur& k = cur();
    k.colonne = std::min(colonnes_ - 1, k.colonne + n);
    k.retour_en_attente = false;
}

void Terminal::reculer_curseur(uint16_t n) {
    Curseur& k = cur();
    k.colonne = std::max(0, k.colonne - n);
    k.retour_en_attente = false;
}

void Terminal::descendre_curseur_debut(uint16_t n) {
    descendre_curseur(n);
    cur().colonne = 0;
}

void Terminal::monter_curseur_debut(uint16_t n) {
    monter_curseur(n);
    cur().colonne = 0;
}

void Terminal::aller_colonne(uint16_t colonne) {
    Curseur& k = cur();
    k.colonne = std::min<int>(colonnes_ - 1, colonne);
    k.retour_en_attente = false;
}

void Terminal::aller_ligne(uint16_t ligne) {
    Curseur& k = cur();
    // The line is counted from ligne_min_curseur() and clamped between it and ligne_max_curseur().
    k.ligne = std::clamp(ligne_min_curseur() + ligne, ligne_min_curseur(), ligne_max_curseur());
    k.retour_en_attente = false;
}

void Terminal::aller_a(uint16_t ligne, uint16_t colonne) {
    // The line is set before the column. Each step clears the pending wrap.
    aller_ligne(ligne);
    aller_colonne(colonne);
}

void Terminal::sauver_curseur() {
    Ecran& e = ecran_courant();
    // The whole cursor of the current screen is saved, including its pen and charset designations.
    e.curseur_sauve = e.curseur;
}

void Terminal::restaurer_curseur() {
    Ecran& e = ecran_courant();
    e.curseur = e.curseur_sauve;
    // The restored position is clamped to the screen, and the pending wrap is kept only when the
    // restored cursor is on the last column.
    limiter_curseur();
}

// ---- Tabulation -------------------------------------------------------------------

void Terminal::tabuler(uint16_t n) {
    Curseur& k = cur();
    // Past the last column already: a tab has nowhere to go and the
    // pending wrap stays (xterm).
    if (k.retour_en_attente) return;
    Ligne& ligne = grille_courante()[k.ligne];
    // Each step moves to the next stop or to the last column, whichever comes first. With stops at
    // 0 and 8, a tab from column 3 stops at 8.
    for (int i = 0; i < n && k.colonne < colonnes_ - 1; ++i) {
        // The cell where a tab starts keeps the TAB so copying gives it back.
        if (ligne[k.colonne].c == U' ' && !ligne[k.colonne].a(ESPACEUR | ESPACEUR_TETE)) ligne[k.colonne].c = U'\t';
        do {
            ++k.colonne;
        } while (k.colonne < colonnes_ - 1 && !tabulations_[static_cast<size_t>(k.colonne)]);
    }
}

void Terminal::tabuler_arriere(uint16_t n) {
    Curseur& k = cur();
    k.retour_en_attente = false;
    // Each step moves left to the previous stop, or to column 0 when there is none.
    for (int i = 0; i < n && k.colonne > 0; ++i) {
        do {
            --k.colonne;
        } while (k.colonne > 0 && !tabulations_[static_cast<size_t>(k.colonne)]);
    }
}

// The cursor column is always within the screen, so the index is in range.
void Terminal::poser_tabulation() { tabulations_[static_cast<size_t>(cur().colonne)] = true; }

void Terminal::effacer_tabulations(ModeEffacementTabulations mode) {
    if (mode == ModeEffacementTabulations::Toutes) {
        std::fill(tabulations_.begin(), tabulations_.end(), false);
    } else {
        tabulations_[static_cast<size_t>(cur().colonne)] = false;
    }
}

void Terminal::fixer_tabulations_8() { tabulations_ = tabulations_defaut(colonnes_); }

// ---- Editing ------------------------------------------------------------------------

void Terminal::effacer_cellules(Ligne& ligne, int debut, int fin) {
    // The half-open range [debut, fin) is clamped to the screen, and an empty range changes
    // nothing.
    debut = std::max(debut, 0);
    fin = std::min(fin, colonnes_);
    if (debut >= fin) return;
    separer_large(ligne, debut);
    separer_large(ligne, fin);
    const Cellule vide = cellule_effacee();
    for (int c = debut; c < fin; ++c) ligne[c] = vide;
}

void Terminal::inserer_blancs(uint16_t n) {
    Curseur& k = cur();
    k.retour_en_attente = false;
    Ligne& ligne = grille_courante()[k.ligne];
    // m is at most the cells from the cursor to the end. With 80 columns, the cursor at 78 and n =
    // 5, m is 2: nothing shifts, and cells 78 and 79 are blanked.
    const int m = std::min<int>(n, colonnes_ - k.colonne);
    separer_large(ligne, k.colonne);
    // Cells from `colonnes_ - m` on are pushed off the line, so a wide pair straddling that cut is
    // split first.
    separer_large(ligne, colonnes_ - m);
    const bool retour = ligne.retour();
    for (int i = colonnes_ - 1; i >= k.colonne + m; --i) ligne[i] = std::move(ligne[i - m]);
    const Cellule vide = cellule_effacee();
    for (int i = k.colonne; i < k.colonne + m; ++i) ligne[i] = vide;
    // Layout flags that only make sense on the last cell stay there.
    for (int i = 0; i < colonnes_; ++i) ligne[i].drapeaux &= static_cast<uint16_t>(~(RETOUR | ESPACEUR_TETE));
    ligne.fixer_retour(retour);
}

void Terminal::supprimer_caracteres(uint16_t n) {
    Curseur& k = cur();
    k.retour_en_attente = false;
    Ligne& ligne = grille_courante()[k.ligne];
    const int m = std::min<int>(n, colonnes_ - k.colonne);
    separer_large(ligne, k.colonne);
    // The boundary at the end of the deleted span is split, so a pair straddling it leaves no
    // half.
    separer_large(ligne, k.colonne + m);
    const bool retour = ligne.retour();
    // Cells after the deleted span slide left by m, and the last m cells are then blanked with the
    // erase colour.
    for (int i = k.colonne; i + m < colonnes_; ++i) ligne[i] = std::move(ligne[i + m]);
    const Cellule vide = cellule_effacee();
    for (int i = colonnes_ - m; i < colonnes_; ++i) ligne[i] = vide;
    // Layout flags that only make sense on the last cell stay there.
    for (int i = 0; i < colonnes_; ++i) ligne[i].drapeaux &= static_cast<uint16_t>(~(RETOUR | ESPACEUR_TETE));
    ligne.fixer_retour(retour);
}

void Terminal::effacer_caracteres(uint16_t n) {
    Curseur& k = cur();
    // The end is clamped by effacer_cellules, and the cursor does not move.
    effacer_cellules(grille_courante()[k.ligne], k.colonne, k.colonne + n);
}

void Terminal::inserer_lignes(uint16_t n) {
    Curseur& k = cur();
    // Outside the scroll region, line insertion does nothing.
    if (k.ligne < region_haut_ || k.ligne >= region_bas_) return;
    defiler_region_bas(k.ligne, n);
    k.colonne = 0;
    k.retour_en_attente = false;
}

void Terminal::supprimer_lignes(uint16_t n) {
    Curseur& k = cur();
    if (k.ligne < region_haut_ || k.ligne >= region_bas_) return;
    // Lines deleted inside the screen never go to the history.
    Grille& g = grille_courante();
    const int bas = region_bas_;
    const int m = std::min<int>(n, bas - k.ligne);
    for (int l = k.ligne; l < bas - m; ++l) swap(g[l], g[l + m]);
    const Cellule vide = cellule_effacee();
    for (int l = bas - m; l < bas; ++l) g[l].remplir(vide);
    // The line above the cursor no longer runs into the line that followed it, and the last line
    // moved up no longer runs into the blank lines below it.
    if (k.ligne > 0) g[k.ligne - 1].fixer_retour(false);
    // This holds only when at least one line was moved up.
    if (bas - m - 1 >= k.ligne) g[bas - m - 1].fixer_retour(false);
    if (selection_) selection_.reset();
    k.colonne = 0;
    k.retour_en_attente = false;
}

void Terminal::effacer_ligne(ModeEffacementLigne mode) {
    Curseur& k = cur();
    Ligne& ligne = grille_courante()[k.ligne];
    switch (mode) {
        case ModeEffacementLigne::Droite: effacer_cellules(ligne, debut_effacement_droite(), colonnes_); break;
        // The Gauche and Dessus forms include the cursor's cell.
        case ModeEffacementLigne::Gauche: effacer_cellules(ligne, 0, k.colonne + 1); break;
        case ModeEffacementLigne::Tout: effacer_cellules(ligne, 0, colonnes_); break;
    }
}

void Terminal::effacer_ecran(ModeEffacementEcran mode) {
    Curseur& k = cur();
    Grille& g = grille_courante();
    const Cellule vide = cellule_effacee();
    switch (mode) {
        case ModeEffacementEcran::Dessous:
            effacer_cellules(g[k.ligne], debut_effacement_droite(), colonnes_);
            for (int l = k.ligne + 1; l < lignes_; ++l) g[l].remplir(vide);
            break;
        case ModeEffacementEcran::Dessus:
            for (int l = 0; l < k.ligne; ++l) g[l].remplir(vide);
            effacer_cellules(g[k.ligne], 0, k.colonne + 1);
            break;
        case ModeEffacementEcran::Tout: {
            if (!alternatif_actif_ && g.capacite_historique() > 0) {
                // The erased screen goes to the history, up to its last
                // non-blank line, so nothing the user saw is lost.
                int derniere = lignes_ - 1;
                while (derniere >= 0 && g[derniere].longueur_utile() == 0) --derniere;
                const int n = derniere + 1;
                if (n > 0) {
                    g.defiler_haut(0, lignes_, n, vide);
                    apres_defilement_historique(n);
                }
            }
            for (int l = 0; l < lignes_; ++l) g[l].remplir(vide);
            break;
        }
        case ModeEffacementEcran::Historique:
            // History belongs to the primary grid only. The view offset and the selection refer to
            // it, so both are reset with it.
            if (!alternatif_actif_) {
                principal_.grille.effacer_historique();
                decalage_ = 0;
                selection_.reset();
            }
            break;
    }
}

// The screen fills with 'E' in default attributes. The cursor and the scroll region are left as
// they are.
void Terminal::motif_alignement() {
    Grille& g = grille_courante();
    Cellule e;
    e.c = U'E';
    for (int l = 0; l < lignes_; ++l) g[l].remplir(e);
}

void Terminal::fixer_region_defilement(uint16_t haut, std::optional<uint16_t> bas) {
    // Both arguments are 1-based lines. A bottom of 0, or none, means the last line, and a top of
    // 0 counts as 1.
    const int b = bas && *bas != 0 ? std::min<int>(*bas, lignes_) : lignes_;
    const int h = std::max(1, static_cast<int>(haut));
    if (h >= b) return;
    region_haut_ = std::min(lignes_, h - 1);
    region_bas_ = b;
    Curseur& k = cur();
    // A region change always homes the cursor to the first line it may reach.
    k.ligne = ligne_min_curseur();
    k.colonne = 0;
    k.retour_en_attente = false;
}

// ---- Attributes and charsets ----------------------------------------------------------

void Terminal::attribut_caractere(const Attribut& a) {
    Cellule& m = cur().modele;
    // fixer first clears the `oter` bits and then sets the `mettre` bits. Passing
    // TOUS_SOULIGNEMENTS as `oter` makes the underline styles exclusive.
    auto fixer = [&](uint16_t mettre, uint16_t oter) {
        m.drapeaux = static_cast<uint16_t>((m.drapeaux & ~oter) | mettre);
    };
    auto changer_soulignement = [&](std::optional<Couleur> couleur) {
        m.modifier_supplement([&](SupplementCellule& s) { s.couleur_soulignement = couleur; });
    };
    switch (a.genre) {
        case GenreAttribut::Reinitialiser:
            m.drapeaux = 0;
            m.avant = Couleur{};
            m.fond = Couleur{};
            // A reset keeps any link. The supplement is only changed when an underline colour has
            // to go.
            if (m.couleur_soulignement()) changer_soulignement(std::nullopt);
            break;
        case GenreAttribut::Gras: fixer(GRAS, 0); break;
        case GenreAttribut::Attenue: fixer(ATTENUE, 0); break;
        case GenreAttribut::Italique: fixer(ITALIQUE, 0); break;
        case GenreAttribut::Souligne: fixer(SOULIGNE, TOUS_SOULIGNEMENTS); break;
        case GenreAttribut::DoubleSouligne: fixer(DOUBLE_SOULIGNE, TOUS_SOULIGNEMENTS); break;
        case GenreAttribut::SouligneOndule: fixer(SOULIGNE_ONDULE, TOUS_SOULIGNEMENTS); break;
        case GenreAttribut::SoulignePointille: fixer(SOULIGNE_POINTILLE, TOUS_SOULIGNEMENTS); break;
        case GenreAttribut::SouligneTirets: fixer(SOULIGNE_TIRETS, TOUS_SOULIGNEMENTS); break;
        case GenreAttribut::ClignotementLent:
        case GenreAttribut::ClignotementRapide:
        case GenreAttribut::AnnulerClignotement: break;  // no blink attribute is kept
        case GenreAttribut::Inverse: fixer(INVERSE, 0); break;
        case GenreAttribut::Cache: fixer(CACHE, 0); break;
        case GenreAttribut::Barre: fixer(BARRE, 0); break;
        case GenreAttribut::AnnulerGrasAttenue: fixer(0, GRAS | ATTENUE); break;
        case GenreAttribut::AnnulerItalique: fixer(0, ITALIQUE); break;
        case GenreAttribut::AnnulerSouligne: fixer(0, TOUS_SOULIGNEMENTS); break;
        case GenreAttribut::AnnulerInverse: fixer(0, INVERSE); break;
        case GenreAttribut::AnnulerCache: fixer(0, CACHE); break;
        case GenreAttribut::AnnulerBarre: fixer(0, BARRE); break;
        case GenreAttribut::Avant: m.avant = a.couleur; break;
        case GenreAttribut::ArrierePlan: m.fond = a.couleur; break;
        case GenreAttribut::CouleurSoulignement:
            // The default colour means no underline colour of its own.
            changer_soulignement(a.couleur.est_defaut() ? std::nullopt : std::optional<Couleur>(a.couleur));
            break;
    }
}

void Terminal::designer_jeu(IndexJeu jeu, JeuCaracteres valeur) { cur().jeux[static_cast<size_t>(jeu)] = valeur; }

// ---- Modes ----------------------------------------------------------------------------

void Terminal::changer_mode(ModeAnsi mode, bool oui) {
    switch (mode) {
        case ModeAnsi::Insertion: modes_.insertion = oui; break;
        case ModeAnsi::NouvelleLigne: modes_.nouvelle_ligne = oui; break;
        // Other ANSI modes are accepted and ignored.
        default: break;
    }
}

void Terminal::changer_mode_prive(ModePrive mode, bool oui) {
    switch (mode) {
        case ModePrive::TouchesCurseurApplication: modes_.touches_curseur_application = oui; break;
        case ModePrive::Colonnes132: {
            // The width itself never changes; the side effects stay: whole
            // screen as region, cursor home, screen cleared.
            region_haut_ = 0;
            region_bas_ = lignes_;
            Grille& g = grille_courante();
            // These blanks use default cells, not the pen's background.
            for (int l = 0; l < lignes_; ++l) g[l].remplir(Cellule{});
            placer_curseur(0, 0);
            break;
        }
        case ModePrive::Origine:
            modes_.origine = oui;
            placer_curseur(ligne_min_curseur(), 0);
            break;
        case ModePrive::RetourLigneAuto: modes_.retour_ligne_auto = oui; break;
        case ModePrive::CurseurClignotant:
            modes_.curseur_clignotant = oui;
            emettre(EvenementTerminal::Genre::ClignotementCurseur, oui ? "1" : "0");
            break;
        case ModePrive::CurseurVisible: modes_.curseur_visible = oui; break;
        case ModePrive::RapportClic:
        case ModePrive::RapportGlisser:
        case ModePrive::RapportMouvement:
            // The three mouse reporting modes are exclusive. Enabling one clears the others, and
            // disabling any of them clears all three.
            modes_.rapport_clic = modes_.rapport_glisser = modes_.rapport_mouvement = false;
            if (mode == ModePrive::RapportClic) modes_.rapport_clic = oui;
            if (mode == ModePrive::RapportGlisser) modes_.rapport_glisser = oui;
            if (mode == ModePrive::RapportMouvement) modes_.rapport_mouvement = oui;
            break;
        case ModePrive::RapportFocus: modes_.rapport_focus = oui; break;
        case ModePrive::SourisUtf8:
            // The UTF-8 and SGR mouse encodings are exclusive. Turning one on turns the other off,
            // and turning one off leaves the other as it was.
            modes_.souris_utf8 = oui;
            if (oui) modes_.souris_sgr = false;
            break;
        case ModePrive::SourisSgr:
            modes_.souris_sgr = oui;
            if (oui) modes_.souris_utf8 = false;
            break;
        case ModePrive::DefilementAlternatif: modes_.defilement_alternatif = oui; break;
        case ModePrive::AlerteUrgence: modes_.alerte_urgence = oui; break;
        case ModePrive::EcranAlternatif:
            if (oui)
                entrer_ecran_alternatif();
            else
                quitter_ecran_alternatif();
            break;
        case ModePrive::CollageEncadre: modes_.collage_encadre = oui; break;
        default: break;
    }
}

void Terminal::entrer_ecran_alternatif() {
    if (alternatif_actif_) return;
    // The primary cursor is saved into the primary screen's own slot, which
    // quitter_ecran_alternatif restores.
    principal_.curseur_sauve = principal_.curseur;
    // The alternate screen starts blank, with the primary cursor's place
    // and pen.
    alternatif_.curseur = principal_.curseur;
    Grille& g = alternatif_.grille;
    // Cells are cleared with the primary pen's background, the same rule cellule_effacee applies.
    const Cellule vide = [&] {
        Cellule c;
        c.fond = principal_.curseur.modele.fond;
        return c;
    }();
    for (int l = 0; l < lignes_; ++l) g[l].remplir(vide);
    alternatif_actif_ = true;
    // The view offset and the selection refer to the primary history, so both are reset.
    decalage_ = 0;
    selection_.reset();
}

void Terminal::quitter_ecran_alternatif() {
    // Leaving restores the primary cursor and clamps it. The alternate content stays, but it is
    // blanked again on the next entry.
    if (!alternatif_actif_) return;
    alternatif_actif_ = false;
    principal_.curseur = principal_.curseur_sauve;
    limiter_curseur();
    decalage_ = 0;
    selection_.reset();
}

// ---- Keyboard protocol -------------------------------------------------------------------

void Terminal::fixer_mode_clavier(ModesClavier modes, ComportementModeClavier comportement) {
    // When the settings turn the keyboard protocol off, every request on its stack is ignored.
    if (!reglages_.protocole_clavier) return;
    // An empty stack gets a 0 entry first, so the current modes always have a top entry to change.
    if (pile_clavier_.empty()) pile_clavier_.push_back(0);
    ModesClavier& m = pile_clavier_.back();
    // Only bits inside MASQUE_MODES_CLAVIER are ever stored.
    modes &= MASQUE_MODES_CLAVIER;
    switch (comportement) {
        case ComportementModeClavier::Remplacer: m = modes; break;
        case ComportementModeClavier::Ajouter: m = static_cast<ModesClavier>(m | modes); break;
        case ComportementModeClavier::Retirer: m = static_cast<ModesClavier>(m & ~modes); break;
    }
}

void Terminal::empiler_mode_clavier(ModesClavier modes) {
    if (!reglages_.protocole_clavier) return;
    // The stack holds at most 4096 entries. A push when full drops the oldest entry.
    if (pile_clavier_.size() >= 4096) pile_clavier_.erase(pile_clavier_.begin());
    pile_clavier_.push_back(static_cast<ModesClavier>(modes & MASQUE_MODES_CLAVIER));
}

void Terminal::depiler_modes_clavier(uint16_t n) {
    if (!reglages_.protocole_clavier) return;
    // Popping more entries than the stack holds empties it.
    const size_t m = std::min<size_t>(n, pile_clavier_.size());
    pile_clavier_.resize(pile_clavier_.size() - m);
}

void Terminal::signaler_mode_clavier() {
    if (!reglages_.protocole_clavier) return;
    emettre(EvenementTerminal::Genre::Reponse, "\033[?" + std::to_string(modes_clavier()) + "u");
}

// ---- OSC ------------------------------------------------------------------------------------

void Terminal::fixer_titre(std::string_view titre) {
    titre_ = std::string(titre);
    emettre(EvenementTerminal::Genre::Titre, *titre_);
}

void Terminal::empiler_titre() {
    // The stack has a fixed bound, and the oldest title is dropped first. An unset title is pushed
    // as such.
    if (pile_titres_.size() >= MAX_PILE_TITRES) pile_titres_.pop_front();
    pile_titres_.push_back(titre_);
}

void Terminal::depiler_titre() {
    if (pile_titres_.empty()) return;
    titre_ = std::move(pile_titres_.back());
    pile_titres_.pop_back();
    // Popping an unset title tells the receiver to reset its title.
    if (titre_)
        emettre(EvenementTerminal::Genre::Titre, *titre_);
    else
        emettre(EvenementTerminal::Genre::ReinitialiserTitre);
}

void Terminal::fixer_hyperlien(const std::optional<Hyperlien>& lien) {
    Cellule& m = cur().modele;
    LienPartage nouveau;
    // An empty URI, like no link at all, ends the current link.
    if (lien && !lien->uri.empty()) {
        Hyperlien h = *lien;
        // A link without an id gets one from a running counter and a suffix, so separate unnamed
        // links stay distinct.
        if (h.id.empty()) h.id = std::to_string(compteur_liens_++) + std::string(SUFFIXE_LIEN_GENERE);
        nouveau = std::make_shared<const Hyperlien>(std::move(h));
    }
    // With no link before and none after, the pen's supplement is left alone.
    if (!nouveau && !m.lien()) return;
    m.modifier_supplement([&](SupplementCellule& s) { s.lien = std::move(nouveau); });
}

void Terminal::fixer_couleur(uint16_t index, Rgb rgb) {
    // Indices outside the palette are ignored.
    if (index < TAILLE_PALETTE) palette_[index] = rgb;
}

void Terminal::reinitialiser_couleur(uint16_t index) {
    if (index < TAILLE_PALETTE) palette_[index].reset();
}

void Terminal::signaler_couleur(uint16_t index, Terminateur terminateur) {
    // Indices above INDEX_CURSEUR get no answer. A colour never set is reported from the default
    // colours in the settings.
    if (index > INDEX_CURSEUR) return;
    const Rgb c = palette_[index].value_or(reglages_.couleurs_defaut.couleur(index));
    char tampon[64];
    // Indices below 256 are reported with the "4;index;" prefix. Higher indices are numbered 10
    // plus their offset from INDEX_AVANT_PLAN.
    if (index < 256)
        std::snprintf(tampon, sizeof tampon, "4;%u;", static_cast<unsigned>(index));
    else
        std::snprintf(tampon, sizeof tampon, "%u;", static_cast<unsigned>(10 + index - INDEX_AVANT_PLAN));
    std::string reponse = std::string("\033]") + tampon;
    // Each 8-bit component is written twice to form four hex digits, so r = 0x1a gives "1a1a".
    std::snprintf(tampon, sizeof tampon, "rgb:%02x%02x/%02x%02x/%02x%02x", c.r, c.r, c.g, c.g, c.b, c.b);
    reponse += tampon;
    // The answer ends with the same terminator the request used.
    reponse += terminateur == Terminateur::Bel ? "\007" : "\033\\";
    emettre(EvenementTerminal::Genre::Reponse, std::move(reponse));
}

void Terminal::stocker_presse_papiers(uint8_t, std::string_view base64) {
    if (!reglages_.presse_papiers_stockage) return;
    // The selection argument is ignored. The decoded bytes are passed on as they are.
    emettre(EvenementTerminal::Genre::StockerPressePapiers, decoder_base64(base64));
}

void Terminal::charger_presse_papiers(uint8_t, Terminateur) {
    // Reading the clipboard back to the shell is refused by the settings;
    // even when allowed, the answer would only reach the sink.
    if (!reglages_.presse_papiers_chargement) return;
    emettre(EvenementTerminal::Genre::Reponse, {});
}

// The icon itself is not kept, and the event carries no text.
void Terminal::fixer_icone_souris(IconeSouris) { emettre(EvenementTerminal::Genre::IconeSouris); }

// ---- Queries: answers only reach the sink ---------------------------------------------------

void Terminal::identifier_terminal(IdentificationDemandee genre) {
    // The primary request gets the first answer; every other request gets the second.
    emettre(EvenementTerminal::Genre::Reponse, genre == IdentificationDemandee::Primaire ? "\033[?6c" : "\033[>0;0;1c");
}

void Terminal::etat_peripherique(uint16_t n) {
    if (n == 5) {
        emettre(EvenementTerminal::Genre::Reponse, "\033[0n");
    } else if (n == 6) {
        const Curseur& k = curseur();
        const int ligne = k.ligne - (modes_.origine ? region_haut_ : 0);
        emettre(EvenementTerminal::Genre::Reponse,
                "\033[" + std::to_string(ligne + 1) + ";" + std::to_string(k.colonne + 1) + "R");
    }
}

void Terminal::signaler_mode(ModeAnsi mode) {
    int etat = 0;
    // 1 means set, 2 means reset, and 0 means a mode this terminal does not track.
    if (mode == ModeAnsi::Insertion) etat = modes_.insertion ? 1 : 2;
    if (mode == ModeAnsi::NouvelleLigne) etat = modes_.nouvelle_ligne ? 1 : 2;
    emettre(EvenementTerminal::Genre::Reponse,
            "\033[" + std::to_string(numero_mode(mode)) + ";" + std::to_string(etat) + "$y");
}

void Terminal::signaler_mode_prive(ModePrive mode) {
    // Every private mode is reported with state 0.
    emettre(EvenementTerminal::Genre::Reponse, "\033[?" + std::to_string(numero_mode(mode)) + ";0$y");
}

void Terminal::signaler_taille_caracteres() {
    emettre(EvenementTerminal::Genre::Reponse,
            "\033[8;" + std::to_string(lignes_) + ";" + std::to_string(colonnes_) + "t");
}

// ---- Full reset ----------------------------------------------------------------------------

void Terminal::reinitialiser() {
    // The alternate screen is left first, so the primary cursor is restored before being reset.
    // The history itself is kept.
    if (alternatif_actif_) quitter_ecran_alternatif();
    Grille& g = principal_.grille;
    for (int l = 0; l < lignes_; ++l) g[l].remplir(Cellule{});
    for (int l = 0; l < lignes_; ++l) alternatif_.grille[l].remplir(Cellule{});
    principal_.curseur = Curseur{};
    principal_.curseur_sauve = Curseur{};
    alternatif_.curseur = Curseur{};
    alternatif_.curseur_sauve = Curseur{};
    const bool clignotait = modes_.curseur_clignotant;
    modes_ = EtatModes{};
    // The receiver hears about blinking only if it was on before the reset.
    if (clignotait) emettre(EvenementTerminal::Genre::ClignotementCurseur, "0");
    tabulations_ = tabulations_defaut(colonnes_);
    region_haut_ = 0;
    region_bas_ = lignes_;
    jeu_actif_ = IndexJeu::G0;
    palette_ = {};
    if (titre_) emettre(EvenementTerminal::Genre::ReinitialiserTitre);
    titre_.reset();
    pile_titres_.clear();
    style_curseur_.reset();
    pile_clavier_.clear();
    decalage_ = 0;
    selection_.reset();
}

// ---- View -----------------------------------------------------------------------------------

void Terminal::defiler_affichage(int n) { decalage_ = std::clamp(decalage_ + n, 0, grille().historique()); }

// Starting a selection replaces any existing one.
void Terminal::commencer_selection(GenreSelection genre, PointSelection point) { selection_.emplace(genre, point); }

void Terminal::etendre_selection(PointSelection point) {
    if (selection_) selection_->etendre(point);
}

std::optional<PlageSelection> Terminal::plage_selection() const {
    if (!selection_) return std::nullopt;
    // The range is computed on the grid currently shown, so a primary-screen selection is not
    // measured against the alternate grid.
    return selection_->plage(grille());
}

std::optional<std::string> Terminal::texte_selection() const {
    auto p = plage_selection();
    if (!p) return std::nullopt;
    return texte_plage(grille(), *p);
}

}  // namespace qv
