/*
 * Produces the checks run on a full-engine model: the plain text of the shown screen and of the
 * history, the count of cells carrying a link, and a canonical description of every shown cell.
 * The FNV-1a hash of that description is the screen fingerprint. Screen readers go through
 * vue_ecran_affiche and the shown cursor, while history reads each of the historique_principal
 * lines. The description renumbers generated link ids in order of appearance, so that it does not
 * depend on the ids a model generated.
 */
#include "session/modele/verifications.h"

#include <cstdio>
#include <map>

#include "emulateur/terminal.h"
#include "session/canal/texte_utf8.h"
#include "session/modele/modele_terminal.h"
#include "session/modele/vue_ecran.h"

namespace qv {

namespace {

// Spacer cells add nothing, so a character appears once. A tab cell is written as a space.
// Zero-width characters follow their base only when asked: the screen text includes them, the
// history text does not.
void texte_ligne(std::string& sortie, const Ligne& ligne, bool avec_zero_largeur) {
    for (int i = 0; i < ligne.taille(); ++i) {
        const Cellule c = ligne[i];
        if (c.a(ESPACEUR) || c.a(ESPACEUR_TETE)) continue;
        ajouter_utf8(sortie, c.c == U'\t' ? U' ' : c.c);
        if (avec_zero_largeur) {
            for (char32_t z : c.zero_largeur()) ajouter_utf8(sortie, z);
        }
    }
}

// Lowercase, zero-padded to at least `chiffres` digits through the * width: hex(0xA, 2) gives
// "0a", and hex(c, 1) adds no padding.
std::string hex(uint64_t v, int chiffres) {
    char tampon[32];
    std::snprintf(tampon, sizeof tampon, "%0*llx", chiffres, static_cast<unsigned long long>(v));
    return tampon;
}

void caractere_cite(std::string& s, char32_t c) {
    s += '\'';
    if (c == U'\'' || c == U'\\') {
        s += '\\';
        ajouter_utf8(s, c);
    } else if (est_controle(c) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        s += "\\u{" + hex(c, 1) + "}";
    } else {
        ajouter_utf8(s, c);
    }
    s += '\'';
}

std::string texte_couleur(const Couleur& c) {
    switch (c.genre) {
        case Couleur::Genre::Defaut: return "Defaut";
        case Couleur::Genre::Indexee: return "Index(" + std::to_string(c.index) + ")";
        case Couleur::Genre::Directe: return "Rgb(" + hex(c.rgb.r, 2) + hex(c.rgb.g, 2) + hex(c.rgb.b, 2) + ")";
    }
    // Reached only if `genre` holds a value outside the three enumerators.
    return "?";
}

// Double-quoted. Bytes below 0x20 and 0x7F become \xNN, and bytes from 0x80 up pass unchanged, so
// UTF-8 text stays readable.
std::string cite(std::string_view t) {
    std::string s = "\"";
    for (char c : t) {
        if (c == '"' || c == '\\') s += '\\';
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            s += "\\x" + hex(static_cast<unsigned char>(c), 2);
        } else {
            s += c;
        }
    }
    return s + "\"";
}

}  // namespace

// Lines are joined by '\n' with none after the last, and zero-width characters are included.
std::string texte_ecran(const ModeleTerminal& m) {
    VueEcran ecran = vue_ecran_affiche(m);
    std::string s;
    for (int l = 0; l < ecran.lignes; ++l) {
        if (l) s += '\n';
        texte_ligne(s, ecran.ligne(l), true);
    }
    return s;
}

TexteHistorique texte_historique(const ModeleTerminal& m) {
    TexteHistorique t;
    uint64_t h = historique_principal(m);
    for (uint64_t j = 0; j < h; ++j) {
        const Ligne& ligne = ligne_historique(m, j);
        std::string s;
        texte_ligne(s, ligne, false);
        t.lignes.push_back(std::move(s));
        // Each linked cell counts on its own, so a link spread over five cells adds 5.
        for (int i = 0; i < ligne.taille(); ++i) t.cellules_avec_lien += ligne[i].lien() ? 1 : 0;
    }
    return t;
}

uint64_t compter_liens(const ModeleTerminal& m) {
    VueEcran ecran = vue_ecran_affiche(m);
    uint64_t n = 0;
    for (int l = 0; l < ecran.lignes; ++l) {
        const Ligne& ligne = ecran.ligne(l);
        for (int i = 0; i < ligne.taille(); ++i) n += ligne[i].lien() ? 1 : 0;
    }
    return n;
}

