/*
 * Encodes terminal screen state as escape sequences. `EtatEncodeur` tracks what the receiver
 * already has (pen, link, character sets, cursor column after a REP re-print) so each helper
 * writes only what changes. `ecrire_lignes` writes every visible row and `ecrire_curseur` then
 * places a cursor and restores its pen and G0–G3 sets. Below them, `ecrire_ligne` turns runs of
 * blanks into cursor moves or ECH, and `ecrire_cellule` goes through `ecrire_sgr` before each
 * character. Control characters found in cells, link ids or URIs are never sent; each is recorded
 * as a limitation instead.
 */
#include "session/instantane/ecriture_instantane.h"

#include <algorithm>

#include "emulateur/terminal.h"
#include "session/instantane/entete_instantane.h"

namespace qv {

AttributsCellule attributs_de(const Cellule& c) {
    // Masking with DRAPEAUX_ATTRIBUTS drops layout flags, so two cells that differ only in width
    // or wrap state share one pen.
    return {c.avant, c.fond, c.couleur_soulignement(), static_cast<uint16_t>(c.drapeaux & DRAPEAUX_ATTRIBUTS)};
}

void EtatEncodeur::noter(std::string_view code) { ajouter_limitation(limitations, code); }

bool contient_controle(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<uint8_t>(s[i]);
        if (b < 0x80) {
            if (est_controle(b)) return true;
            ++i;
            continue;
        }
        // `n` is the count of continuation bytes after the lead; 0x80–0xC1 cannot start a sequence
        // and get -1.
        int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
        // A lead above 0xF4 or a sequence cut off by the end of the string counts as a control
        // character.
        if (n < 0 || b > 0xF4 || i + static_cast<size_t>(n) >= s.size()) return true;
        // Keeps the lead's payload bits: 0x1f, 0x0f or 0x07 for one, two or three continuation
        // bytes.
        char32_t c = b & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return true;
            auto suite = static_cast<uint8_t>(s[i + k]);
            if ((suite & 0xC0) != 0x80) return true;
            c = (c << 6) | (suite & 0x3F);
        }
        if (est_controle(c)) return true;
        i += static_cast<size_t>(n) + 1;
    }
    return false;
}

std::string identifiant_lien(const Hyperlien& lien) {
    std::string_view id = lien.id;
    std::string_view suffixe = SUFFIXE_LIEN_GENERE;
    // The id must be longer than the suffix, so an id that is only the suffix is written
    // unchanged.
    if (id.size() > suffixe.size() && id.ends_with(suffixe)) {
        return "qv~" + std::string(id.substr(0, id.size() - suffixe.size()));
    }
    return std::string(id);
}

// Returns the SGR parameter for a colour. `base` is 38 for foreground and 48 for background; a
// default colour gives nothing.
std::optional<std::string> parametre_couleur(const Couleur& c, int base) {
    switch (c.genre) {
        case Couleur::Genre::Defaut: return std::nullopt;
        case Couleur::Genre::Indexee:
            // Each index is written in the form it came in.
            if (c.forme_courte() && c.index < 8) return std::to_string(base - 8 + c.index);
            if (c.forme_courte()) return std::to_string(base + 44 + c.index);
            return std::to_string(base) + ";5;" + std::to_string(c.index);
        case Couleur::Genre::Directe:
            return std::to_string(base) + ";2;" + std::to_string(c.rgb.r) + ";" + std::to_string(c.rgb.g) + ";" +
                   std::to_string(c.rgb.b);
    }
    return std::nullopt;
}

namespace {

bool memes_liens(const LienPartage& a, const LienPartage& b) {
    // Two null links, or the same shared object, count as the same link. Otherwise two links match
    // when their id and URI match.
    if (a == b) return true;
    if (!a || !b) return false;
    return a->id == b->id && a->uri == b->uri;
}

}  // namespace

