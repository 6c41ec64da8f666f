/*
 * Decides for each key press whether the window handles it or the active terminal gets it, trying
 * the cases in a fixed order where the first match wins: Esc ending a drag, F6, the side pane's
 * keyboard mode, Alt+Shift+arrow, the Ctrl combinations, then the keys without Ctrl. ToucheLaissee
 * hands the key back for ordinary translation, ToucheConsommee stops it, and an ActionDifferee
 * carries work the caller runs afterwards. Keys meant for the terminal are turned into bytes by
 * traduire_touche and sent through saisir_dans_terminal.
 */
#include "admin/fenetre/raccourcis.h"

#include <algorithm>

#include "admin/fenetre/commandes.h"
#include "admin/fenetre/espace.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/saisie_terminal.h"

namespace qv {

namespace {

// A menu command that returns no deferred action still counts as consumed, so the key is never
// also sent to the terminal.
IssueRaccourci commande(EtatFenetre& e, uint16_t id) {
    if (auto a = executer_commande_menu(e, id)) return std::move(*a);
    return ToucheConsommee{};
}

// When traduire_touche has no sequence for the key, it goes back to ordinary translation. The
// active terminal's application-cursor mode decides the arrow form. A key with bytes but no active
// terminal is still consumed.
IssueRaccourci terminal(EtatFenetre& e, uint16_t touche, Modificateurs mods) {
    auto modes = modes_terminal_actif(e);
    auto octets = traduire_touche(touche, mods, modes && modes->touches_curseur_application);
    if (!octets) return ToucheLaissee{};
    if (auto t = terminal_actif(e)) saisir_dans_terminal(e, *t, *octets);
    return ToucheConsommee{};
}

// nullopt means the key does not belong to the side pane. Focus is dropped when the pane is folded
// or empty, and the key then continues down the chain.
std::optional<IssueRaccourci> mode_volet(EtatFenetre& e, uint16_t touche) {
    if (!e.focus_volet) return std::nullopt;
    const auto entrees = entrees_volet(e);
    if (!e.reglages.volet || entrees.empty()) {
        e.focus_volet = false;
        return std::nullopt;
    }
    // The stored selection may point past a list that has shrunk since, so it is clamped to the
    // last entry.
    size_t s = std::min(e.selection_volet, entrees.size() - 1);
    if (touche == vk::ENTREE || touche == vk::ESPACE || touche == vk::SUPPRIMER) {
        e.p().redessiner();
        // Enter, Space and Delete ask to stop the selected entry. Any action demander_arret
        // returns goes to the caller.
        if (auto a = demander_arret(e, entrees[s])) return IssueRaccourci(std::move(*a));
        return IssueRaccourci(ToucheConsommee{});
    }
    const bool echap = touche == vk::ECHAP;
    // Up stops at the first entry and Down at the last. Any other key leaves s unchanged but is
    // still consumed, since the pane keeps the keyboard.
    if (touche == vk::HAUT) s = s > 0 ? s - 1 : 0;
    if (touche == vk::BAS) s = std::min(s + 1, entrees.size() - 1);
    if (echap) {
        e.focus_volet = false;
    } else {
        // Keeps the selection inside the visible rows; v is at least 1 so the window is never
        // empty. Example: first row 0, v 5, s 7 makes the first row 3, showing rows 3 to 7.
        const size_t v = std::max<size_t>(e.lignes_visibles_volet, 1);
        if (s < e.premiere_ligne_volet) e.premiere_ligne_volet = s;
        if (s >= e.premiere_ligne_volet + v) e.premiere_ligne_volet = s - v + 1;
    }
    e.selection_volet = s;
    e.p().redessiner();
    return IssueRaccourci(ToucheConsommee{});
}

}  // namespace

IssueRaccourci traiter_raccourci(EtatFenetre& e, uint16_t touche, Modificateurs mods) {
    // 1. Esc ends a drag.
    if (touche == vk::ECHAP && (e.glisser_panneau || e.glisser_onglet)) {
        e.glisser_panneau.reset();
        e.glisser_onglet.reset();
        e.p().liberer_pointeur();
        e.p().redessiner();
        return ToucheConsommee{};
    }
    // 2. F6: the side pane's keyboard mode.
    if (touche == vk::F6 && !mods.ctrl && !mods.maj && !mods.alt) {
        const auto entrees = entrees_volet(e);
        if (e.focus_volet) {
            e.focus_volet = false;
        } else if (e.reglages.volet && !entrees.empty()) {
            e.focus_volet = true;
            e.selection_volet = 0;
            // Preselects the active tab's active pane when the list holds it; otherwise the
            // selection stays on entry 0. The index check guards against an out-of-range active
            // tab.
            const EntreeVolet actif{EntreeVolet::Affiche, e.onglet_actif,
                                    e.onglet_actif < e.onglets.size() ? e.onglets[e.onglet_actif].panneau_actif : 0, 0};
            if (auto it = std::find(entrees.begin(), entrees.end(), actif); it != entrees.end())
                e.selection_volet = static_cast<size_t>(it - entrees.begin());
        } else {
            // F6 with the pane folded or empty only shows a banner; the key is still consumed.
            e.bandeau = "Volet replié ou vide : Ctrl+Maj+B pour l'afficher";
        }
        e.p().redessiner();
        return ToucheConsommee{};
    }
    // 3. While the side pane has the keyboard, every key stays there.
    if (auto r = mode_volet(e, touche)) return std::move(*r);
    // 4. Alt+Shift+arrow swaps the active pane with its neighbour.
    const bool fleche = touche == vk::GAUCHE || touche == vk::HAUT || touche == vk::DROITE || touche == vk::BAS;
    // Always consumed, even with no neighbour or no active terminal; exactly one of dx and dy is
    // non-zero.
    if (mods.alt && mods.maj && !mods.ctrl && fleche) {
        if (e.onglet_actif < e.onglets.size()) {
            const int32_t dx = touche == vk::GAUCHE ? -1 : touche == vk::DROITE ? 1 : 0;
            const int32_t dy = touche == vk::HAUT ? -1 : touche == vk::BAS ? 1 : 0;
            const size_t actif = e.onglets[e.onglet_actif].panneau_actif;
            if (auto v = voisin_dans_direction(rectangles_panneaux(e), actif, dx, dy))
                if (auto t = terminal_actif(e)) deplacer_terminal(e, t, CibleDepot::Echange, *v);
        }
        return ToucheConsommee{};
    }
    // 5. Ctrl.
    if (mods.ctrl) {
        // Ctrl+C copies only when the selection holds text. Otherwise it falls through to the
        // other Ctrl cases and finally to the terminal.
        if (touche == 'C' && !mods.maj && !mods.alt) {
            if (auto t = terminal_actif(e)) {
                std::optional<std::string> texte;
                t->avec_terminal([&](Terminal& m) { texte = m.texte_selection(); });
                if (texte && !texte->empty()) {
                    copier_vers_presse_papiers(e, *t, *texte);
                    t->avec_terminal([](Terminal& m) { m.effacer_selection(); });
                    e.p().redessiner();
                    return ToucheConsommee{};
                }
            }
        }
        // Ctrl+Alt combinations skip the shortcut table: Ctrl+Alt+F4 is left to the system, and
        // every other combination goes to the terminal.
        if (mods.alt) {
            if (touche == vk::F4) return ToucheLaissee{};
            return terminal(e, touche, mods);
        }
        if (const CommandeAdmin* c = commande_du_raccourci(touche, mods)) return commande(e, c->id);
        // Reached only when the shortcut table had no entry for Ctrl+Shift+PgUp.
        if (mods.maj && touche == vk::PAGE_PREC) {
            panneau_voisin(e, -1);
            return ToucheConsommee{};
        }
        // Ctrl+V pastes too, unless the program is to get it.
        if (!mods.maj && touche == 'V' && !e.reglages.ctrlv_application) return commande(e, cmd::COLLER);
        return terminal(e, touche, mods);
    }
    // 6. Without Ctrl.
    if (mods.alt && touche == vk::F4) return ToucheLaissee{};
    // Scrolls by one screen height: a positive amount moves up into the history. On the alternate
    // screen the shortcut lookup is skipped and the key falls to the terminal below.
    if (mods.maj && !mods.alt && (touche == vk::PAGE_PREC || touche == vk::PAGE_SUIV)) {
        // A program on the alternate screen has no history: it gets the key.
        bool alternatif = false;
        if (auto t = terminal_actif(e)) {
            t->avec_terminal([&](Terminal& m) {
                alternatif = m.ecran_alternatif_actif();
                if (!alternatif) m.defiler_affichage(touche == vk::PAGE_PREC ? m.lignes() : -m.lignes());
            });
        }
        if (!alternatif) {
            e.p().redessiner();
            return ToucheConsommee{};
        }
    } else if (const CommandeAdmin* c = commande_du_raccourci(touche, mods)) {
        return commande(e, c->id);
    }
    // Every key that reaches this point goes to the active terminal.
    return terminal(e, touche, mods);
}

}  // namespace qv
