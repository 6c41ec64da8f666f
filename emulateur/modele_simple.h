// The simple screen model: a grid for the shown screen and one for the
// alternate screen, a cursor, the current attributes, the input modes and
// a title, with no history. It rides on the same processor as the full
// model, and hands every sequence it does not act on to its callbacks, so
// that its owner can keep what it drops (tab stops, hyperlinks, ...).
//
// The model is a plain value: a copy holds the same screens, cursors, saved
// cursors, attributes, regions and modes, with its parser at rest and no
// callbacks, so probing a copy never reaches the original's owner.
//
// It can also write itself out as escape sequences (the "formatted" texts):
// fed to a blank model of the same size, they rebuild what it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulateur/couleur.h"
#include "emulateur/processeur.h"
#include "emulateur/style_curseur.h"

namespace qv {

class ModeleSimple;

// Sequences the simple model does not act on, as received. The model is
// passed so that a callback can read the cursor.
class RappelsModeleSimple {
public:
    virtual ~RappelsModeleSimple() = default;
    virtual void echappement_non_traite(const ModeleSimple&, std::string_view /*intermediaires*/, char /*final*/) {}
    virtual void csi_non_traitee(const ModeleSimple&, const SequenceCsi&) {}
    virtual void osc_non_traitee(const ModeleSimple&, std::span<const std::string_view> /*champs*/) {}
    // RIS has just put the model back to its defaults.
    virtual void reinitialise(const ModeleSimple&) {}
    // Where a forward tab (HT, CHT) from `colonne` lands, for an owner that
    // keeps tab stops of its own; nullopt keeps the model's, every 8 columns.
    virtual std::optional<uint16_t> tabulation_suivante(const ModeleSimple&, uint16_t /*colonne*/) {
        return std::nullopt;
    }
};

struct AttributsSimples {
    Couleur avant;
    Couleur fond;
    bool gras = false;
    bool attenue = false;
    bool italique = false;
    bool souligne = false;
    bool inverse = false;

    bool est_defaut() const { return *this == AttributsSimples{}; }
    friend bool operator==(const AttributsSimples&, const AttributsSimples&) = default;
};

// "\033[0;...m": the SGR that takes a receiver from any pen to exactly these
// attributes, each indexed colour in the form it came in (30-37, 90-97 or
// 38;5;n). The model's own renderings and the snapshot encoder of the
// simple engine both write it.
std::string sgr_attributs(const AttributsSimples& a);

struct CelluleSimple {
    // The character and its zero-width additions, in UTF-8; empty for a
    // cell nothing was written to.
    std::string texte;
    AttributsSimples attributs;
    bool large = false;        // left half of a wide character
    bool suite_large = false;  // right half of a wide character

    bool est_blanche() const { return texte.empty() && !suite_large && attributs.est_defaut(); }
    friend bool operator==(const CelluleSimple&, const CelluleSimple&) = default;
};

struct PositionSimple {
    uint16_t ligne = 0;
    uint16_t colonne = 0;  // equal to the column count: a wrap is pending
    friend bool operator==(const PositionSimple&, const PositionSimple&) = default;
};

enum class RapportSouris : uint8_t { Aucun, X10, Clic, Glisser, Mouvement };
enum class EncodageSouris : uint8_t { Defaut, Utf8, Sgr };

class ModeleSimple {
public:
    static constexpr size_t MAX_ADDITIONS = 16;  // zero-width characters per cell

    // Rows and columns below 1 become 1.
    ModeleSimple(uint16_t lignes, uint16_t colonnes, RappelsModeleSimple* rappels = nullptr);
    ModeleSimple(const ModeleSimple& autre);
    ModeleSimple& operator=(const ModeleSimple& autre);
    ModeleSimple(ModeleSimple&&) noexcept = default;
    ModeleSimple& operator=(ModeleSimple&&) noexcept = default;

    void fixer_rappels(RappelsModeleSimple* rappels) { rappels_ = rappels; }

    void alimenter(const uint8_t* octets, size_t taille);
    void alimenter(std::string_view octets) {
        alimenter(reinterpret_cast<const uint8_t*>(octets.data()), octets.size());
    }
    // Rows and columns below 1 become 1; the scrolling regions become the
    // whole screen.
    void redimensionner(uint16_t lignes, uint16_t colonnes);

    // A copy with a fresh parser and no callbacks (the same as copying).
    ModeleSimple copier_ecran_simple() const { return *this; }

