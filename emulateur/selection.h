// A selection on a screen and the text it covers. Points use grid line
// numbers (negative lines are history) and say which half of the cell the
// pointer was on, so that a drag that never leaves the left half of its first
// cell selects nothing.
#pragma once

#include <optional>
#include <string>

#include "emulateur/grille.h"

namespace qv {

enum class GenreSelection { Simple, Mot, Bloc };
enum class Cote { Gauche, Droite };

struct PointSelection {
    int ligne = 0;
    int colonne = 0;
    Cote cote = Cote::Gauche;
    friend bool operator==(const PointSelection&, const PointSelection&) = default;
};

// The cells covered, inclusive at both ends. For a block, the columns are
// the same on every line; otherwise middle lines are whole.
struct PlageSelection {
    int ligne_debut;
    int colonne_debut;
    int ligne_fin;
    int colonne_fin;
    bool bloc;
    friend bool operator==(const PlageSelection&, const PlageSelection&) = default;
};

class Selection {
public:
    Selection(GenreSelection genre, PointSelection origine) : genre_(genre), origine_(origine), extremite_(origine) {}

    GenreSelection genre() const { return genre_; }
    const PointSelection& origine() const { return origine_; }
    const PointSelection& extremite() const { return extremite_; }
    void etendre(PointSelection p) { extremite_ = p; }

    // Moves both points by `n` lines (negative: up), as the lines under them
    // move when the screen scrolls into the history. False when the
    // selection now starts above `ligne_min` and must be dropped.
    bool deplacer(int n, int ligne_min);

    // The covered cells on that grid, or nothing when the selection covers
    // no cell at all.
    std::optional<PlageSelection> plage(const Grille& grille) const;

private:
    GenreSelection genre_;
    PointSelection origine_;
    PointSelection extremite_;
};

// The text of the covered cells: spacers of wide characters left out,
// zero-width characters kept, trailing blanks of each line dropped, lines
// joined by "\n" except where a line wraps onto the next.
std::string texte_plage(const Grille& grille, const PlageSelection& plage);

// Whether a character separates words for a double-click selection.
bool separateur_mot(char32_t c);

}  // namespace qv
