/*
 * A terminal screen model that keeps only cells, cursor, pen and a few modes. Bytes given to
 * alimenter go through processeur_, which calls the nested Gestionnaire; it updates the model and
 * passes every sequence it does not act on to the optional callbacks, at most once per sequence
 * number. grilles_[0] and grilles_[1] are the main and alternate screens, each with lines of
 * cells, a cursor, a saved cursor, a scroll region (haut inclusive, bas exclusive) and an origin
 * flag. The cursor column may equal colonnes_, a pending wrap that the next printed character
 * turns into a line break. The formatting methods turn the state back into escape sequences for
 * redrawing it.
 */
#include "emulateur/modele_simple.h"
#include "emulateur/utf8.h"

#include <utf8proc.h>

#include <algorithm>

namespace qv {

namespace {

// Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "é" (two bytes) counts as 1.
size_t nombre_points_code(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
    return n;
}

// The result is always 0, 1 or 2: a negative width counts as 1 and anything above 2 as 2. A width
// of 0 sends the character to ajouter_zero_largeur.
int largeur(char32_t c) {
    int l = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
    return l < 0 ? 1 : l > 2 ? 2 : l;
}

std::string nombre(unsigned v) { return std::to_string(v); }

// Appends the SGR parameters for one colour, each with its leading ';', and appends nothing for
// the default colour. Traces: indexed 3 in short form as background gives ";43"; indexed 12 in
// short form as foreground gives 90+12-8 = ";94"; indexed 200 otherwise gives ";38;5;200"; direct
// (10,20,30) as background gives ";48;2;10;20;30".
void parametres_couleur(std::string& s, const Couleur& c, bool fond) {
    // Appended piece by piece: "literal" + std::string trips a false
    // -Wrestrict in g++ 12 at -O3.
    switch (c.genre) {
        case Couleur::Genre::Defaut: return;
        case Couleur::Genre::Indexee:
            s += ';';
            if (c.forme_courte() && c.index < 8)
                s += nombre((fond ? 40u : 30u) + c.index);
            else if (c.forme_courte())
                s += nombre((fond ? 100u : 90u) + c.index - 8u);
            else {
                s += fond ? "48;5;" : "38;5;";
                s += nombre(c.index);
            }
            return;
        case Couleur::Genre::Directe:
            s += fond ? ";48;2;" : ";38;2;";
            s += nombre(c.rgb.r);
            s += ';';
            s += nombre(c.rgb.g);
            s += ';';
            s += nombre(c.rgb.b);
            return;
    }
}

// CUP counts from 1, so the 0-based cell (0,0) becomes "\033[1;1H".
std::string cup(unsigned ligne, unsigned colonne) {
    return "\033[" + nombre(ligne + 1) + ";" + nombre(colonne + 1) + "H";
}

}  // namespace

// Always starts with parameter 0, so the sequence sets the whole pen from a reset rather than
// changing only part of it. Bold with indexed foreground 1 in short form gives "\033[0;1;31m".
std::string sgr_attributs(const AttributsSimples& a) {
    std::string s = "\033[0";
    if (a.gras) s += ";1";
    if (a.attenue) s += ";2";
    if (a.italique) s += ";3";
    if (a.souligne) s += ";4";
    if (a.inverse) s += ";7";
    parametres_couleur(s, a.avant, false);
    parametres_couleur(s, a.fond, true);
    return s + "m";
}

// The processor's handler: acts on what the simple model keeps and hands
// every other sequence to the callbacks, once per sequence.
struct ModeleSimple::Gestionnaire : GestionnaireNeutre<ModeleSimple::Gestionnaire> {
    // Borrowed model: a handler is built for one alimenter or fixer_mode_prive call and lives no
    // longer than that call.
    ModeleSimple& m;
    explicit Gestionnaire(ModeleSimple& modele) : m(modele) {}

    // The check on sequence_signalee_ makes a sequence that reaches several unhandled calls report
    // only once. Nothing is reported when there are no callbacks.
    void non_traite() {
        const Processeur& p = m.processeur_;
        if (!m.rappels_ || p.numero_sequence() == m.sequence_signalee_) return;
        m.sequence_signalee_ = p.numero_sequence();
        switch (p.genre_courant()) {
            case Processeur::Genre::Echappement:
                m.rappels_->echappement_non_traite(m, p.intermediaires_courants(), p.final_courant());
                break;
            case Processeur::Genre::Csi: m.rappels_->csi_non_traitee(m, p.csi_courante()); break;
            case Processeur::Genre::Osc: m.rappels_->osc_non_traitee(m, p.champs_osc_courants()); break;
            case Processeur::Genre::Aucun: break;
        }
    }

    void imprimer_caractere(char32_t c) { m.imprimer(c); }
    void imprimer_ascii(std::string_view t) { m.imprimer_ascii(t); }
    // Because it starts from colonne_effective, backspacing from a pending wrap at column 80 of an
    // 80-column line lands on 78, not 79.
    void retour_arriere() {
        uint16_t c = m.colonne_effective();
        m.fixer_colonne(c > 0 ? static_cast<uint16_t>(c - 1) : 0);
    }
    void retour_chariot() { m.fixer_colonne(0); }
    void saut_ligne() { m.saut_ligne(); }
    void indexer() { m.saut_ligne(); }
    // The column reset comes first. saut_ligne then keeps column 0.
    void nouvelle_ligne() {
        m.fixer_colonne(0);
        m.saut_ligne();
    }
    void index_inverse() { m.index_inverse(); }

