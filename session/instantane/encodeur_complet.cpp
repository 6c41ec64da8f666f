/*
 * Builds the full snapshot of a terminal model as one escape-sequence stream for a fresh receiver,
 * and returns it with the limitations noted along the way. The order matters. When the alternate
 * screen is shown, the main screen and its cursor come first and then the switch. After that come
 * visible rows, tab stops, saved cursors, scroll region and modes. The live cursor is placed near
 * the end, after REP has been primed, and any incomplete input sequence is appended last. All
 * writing goes through the shared helpers of `ecriture_instantane` on one `EtatEncodeur`.
 */
#include "session/instantane/encodeur_complet.h"

#include "emulateur/largeur.h"
#include "session/instantane/ecriture_instantane.h"
#include "session/instantane/entete_instantane.h"
#include "session/modele/modele_terminal.h"

namespace qv {

namespace {

std::string nombre(long n) { return std::to_string(n); }

std::string deux_hex(uint8_t v) {
    static const char chiffres[] = "0123456789abcdef";
    // Two lowercase hex digits, high nibble first: 0xA5 gives "a5".
    return {chiffres[v >> 4], chiffres[v & 15]};
}

// XParseColor form used by OSC 4/10/11/12, e.g. rgb:ff/00/80.
std::string rgb_x11(Rgb c) { return "rgb:" + deux_hex(c.r) + "/" + deux_hex(c.g) + "/" + deux_hex(c.b); }

bool tabulations_par_defaut(const std::vector<bool>& t) {
    for (size_t c = 0; c < t.size(); ++c) {
        // The default is a stop on every column that is a multiple of 8, counting from 0. An empty
        // vector counts as default.
        if (t[c] != (c % 8 == 0)) return false;
    }
    return true;
}

// What a receiver keeps as its last printed character after we re-print
// this cell.
char32_t dernier_imprime(const Cellule& c) {
    if (!c.zero_largeur().empty()) {
        char32_t z = c.zero_largeur().back();
        if (!est_controle(z)) return z;
    }
    if (c.c == U'\t') return U' ';
    if (est_controle(c.c)) return U'\uFFFD';
    return c.c;
}

// Makes the receiver's last printed character equal `r`, so a later REP from the program repeats
// the same thing. The method tries to do this without changing the screen.
void ecrire_rep(EtatEncodeur& e, const ModeleTerminal& m, const VueEcran& ecran, char32_t r) {
    const Curseur& curseur = curseur_affiche(m);
    // With a wrap pending, printing would wrap the receiver. The cell `ecrire_curseur` will
    // re-print is checked instead, and a mismatch is noted.
    if (curseur.retour_en_attente) {
        const Ligne& l = ecran.ligne(curseur.ligne);
        int k = curseur.colonne;
        if (k > 0 && l[k].a(ESPACEUR)) --k;
        if (dernier_imprime(l[k]) != r) e.noter(limitation::CARACTERE_REP);
        return;
    }
    auto ascii_g0 = [&] {
        if (e.designations[0] != JeuCaracteres::Ascii) {
            e.sortie += "\033(B";
            e.designations[0] = JeuCaracteres::Ascii;
        }
    };
    // The cheapest way is to re-print the cell left of the cursor when it already holds `r` with
    // nothing REP would not copy: no marks, underline colour, link or wide form.
    if (curseur.colonne != 0) {
        const Ligne& l = ecran.ligne(curseur.ligne);
        int k = curseur.colonne - 1;
        if (l[k].a(ESPACEUR) && k != 0) --k;
        const Cellule& c = l[k];
        if (c.c == r && c.zero_largeur().empty() && !c.couleur_soulignement() && !c.lien() && !c.a(LARGE) &&
            !est_controle(r)) {
            ascii_g0();
            e.sortie += "\033[" + nombre(curseur.ligne + 1) + ";" + nombre(k + 1) + "H";
            ecrire_cellule(e, c, k);
            // The receiver now stands just after that cell, 1-based column k+2. `ecrire_curseur`
            // uses this to skip a CUP to the same place.
            e.position = std::pair{curseur.ligne + 1, k + 2};
            return;
        }
    }
    int w = largeur_caractere(r);
    if (w <= 0 || est_controle(r)) {
        e.noter(limitation::CARACTERE_REP);
        return;
    }
    for (int l = 0; l < ecran.lignes; ++l) {
        const Ligne& ligne = ecran.ligne(l);
        // Otherwise any stretch of `w` default blanks is used, never reaching the last column. `r`
        // is printed there with a plain pen, the cursor goes back, and ECH erases it again.
        for (int s = 0; s + w <= ecran.colonnes - 1; ++s) {
            bool libre = true;
            for (int i = s; i < s + w && libre; ++i) libre = ligne[i].est_blanc_defaut();
            if (!libre) continue;
            ascii_g0();
            ecrire_sgr(e, AttributsCellule{}, nullptr);
            std::string ici = "\033[" + nombre(l + 1) + ";" + nombre(s + 1) + "H";
            e.sortie += ici;
            ajouter_utf8(e.sortie, r);
            e.sortie += ici + "\033[" + nombre(w) + "X";
            return;
        }
    }
    // No such stretch exists anywhere on screen, so the character cannot be primed.
    e.noter(limitation::CARACTERE_REP);
}

// A mode is written only when `actif` differs from the receiver's default in `defaut`, and then as
// the `oui` or `non` sequence.
struct ModeEcrit {
    bool actif;
    bool defaut;
    const char* oui;
    const char* non;
};

}  // namespace

FluxInstantane encoder_instantane_complet(const ModeleTerminal& m) {
    EtatEncodeur e;
    const Suivi& s = m.suivi;
    const std::vector<bool>& tabulations = m.emulateur.tabulations();
    const int region_haut = m.emulateur.region_haut();
    const int region_bas = m.emulateur.region_bas();
    const bool alternatif = ecran_alternatif(m);
    const VueEcran ecran = vue_ecran_affiche(m);

    // Written first so the main screen sits behind the alternate one. 1049h then saves the main
    // cursor and switches.
    if (alternatif) {
        VueEcran principal = vue_ecran_principal(m);
        ecrire_lignes(e, principal);
        ecrire_curseur(e, principal, curseur_principal(m), 0);
        e.sortie += "\033[?1049h";
    }
    ecrire_lignes(e, ecran);

    if (!tabulations_par_defaut(tabulations)) {
        // TBC 3 clears every stop; each stop is then set with HTS at row 1, column c+1.
        e.sortie += "\033[3g";
        for (size_t c = 0; c < tabulations.size(); ++c) {
            if (tabulations[c]) e.sortie += "\033[1;" + nombre(static_cast<long>(c) + 1) + "H\033H";
        }
    }

    // The alternate screen's saved cursor is stored with DECSC inside that screen, then left with
    // 1049l. The encoder state is copied and put back, because 1049l restores the receiver's main
    // cursor state, which the writes inside changed.
    if (!alternatif && s.curseur_sauve_alternatif && !(*s.curseur_sauve_alternatif == Curseur{})) {
        auto stylo = e.stylo;
        bool lien_ecrit = e.lien_ecrit;
        LienPartage lien = e.lien;
        auto designations = e.designations;
        e.sortie += "\033[?1049h";
        ecrire_curseur(e, ecran, *s.curseur_sauve_alternatif, 0);
        e.sortie += "\0337\033[?1049l";
        e.stylo = stylo;
        e.lien_ecrit = lien_ecrit;
        e.lien = lien;
        e.designations = designations;
    }

    // The saved cursor is placed and stored with DECSC before the live cursor is written. The live
    // cursor comes later and overrides the position.
    ecrire_curseur(e, ecran, curseur_sauve_affiche(m), 0);
    e.sortie += "\0337";

    if (region_haut != 0 || region_bas != ecran.lignes) {
        // `region_bas` is exclusive and 0-based, so it is already the 1-based bottom row: rows 2
        // to 9 (0-based) give "\033[3;10r".
        e.sortie += "\033[" + nombre(region_haut + 1) + ";" + nombre(region_bas) + "r";
    }

    const ModeEcrit modes[] = {
        {mode_prive_actif(m, ModePrive::TouchesCurseurApplication), false, "\033[?1h", "\033[?1l"},
        {clavier_application(m), false, "\033=", "\033>"},
        {mode_ansi_actif(m, ModeAnsi::NouvelleLigne), false, "\033[20h", "\033[20l"},
        {mode_prive_actif(m, ModePrive::RapportClic), false, "\033[?1000h", "\033[?1000l"},
        {mode_prive_actif(m, ModePrive::RapportGlisser), false, "\033[?1002h", "\033[?1002l"},
        {mode_prive_actif(m, ModePrive::RapportMouvement), false, "\033[?1003h", "\033[?1003l"},
        {mode_prive_actif(m, ModePrive::RapportFocus), false, "\033[?1004h", "\033[?1004l"},
        {mode_prive_actif(m, ModePrive::SourisUtf8), false, "\033[?1005h", "\033[?1005l"},
        {mode_prive_actif(m, ModePrive::SourisSgr), false, "\033[?1006h", "\033[?1006l"},
        {mode_prive_actif(m, ModePrive::DefilementAlternatif), true, "\033[?1007h", "\033[?1007l"},
        {mode_prive_actif(m, ModePrive::AlerteUrgence), true, "\033[?1042h", "\033[?1042l"},
        {mode_prive_actif(m, ModePrive::CollageEncadre), false, "\033[?2004h", "\033[?2004l"},
        {mode_prive_actif(m, ModePrive::CurseurVisible), true, "\033[?25h", "\033[?25l"},
    };
    for (const ModeEcrit& mode : modes) {
        if (mode.actif != mode.defaut) e.sortie += mode.actif ? mode.oui : mode.non;
    }

    StyleCurseur style = style_curseur(m);
    if (!(style == StyleCurseur{})) e.sortie += "\033[" + nombre(numero_decscusr(style)) + " q";

    if (s.synchro) e.sortie += "\033[?2026h";

    for (uint16_t i = 0; i < 256; ++i) {
        // Only palette entries for which `couleur_palette` returns a colour are written; others
        // stay at the receiver's own.
        if (auto c = couleur_palette(m, i)) {
            e.sortie += "\033]4;" + nombre(i) + ";" + rgb_x11(*c) + "\033\\";
        }
    }
    const std::pair<uint16_t, int> speciales[] = {
        {INDEX_AVANT_PLAN, 10}, {INDEX_ARRIERE_PLAN, 11}, {INDEX_CURSEUR, 12}};
    for (auto [index, osc] : speciales) {
        if (auto c = couleur_palette(m, index)) {
            e.sortie += "\033]" + nombre(osc) + ";" + rgb_x11(*c) + "\033\\";
        }
    }

    if (auto titre = m.titre_fenetre->lire()) {
        // A title holding a control character is left out rather than cut, because it could end
        // the OSC early.
        if (contient_controle(*titre)) {
            e.noter(limitation::TEXTE_DANGEREUX);
        } else {
            e.sortie += "\033]2;" + *titre + "\007";
        }
    }

    if (const char32_t rep = m.processeur.dernier_caractere(); rep != Processeur::AUCUN_CARACTERE) {
        ecrire_rep(e, m, ecran, rep);
    }

    const Curseur& curseur = curseur_affiche(m);
    const bool origine = mode_prive_actif(m, ModePrive::Origine);
    // DECOM makes rows count from the region top, hence the `region_haut` offset below. The mode
    // set also moves the receiver's cursor, so any `position` from REP is dropped.
    if (origine) {
        e.sortie += "\033[?6h";
        e.position.reset();
        if (curseur.ligne < region_haut || curseur.ligne >= region_bas) {
            e.noter(limitation::CURSEUR_HORS_REGION);
        }
    }
    ecrire_curseur(e, ecran, curseur, origine ? region_haut : 0);

    if (!mode_prive_actif(m, ModePrive::RetourLigneAuto)) e.sortie += "\033[?7l";
    if (mode_ansi_actif(m, ModeAnsi::Insertion)) e.sortie += "\033[4h";
    // SO selects G1 for GL when the model's shift is 1.
    if (s.decalage == 1) e.sortie += '\x0e';

    if (m.emulateur.profondeur_pile_titres() != 0) e.noter(limitation::PILE_TITRES);
    if (!s.modes_inconnus.empty()) e.noter(limitation::MODE_INCONNU);
    for (const std::string& code : s.limitations) e.noter(code);

    // Bytes of a sequence the parser was still reading go last, so the receiver's parser is left
    // in the same state. When they overflowed, they are noted rather than sent.
    const SequenceEnAttente attente = m.sequence_en_attente();
    if (attente.depassement) {
        e.noter(limitation::SEQUENCE_PARTIELLE);
    } else {
        e.sortie += attente.octets_en_attente;
    }
    if (historique_principal(m) >= CAPACITE_HISTORIQUE) e.noter(limitation::HISTORIQUE_TRONQUE);

    return {std::move(e.sortie), std::move(e.limitations)};
}

}  // namespace qv