void ecrire_sgr(EtatEncodeur& e, const AttributsCellule& a, const LienPartage& lien) {
    // Every SGR starts with 0, so the new pen is rebuilt from a reset and no earlier attribute
    // carries over. Nothing is written when the receiver already holds this pen.
    if (!e.stylo || !(*e.stylo == a)) {
        std::string p = "0";
        static const std::pair<uint16_t, const char*> drapeaux[] = {
            {GRAS, "1"},
            {ATTENUE, "2"},
            {ITALIQUE, "3"},
            {SOULIGNE, "4"},
            {DOUBLE_SOULIGNE, "4:2"},
            {SOULIGNE_ONDULE, "4:3"},
            {SOULIGNE_POINTILLE, "4:4"},
            {SOULIGNE_TIRETS, "4:5"},
            {INVERSE, "7"},
            {CACHE, "8"},
            {BARRE, "9"},
        };
        for (auto [d, t] : drapeaux) {
            if (a.drapeaux & d) {
                p += ';';
                p += t;
            }
        }
        if (auto v = parametre_couleur(a.avant, 38)) p += ';' + *v;
        if (auto v = parametre_couleur(a.fond, 48)) p += ';' + *v;
        // An underline colour of default kind adds nothing after the reset.
        if (a.couleur_soulignement) {
            const Couleur& s = *a.couleur_soulignement;
            if (s.genre == Couleur::Genre::Indexee) {
                p += ";58;5;" + std::to_string(s.index);
            } else if (s.genre == Couleur::Genre::Directe) {
                p += ";58;2;" + std::to_string(s.rgb.r) + ";" + std::to_string(s.rgb.g) + ";" + std::to_string(s.rgb.b);
            }
        }
        e.sortie += "\033[" + p + "m";
        e.stylo = a;
    }
    // A link sequence is skipped only once one has been written and it matches. The first call
    // always writes one, even for no link.
    if (e.lien_ecrit && memes_liens(e.lien, lien)) return;
    if (!lien) {
        e.sortie += "\033]8;;\033\\";
    } else {
        std::string id = identifiant_lien(*lien);
        // A control character inside the URI or id could break out of the OSC string. The link is
        // then closed instead and the loss noted.
        if (contient_controle(lien->uri) || contient_controle(id)) {
            e.noter(limitation::TEXTE_DANGEREUX);
            e.sortie += "\033]8;;\033\\";
        } else {
            e.sortie += "\033]8;id=" + id + ";" + lien->uri + "\033\\";
        }
    }
    // The recorded link stays `lien` even when a closing sequence was written in its place, so
    // later cells with the same link do not retry it.
    e.lien_ecrit = true;
    e.lien = lien;
}

namespace {

// The receiver keeps a TAB in the blank cell where it starts; a space printed
// there first gives that cell its pen and link, or makes a pending wrap take
// place, which the column move that follows would otherwise cancel.
void ecrire_tabulation(EtatEncodeur& e, const Cellule& cellule, int colonne, bool espace_d_abord) {
    AttributsCellule a = attributs_de(cellule);
    // Cells with a default pen and no link get no space unless `espace_d_abord` asks for one.
    if (espace_d_abord || !(a == AttributsCellule{}) || cellule.lien()) {
        ecrire_sgr(e, a, cellule.lien());
        e.sortie += ' ';
    }
    // Moves to the cell's own 1-based column, sends TAB, then moves to the next column. For column
    // 3 this is "\033[4G\t\033[5G", so the TAB can never move the cursor further.
    e.sortie += "\033[" + std::to_string(colonne + 1) + "G\t\033[" + std::to_string(colonne + 2) + "G";
}

}  // namespace

void ecrire_cellule(EtatEncodeur& e, const Cellule& cellule, int colonne) {
    if (cellule.c == U'\t') {
        ecrire_tabulation(e, cellule, colonne, false);
        return;
    }
    ecrire_sgr(e, attributs_de(cellule), cellule.lien());
    // A control character in a cell is written as U+FFFD. Zero-width controls below are dropped
    // without a replacement.
    if (est_controle(cellule.c)) {
        e.noter(limitation::TEXTE_DANGEREUX);
        ajouter_utf8(e.sortie, U'\uFFFD');
    } else {
        ajouter_utf8(e.sortie, cellule.c);
    }
    for (char32_t z : cellule.zero_largeur()) {
        if (est_controle(z)) {
            e.noter(limitation::TEXTE_DANGEREUX);
        } else {
            ajouter_utf8(e.sortie, z);
        }
    }
}

namespace {

// A space that ECH or a cursor jump can stand for: its background may be any
// colour, nothing else may differ from a default blank.
bool est_blanc_effacable(const Cellule& c) {
    return c.c == U' ' && c.avant.est_defaut() && c.drapeaux == 0 && !c.supplement;
}

}  // namespace

int cellules_a_ecrire(const Ligne& ligne, bool retour) { return retour ? ligne.taille() : ligne.longueur_utile(); }