    void monter_curseur(uint16_t n) { m.deplacer_vertical(-static_cast<int>(n)); }
    void descendre_curseur(uint16_t n) { m.deplacer_vertical(n); }
    // The move starts from the clamped column and stops at the last column, and it also clears a
    // pending wrap.
    void avancer_curseur(uint16_t n) {
        m.fixer_colonne(static_cast<uint16_t>(std::min<int>(m.colonne_effective() + n, m.colonnes_ - 1)));
    }
    void reculer_curseur(uint16_t n) {
        m.fixer_colonne(static_cast<uint16_t>(std::max<int>(m.colonne_effective() - n, 0)));
    }
    void descendre_curseur_debut(uint16_t n) {
        m.deplacer_vertical(n);
        m.fixer_colonne(0);
    }
    void monter_curseur_debut(uint16_t n) {
        m.deplacer_vertical(-static_cast<int>(n));
        m.fixer_colonne(0);
    }
    // Unlike aller_a, this ignores origin mode and only clamps to the last column.
    void aller_colonne(uint16_t c) { m.fixer_colonne(std::min<uint16_t>(c, m.colonnes_ - 1)); }
    // The line goes through aller_a, so it is relative to the region in origin mode. The column is
    // kept.
    void aller_ligne(uint16_t l) { m.aller_a(l, m.colonne_effective()); }
    void aller_a(uint16_t l, uint16_t c) { m.aller_a(l, c); }
    void sauver_curseur() { m.sauver_curseur(); }
    void restaurer_curseur() { m.restaurer_curseur(); }

    // Each step asks the callbacks for the next stop. When there are no callbacks, or they give
    // none, it uses the next multiple of 8. Results are clamped to the last column, and the loop
    // stops early there. Width 80: from 5 it goes to 8; from 77 it goes to 79 and stops.
    void tabuler(uint16_t n) {
        int c = m.colonne_effective();
        for (uint16_t i = 0; i < n && c < m.colonnes_ - 1; ++i) {
            std::optional<uint16_t> cible;
            if (m.rappels_) cible = m.rappels_->tabulation_suivante(m, static_cast<uint16_t>(c));
            c = cible ? std::min<int>(*cible, m.colonnes_ - 1) : std::min((c / 8 + 1) * 8, m.colonnes_ - 1);
        }
        m.fixer_colonne(static_cast<uint16_t>(c));
    }
    // Each step goes to the previous multiple of 8: 17 gives 16, and 8 gives 0. It never uses the
    // callbacks.
    void tabuler_arriere(uint16_t n) {
        int c = m.colonne_effective();
        for (uint16_t i = 0; i < n && c > 0; ++i) c = (c - 1) / 8 * 8;
        m.fixer_colonne(static_cast<uint16_t>(c));
    }

