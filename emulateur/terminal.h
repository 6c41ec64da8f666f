// The full terminal model: two screens (the primary one with its history,
// the alternate one without), their cursors and saved cursors, character
// sets, modes, tab stops, scroll region, palette, title and title stack,
// hyperlinks, the view's scroll position and the selection.
//
// `Terminal` is itself a handler for `Processeur`: feed it bytes with
// `Processeur::avancer(terminal, ...)`. Every operation has the effect xterm
// gives it. Nothing is ever written back to the shell: queries, the bell and
// clipboard requests become events for the sink given at creation.
//
// All state is readable whichever screen is shown.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulateur/couleurs_defaut.h"
#include "emulateur/curseur.h"
#include "emulateur/etat_modes.h"
#include "emulateur/evenements.h"
#include "emulateur/grille.h"
#include "emulateur/operations.h"
#include "emulateur/selection.h"

namespace qv {

struct ReglagesTerminal {
    size_t capacite_historique = 10000;
    // The progressive keyboard-enhancement protocol (CSI = / > / < / ? u).
    bool protocole_clavier = false;
    // OSC 52: whether the shell may set the clipboard, and read it.
    bool presse_papiers_stockage = true;
    bool presse_papiers_chargement = false;
    StyleCurseur style_curseur_defaut{};  // steady block
    // What the viewer paints where the shell set no colour: the answers to
    // colour queries.
    CouleursDefaut couleurs_defaut = couleurs_xterm();
};

// One screen: its lines, its cursor and the record DECSC saved on it.
struct Ecran {
    Grille grille;
    Curseur curseur;
    Curseur curseur_sauve;
};

// Links opened without an id get a counter followed by this suffix.
inline constexpr std::string_view SUFFIXE_LIEN_GENERE = "_qvauto";

// Most titles CSI 22 t keeps; pushing more drops the oldest.
inline constexpr size_t MAX_PILE_TITRES = 4096;

struct CelluleVisible {
    int ligne;  // grid line: negative in the history
    int colonne;
    Cellule cellule;  // a copy: history lines are packed
};

class Terminal : public GestionnaireNeutre<Terminal> {
public:
    // Rows below 1 become 1, columns below 2 become 2.
    Terminal(uint16_t lignes, uint16_t colonnes, ReglagesTerminal reglages = {},
             std::shared_ptr<RecepteurEvenements> recepteur = nullptr);

    // ---- Size and reset ------------------------------------------------------
    // New size (same bounds as creation). The primary screen rewraps its
    // wrapped lines to the new width; the region becomes the whole screen.
    void redimensionner(uint16_t lignes, uint16_t colonnes);

    // ---- Reads -----------------------------------------------------------------
    int lignes() const { return lignes_; }
    int colonnes() const { return colonnes_; }
    bool ecran_alternatif_actif() const { return alternatif_actif_; }
    const Ecran& ecran_principal() const { return principal_; }
    const Ecran& ecran_alternatif() const { return alternatif_; }
    const Ecran& ecran() const { return alternatif_actif_ ? alternatif_ : principal_; }
    const Grille& grille() const { return ecran().grille; }
    const Curseur& curseur() const { return ecran().curseur; }
    const Curseur& curseur_sauve() const { return ecran().curseur_sauve; }
    // History lines of the primary screen, whichever screen is shown.
    int lignes_historique() const { return principal_.grille.historique(); }
    const EtatModes& modes() const { return modes_; }
    bool mode_origine() const { return modes_.origine; }
    const std::vector<bool>& tabulations() const { return tabulations_; }
    int region_haut() const { return region_haut_; }
    int region_bas() const { return region_bas_; }  // exclusive
    IndexJeu jeu_actif() const { return jeu_actif_; }
    // The palette as the shell set it: unset entries use the viewer's theme.
    const std::array<std::optional<Rgb>, TAILLE_PALETTE>& palette() const { return palette_; }
    const std::optional<std::string>& titre() const { return titre_; }
    size_t profondeur_pile_titres() const { return pile_titres_.size(); }
    // DECSCUSR's style, or the default style when none was set.
    StyleCurseur style_curseur() const { return style_curseur_.value_or(reglages_.style_curseur_defaut); }
    const ReglagesTerminal& reglages() const { return reglages_; }
    // The viewer's colours, given once it knows which model it shows.
    void fixer_couleurs_defaut(const CouleursDefaut& couleurs) { reglages_.couleurs_defaut = couleurs; }