// The first line reads rows x columns, then the cursor and its pending wrap, then the active
// modes. For example, 3 rows, 10 columns and the cursor at row 1, column 4 with nothing pending
// starts "3x10 (1,4) false {". Each following line lists a screen row's cells as bracketed fields.
std::string decrire_ecran(const ModeleTerminal& m) {
    VueEcran ecran = vue_ecran_affiche(m);
    const Curseur& curseur = curseur_affiche(m);
    std::string s = std::to_string(ecran.lignes) + "x" + std::to_string(ecran.colonnes) + " (" +
                    std::to_string(curseur.ligne) + "," + std::to_string(curseur.colonne) + ") " +
                    (curseur.retour_en_attente ? "true" : "false") + " {";
    // This fixed list and its order decide which private modes appear and where, and so affect the
    // hash.
    static const ModePrive prives[] = {ModePrive::TouchesCurseurApplication,
                                       ModePrive::Origine,
                                       ModePrive::RetourLigneAuto,
                                       ModePrive::CurseurVisible,
                                       ModePrive::RapportClic,
                                       ModePrive::RapportGlisser,
                                       ModePrive::RapportMouvement,
                                       ModePrive::RapportFocus,
                                       ModePrive::SourisUtf8,
                                       ModePrive::SourisSgr,
                                       ModePrive::DefilementAlternatif,
                                       ModePrive::AlerteUrgence,
                                       ModePrive::EcranAlternatif,
                                       ModePrive::CollageEncadre};
    bool premier = true;
    // Puts a comma before every mode name except the first.
    auto mode = [&](const std::string& nom) {
        if (!premier) s += ',';
        s += nom;
        premier = false;
    };
    for (ModePrive p : prives) {
        if (mode_prive_actif(m, p)) mode("?" + std::to_string(numero_mode(p)));
    }
    if (mode_ansi_actif(m, ModeAnsi::Insertion)) mode("4");
    if (mode_ansi_actif(m, ModeAnsi::NouvelleLigne)) mode("20");
    if (clavier_application(m)) mode("DECKPAM");
    s += "}\n";

    // Generated link ids differ between a model and its copy rebuilt from a
    // snapshot: number them in order of appearance instead.
    std::map<std::string, size_t> generes;
    std::string_view suffixe = SUFFIXE_LIEN_GENERE;
    for (int l = 0; l < ecran.lignes; ++l) {
        const Ligne& ligne = ecran.ligne(l);
        for (int i = 0; i < ligne.taille(); ++i) {
            const Cellule c = ligne[i];
            s += '[';
            caractere_cite(s, c.c);
            s += '[';
            bool premier_z = true;
            for (char32_t z : c.zero_largeur()) {
                if (!premier_z) s += ", ";
                caractere_cite(s, z);
                premier_z = false;
            }
            s += "] " + texte_couleur(c.avant) + " " + texte_couleur(c.fond) + " " + hex(c.drapeaux, 4) + " ";
            if (auto u = c.couleur_soulignement()) {
                s += "Some(" + texte_couleur(*u) + ")";
            } else {
                s += "None";
            }
            s += ' ';
            if (const LienPartage& lien = c.lien()) {
                std::string id = lien->id;
                // An id ending in the generated suffix, and longer than it, is rewritten to the
                // "qv~" form so both spellings are numbered together.
                if (id.size() > suffixe.size() && std::string_view(id).ends_with(suffixe)) {
                    id = "qv~" + id.substr(0, id.size() - suffixe.size());
                }
                if (id.starts_with("qv~")) {
                    // The number is taken before insertion, so the first generated id seen (rows
                    // top to bottom, cells left to right) becomes ~0 and the next distinct one ~1.
                    // A repeated id keeps its number because try_emplace does not replace.
                    auto [it, nouveau] = generes.try_emplace(id, generes.size());
                    id = "~" + std::to_string(it->second);
                }
                // Id and URI are joined by '|' and quoted, so control bytes in either cannot break
                // the line.
                s += "Some(" + cite(id + "|" + lien->uri) + ")";
            } else {
                s += "None";
            }
            s += ']';
        }
        s += '\n';
    }
    return s;
}

uint64_t fnv1a_64(std::string_view octets) {
    // The 64-bit FNV-1a offset basis and prime: each byte is XORed in, then multiplied, wrapping
    // modulo 2^64; empty input returns the basis.
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : octets) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

uint64_t empreinte_ecran(const ModeleTerminal& m) { return fnv1a_64(decrire_ecran(m)); }

}  // namespace qv