    // Rewriting the column clears a pending wrap. After the insert the line is cut back to its
    // width. If that leaves the first half of a wide character in the last cell with its second
    // half cut off, the last cell is blanked. Width 10, cursor 7, n 5: n becomes 3.
    void inserer_blancs(uint16_t n) {
        Grille& g = m.grille();
        uint16_t c = m.colonne_effective();
        m.fixer_colonne(c);
        auto& cel = g.lignes[g.curseur.ligne].cellules;
        m.casser_large(g.curseur.ligne, c);
        n = static_cast<uint16_t>(std::min<int>(n, m.colonnes_ - c));
        cel.insert(cel.begin() + c, n, m.cellule_effacee());
        cel.resize(m.colonnes_);
        if (cel.back().large) cel.back() = m.cellule_effacee();
    }
    // Wide pairs are broken at both edges of the cut before erasing, so no half survives alone.
    // When c+n equals the width, casser_large returns at once. The line is refilled on the right
    // with cells in the current background.
    void supprimer_caracteres(uint16_t n) {
        Grille& g = m.grille();
        uint16_t c = m.colonne_effective();
        m.fixer_colonne(c);
        n = static_cast<uint16_t>(std::min<int>(n, m.colonnes_ - c));
        m.casser_large(g.curseur.ligne, c);
        m.casser_large(g.curseur.ligne, static_cast<uint16_t>(c + n));
        auto& cel = g.lignes[g.curseur.ligne].cellules;
        cel.erase(cel.begin() + c, cel.begin() + c + n);
        cel.resize(m.colonnes_, m.cellule_effacee());
    }
    // Blanks cells without shifting the rest, ending at the line's end at most.
    void effacer_caracteres(uint16_t n) {
        uint16_t c = m.colonne_effective();
        m.fixer_colonne(c);
        m.effacer(m.grille().curseur.ligne, c, static_cast<uint16_t>(std::min<int>(c + n, m.colonnes_)));
    }
    // Acts only when the cursor is inside the scroll region. The last n lines of the region rotate
    // to the cursor's line and are blanked, and lines below the region stay put. Region 0..24,
    // cursor 20, n 10: n becomes 4.
    void inserer_lignes(uint16_t n) {
        Grille& g = m.grille();
        uint16_t l = g.curseur.ligne;
        if (l < g.haut || l >= g.bas) return;
        n = static_cast<uint16_t>(std::min<int>(n, g.bas - l));
        auto debut = g.lignes.begin() + l;
        auto fin = g.lignes.begin() + g.bas;
        std::rotate(debut, fin - n, fin);
        for (auto it = debut; it != debut + n; ++it) m.vider_ligne(*it);
        g.curseur.colonne = 0;
    }
    // The mirror of inserer_lignes: lines from the cursor rotate up by n within the region, and
    // the n lines freed at its bottom are blanked.
    void supprimer_lignes(uint16_t n) {
        Grille& g = m.grille();
        uint16_t l = g.curseur.ligne;
        if (l < g.haut || l >= g.bas) return;
        n = static_cast<uint16_t>(std::min<int>(n, g.bas - l));
        auto debut = g.lignes.begin() + l;
        auto fin = g.lignes.begin() + g.bas;
        std::rotate(debut, debut + n, fin);
        for (auto it = fin - n; it != fin; ++it) m.vider_ligne(*it);
        g.curseur.colonne = 0;
    }
    // Left and all erasures include the cursor's cell, hence c + 1.
    void effacer_ligne(ModeEffacementLigne mode) {
        Grille& g = m.grille();
        uint16_t l = g.curseur.ligne;
        uint16_t c = m.colonne_effective();
        switch (mode) {
            case ModeEffacementLigne::Droite: m.effacer(l, c, m.colonnes_); break;
            case ModeEffacementLigne::Gauche: m.effacer(l, 0, static_cast<uint16_t>(c + 1)); break;
            case ModeEffacementLigne::Tout: m.effacer(l, 0, m.colonnes_); break;
        }
    }
    // Each case runs through effacer, so wide pairs on the edges are broken and the current
    // background is painted.
    void effacer_ecran(ModeEffacementEcran mode) {
        Grille& g = m.grille();
        uint16_t l = g.curseur.ligne;
        uint16_t c = m.colonne_effective();
        switch (mode) {
            case ModeEffacementEcran::Dessous:
                m.effacer(l, c, m.colonnes_);
                for (uint16_t i = static_cast<uint16_t>(l + 1); i < m.lignes_; ++i) m.effacer(i, 0, m.colonnes_);
                break;
            case ModeEffacementEcran::Dessus:
                for (uint16_t i = 0; i < l; ++i) m.effacer(i, 0, m.colonnes_);
                m.effacer(l, 0, static_cast<uint16_t>(c + 1));
                break;
            case ModeEffacementEcran::Tout:
                for (uint16_t i = 0; i < m.lignes_; ++i) m.effacer(i, 0, m.colonnes_);
                break;
            case ModeEffacementEcran::Historique: break;  // there is no history
        }
    }
    void defiler_haut(uint16_t n) { m.defiler_haut(n); }
    void defiler_bas(uint16_t n) { m.defiler_bas(n); }

    // Both bounds arrive 1-based. The bottom bound, inclusive in 1-based terms, equals the
    // exclusive 0-based bas. haut 2 and bas 10 give rows 1 to 9. When bas is absent or too large
    // it becomes the screen height. A region of one line, such as 5;5, is ignored. When the region
    // is accepted, the cursor goes home, relative to the region in origin mode.
    void fixer_region_defilement(uint16_t haut, std::optional<uint16_t> bas) {
        Grille& g = m.grille();
        int b = std::min<int>(bas.value_or(m.lignes_), m.lignes_);
        int h = haut - 1;
        if (h + 1 >= b) return;  // fewer than two lines: refused
        g.haut = static_cast<uint16_t>(h);
        g.bas = static_cast<uint16_t>(b);
        m.aller_a(0, 0);
    }

    void attribut_caractere(const Attribut& a) { m.attribut(a); }
    void fixer_style_curseur(std::optional<StyleCurseur> s) { m.style_curseur_ = s; }
    void fixer_mode_prive(ModePrive mode) { m.fixer_mode_prive(numero_mode(mode), true); }
    void annuler_mode_prive(ModePrive mode) { m.fixer_mode_prive(numero_mode(mode), false); }
    void fixer_clavier_application() { m.clavier_application_ = true; }
    void fixer_clavier_numerique() { m.clavier_application_ = false; }
    void fixer_titre(std::string_view t) { m.titre_ = std::string(t); }
    // The model is reset first, so the callbacks see it already blank.
    void reinitialiser() {
        m.reinitialiser();
        if (m.rappels_) m.rappels_->reinitialise(m);
    }