    // ---- Reads -------------------------------------------------------------
    uint16_t lignes() const { return lignes_; }
    uint16_t colonnes() const { return colonnes_; }
    bool ecran_alternatif() const { return alternatif_; }
    bool curseur_cache() const { return curseur_cache_; }
    PositionSimple curseur() const { return grille().curseur; }
    const std::string& titre() const { return titre_; }
    const AttributsSimples& attributs() const { return stylo_; }
    // nullptr outside the screen.
    const CelluleSimple* cellule(uint16_t ligne, uint16_t colonne) const;
    // The text of one line of the shown screen between two columns (end
    // excluded), blank cells as spaces, trailing spaces dropped.
    std::string texte_ligne(uint16_t ligne, uint16_t debut, uint16_t fin) const;
    // The shown screen as plain text: lines joined by "\n" (a wrapped line
    // runs on without one), trailing spaces and trailing empty lines dropped.
    std::string contenu() const;
    bool ligne_renvoyee(uint16_t ligne) const;

    bool mode_origine() const { return grille().origine; }
    uint16_t region_haut() const { return grille().haut; }
    uint16_t region_bas() const { return grille().bas; }  // exclusive
    bool touches_curseur_application() const { return curseur_application_; }
    bool clavier_application() const { return clavier_application_; }
    bool collage_encadre() const { return collage_encadre_; }
    RapportSouris rapport_souris() const { return rapport_souris_; }
    EncodageSouris encodage_souris() const { return encodage_souris_; }
    std::optional<StyleCurseur> style_curseur() const { return style_curseur_; }
    char32_t dernier_caractere() const { return processeur_.dernier_caractere(); }
    // The parser, for what it holds of a sequence still unfinished.
    const Processeur& processeur() const { return processeur_; }

    // ---- Writing out -------------------------------------------------------
    // Visibility, the shown screen redrawn on a blank screen with the
    // cursor left at its place, the current attributes, then the input
    // modes and the cursor shape.
    std::string etat_formate() const;
    // The same without the input modes and the cursor shape.
    std::string contenu_formate() const;
    // Visibility and cursor position, a pending wrap included (the cell
    // before the wrap is printed again to arm it).
    std::string etat_curseur_formate() const;
    // The current attributes, starting from the defaults.
    std::string attributs_formates() const;

private:
    struct Ligne {
        std::vector<CelluleSimple> cellules;
        bool renvoyee = false;  // its text runs on into the next line
        friend bool operator==(const Ligne&, const Ligne&) = default;
    };
    struct CurseurSauve {
        PositionSimple position;
        AttributsSimples attributs;
        bool origine = false;
    };
    struct Grille {
        std::vector<Ligne> lignes;
        PositionSimple curseur;
        std::optional<CurseurSauve> sauve;
        uint16_t haut = 0;
        uint16_t bas = 0;  // exclusive
        bool origine = false;
    };
    struct Gestionnaire;
    friend struct Gestionnaire;

    Grille& grille() { return grilles_[alternatif_ ? 1 : 0]; }
    const Grille& grille() const { return grilles_[alternatif_ ? 1 : 0]; }
    void vider_grille(Grille& g) const;
    void vider_ligne(Ligne& l) const;
    CelluleSimple cellule_effacee() const;

    void imprimer(char32_t c);
    void imprimer_ascii(std::string_view texte);
    void ajouter_zero_largeur(char32_t c);
    void renvoyer_a_la_ligne();
    void saut_ligne();
    void index_inverse();
    void defiler_haut(uint16_t n);
    void defiler_bas(uint16_t n);
    void effacer(uint16_t ligne, uint16_t debut, uint16_t fin);
    void casser_large(uint16_t ligne, uint16_t colonne);
    uint16_t colonne_effective() const;
    void fixer_colonne(uint16_t c);
    void aller_a(uint16_t ligne, uint16_t colonne);
    void deplacer_vertical(int delta);
    void sauver_curseur();
    void restaurer_curseur();
    void fixer_mode_prive(uint16_t mode, bool actif);
    void changer_ecran(bool alternatif, bool sauver, bool effacer);
    void attribut(const Attribut& a);
    void reinitialiser();
    std::string ecrire_ecran() const;
    std::string position_formatee() const;

    uint16_t lignes_;
    uint16_t colonnes_;
    Grille grilles_[2];
    bool alternatif_ = false;
    AttributsSimples stylo_;
    bool curseur_cache_ = false;
    bool curseur_application_ = false;
    bool clavier_application_ = false;
    bool collage_encadre_ = false;
    RapportSouris rapport_souris_ = RapportSouris::Aucun;
    EncodageSouris encodage_souris_ = EncodageSouris::Defaut;
    std::optional<StyleCurseur> style_curseur_;
    std::string titre_;
    Processeur processeur_;
    uint64_t sequence_signalee_ = 0;
    RappelsModeleSimple* rappels_ = nullptr;
};

}  // namespace qv
