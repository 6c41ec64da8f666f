/*
 * Turns what the user types, pastes or clicks into the bytes a terminal program reads, and sends
 * them. Keys become xterm-style escape sequences and pointer events become X10 or SGR mouse
 * reports. Pasted text is normalised to CR line ends and, when the program asked for it, framed as
 * a bracketed paste. saisir_dans_terminal is the send path: it sets or clears the terminal's
 * notice, returns the view to the live screen and asks for a repaint. The command-history popup,
 * select-all and the clipboard copy, which turns CRLF into LF, are built here too.
 */
#include "admin/fenetre/saisie_terminal.h"

#include <algorithm>

#include "admin/fenetre/espace.h"
#include "session/canal/texte_utf8.h"

namespace qv {

namespace {

constexpr char ESC = '\x1b';

// Example: n "1", m 5 and final 'A' give ESC[1;5A.
std::string csi_modifie(std::string_view n, int m, char final) {
    return std::string("\x1b[") + std::string(n) + ";" + std::to_string(m) + final;
}

// Replaces matches left to right, without overlap. `de` must not be empty, or p would never
// advance.
void remplacer_tout(std::string& s, std::string_view de, std::string_view par) {
    std::string r;
    r.reserve(s.size());
    size_t p = 0;
    for (;;) {
        size_t q = s.find(de, p);
        if (q == std::string::npos) break;
        r.append(s, p, q - p);
        r += par;
        p = q + de.size();
    }
    r.append(s, p);
    s = std::move(r);
}

}  // namespace

// nullopt means the key has no special sequence and is left to ordinary translation. m is the
// xterm modifier parameter: 1, plus 1 for Shift, 2 for Alt and 4 for Ctrl, so Ctrl+Shift gives 6.
std::optional<std::string> traduire_touche(uint16_t touche, Modificateurs mods, bool curseur_application) {
    const bool un_modificateur = mods.maj || mods.ctrl || mods.alt;
    const int m = 1 + (mods.maj ? 1 : 0) + (mods.alt ? 2 : 0) + (mods.ctrl ? 4 : 0);
    // Unmodified arrows send ESC O x in application cursor mode and ESC [ x otherwise. Any
    // modifier forces the CSI 1;m form whatever the mode.
    auto curseur = [&](char final) -> std::string {
        if (un_modificateur) return csi_modifie("1", m, final);
        return std::string(1, ESC) + (curseur_application ? 'O' : '[') + final;
    };
    auto tilde = [&](int n) -> std::string {
        if (un_modificateur) return csi_modifie(std::to_string(n), m, '~');
        return "\x1b[" + std::to_string(n) + "~";
    };
    switch (touche) {
        case vk::HAUT: return curseur('A');
        case vk::BAS: return curseur('B');
        case vk::DROITE: return curseur('C');
        case vk::GAUCHE: return curseur('D');
        case vk::DEBUT: return curseur('H');
        case vk::FIN: return curseur('F');
        case vk::INSERER: return tilde(2);
        case vk::SUPPRIMER: return tilde(3);
        case vk::PAGE_PREC: return tilde(5);
        case vk::PAGE_SUIV: return tilde(6);
        // Backspace sends DEL, Ctrl sends BS, Alt prefixes DEL with ESC, and Ctrl+Alt falls back
        // to plain DEL.
        case vk::RETOUR_ARRIERE:
            if (mods.ctrl && mods.alt) return std::string("\x7f");
            if (mods.ctrl) return std::string("\x08");
            if (mods.alt) return std::string("\x1b\x7f");
            return std::string("\x7f");
        // Only Shift+Tab gives a sequence here (back-tab, ESC[Z); every other Tab goes through
        // ordinary translation.
        case vk::TAB:
            if (mods.maj && !mods.ctrl && !mods.alt) return std::string("\x1b[Z");
            return std::nullopt;
        case vk::ESPACE:
            // Ctrl+Space sends a NUL byte.
            if (mods.ctrl && !mods.alt) return std::string(1, '\0');
            return std::nullopt;
        default: break;
    }
    // F1 to F4 are four consecutive key codes sent as SS3 P to S, so F3 gives ESC O R. With
    // modifiers they become CSI 1;m plus the same letter.
    if (touche >= vk::F1 && touche <= vk::F1 + 3) {
        const char final = static_cast<char>('P' + (touche - vk::F1));
        if (un_modificateur) return csi_modifie("1", m, final);
        return std::string("\x1bO") + final;
    }
    if (touche >= vk::F5 && touche <= vk::F12) {
        // The tilde codes for F5 to F12 skip 16 and 22; for example F10, at index 5, gives
        // ESC[21~.
        static constexpr int N[] = {15, 17, 18, 19, 20, 21, 23, 24};
        return tilde(N[touche - vk::F5]);
    }
    return std::nullopt;
}

// Modifier bits are 4 for Shift, 8 for Alt and 16 for Ctrl. SGR sends ESC[<b;column;row with
// 1-based cells and ends in M for a press and m for a release. The legacy form sends three bytes
// offset by 32: a release reports button 3 unless the code is above 63.
std::optional<std::string> encoder_souris(uint8_t bouton, bool presse, int32_t colonne, int32_t rangee,
                                          Modificateurs mods, bool sgr) {
    const int bits = (mods.maj ? 4 : 0) + (mods.alt ? 8 : 0) + (mods.ctrl ? 16 : 0);
    if (colonne < 0 || rangee < 0) return std::nullopt;
    if (sgr) {
        return "\x1b[<" + std::to_string(bouton + bits) + ";" + std::to_string(static_cast<int64_t>(colonne) + 1) +
               ";" + std::to_string(static_cast<int64_t>(rangee) + 1) + (presse ? "M" : "m");
    }
    const int code = presse || bouton > 63 ? bouton : 3;
    // Each legacy coordinate must fit in one byte: column 222 gives 255 and is sent, column 223 is
    // refused.
    if (33 + static_cast<int64_t>(colonne) > 255 || 33 + static_cast<int64_t>(rangee) > 255) return std::nullopt;
    std::string r = "\x1b[M";
    r += static_cast<char>(32 + code + bits);
    r += static_cast<char>(33 + colonne);
    r += static_cast<char>(33 + rangee);
    return r;
}

// A click is a press then a release of button 0 on the same cell. Nothing is sent when either half
// cannot be encoded.
std::optional<std::string> rapporter_souris(int32_t colonne, int32_t rangee, Modificateurs mods, bool sgr) {
    auto appui = encoder_souris(0, true, colonne, rangee, mods, sgr);
    auto relache = encoder_souris(0, false, colonne, rangee, mods, sgr);
    if (!appui || !relache) return std::nullopt;
    return *appui + *relache;
}

// Trailing line ends are dropped. CRLF and lone LF both become CR, the byte Enter sends.
Collage normaliser_collage(std::string_view texte, bool encadre) {
    while (!texte.empty() && (texte.back() == '\r' || texte.back() == '\n')) texte.remove_suffix(1);
    std::string t;
    t.reserve(texte.size());
    for (size_t i = 0; i < texte.size(); ++i) {
        const char c = texte[i];
        if (c == '\r' && i + 1 < texte.size() && texte[i + 1] == '\n') {
            t += '\r';
            ++i;
        } else {
            t += c == '\n' ? '\r' : c;
        }
    }
    Collage r;
    if (t.empty()) return r;
    if (encadre) {
        // Removed until none is left: one pass would rebuild the end mark
        // from its pieces ("ESC[20" ESC"[201~" "1~") and let the rest be typed.
        static constexpr std::string_view FIN = "\x1b[201~";
        while (t.find(FIN) != std::string::npos) remplacer_tout(t, FIN, "");
        // Removing the end marks can leave nothing, and then nothing is sent.
        if (t.empty()) return r;
        r.octets = "\x1b[200~" + t + std::string(FIN);
        return r;
    }
    // Counts lines as CR count plus one: "a\rb" gives 2 and sets lignes. A single line leaves
    // lignes empty, and a framed paste never sets it.
    const size_t n = static_cast<size_t>(std::count(t.begin(), t.end(), '\r')) + 1;
    if (n >= 2) r.lignes = n;
    r.octets = std::move(t);
    return r;
}

std::optional<ActionDifferee> coller_dans_terminal(EtatFenetre& e, const TerminalAdmin& t) {
    // When the terminal refuses the keyboard, only a repaint is asked and no paste action is
    // returned.
    if (!t->clavier_ou_avis(AVIS_COLLAGE_REFUSE)) {
        e.p().redessiner();
        return std::nullopt;
    }
    return action::Coller{t};
}

std::optional<ActionDifferee> coller_texte(EtatFenetre& e, const TerminalAdmin& t, std::string_view texte) {
    bool encadre = false;
    t->avec_terminal([&](Terminal& m) { encadre = m.modes().collage_encadre; });
    Collage c = normaliser_collage(texte, encadre);
    if (c.octets.empty()) return std::nullopt;
    // An unframed paste of several lines comes back for confirmation with its line count. Single
    // lines and framed pastes are typed at once.
    if (c.lignes) return action::ConfirmerCollage{std::move(c.octets), t, *c.lignes};
    saisir_dans_terminal(e, *t, c.octets);
    return std::nullopt;
}

void saisir_dans_terminal(EtatFenetre& e, ConnexionHote& t, std::string_view octets) {
    // On success the notice is cleared and the view scrolls back by its offset to the live screen;
    // on refusal a notice is set instead. Both cases repaint.
    if (envoyer_saisie(t, octets)) {
        t.changer_avis(std::nullopt);
        t.avec_terminal([](Terminal& m) { m.defiler_affichage(-m.decalage_affichage()); });
    } else {
        t.changer_avis(AVIS_SAISIE_REFUSEE);
    }
    e.p().redessiner();
}

void envoyer_texte_actif(EtatFenetre& e, std::string_view octets) {
    if (auto t = terminal_actif(e)) saisir_dans_terminal(e, *t, octets);
}

// Stores up to 30 entries and their terminal for envoyer_entree_historique, since an item's id is
// 1000 plus its index. An empty history gives a single item with id 0.
MenuSurgissant menu_historique(EtatFenetre& e, int32_t x, int32_t y) {
    auto t = terminal_actif(e);
    std::vector<std::string> entrees;
    if (t) entrees = t->historique_commandes(30);
    e.entrees_historique = entrees;
    e.terminal_historique = t;
    MenuSurgissant m;
    m.x = x;
    m.y = y;
    if (entrees.empty()) m.elements.push_back(ElementMenu{0, HISTORIQUE_VIDE, {}, false, false, true});
    for (size_t k = 0; k < entrees.size(); ++k) {
        // The first 90 characters, as plain text.
        std::string libelle;
        size_t n = 0;
        for (size_t i = 0; i < entrees[k].size(); ++i) {
            // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). It stops at the
            // lead byte of the 91st character, so no character is cut in half.
            if ((static_cast<unsigned char>(entrees[k][i]) & 0xC0) != 0x80 && ++n > 90) break;
            libelle += entrees[k][i];
        }
        m.elements.push_back(ElementMenu{static_cast<uint16_t>(1000 + k), std::move(libelle), {}, false, false, false});
    }
    return m;
}

void envoyer_entree_historique(EtatFenetre& e, size_t k) {
    // k indexes the entries menu_historique stored; an out-of-range k does nothing.
    if (k >= e.entrees_historique.size()) return;
    // The terminal the popup was made for, not whichever is active now (a
    // result handled behind the popup may have changed it); nothing once it
    // left the grids.
    auto t = e.terminal_historique.lock();
    if (!t || !terminal_dans_grilles(e, t.get())) return;
    const std::string entree = e.entrees_historique[k];
    saisir_dans_terminal(e, *t, entree);
}

// Selects from the oldest history row to the last row holding a non-blank cell, across the full
// width, so trailing empty rows are left out. Row indices run negative into the history. When no
// row has text, the selection is cleared and the empty-buffer notice is shown.
void tout_selectionner(EtatFenetre& e, bool copier, ConnexionHote& t) {
    std::optional<std::string> texte;
    t.avec_terminal([&](Terminal& m) {
        const Grille& g = m.grille();
        std::optional<int> trouvee;
        for (int l = g.lignes() - 1; l >= -g.historique() && !trouvee; --l) {
            // Cells past the useful length are default blanks.
            const Ligne& ligne = g[l];
            const int n = std::min(ligne.longueur_utile(), ligne.taille());
            for (int i = 0; i < n; ++i) {
                const char32_t c = ligne[i].c;
                if (c != U' ' && c != U'\0') {
                    trouvee = l;
                    break;
                }
            }
        }
        if (trouvee) {
            m.commencer_selection(GenreSelection::Simple, {-g.historique(), 0, Cote::Gauche});
            m.etendre_selection({*trouvee, std::max(g.colonnes() - 1, 0), Cote::Droite});
            texte = m.texte_selection();
        } else {
            m.effacer_selection();
        }
    });
    if (!texte || texte->empty()) {
        t.changer_avis(AVIS_TAMPON_VIDE);
        e.p().redessiner();
        return;
    }
    // Newlines plus one when the text does not end in one, so "a\nb" counts 2.
    size_t lignes = static_cast<size_t>(std::count(texte->begin(), texte->end(), '\n'));
    if (texte->back() != '\n') ++lignes;
    const std::string compte = std::to_string(lignes);
    if (copier) {
        // A failed copy has already set its own notice in copier_vers_presse_papiers.
        if (copier_vers_presse_papiers(e, t, *texte))
            t.changer_avis("Tout sélectionné et copié (" + compte + " lignes)");
    } else {
        t.changer_avis("Tout sélectionné (" + compte + " lignes) : Ctrl+Maj+C pour copier");
    }
    e.p().redessiner();
}

// The platform's clipboard expects LF line ends, so each CRLF becomes LF.
std::string texte_pour_presse_papiers(std::string_view texte) {
    std::string r(texte);
    remplacer_tout(r, "\r\n", "\n");
    return r;
}

// Returns the platform's answer and shows the copy-failed notice on the terminal when the write
// fails.
bool copier_vers_presse_papiers(EtatFenetre& e, ConnexionHote& t, std::string_view texte) {
    const bool ok = e.p().ecrire_presse_papiers(texte_pour_presse_papiers(texte));
    if (!ok) t.changer_avis(AVIS_COPIE_IMPOSSIBLE);
    return ok;
}

}  // namespace qv