    // Everything below is the callbacks' business.
    void poser_tabulation() { non_traite(); }
    void effacer_tabulations(ModeEffacementTabulations) { non_traite(); }
    void fixer_tabulations_8() { non_traite(); }
    void motif_alignement() { non_traite(); }
    void designer_jeu(IndexJeu, JeuCaracteres) { non_traite(); }
    void fixer_mode(ModeAnsi) { non_traite(); }
    void annuler_mode(ModeAnsi) { non_traite(); }
    void fixer_mode_clavier(ModesClavier, ComportementModeClavier) { non_traite(); }
    void empiler_mode_clavier(ModesClavier) { non_traite(); }
    void depiler_modes_clavier(uint16_t) { non_traite(); }
    void signaler_mode_clavier() { non_traite(); }
    void fixer_touches_modifiees(TouchesModifiees) { non_traite(); }
    void signaler_touches_modifiees() { non_traite(); }
    void fixer_chemin_caracteres(CheminCaracteres, MiseAJourChemin) { non_traite(); }
    void empiler_titre() { non_traite(); }
    void depiler_titre() { non_traite(); }
    void fixer_hyperlien(const std::optional<Hyperlien>&) { non_traite(); }
    void fixer_couleur(uint16_t, Rgb) { non_traite(); }
    void reinitialiser_couleur(uint16_t) { non_traite(); }
    void signaler_couleur(uint16_t, Terminateur) { non_traite(); }
    void stocker_presse_papiers(uint8_t, std::string_view) { non_traite(); }
    void charger_presse_papiers(uint8_t, Terminateur) { non_traite(); }
    void fixer_icone_souris(IconeSouris) { non_traite(); }
    void identifier_terminal(IdentificationDemandee) { non_traite(); }
    void etat_peripherique(uint16_t) { non_traite(); }
    void signaler_mode(ModeAnsi) { non_traite(); }
    void signaler_mode_prive(ModePrive) { non_traite(); }
    void signaler_taille_pixels() { non_traite(); }
    void signaler_taille_cellule() { non_traite(); }
    void signaler_taille_caracteres() { non_traite(); }
    void csi_non_reconnue(const SequenceCsi&) { non_traite(); }
    void echappement_non_reconnu(std::string_view, char) { non_traite(); }
    void osc_non_reconnue(std::span<const std::string_view>, Terminateur) { non_traite(); }
    void marque_shell(std::span<const std::string_view>) { non_traite(); }
};

// Both sizes are at least 1, so the lignes_ - 1 and colonnes_ - 1 used throughout never wrap
// around.
ModeleSimple::ModeleSimple(uint16_t lignes, uint16_t colonnes, RappelsModeleSimple* rappels)
    : lignes_(std::max<uint16_t>(lignes, 1)), colonnes_(std::max<uint16_t>(colonnes, 1)), rappels_(rappels) {
    vider_grille(grilles_[0]);
    vider_grille(grilles_[1]);
}

// Everything is copied except the callbacks, which start null, so the copy never reports to the
// original's callbacks.
ModeleSimple::ModeleSimple(const ModeleSimple& autre)
    : lignes_(autre.lignes_),
      colonnes_(autre.colonnes_),
      grilles_{autre.grilles_[0], autre.grilles_[1]},
      alternatif_(autre.alternatif_),
      stylo_(autre.stylo_),
      curseur_cache_(autre.curseur_cache_),
      curseur_application_(autre.curseur_application_),
      clavier_application_(autre.clavier_application_),
      collage_encadre_(autre.collage_encadre_),
      rapport_souris_(autre.rapport_souris_),
      encodage_souris_(autre.encodage_souris_),
      style_curseur_(autre.style_curseur_),
      titre_(autre.titre_),
      processeur_(autre.processeur_),
      sequence_signalee_(autre.sequence_signalee_),
      rappels_(nullptr) {}

// The full copy is built first and then moved into *this.
ModeleSimple& ModeleSimple::operator=(const ModeleSimple& autre) {
    if (this != &autre) {
        ModeleSimple copie(autre);
        *this = std::move(copie);
    }
    return *this;
}

// Blanks a grid in place: switching to the alternate screen happens at
// every start of a full-screen program, and reallocation costs dearly.
void ModeleSimple::vider_grille(Grille& g) const {
    // resize followed by fill keeps the lines' existing storage. The grid gets default cells, not
    // the current background. Its cursor goes home, its saved cursor is dropped, its region
    // becomes the full screen and origin mode is turned off.
    g.lignes.resize(lignes_);
    for (Ligne& l : g.lignes) {
        l.cellules.resize(colonnes_);
        std::fill(l.cellules.begin(), l.cellules.end(), CelluleSimple{});
        l.renvoyee = false;
    }
    g.curseur = {};
    g.sauve.reset();
    g.haut = 0;
    g.bas = lignes_;
    g.origine = false;
}

// Only the background is taken from the pen; text, flags and other attributes stay default.
CelluleSimple ModeleSimple::cellule_effacee() const {
    // Erasing paints the current background, as terminals do.
    CelluleSimple c;
    c.attributs.fond = stylo_.fond;
    return c;
}

// The handler is rebuilt on each call, while processeur_ is a member and so keeps its state
// between calls.
void ModeleSimple::alimenter(const uint8_t* octets, size_t taille) {
    Gestionnaire g(*this);
    processeur_.avancer(g, octets, taille);
}

// The stored column can be colonnes_ during a pending wrap. This gives the cell the cursor really
// sits on.
uint16_t ModeleSimple::colonne_effective() const {
    return std::min<uint16_t>(grille().curseur.colonne, static_cast<uint16_t>(colonnes_ - 1));
}

void ModeleSimple::fixer_colonne(uint16_t c) { grille().curseur.colonne = c; }

void ModeleSimple::aller_a(uint16_t ligne, uint16_t colonne) {
    Grille& g = grille();
    if (g.origine) {
        g.curseur.ligne = static_cast<uint16_t>(std::min<int>(g.haut + ligne, g.bas - 1));
    } else {
        g.curseur.ligne = std::min<uint16_t>(ligne, static_cast<uint16_t>(lignes_ - 1));
    }
    g.curseur.colonne = std::min<uint16_t>(colonne, static_cast<uint16_t>(colonnes_ - 1));
}

void ModeleSimple::deplacer_vertical(int delta) {
    Grille& g = grille();
    int l = g.curseur.ligne;
    // Inside the region the cursor stops at its edges; outside, at the screen's.
    int haut = l >= g.haut ? g.haut : 0;
    int bas = l < g.bas ? g.bas - 1 : lignes_ - 1;
    l = std::clamp(l + delta, haut, bas);
    g.curseur.ligne = static_cast<uint16_t>(l);
    g.curseur.colonne = colonne_effective();
}

// Only the pair touched at `colonne` is blanked. The other cells keep their content.
void ModeleSimple::casser_large(uint16_t ligne, uint16_t colonne) {
    // Overwriting or erasing half of a wide character blanks the other half.
    auto& cel = grille().lignes[ligne].cellules;
    if (colonne >= colonnes_) return;
    if (cel[colonne].suite_large && colonne > 0) {
        cel[colonne - 1] = cellule_effacee();
        cel[colonne] = cellule_effacee();
    } else if (cel[colonne].large && colonne + 1 < colonnes_) {
        cel[colonne + 1] = cellule_effacee();
        cel[colonne] = cellule_effacee();
    }
}

// Erases [debut, fin). The pair at fin is broken because its first half may lie inside the range.
// The wrap flag is cleared only when the erasure reaches the line's end.
void ModeleSimple::effacer(uint16_t ligne, uint16_t debut, uint16_t fin) {
    if (debut >= fin) return;
    casser_large(ligne, debut);
    if (fin < colonnes_) casser_large(ligne, fin);
    Ligne& l = grille().lignes[ligne];
    std::fill(l.cellules.begin() + debut, l.cellules.begin() + fin, cellule_effacee());
    if (fin == colonnes_) l.renvoyee = false;
}

void ModeleSimple::vider_ligne(Ligne& l) const {
    std::fill(l.cellules.begin(), l.cellules.end(), cellule_effacee());
    l.renvoyee = false;
}

// Lines are rotated in place and blanked, never reallocated: scrolling is
// the hot path of a busy shell.
void ModeleSimple::defiler_haut(uint16_t n) {
    Grille& g = grille();
    n = static_cast<uint16_t>(std::min<int>(n, g.bas - g.haut));
    auto debut = g.lignes.begin() + g.haut;
    auto fin = g.lignes.begin() + g.bas;
    std::rotate(debut, debut + n, fin);
    for (auto it = fin - n; it != fin; ++it) vider_ligne(*it);
}

// Lines move down within the region, and the n lines freed at its top are blanked.
void ModeleSimple::defiler_bas(uint16_t n) {
    Grille& g = grille();
    n = static_cast<uint16_t>(std::min<int>(n, g.bas - g.haut));
    auto debut = g.lignes.begin() + g.haut;
    auto fin = g.lignes.begin() + g.bas;
    std::rotate(debut, fin - n, fin);
    for (auto it = debut; it != debut + n; ++it) vider_ligne(*it);
}

// The screen scrolls only when the cursor is on the region's last line. Below the region the
// cursor moves down until the screen's last line and then stays. The column clamp clears a pending
// wrap.
void ModeleSimple::saut_ligne() {
    Grille& g = grille();
    g.curseur.colonne = colonne_effective();
    if (g.curseur.ligne + 1 == g.bas)
        defiler_haut(1);
    else if (g.curseur.ligne + 1 < lignes_)
        ++g.curseur.ligne;
}

// The mirror of saut_ligne: it scrolls down only on the region's top line.
void ModeleSimple::index_inverse() {
    Grille& g = grille();
    g.curseur.colonne = colonne_effective();
    if (g.curseur.ligne == g.haut)
        defiler_bas(1);
    else if (g.curseur.ligne > 0)
        --g.curseur.ligne;
}

// The flag set here is what contenu and ecrire_ecran use to join this line with the next.
void ModeleSimple::renvoyer_a_la_ligne() {
    Grille& g = grille();
    g.lignes[g.curseur.ligne].renvoyee = true;
    g.curseur.colonne = 0;
    if (g.curseur.ligne + 1 == g.bas)
        defiler_haut(1);
    else if (g.curseur.ligne + 1 < lignes_)
        ++g.curseur.ligne;
}

// The mark attaches to the cell before the cursor, or to the first half of a wide character when
// that cell is its second half. At a pending wrap the column is colonnes_, so it reaches the last
// cell. It is dropped on an empty cell or when the cell already holds more than MAX_ADDITIONS code
// points.
void ModeleSimple::ajouter_zero_largeur(char32_t c) {
    Grille& g = grille();
    int col = g.curseur.colonne;
    if (col == 0) return;  // nothing before it to attach to
    CelluleSimple* cible = &g.lignes[g.curseur.ligne].cellules[col - 1];
    if (cible->suite_large && col >= 2) cible = &g.lignes[g.curseur.ligne].cellules[col - 2];
    if (cible->texte.empty() || nombre_points_code(cible->texte) > MAX_ADDITIONS) return;
    ecrire_utf8(cible->texte, c);
}

void ModeleSimple::imprimer(char32_t c) {
    int l = largeur(c);
    if (l == 0) {
        ajouter_zero_largeur(c);
        return;
    }
    Grille& g = grille();
    if (g.curseur.colonne >= colonnes_) renvoyer_a_la_ligne();
    if (l == 2 && g.curseur.colonne + 1 >= colonnes_) {
        if (colonnes_ < 2) return;  // a wide character cannot fit at all
        // No room for both halves: the last cell stays blank and the
        // character goes to the next line.
        casser_large(g.curseur.ligne, g.curseur.colonne);
        g.lignes[g.curseur.ligne].cellules[g.curseur.colonne] = cellule_effacee();
        renvoyer_a_la_ligne();
    }
    uint16_t ligne = g.curseur.ligne;
    uint16_t col = g.curseur.colonne;
    // Both cells about to be written may belong to older wide pairs, so each pair is broken first.
    casser_large(ligne, col);
    if (l == 2) casser_large(ligne, static_cast<uint16_t>(col + 1));
    auto& cel = g.lignes[ligne].cellules;
    CelluleSimple& cible = cel[col];
    cible.texte.clear();
    ecrire_utf8(cible.texte, c);
    cible.attributs = stylo_;
    cible.large = l == 2;
    cible.suite_large = false;
    if (l == 2) {
        CelluleSimple& suite = cel[col + 1];
        suite.texte.clear();
        suite.attributs = stylo_;
        suite.large = false;
        suite.suite_large = true;
    }
    g.curseur.colonne = static_cast<uint16_t>(col + l);
}

// Writes in chunks that fit the rest of the line, wrapping between chunks. Width 10, column 7,
// five bytes: three go to 7..9, the cursor reaches 10, and the next pass wraps and writes two.
// Pairs are broken only at the chunk's two ends, because every cell between them is overwritten
// anyway.
void ModeleSimple::imprimer_ascii(std::string_view texte) {
    Grille& g = grille();
    size_t i = 0;
    while (i < texte.size()) {
        if (g.curseur.colonne >= colonnes_) renvoyer_a_la_ligne();
        uint16_t ligne = g.curseur.ligne;
        uint16_t col = g.curseur.colonne;
        auto& cel = g.lignes[ligne].cellules;
        size_t n = std::min<size_t>(texte.size() - i, colonnes_ - col);
        casser_large(ligne, col);
        casser_large(ligne, static_cast<uint16_t>(col + n - 1));
        for (size_t k = 0; k < n; ++k) {
            CelluleSimple& cible = cel[col + k];
            cible.texte.assign(1, texte[i + k]);
            cible.attributs = stylo_;
            cible.large = false;
            cible.suite_large = false;
        }
        g.curseur.colonne = static_cast<uint16_t>(col + n);
        i += n;
    }
}

// Each grid has its own saved cursor. The position is saved as is, including a pending wrap.
void ModeleSimple::sauver_curseur() {
    Grille& g = grille();
    g.sauve = CurseurSauve{g.curseur, stylo_, g.origine};
}

// The column is clamped to colonnes_, not colonnes_ - 1, so a saved pending wrap survives. The
// line is clamped in case the screen shrank since the save.
void ModeleSimple::restaurer_curseur() {
    Grille& g = grille();
    // With nothing saved, DECRC goes home with the default attributes.
    CurseurSauve s = g.sauve.value_or(CurseurSauve{});
    g.curseur.ligne = std::min<uint16_t>(s.position.ligne, static_cast<uint16_t>(lignes_ - 1));
    g.curseur.colonne = std::min<uint16_t>(s.position.colonne, colonnes_);
    stylo_ = s.attributs;
    g.origine = s.origine;
}

// Does nothing when the requested screen is already active. On entry, saving happens before
// alternatif_ changes, and the alternate grid takes the main cursor's position. Without effacer
// (mode 47) the alternate grid keeps its old content. On exit, alternatif_ is cleared before
// restoring.
void ModeleSimple::changer_ecran(bool alternatif, bool sauver, bool effacer) {
    if (alternatif == alternatif_) return;
    if (alternatif) {
        if (sauver) sauver_curseur();
        PositionSimple pos = grilles_[0].curseur;
        if (effacer) vider_grille(grilles_[1]);
        grilles_[1].curseur = pos;
        alternatif_ = true;
    } else {
        alternatif_ = false;
        if (sauver) restaurer_curseur();
    }
}

// Modes 9, 1000, 1002 and 1003 share one field: the last one set wins, and resetting any of them
// turns reporting off. 1005 and 1006 share the encoding the same way. Mode 6 also sends the cursor
// home. Other numbers are reported through a temporary handler.
void ModeleSimple::fixer_mode_prive(uint16_t mode, bool actif) {
    switch (mode) {
        case 1: curseur_application_ = actif; break;
        case 6:
            grille().origine = actif;
            aller_a(0, 0);
            break;
        case 9: rapport_souris_ = actif ? RapportSouris::X10 : RapportSouris::Aucun; break;
        case 25: curseur_cache_ = !actif; break;
        case 47: changer_ecran(actif, false, false); break;
        case 1047: changer_ecran(actif, false, true); break;
        case 1049: changer_ecran(actif, true, true); break;
        case 1000: rapport_souris_ = actif ? RapportSouris::Clic : RapportSouris::Aucun; break;
        case 1002: rapport_souris_ = actif ? RapportSouris::Glisser : RapportSouris::Aucun; break;
        case 1003: rapport_souris_ = actif ? RapportSouris::Mouvement : RapportSouris::Aucun; break;
        case 1005: encodage_souris_ = actif ? EncodageSouris::Utf8 : EncodageSouris::Defaut; break;
        case 1006: encodage_souris_ = actif ? EncodageSouris::Sgr : EncodageSouris::Defaut; break;
        case 2004: collage_encadre_ = actif; break;
        default: {
            Gestionnaire g(*this);
            g.non_traite();
            break;
        }
    }
}

// All underline styles collapse into the one souligne flag.
void ModeleSimple::attribut(const Attribut& a) {
    AttributsSimples& s = stylo_;
    switch (a.genre) {
        case GenreAttribut::Reinitialiser: s = AttributsSimples{}; break;
        case GenreAttribut::Gras: s.gras = true; break;
        case GenreAttribut::Attenue: s.attenue = true; break;
        case GenreAttribut::Italique: s.italique = true; break;
        case GenreAttribut::Souligne:
        case GenreAttribut::DoubleSouligne:
        case GenreAttribut::SouligneOndule:
        case GenreAttribut::SoulignePointille:
        case GenreAttribut::SouligneTirets: s.souligne = true; break;
        case GenreAttribut::Inverse: s.inverse = true; break;
        case GenreAttribut::AnnulerGrasAttenue:
            s.gras = false;
            s.attenue = false;
            break;
        case GenreAttribut::AnnulerItalique: s.italique = false; break;
        case GenreAttribut::AnnulerSouligne: s.souligne = false; break;
        case GenreAttribut::AnnulerInverse: s.inverse = false; break;
        case GenreAttribut::Avant: s.avant = a.couleur; break;
        case GenreAttribut::ArrierePlan: s.fond = a.couleur; break;
        default: break;  // blink, hidden, strikeout, underline colour: not kept
    }
}

// Dimensions, callbacks and processor state are kept; only screen content, pen and modes return to
// their defaults.
void ModeleSimple::reinitialiser() {
    vider_grille(grilles_[0]);
    vider_grille(grilles_[1]);
    alternatif_ = false;
    stylo_ = {};
    curseur_cache_ = false;
    curseur_application_ = false;
    clavier_application_ = false;
    collage_encadre_ = false;
    rapport_souris_ = RapportSouris::Aucun;
    encodage_souris_ = EncodageSouris::Defaut;
    style_curseur_.reset();
    titre_.clear();
}

// Both grids are resized. Trace: 24 lines with the cursor on 20, resized to 10: the top 11 lines
// are removed and the cursor lands on 9. Shortened lines lose their wrap flag, and a wide first
// half left in the last cell is blanked. The column may stay at colonnes, as a pending wrap. The
// region becomes the full screen, while saved cursors are left as they are.
void ModeleSimple::redimensionner(uint16_t lignes, uint16_t colonnes) {
    lignes = std::max<uint16_t>(lignes, 1);
    colonnes = std::max<uint16_t>(colonnes, 1);
    for (Grille& g : grilles_) {
        // Keep the cursor's line on screen: drop lines from the top first.
        if (g.curseur.ligne >= lignes) {
            size_t retirer = g.curseur.ligne - lignes + 1u;
            g.lignes.erase(g.lignes.begin(), g.lignes.begin() + static_cast<long>(retirer));
            g.curseur.ligne = static_cast<uint16_t>(lignes - 1);
        }
        g.lignes.resize(lignes, Ligne{std::vector<CelluleSimple>(colonnes), false});
        for (Ligne& l : g.lignes) {
            if (l.cellules.size() > colonnes) {
                l.cellules.resize(colonnes);
                l.renvoyee = false;
                if (l.cellules.back().large) l.cellules.back() = CelluleSimple{};
            } else {
                l.cellules.resize(colonnes);
            }
        }
        g.curseur.colonne = std::min(g.curseur.colonne, colonnes);
        g.haut = 0;
        g.bas = lignes;
    }
    lignes_ = lignes;
    colonnes_ = colonnes;
}

// Returns null for any position outside the screen.
const CelluleSimple* ModeleSimple::cellule(uint16_t ligne, uint16_t colonne) const {
    if (ligne >= lignes_ || colonne >= colonnes_) return nullptr;
    return &grille().lignes[ligne].cellules[colonne];
}

bool ModeleSimple::ligne_renvoyee(uint16_t ligne) const { return ligne < lignes_ && grille().lignes[ligne].renvoyee; }

// Empty cells read as spaces and second halves are skipped. Trailing spaces are trimmed, so spaces
// the program printed itself are trimmed too. fin is clamped to the width; debut is not.
std::string ModeleSimple::texte_ligne(uint16_t ligne, uint16_t debut, uint16_t fin) const {
    std::string s;
    if (ligne >= lignes_) return s;
    fin = std::min(fin, colonnes_);
    const auto& cel = grille().lignes[ligne].cellules;
    for (uint16_t c = debut; c < fin; ++c) {
        if (cel[c].suite_large) continue;
        s += cel[c].texte.empty() ? std::string(" ") : cel[c].texte;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A wrapped line, unless it is the last, is written at full width with no newline, so a wrapped
// run reads as one logical line. Trailing newlines are dropped.
std::string ModeleSimple::contenu() const {
    std::string s;
    for (uint16_t l = 0; l < lignes_; ++l) {
        const Ligne& ligne = grille().lignes[l];
        if (ligne.renvoyee && l + 1 < lignes_) {
            // A wrapped line keeps its full width.
            for (const CelluleSimple& c : ligne.cellules)
                if (!c.suite_large) s += c.texte.empty() ? std::string(" ") : c.texte;
        } else {
            s += texte_ligne(l, 0, colonnes_);
            s += '\n';
        }
    }
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::string ModeleSimple::attributs_formates() const { return sgr_attributs(stylo_); }

std::string ModeleSimple::etat_curseur_formate() const {
    return (curseur_cache_ ? "\033[?25l" : "\033[?25h") + position_formatee();
}

// A cursor-position sequence cannot recreate a pending wrap, so it moves to the last cell, or to
// the first half of a wide pair there, and prints that cell again in its own pen. The current pen
// is restored afterwards. Width 80: the result is CUP to column 80, then the cell's text.
std::string ModeleSimple::position_formatee() const {
    std::string s;
    const Grille& g = grille();
    if (g.curseur.colonne < colonnes_) return s + cup(g.curseur.ligne, g.curseur.colonne);
    // A pending wrap is armed again by printing the last cell once more.
    uint16_t c = static_cast<uint16_t>(colonnes_ - 1);
    const auto& cel = g.lignes[g.curseur.ligne].cellules;
    if (cel[c].suite_large && c > 0) --c;
    s += cup(g.curseur.ligne, c);
    s += sgr_attributs(cel[c].attributs);
    s += cel[c].texte.empty() ? std::string(" ") : cel[c].texte;
    return s + sgr_attributs(stylo_);
}

// Each line not continuing a wrap starts with a cursor-position sequence. A wrapped line is
// printed in full, blanks included, so that printing it arrives at the terminal's own wrap and the
// next line follows without any positioning. A pen change is emitted only when a cell's attributes
// differ from the previous one's.
std::string ModeleSimple::ecrire_ecran() const {
    std::string s;
    const Grille& g = grille();
    AttributsSimples stylo;
    s += "\033[0m";
    bool suite = false;  // the line before wrapped into this one
    for (uint16_t l = 0; l < lignes_; ++l) {
        const Ligne& ligne = g.lignes[l];
        const bool renvoyee = ligne.renvoyee && l + 1 < lignes_;
        int fin = colonnes_;
        if (!renvoyee) {
            while (fin > 0 && ligne.cellules[fin - 1].est_blanche()) --fin;
        }
        // A blank line after a wrapped one still needs one printed cell, or the pending wrap would
        // never turn into a line break.
        if (fin == 0 && suite) fin = 1;  // print something, so the wrap happens
        if (fin == 0) {
            suite = false;
            continue;
        }
        if (!suite) s += cup(l, 0);
        for (int c = 0; c < fin; ++c) {
            const CelluleSimple& cel = ligne.cellules[c];
            if (cel.suite_large) continue;
            if (cel.est_blanche() && !renvoyee) {
                int n = 1;
                while (c + n < fin && ligne.cellules[c + n].est_blanche()) ++n;
                // A run of blanks becomes a cursor-forward move only when something follows it on
                // the line. It is never used at column 0 of a continued line, where only printing
                // completes the pending wrap.
                if (c + n < fin && !(suite && c == 0)) {
                    s += "\033[" + nombre(static_cast<unsigned>(n)) + "C";
                    c += n - 1;
                    continue;
                }
            }
            if (cel.attributs != stylo) {
                s += sgr_attributs(cel.attributs);
                stylo = cel.attributs;
            }
            s += cel.texte.empty() ? std::string(" ") : cel.texte;
        }
        suite = renvoyee;
    }
    return s;
}

// The pen comes last, so output that follows uses the model's current pen.
std::string ModeleSimple::contenu_formate() const {
    std::string s = curseur_cache_ ? "\033[?25l" : "\033[?25h";
    s += ecrire_ecran();
    s += position_formatee();
    s += attributs_formates();
    return s;
}

// Each mode is written only when it differs from its default. The cursor style is sent as
// DECSCUSR, a number followed by " q".
std::string ModeleSimple::etat_formate() const {
    std::string s = contenu_formate();
    if (clavier_application_) s += "\033=";
    if (curseur_application_) s += "\033[?1h";
    if (collage_encadre_) s += "\033[?2004h";
    switch (rapport_souris_) {
        case RapportSouris::Aucun: break;
        case RapportSouris::X10: s += "\033[?9h"; break;
        case RapportSouris::Clic: s += "\033[?1000h"; break;
        case RapportSouris::Glisser: s += "\033[?1002h"; break;
        case RapportSouris::Mouvement: s += "\033[?1003h"; break;
    }
    switch (encodage_souris_) {
        case EncodageSouris::Defaut: break;
        case EncodageSouris::Utf8: s += "\033[?1005h"; break;
        case EncodageSouris::Sgr: s += "\033[?1006h"; break;
    }
    if (style_curseur_) s += "\033[" + nombre(static_cast<unsigned>(numero_decscusr(*style_curseur_))) + " q";
    return s;
}

}  // namespace qv