void ecrire_ligne(EtatEncodeur& e, const Ligne& ligne, int nombre, bool continuation, bool retour) {
    int i = 0;
    while (i < nombre) {
        const Cellule& c = ligne[i];
        // Spacer cells of wide characters are skipped; printing the wide character already moved
        // the receiver past them.
        if (c.a(ESPACEUR) || c.a(ESPACEUR_TETE)) {
            ++i;
            continue;
        }
        // The first cell of a continuation line is always printed, because that print is what
        // makes the receiver's pending wrap happen.
        if (est_blanc_effacable(c) && !(i == 0 && continuation)) {
            int fin = i;
            while (fin < nombre && est_blanc_effacable(ligne[fin]) && ligne[fin].fond == c.fond) ++fin;
            // On a wrapping line the last cell is held out of the run, so it is printed and leaves
            // the receiver with the same pending wrap.
            if (fin == nombre && retour) --fin;
            if (fin > i) {
                // A run with default background is left alone on a fresh screen and only jumped
                // over. A coloured run is erased with ECH under a pen that has just that
                // background.
                if (!c.fond.est_defaut()) {
                    AttributsCellule a;
                    a.fond = c.fond;
                    ecrire_sgr(e, a, nullptr);
                    e.sortie += "\033[" + std::to_string(fin - i) + "X";
                }
                // ECH does not move the cursor, so CHA goes to the cell after the run. For
                // example, blanks at 2–4 give "\033[3X\033[6G". A run that ends the written part
                // needs no move.
                if (fin < nombre) e.sortie += "\033[" + std::to_string(fin + 1) + "G";
                i = fin;
                continue;
            }
        }
        if (i == 0 && continuation && c.c == U'\t') {
            // The line above ended on a pending wrap.
            ecrire_tabulation(e, c, 0, true);
        } else {
            ecrire_cellule(e, c, i);
        }
        ++i;
    }
}

void ecrire_lignes(EtatEncodeur& e, const VueEcran& ecran) {
    // G0 is switched to ASCII first so no cell is printed through a line-drawing set.
    if (e.designations[0] != JeuCaracteres::Ascii) {
        e.sortie += "\033(B";
        e.designations[0] = JeuCaracteres::Ascii;
    }
    bool precedente_retour = false;
    for (int i = 0; i < ecran.lignes; ++i) {
        const Ligne* source = &ecran.ligne(i);
        bool retour = source->retour();
        Ligne sans_retour;
        if (retour && i == ecran.lignes - 1) {
            e.noter(limitation::RETOUR_LIGNE_PERDU);
            retour = false;
            // The flag would keep its blank last cell from counting as a
            // trailing blank, and the cell from joining a blank run.
            sans_retour = *source;
            sans_retour.fixer_retour(false);
            source = &sans_retour;
        }
        const Ligne& ligne = *source;
        int nombre = cellules_a_ecrire(ligne, retour);
        // After a wrapping line the receiver's cursor already waits at this row. At least one cell
        // is written so the wrap takes place, with no CUP, which would cancel it.
        if (precedente_retour) {
            ecrire_ligne(e, ligne, std::max(nombre, 1), true, retour);
        } else if (nombre > 0) {
            e.sortie += "\033[" + std::to_string(i + 1) + ";1H";
            ecrire_ligne(e, ligne, nombre, false, retour);
        }
        precedente_retour = retour;
    }
}

void ecrire_curseur(EtatEncodeur& e, const VueEcran& ecran, const Curseur& curseur, int decalage) {
    // Under origin mode a cursor restored above the region cannot be
    // reached (the snapshot says so); a row below 1 would not even parse.
    int ligne = std::max(1, curseur.ligne - decalage + 1);
    // A pending wrap cannot be set by a move alone. The last cell is re-printed in place, stepping
    // back to the head of a wide character, and the receiver's cursor then rests after it with the
    // wrap pending.
    if (curseur.retour_en_attente) {
        if (e.designations[0] != JeuCaracteres::Ascii) {
            e.sortie += "\033(B";
            e.designations[0] = JeuCaracteres::Ascii;
        }
        const Ligne& l = ecran.ligne(curseur.ligne);
        int k = curseur.colonne;
        if (k > 0 && l[k].a(ESPACEUR)) --k;
        e.sortie += "\033[" + std::to_string(ligne) + ";" + std::to_string(k + 1) + "H";
        ecrire_cellule(e, l[k], k);
    } else if (!(e.position && *e.position == std::pair{ligne, curseur.colonne + 1})) {
        e.sortie += "\033[" + std::to_string(ligne) + ";" + std::to_string(curseur.colonne + 1) + "H";
    }
    e.position.reset();
    ecrire_sgr(e, attributs_de(curseur.modele), curseur.modele.lien());
    static const char introducteurs[] = {'(', ')', '*', '+'};
    // Each of G0–G3 is designated with its own introducer, as B for ASCII and 0 for the special
    // graphics set, and only when it differs from what the receiver holds.
    for (size_t g = 0; g < 4; ++g) {
        if (curseur.jeux[g] != e.designations[g]) {
            e.sortie += '\033';
            e.sortie += introducteurs[g];
            e.sortie += curseur.jeux[g] == JeuCaracteres::Ascii ? 'B' : '0';
            e.designations[g] = curseur.jeux[g];
        }
    }
}

}  // namespace qv
