// The pointer below the tab bar: splitters and the side pane's edge, the
// side pane's rows, pane menus and pane drags, and the terminal areas.
#include <algorithm>
#include <cstdlib>

#include "admin/fenetre/espace.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/panneaux.h"
#include "admin/fenetre/pointeur.h"
#include "admin/fenetre/saisie_terminal.h"

namespace qv {

namespace {

using G = msg::GenreSouris;

// Gives the event the answer 0. Every branch that handles an event ends with it, while
// std::nullopt from the helpers below means the event goes on to the next handler.
reponse::Retour zero() { return reponse::Retour{0}; }

// A double click counts as a press too, so splitter grabs, header drags and the pane menu start on
// either kind.
bool appui_gauche(const msg::Souris& m) { return m.genre == G::GaucheAppui || m.genre == G::GaucheDouble; }

// Makes pane `position` of tab `onglet` active, makes that tab current, then lays the window out
// again. Out-of-range indices are ignored, so nothing is indexed past the end.
void activer(EtatFenetre& e, size_t onglet, size_t position) {
    if (onglet >= e.onglets.size() || position >= e.onglets[onglet].terminaux.size()) return;
    e.onglets[onglet].panneau_actif = position;
    e.onglet_actif = onglet;
    reagencer(e);
}

// Drives a splitter drag as a small state machine on e.glisser_separateur. A left press over the
// side pane's edge or a pane splitter captures the pointer and records which one it is. Moves
// update the matching width or proportion. The release clears the state and lets the pointer go.
// Returns nullopt when the event does not concern a splitter.
std::optional<ReponseMessage> separateurs(EtatFenetre& e, const msg::Souris& m) {
    if (m.genre == G::Mouvement && e.glisser_separateur == GlisserSeparateur::BordVolet) {
        const int64_t l = rectangle_client(e).gauche;
        // The pointer's distance from the client area's left edge, scaled to 96 DPI so the saved
        // width does not depend on the screen. At 192 DPI, 400 px from the edge gives 200, which
        // is then clamped between LARGEUR_VOLET_MIN and LARGEUR_VOLET_MAX.
        const int64_t w = std::max<int64_t>(m.x - l, 0) * 96 / e.dpi;
        e.reglages.largeur_volet = static_cast<uint16_t>(std::clamp<int64_t>(w, LARGEUR_VOLET_MIN, LARGEUR_VOLET_MAX));
        e.p().changer_curseur(CurseurSouris::RedimEO);
        reagencer(e);
        e.p().redessiner();
        return zero();
    }
    // The active tab index is checked before indexing, since the tab list can be empty.
    if (m.genre == G::Mouvement &&
        (e.glisser_separateur == GlisserSeparateur::Vertical ||
         e.glisser_separateur == GlisserSeparateur::Horizontal) &&
        e.onglet_actif < e.onglets.size()) {
        const Rectangle g = rectangles_fenetre(e).grille;
        OngletAdmin& o = e.onglets[e.onglet_actif];
        if (e.glisser_separateur == GlisserSeparateur::Vertical) {
            // A grid narrower than 2 px divides by 1 instead, so a zero width never divides by
            // zero.
            const float d = static_cast<float>(g.largeur() >= 2 ? g.largeur() : 1);
            // The pointer's fraction across the grid, bounded by borner_proportion against the
            // grid width and 20 cell widths plus s(10).
            o.proportion_x = borner_proportion(static_cast<float>(m.x - g.gauche) / d, g.largeur(),
                                               20 * e.largeur_cellule + e.s(10));
            e.p().changer_curseur(CurseurSouris::RedimEO);
        } else {
            const float d = static_cast<float>(g.hauteur() >= 2 ? g.hauteur() : 1);
            // The same for rows, bounded against the grid height and 4 cell heights plus s(32).
            o.proportion_y =
                borner_proportion(static_cast<float>(m.y - g.haut) / d, g.hauteur(), 4 * e.hauteur_cellule + e.s(32));
            e.p().changer_curseur(CurseurSouris::RedimNS);
        }
        reagencer(e);
        return zero();
    }
    // A press starts a drag only when none is running. The side pane's edge wins over a splitter
    // at the same spot. A press over neither falls through to the other handlers.
    if (appui_gauche(m) && e.glisser_separateur == GlisserSeparateur::Aucun) {
        if (e.reglages.volet && bord_volet_sous(e, m.x, m.y)) {
            e.glisser_separateur = GlisserSeparateur::BordVolet;
        } else if (auto s = separateur_sous(e, m.x, m.y)) {
            e.glisser_separateur =
                *s == Separateur::Vertical ? GlisserSeparateur::Vertical : GlisserSeparateur::Horizontal;
        } else {
            return std::nullopt;
        }
        // Released again on the matching left release below.
        e.p().capturer_pointeur();
        return zero();
    }
    if (m.genre == G::GaucheRelache && e.glisser_separateur != GlisserSeparateur::Aucun) {
        // std::exchange clears the drag state and keeps which drag it was. Only the side pane's
        // edge, whose width lives in e.reglages, triggers a save. Split proportions stay in the
        // tab.
        const auto s = std::exchange(e.glisser_separateur, GlisserSeparateur::Aucun);
        e.p().liberer_pointeur();
        if (s == GlisserSeparateur::BordVolet) sauver_reglages(e);
        return zero();
    }
    return std::nullopt;
}

// Handles events over the shown side pane while no pane or selection drag is running. The wheel
// scrolls its rows, a stop zone asks to stop, a row's menu button or a right release opens a menu,
// and a left press reopens or activates the row's terminal. Any other event inside the pane is
// swallowed with a redraw, so it never reaches the terminals.
std::optional<ReponseMessage> volet(EtatFenetre& e, const msg::Souris& m) {
    if (e.glisser_panneau || e.glisser_selection || !e.reglages.volet) return std::nullopt;
    auto v = rectangle_volet(e);
    if (!v || !v->contient(m.x, m.y)) return std::nullopt;
    if (m.genre == G::Molette) {
        // Whole notches of 120 (a partial delta of 60 gives 0), positive scrolling up. With 10
        // entries, first row 2 and delta -360: n = -3, p = 5, then min(5, 9) keeps 5. The first
        // row always stays between 0 and the last entry.
        const int64_t n = m.delta / 120;
        const int64_t lignes = static_cast<int64_t>(entrees_volet(e).size());
        const int64_t p = std::max<int64_t>(static_cast<int64_t>(e.premiere_ligne_volet) - n, 0);
        e.premiere_ligne_volet = static_cast<size_t>(std::min(p, std::max<int64_t>(lignes - 1, 0)));
        e.p().redessiner();
        return zero();
    }
    // Stop zones are tested before rows, so they take the event where they overlap. Only a left
    // press acts on them; other events there just redraw.
    for (const auto& z : e.zones_arret) {
        if (!z.rect.contient(m.x, m.y)) continue;
        if (m.genre == G::GaucheAppui)
            if (auto a = demander_arret(e, z.valeur)) return reponse::Differee{std::move(*a)};
        e.p().redessiner();
        return zero();
    }
    for (const auto& z : e.zones_lignes_volet) {
        if (!z.ligne.contient(m.x, m.y)) continue;
        const EntreeVolet entree = z.entree;
        if (m.genre == G::DroitRelache || (m.genre == G::GaucheAppui && z.bouton_menu.contient(m.x, m.y))) {
            // Hidden terminals have no tab, so their menu is built here. The item ids carry the
            // hidden index k: index 5 gives 2005, 3005 and 4005.
            if (entree.genre == EntreeVolet::SansAffichage) {
                const auto k = static_cast<uint16_t>(entree.index);
                MenuSurgissant menu;
                menu.x = m.x;
                menu.y = m.y;
                menu.elements = {
                    ElementMenu{static_cast<uint16_t>(2000 + k),
                                "Revenir au terminal (nouvel onglet)",
                                {},
                                false,
                                false,
                                false},
                    ElementMenu{static_cast<uint16_t>(3000 + k), "Renommer le terminal…", {}, false, false, false},
                    separateur_menu(),
                    ElementMenu{static_cast<uint16_t>(4000 + k), "Arrêter le terminal…", {}, false, false, false}};
                return reponse::Differee{std::move(menu)};
            }
            // A shown terminal is activated before the terminal menu is built for it.
            activer(e, entree.onglet, entree.position);
            return reponse::Differee{menu_contextuel_terminal(e, m.x, m.y)};
        }
        // Only a left press outside the menu button gets here. It reopens a hidden terminal or
        // activates a shown one.
        if (m.genre == G::GaucheAppui) {
            if (entree.genre == EntreeVolet::SansAffichage) {
                rouvrir_sans_affichage(e, entree.index);
            } else {
                activer(e, entree.onglet, entree.position);
            }
        }
        e.p().redessiner();
        return zero();
    }
    // A point inside the pane but on no zone is swallowed too.
    e.p().redessiner();
    return zero();
}

// Works out where a dragged pane would land at (x, y). It may land on another tab's button
// (refused when that tab is full), on the tab bar as a new tab, or on another pane of the current
// tab for a swap. Nullopt means no drop: the dragged terminal is no longer in the tab, or the
// pointer is on its own tab, its own pane or nothing.
std::optional<CibleDepot> cible_depot(const EtatFenetre& e, const GlisserPanneau& g, int32_t x, int32_t y) {
    if (e.onglet_actif >= e.onglets.size()) return std::nullopt;
    const auto& termes = e.onglets[e.onglet_actif].terminaux;
    auto it = std::find(termes.begin(), termes.end(), g.terminal);
    if (it == termes.end()) return std::nullopt;
    const size_t position = static_cast<size_t>(it - termes.begin());
    for (const auto& z : e.zones_onglets) {
        if (!z.rect.contient(x, y)) continue;
        const size_t j = z.valeur;
        if (j == e.onglet_actif || j >= e.onglets.size()) return std::nullopt;
        const OngletAdmin& o = e.onglets[j];
        // A full tab is still returned as a target, with its message, and entetes shows it with
        // the forbidden cursor.
        if (o.terminaux.size() >= TERMINAUX_PAR_ONGLET)
            return CibleDepot{CibleDepot::OngletComplet, j, z.rect, "Onglet complet : 4 terminaux au plus"};
        // The target tab's active pane index is clamped to its last terminal before taking the
        // name.
        const std::string nom = nom_affiche(*o.terminaux[std::min(o.panneau_actif, o.terminaux.size() - 1)]);
        return CibleDepot{CibleDepot::DansOnglet, j, z.rect, formater("Déplacer dans l'onglet « {} »", {nom})};
    }
    const Rectangle barre = rectangles_fenetre(e).barre_onglets;
    if (barre.contient(x, y)) {
        // A tab with a single pane gives no new-tab target.
        if (termes.size() < 2) return std::nullopt;
        // The highlight runs from the + button to the bar's right end.
        const Rectangle r{e.bouton_plus.gauche, e.bouton_plus.haut, barre.droite, e.bouton_plus.bas};
        return CibleDepot{CibleDepot::NouvelOnglet, 0, r, "Placer dans un nouvel onglet"};
    }
    const auto panneaux = rectangles_panneaux(e);
    for (size_t i = 0; i < panneaux.size() && i < termes.size(); ++i) {
        if (!panneaux[i].exterieur.contient(x, y)) continue;
        // The dragged terminal's own pane is not a target.
        if (i == position) return std::nullopt;
        return CibleDepot{CibleDepot::Echange, i, panneaux[i].exterieur,
                          formater("Échanger avec « {} »", {nom_affiche(*termes[i])})};
    }
    return std::nullopt;
}

// Pane headers. A left press on the rightmost s(22) px of a header opens that pane's menu. A press
// elsewhere on a header makes the pane active and arms a drag. Moves past s(6) px turn it into a
// real drag with a drop target. The release moves the terminal when a target was found.
std::optional<ReponseMessage> entetes(EtatFenetre& e, const msg::Souris& m) {
    if (appui_gauche(m) && !e.glisser_panneau && e.onglet_actif < e.onglets.size()) {
        const auto panneaux = rectangles_panneaux(e);
        for (size_t i = 0; i < panneaux.size(); ++i) {
            const Rectangle& h = panneaux[i].entete;
            // The menu button strip is checked before the whole-header test, so it wins.
            if (h.haut <= m.y && m.y < h.bas && h.droite - e.s(22) <= m.x && m.x < h.droite) {
                activer(e, e.onglet_actif, i);
                return reponse::Differee{menu_contextuel_terminal(e, m.x, m.y)};
            }
        }
        if (auto i = entete_sous(e, m.x, m.y); i && *i < e.onglets[e.onglet_actif].terminaux.size()) {
            OngletAdmin& o = e.onglets[e.onglet_actif];
            o.panneau_actif = *i;
            // The drag holds the terminal itself rather than its index, and cible_depot looks it
            // up again on every move.
            e.glisser_panneau = GlisserPanneau{o.terminaux[*i], m.x, m.y, false, std::nullopt};
            e.p().capturer_pointeur();
            e.p().redessiner();
            return zero();
        }
        return std::nullopt;
    }
    if (m.genre == G::Mouvement && e.glisser_panneau) {
        GlisserPanneau& g = *e.glisser_panneau;
        // A drag starts once either axis moves s(6) or more from the press. With s(6) = 6, a move
        // of 4 right and 6 down starts it. Until then, moves are swallowed and a release moves
        // nothing, so a plain click only selects the pane.
        if (std::max(std::llabs(static_cast<int64_t>(m.x) - g.x_appui),
                     std::llabs(static_cast<int64_t>(m.y) - g.y_appui)) >= e.s(6))
            g.bouge = true;
        if (!g.bouge) return zero();
        g.cible = cible_depot(e, g, m.x, m.y);
        const bool permis = g.cible && g.cible->genre != CibleDepot::OngletComplet;
        e.p().changer_curseur(permis ? CurseurSouris::Deplacer : CurseurSouris::Interdit);
        e.p().redessiner();
        return zero();
    }
    if (m.genre == G::GaucheRelache && e.glisser_panneau) {
        // The state is moved out and reset before deplacer_terminal runs, so the drag is already
        // over while the terminal moves.
        GlisserPanneau g = std::move(*e.glisser_panneau);
        e.glisser_panneau.reset();
        e.p().liberer_pointeur();
        if (g.bouge && g.cible) deplacer_terminal(e, g.terminal, g.cible->genre, g.cible->valeur);
        e.p().redessiner();
        return zero();
    }
    return std::nullopt;
}

// True when the program in the terminal asked for any kind of mouse report.
bool rapports_souris(const EtatModes& m) { return m.rapport_clic || m.rapport_glisser || m.rapport_mouvement; }

// Mouse events over a terminal area. During a selection drag, moves and the release go to the
// drag's own terminal, so leaving the pane keeps the drag going. The pointer is mapped to a cell
// inside avec_terminal's callback, which updates the selection and picks a Suite. Sends, pastes
// and menus run after the callback returns.
ReponseMessage zone_terminal(EtatFenetre& e, const msg::Souris& m) {
    TerminalAdmin t;
    Rectangle zone;
    if ((m.genre == G::Mouvement || m.genre == G::GaucheRelache) && e.glisser_selection) {
        t = e.glisser_selection->terminal;
        zone = e.glisser_selection->zone;
    } else if (e.onglet_actif < e.onglets.size()) {
        const auto panneaux = rectangles_panneaux(e);
        OngletAdmin& o = e.onglets[e.onglet_actif];
        for (size_t i = 0; i < panneaux.size() && i < o.terminaux.size(); ++i) {
            if (!panneaux[i].zone.contient(m.x, m.y)) continue;
            t = o.terminaux[i];
            zone = panneaux[i].zone;
            // Only presses, double clicks, right clicks and middle clicks make the pane active.
            // Moves, releases and the wheel leave the active pane as it is.
            if (m.genre != G::Mouvement && m.genre != G::GaucheRelache && m.genre != G::Molette) {
                o.panneau_actif = i;
                e.p().redessiner();
            }
            break;
        }
    }
    // Outside every pane and with no selection drag, nothing happens.
    if (!t) return zero();

    // Work done once the terminal's screen is let go.
    enum class Suite { Rien, CopierSelection, Rapport, Coller, Menu, Entree, Molette, Touches } suite = Suite::Rien;
    EtatModes modes;
    int32_t colonne = 0, rangee = 0;
    std::string octets;
    // Whole wheel notches: delta 240 gives 2, -120 gives -1, 60 gives 0.
    const int64_t n = m.delta / 120;
    const bool modele_present = t->avec_terminal([&](Terminal& modele) {
        modes = modele.modes();
        // Cell sizes of at least 1, so a zero size never divides.
        const int32_t lc = std::max(e.largeur_cellule, 1), hc = std::max(e.hauteur_cellule, 1);
        const int32_t cx = std::max(m.x - zone.gauche, 0), cy = std::max(m.y - zone.haut, 0);
        const int32_t C = modele.colonnes(), R = modele.lignes();
        // Pointer to cell, clamped into the grid. With 8-px cells and 80 columns, x = 13 px into
        // the area gives column 1, and the right half since 13 % 8 = 5 >= 4. A point past the last
        // column stays at 79.
        colonne = C > 0 ? std::min(cx / lc, C - 1) : 0;
        rangee = R > 0 ? std::min(cy / hc, R - 1) : 0;
        const bool droite = cx % lc >= lc / 2;
        // Selection points use the visible row minus the view's scroll offset, while colonne and
        // rangee stay screen cells for reports.
        const int32_t ligne = rangee - modele.decalage_affichage();
        const PointSelection point{ligne, colonne, droite ? Cote::Droite : Cote::Gauche};
        // Holding Shift overrides the program's mouse reports, so the user can still select.
        const bool rapports = rapports_souris(modes) && !m.mods.maj;
        switch (m.genre) {
            case G::GaucheAppui:
                // With reports on, a press selects nothing yet. The drag records the press cell
                // with appui set and waits to see whether the pointer moves.
                if (rapports) {
                    modele.effacer_selection();
                    e.glisser_selection = GlisserSelection{true, droite, t, zone, colonne, ligne, colonne, rangee};
                } else {
                    modele.commencer_selection(GenreSelection::Simple, point);
                    e.glisser_selection = GlisserSelection{false, droite, t, zone, colonne, ligne, colonne, rangee};
                }
                e.p().capturer_pointeur();
                e.p().redessiner();
                break;
            case G::GaucheDouble:
                modele.commencer_selection(GenreSelection::Mot, point);
                e.glisser_selection = GlisserSelection{false, droite, t, zone, colonne, ligne, colonne, rangee};
                e.p().capturer_pointeur();
                e.p().redessiner();
                break;
            case G::Mouvement:
                if (!e.glisser_selection) break;
                // A plain selection drag extends whatever selection exists.
                if (!e.glisser_selection->appui) {
                    if (modele.selection()) modele.etendre_selection(point);
                    e.p().redessiner();
                } else if (m.gauche_enfonce && (colonne != e.glisser_selection->colonne_appui ||
                                                rangee != e.glisser_selection->rangee_appui)) {
                    const GlisserSelection& g = *e.glisser_selection;
                    modele.commencer_selection(GenreSelection::Simple, {g.ancre_ligne, g.ancre_colonne,
                                                                        g.moitie_droite ? Cote::Droite : Cote::Gauche});
                    modele.etendre_selection(point);
                    e.glisser_selection->appui = false;
                    e.p().redessiner();
                }
                break;
            case G::GaucheRelache:
                if (!e.glisser_selection) break;
                e.p().liberer_pointeur();
                // A release that never left the press cell is reported as a click at the press
                // cell, not where the release happened.
                if (e.glisser_selection->appui) {
                    colonne = e.glisser_selection->colonne_appui;
                    rangee = e.glisser_selection->rangee_appui;
                    suite = Suite::Rapport;
                } else if (e.reglages.copier_selection) {
                    suite = Suite::CopierSelection;
                }
                e.glisser_selection.reset();
                break;
            case G::DroitRelache:
                // A right release pastes when the setting is on and Shift is up; otherwise it
                // opens the menu.
                suite = (!m.mods.maj && e.reglages.coller_clic_droit) ? Suite::Coller : Suite::Menu;
                break;
            case G::MilieuAppui:
                if (rapports) suite = Suite::Molette;
                break;
            case G::MilieuRelache:
                if (rapports) {
                    suite = Suite::Molette;
                } else if (e.reglages.entree_clic_central) {
                    suite = Suite::Entree;
                }
                break;
            case G::Molette:
                if (rapports) {
                    modele.effacer_selection();
                    suite = Suite::Molette;
                } else if (!(modele.ecran_alternatif_actif() && modes.defilement_alternatif)) {
                    modele.defiler_affichage(static_cast<int>(3 * n));
                } else {
                    const std::string touche = modes.touches_curseur_application
                                                   ? (m.delta >= 120 ? "\x1bOA" : "\x1bOB")
                                                   : (m.delta >= 120 ? "\x1b[A" : "\x1b[B");
                    // Delta -240 gives n = -2, so 6 copies of the down key.
                    for (int64_t i = 0; i < 3 * std::llabs(n); ++i) octets += touche;
                    if (!octets.empty()) suite = Suite::Touches;
                }
                e.p().redessiner();
                break;
            default: break;
        }
    });
    // Without a model, the event is dropped.
    if (!modele_present) return zero();
    switch (suite) {
        case Suite::CopierSelection: copier_selection_terminal(e, *t); break;
        case Suite::Rapport:
            // The click is encoded with the modifiers held now, not those of the event, at the
            // press cell.
            if (auto r = rapporter_souris(colonne, rangee, e.p().modificateurs(), modes.souris_sgr))
                envoyer_saisie(*t, *r);
            break;
        case Suite::Coller:
            // A paste gives a deferred action when allowed; otherwise nothing more happens.
            if (auto a = coller_dans_terminal(e, t)) return reponse::Differee{std::move(*a)};
            break;
        case Suite::Menu: return reponse::Differee{menu_contextuel_terminal(e, m.x, m.y)};
        case Suite::Entree: saisir_dans_terminal(e, *t, "\r"); break;
        case Suite::Molette:
            if (m.genre == G::Molette) {
                // One wheel report per notch: button 64 for a positive delta, 65 otherwise. The
                // middle button reports as button 1, pressed or released as the event was.
                for (int64_t i = 0; i < std::llabs(n); ++i)
                    envoyer_souris(e, *t, m.delta >= 120 ? 64 : 65, true, colonne, rangee, modes);
            } else {
                envoyer_souris(e, *t, 1, m.genre == G::MilieuAppui, colonne, rangee, modes);
            }
            break;
        case Suite::Touches: saisir_dans_terminal(e, *t, octets); break;
        case Suite::Rien: break;
    }
    return zero();
}

}  // namespace

// Entry point for mouse events below the tab bar. Handlers are tried in order: splitters (only for
// moves, left presses and releases), then the side pane, then the pane headers, with the terminal
// areas last. The first handler that answers ends the event, so a running splitter drag gets its
// moves before anything else sees them.
ReponseMessage traiter_souris(EtatFenetre& e, const msg::Souris& m) {
    if (m.genre == G::Mouvement || appui_gauche(m) || m.genre == G::GaucheRelache)
        if (auto r = separateurs(e, m)) return std::move(*r);
    if (auto r = volet(e, m)) return std::move(*r);
    if (auto r = entetes(e, m)) return std::move(*r);
    return zone_terminal(e, m);
}

}  // namespace qv
