#include "session/instantane/encodeur_simple.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "emulateur/largeur.h"
#include "session/instantane/ecriture_instantane.h"
#include "session/instantane/entete_instantane.h"
#include "session/modele/modele_simple.h"

namespace qv {

namespace {

std::string nombre(unsigned v) { return std::to_string(v); }

std::string cup(unsigned ligne, unsigned colonne) {
    std::string s = "\033[";
    s += nombre(ligne + 1);
    s += ';';
    s += nombre(colonne + 1);
    s += 'H';
    return s;
}

// A saved pen is rebuilt from whatever pen the receiver holds at that point,
// so the attributes must start from the defaults or a bold left over from
// the screen's last cell would be saved with it.
std::string attributs_depuis_defaut(const ModeleSimple& m) {
    std::string s = m.attributs_formates();
    if (s.rfind("\033[0m", 0) == 0 || s.rfind("\033[0;", 0) == 0) return s;
    return "\033[0m" + s;
}

// The last code point of a UTF-8 text (what printing it leaves for REP).
char32_t dernier_point_code(std::string_view t) {
    size_t i = t.size();
    while (i > 0 && (static_cast<uint8_t>(t[i - 1]) & 0xC0) == 0x80) --i;
    if (i == 0) return Processeur::AUCUN_CARACTERE;
    --i;
    auto b = static_cast<uint8_t>(t[i]);
    int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = n == 0 ? b : (b & (0x3F >> n));
    for (int k = 1; k <= n && i + static_cast<size_t>(k) < t.size(); ++k) {
        c = (c << 6) | (static_cast<uint8_t>(t[i + static_cast<size_t>(k)]) & 0x3F);
    }
    return c;
}

// The column whose cell rebuilds a pending wrap: the last, or the one before
// when the last holds the right half of a wide character.
uint16_t colonne_retour_en_attente(const ModeleSimple& m) {
    uint16_t c = static_cast<uint16_t>(m.colonnes() - 1);
    const CelluleSimple* cel = m.cellule(m.curseur().ligne, c);
    if (cel && cel->suite_large && c > 0) --c;
    return c;
}

struct Region {
    uint16_t haut;
    uint16_t bas;  // inclusive
};

Region sonder_region(const ModeleSimple& m) {
    const uint16_t lignes = m.lignes();
    Region tout{0, static_cast<uint16_t>(lignes - 1)};
    if (lignes < 2 || m.colonnes() < 4) return tout;
    ModeleSimple copie = m.copier_ecran_simple();
    std::string sonde = "\033[?6l\033[0m";
    char numero[8];
    for (uint16_t i = 0; i < lignes; ++i) {
        snprintf(numero, sizeof numero, "%04u", static_cast<unsigned>(i % 10000));
        sonde += cup(i, 0);
        sonde += "\033[2K";
        sonde += numero;
    }
    sonde += "\033[1S";
    copie.alimenter(sonde);
    int haut = -1;
    int bas = -1;
    for (uint16_t i = 0; i < lignes; ++i) {
        snprintf(numero, sizeof numero, "%04u", static_cast<unsigned>(i % 10000));
        if (copie.texte_ligne(i, 0, 4) != numero) {
            if (haut < 0) haut = i;
            bas = i;
        }
    }
    if (haut < 0) return tout;
    return {static_cast<uint16_t>(haut), static_cast<uint16_t>(bas)};
}

// Leaves the receiver's last printed character (what REP repeats) equal to
// ours. The cursor step may print a cell again to arm a pending wrap; that
// cell then decides. Otherwise the character is printed into blank cells and
// erased again, which leaves the screen as it was.
void ecrire_caractere_rep(std::string& sortie, std::vector<std::string>& limitations, const ModeleSimple& m,
                          bool origine) {
    const char32_t r = m.dernier_caractere();
    if (r == Processeur::AUCUN_CARACTERE) return;
    const PositionSimple curseur = m.curseur();
    if (curseur.colonne >= m.colonnes()) {
        const CelluleSimple* cel = m.cellule(curseur.ligne, colonne_retour_en_attente(m));
        std::string texte = cel ? cel->texte : std::string();
        if (texte.empty() && !origine) texte = " ";
        if (!texte.empty()) {
            if (dernier_point_code(texte) != r) ajouter_limitation(limitations, limitation::CARACTERE_REP);
            return;
        }
    }
    const int w = largeur_caractere(r);
    if (w <= 0 || est_controle(r)) {
        ajouter_limitation(limitations, limitation::CARACTERE_REP);
        return;
    }
    for (uint16_t l = 0; l < m.lignes(); ++l) {
        for (int s = 0; s + w <= m.colonnes() - 1; ++s) {
            bool libre = true;
            for (int k = 0; k < w && libre; ++k) {
                const CelluleSimple* cel = m.cellule(l, static_cast<uint16_t>(s + k));
                libre = cel && cel->est_blanche();
            }
            if (!libre) continue;
            sortie += "\033[0m";
            sortie += cup(l, static_cast<unsigned>(s));
            ajouter_utf8(sortie, r);
            sortie += cup(l, static_cast<unsigned>(s));
            sortie += "\033[";
            sortie += nombre(static_cast<unsigned>(w));
            sortie += 'X';
            return;
        }
    }
    ajouter_limitation(limitations, limitation::CARACTERE_REP);
}

}  // namespace

FluxInstantane encoder_instantane_simple(const ModeleSimpleSession& m) {
    FluxInstantane f;
    std::string& s = f.octets;
    const Sondes& sondes = m.sondes;
    const uint16_t colonnes = m.colonnes();

    if (sondes.lien_vu) ajouter_limitation(f.limitations, limitation::LIENS_EXISTANTS);

    // The primary screen under the alternate one, drawn first so that the
    // receiver's own switch saves its cursor and keeps it underneath.
    if (m.ecran_alternatif()) {
        ModeleSimple primaire = m.copier_ecran_simple();
        primaire.alimenter("\033[?1049l");
        s += primaire.etat_formate();
        s += primaire.etat_curseur_formate();
        s += attributs_depuis_defaut(primaire);
        s += "\033[?1049h";
    }

    s += m.etat_formate();

    if (!tabulations_par_defaut(sondes)) {
        s += "\033[3g";
        for (uint16_t c = 1; c < colonnes; ++c) {
            if (!est_tabulation(sondes, c)) continue;
            s += cup(0, c);
            s += "\033H";
        }
    }

    {
        ModeleSimple copie = m.copier_ecran_simple();
        copie.alimenter("\0338");
        PositionSimple p = copie.curseur();
        // DECSC also keeps origin mode, and a later DECRC brings it back: the
        // receiver must save it too. Its region is still the whole screen
        // here, so the position stays absolute.
        const bool origine_sauvee = copie.mode_origine();
        if (origine_sauvee) s += "\033[?6h";
        s += cup(p.ligne, std::min<uint16_t>(p.colonne, static_cast<uint16_t>(colonnes - 1)));
        s += attributs_depuis_defaut(copie);
        s += "\0337";
        if (origine_sauvee) s += "\033[?6l";
    }

    const Region region = sonder_region(m);
    if (region.haut != 0 || region.bas != m.lignes() - 1) {
        s += "\033[" + nombre(region.haut + 1u) + ";" + nombre(region.bas + 1u) + "r";
    }
    // Read from the model itself rather than guessed from where a probe's
    // cursor lands: with a region of the whole screen no position tells the
    // mode apart, yet the region the shell sets next (DECSTBM homes the
    // cursor to its top) would then put the following text on other rows.
    const bool origine = m.mode_origine();

    ecrire_caractere_rep(s, f.limitations, m, origine);

    if (origine) {
        const PositionSimple p = m.curseur();
        const bool en_attente = p.colonne >= colonnes;
        const uint16_t c = en_attente ? colonne_retour_en_attente(m) : p.colonne;
        // A cursor above the region cannot be reached under origin mode; row
        // 0 would read as 1 anyway, but never write a row below 1.
        const int ligne = std::max(1, static_cast<int>(p.ligne) - region.haut + 1);
        s += "\033[?6h\033[" + nombre(static_cast<unsigned>(ligne)) + ";" + nombre(c + 1u) + "H";
        if (en_attente) {
            const CelluleSimple* cel = m.cellule(p.ligne, c);
            if (!cel || cel->texte.empty()) {
                ajouter_limitation(f.limitations, limitation::DECOM_RETOUR_EN_ATTENTE);
            } else {
                s += sgr_attributs(cel->attributs);
                s += cel->texte;
            }
        }
        s += m.curseur_cache() ? "\033[?25l" : "\033[?25h";
    } else {
        s += m.etat_curseur_formate();
    }

    s += attributs_depuis_defaut(m);

    // The title and the link are shell output shown by the receiver's page:
    // a control character in them could end the sequence early and act on
    // the receiver, so such a text is left out.
    if (!m.titre().empty()) {
        if (contient_controle(m.titre())) {
            ajouter_limitation(f.limitations, limitation::TEXTE_DANGEREUX);
        } else {
            s += "\033]2;" + m.titre() + "\007";
        }
    }
    if (sondes.lien_ouvert) {
        if (contient_controle(*sondes.lien_ouvert)) {
            ajouter_limitation(f.limitations, limitation::TEXTE_DANGEREUX);
        } else {
            s += "\033]" + *sondes.lien_ouvert + "\033\\";
        }
    }

    const SequenceEnAttente attente = m.sequence_en_attente();
    if (attente.depassement) {
        ajouter_limitation(f.limitations, limitation::SEQUENCE_PARTIELLE);
    } else {
        s += attente.octets_en_attente;
    }
    return f;
}

}  // namespace qv