    // ---- Direct edits (beside the handler operations) --------------------------
    // Erases from the cursor to the end of the screen (ED 0).
    void effacer_vers_fin_ecran() { effacer_ecran(ModeEffacementEcran::Dessous); }
    // Moves the cursor to a screen position, origin mode ignored, and clears
    // the pending wrap.
    void placer_curseur(int ligne, int colonne);
    void fixer_retour_en_attente(bool oui) { ecran_courant().curseur.retour_en_attente = oui; }

    // ---- View: scroll position, visible cells, selection ------------------------
    // Lines of history the view is scrolled back, 0 = following the output.
    int decalage_affichage() const { return decalage_; }
    // Positive toward older lines; kept between 0 and the history size.
    void defiler_affichage(int lignes);
    void defiler_affichage_pages(int pages) { defiler_affichage(pages * lignes_); }

    class CellulesVisibles {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = CelluleVisible;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = CelluleVisible;
            iterator(const Grille* g, int ligne, int colonne) : g_(g), l_(ligne), c_(colonne) {}
            CelluleVisible operator*() const { return {l_, c_, (*g_)[l_][c_]}; }
            iterator& operator++() {
                if (++c_ == g_->colonnes()) {
                    c_ = 0;
                    ++l_;
                }
                return *this;
            }
            iterator operator++(int) {
                auto t = *this;
                ++*this;
                return t;
            }
            bool operator==(const iterator& o) const { return l_ == o.l_ && c_ == o.c_; }

        private:
            const Grille* g_;
            int l_;
            int c_;
        };
        CellulesVisibles(const Grille* g, int haut) : g_(g), haut_(haut) {}
        iterator begin() const { return {g_, haut_, 0}; }
        iterator end() const { return {g_, haut_ + g_->lignes(), 0}; }

    private:
        const Grille* g_;
        int haut_;
    };
    // The cells on view, row by row from the top visible line.
    CellulesVisibles cellules_visibles() const { return {&grille(), -decalage_}; }

    void commencer_selection(GenreSelection genre, PointSelection point);
    void etendre_selection(PointSelection point);
    void effacer_selection() { selection_.reset(); }
    const std::optional<Selection>& selection() const { return selection_; }
    std::optional<PlageSelection> plage_selection() const;
    // The selected text; nothing when no cell is selected.
    std::optional<std::string> texte_selection() const;

    // ---- Handler operations ----------------------------------------------------
    void imprimer_caractere(char32_t c);
    void imprimer_ascii(std::string_view texte);

    void sonner();
    void retour_arriere();
    void retour_chariot();
    void saut_ligne();
    void indexer();
    void nouvelle_ligne();
    void index_inverse();
    void changer_jeu_actif(IndexJeu jeu) { jeu_actif_ = jeu; }

    void monter_curseur(uint16_t n);
    void descendre_curseur(uint16_t n);
    void avancer_curseur(uint16_t n);
    void reculer_curseur(uint16_t n);
    void descendre_curseur_debut(uint16_t n);
    void monter_curseur_debut(uint16_t n);
    void aller_colonne(uint16_t colonne);
    void aller_ligne(uint16_t ligne);
    void aller_a(uint16_t ligne, uint16_t colonne);
    void sauver_curseur();
    void restaurer_curseur();

    void tabuler(uint16_t n);
    void tabuler_arriere(uint16_t n);
    void poser_tabulation();
    void effacer_tabulations(ModeEffacementTabulations mode);
    void fixer_tabulations_8();

    void inserer_blancs(uint16_t n);
    void supprimer_caracteres(uint16_t n);
    void effacer_caracteres(uint16_t n);
    void inserer_lignes(uint16_t n);
    void supprimer_lignes(uint16_t n);
    void effacer_ligne(ModeEffacementLigne mode);
    void effacer_ecran(ModeEffacementEcran mode);
    void defiler_haut(uint16_t n);
    void defiler_bas(uint16_t n);
    void motif_alignement();
    void fixer_region_defilement(uint16_t haut, std::optional<uint16_t> bas);

    void attribut_caractere(const Attribut& a);
    void designer_jeu(IndexJeu jeu, JeuCaracteres valeur);
    void fixer_style_curseur(std::optional<StyleCurseur> style) { style_curseur_ = style; }

