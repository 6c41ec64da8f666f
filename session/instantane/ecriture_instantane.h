// The writing steps shared by the full engine's snapshot and the history
// pages: cells, lines, attributes, hyperlinks and cursors written as escape
// sequences for a receiver that starts from a fresh terminal, remembering
// what the receiver already holds so that nothing is written twice.
#pragma once

#include "session/canal/texte_utf8.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emulateur/cellule.h"
#include "emulateur/curseur.h"
#include "emulateur/ligne.h"
#include "session/modele/vue_ecran.h"

namespace qv {

// What one SGR sequence carries. Layout flags (wide, spacer, wrap) never
// belong here.
struct AttributsCellule {
    Couleur avant{};
    Couleur fond{};
    std::optional<Couleur> couleur_soulignement;
    uint16_t drapeaux = 0;
    friend bool operator==(const AttributsCellule&, const AttributsCellule&) = default;
};

AttributsCellule attributs_de(const Cellule& cellule);

struct EtatEncodeur {
    std::string sortie;
    std::vector<std::string> limitations;
    std::optional<AttributsCellule> stylo;  // none until one was written
    bool lien_ecrit = false;                // a link sequence was written
    LienPartage lien;                       // the link it set, or no link
    std::array<JeuCaracteres, 4> designations{JeuCaracteres::Ascii, JeuCaracteres::Ascii, JeuCaracteres::Ascii,
                                              JeuCaracteres::Ascii};
    // Where the receiver's cursor stands (1-based row, column) right after a
    // cell re-printed for REP.
    std::optional<std::pair<int, int>> position;

    void noter(std::string_view code);
};

// Whether UTF-8 text holds such a character (invalid bytes count too: the
// receiver would decode them to something we never checked).
bool contient_controle(std::string_view utf8);

// The model marks the link ids it makes itself with this suffix; a snapshot
// writes them as "qv~" + the counter instead.
std::string identifiant_lien(const Hyperlien& lien);

std::optional<std::string> parametre_couleur(const Couleur& couleur, int base);

void ecrire_sgr(EtatEncodeur& etat, const AttributsCellule& attributs, const LienPartage& lien);
void ecrire_cellule(EtatEncodeur& etat, const Cellule& cellule, int colonne);
void ecrire_ligne(EtatEncodeur& etat, const Ligne& ligne, int nombre, bool continuation, bool retour);
void ecrire_lignes(EtatEncodeur& etat, const VueEcran& ecran);
void ecrire_curseur(EtatEncodeur& etat, const VueEcran& ecran, const Curseur& curseur, int decalage);

// Cells to write for a line: all of them when it wraps, else up to its
// last cell that is not a default blank.
int cellules_a_ecrire(const Ligne& ligne, bool retour);

}  // namespace qv