    void fixer_mode(ModeAnsi mode) { changer_mode(mode, true); }
    void annuler_mode(ModeAnsi mode) { changer_mode(mode, false); }
    void fixer_mode_prive(ModePrive mode) { changer_mode_prive(mode, true); }
    void annuler_mode_prive(ModePrive mode) { changer_mode_prive(mode, false); }
    void fixer_clavier_application() { modes_.clavier_application = true; }
    void fixer_clavier_numerique() { modes_.clavier_application = false; }

    void fixer_mode_clavier(ModesClavier modes, ComportementModeClavier comportement);
    void empiler_mode_clavier(ModesClavier modes);
    void depiler_modes_clavier(uint16_t n);
    void signaler_mode_clavier();

    void fixer_titre(std::string_view titre);
    void empiler_titre();
    void depiler_titre();
    void fixer_hyperlien(const std::optional<Hyperlien>& lien);
    void fixer_couleur(uint16_t index, Rgb rgb);
    void reinitialiser_couleur(uint16_t index);
    // Answers "?" for a palette index (OSC 4) or the foreground, background
    // or cursor (OSC 10, 11, 12) as xterm does: the colour in four hex
    // digits per component, ended like the query.
    void signaler_couleur(uint16_t index, Terminateur terminateur);
    void stocker_presse_papiers(uint8_t selection, std::string_view base64);
    void charger_presse_papiers(uint8_t selection, Terminateur terminateur);
    void fixer_icone_souris(IconeSouris icone);

    void identifier_terminal(IdentificationDemandee genre);
    void etat_peripherique(uint16_t n);
    void signaler_mode(ModeAnsi mode);
    void signaler_mode_prive(ModePrive mode);
    void signaler_taille_caracteres();

    // RIS: primary screen, cursor, modes, tab stops, palette, title and its
    // stack, region, keyboard state; the history is kept.
    void reinitialiser();

    // The keyboard-protocol flags in force (always 0 with the protocol off).
    ModesClavier modes_clavier() const { return pile_clavier_.empty() ? 0 : pile_clavier_.back(); }

private:
    Ecran& ecran_courant() { return alternatif_actif_ ? alternatif_ : principal_; }
    Grille& grille_courante() { return ecran_courant().grille; }
    Curseur& cur() { return ecran_courant().curseur; }

    // An erased cell: a blank with the pen's background (xterm's BCE).
    Cellule cellule_effacee() const;
    void emettre(EvenementTerminal::Genre genre, std::string texte = {});

    void ecrire_large(char32_t c, int largeur);
    void passer_ligne_suivante();  // the wrap itself
    void saut_ligne_brut();        // LF without LNM
    void defiler_region_haut(int haut, int n);
    void defiler_region_bas(int haut, int n);
    // Blanks both halves of a wide character cut by a change at `colonne`.
    void separer_large(Ligne& ligne, int colonne);
    void effacer_cellules(Ligne& ligne, int debut, int fin);
    void limiter_curseur();
    // Under a pending wrap the cursor is past the last column: erasing to
    // the right erases nothing there (programs such as ls end full-width
    // coloured lines with EL and expect the last character to stay).
    int debut_effacement_droite() const { return curseur().retour_en_attente ? colonnes_ : curseur().colonne; }
    int ligne_min_curseur() const { return modes_.origine ? region_haut_ : 0; }
    int ligne_max_curseur() const { return modes_.origine ? region_bas_ - 1 : lignes_ - 1; }

    void changer_mode(ModeAnsi mode, bool oui);
    void changer_mode_prive(ModePrive mode, bool oui);
    void entrer_ecran_alternatif();
    void quitter_ecran_alternatif();
    void reflow_principal(int lignes, int colonnes);
    void redimensionner_alternatif(int lignes, int colonnes);
    void apres_defilement_historique(int n);

    ReglagesTerminal reglages_;
    std::shared_ptr<RecepteurEvenements> recepteur_;
    int lignes_;
    int colonnes_;
    Ecran principal_;
    Ecran alternatif_;
    bool alternatif_actif_ = false;
    EtatModes modes_;
    std::vector<bool> tabulations_;
    int region_haut_ = 0;
    int region_bas_;
    IndexJeu jeu_actif_ = IndexJeu::G0;
    std::array<std::optional<Rgb>, TAILLE_PALETTE> palette_{};
    std::optional<std::string> titre_;
    std::deque<std::optional<std::string>> pile_titres_;
    std::optional<StyleCurseur> style_curseur_;
    std::vector<ModesClavier> pile_clavier_;
    uint64_t compteur_liens_ = 0;
    int decalage_ = 0;
    std::optional<Selection> selection_;
};

}  // namespace qv
