// The tab bar's share of the pointer.
#include <algorithm>
#include <cstdlib>

#include "admin/fenetre/commandes.h"
#include "admin/fenetre/espace.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/panneaux.h"
#include "admin/fenetre/pointeur.h"

namespace qv {

namespace {

reponse::Retour zero() { return reponse::Retour{0}; }

// Returns the + button's profile label, or the first administrator profile's label when
// profil_plus matches none.
std::string libelle_profil(const EtatFenetre& e) {
    const ProfilMonde* p = profil_du_monde(Monde::Administrateur, e.profil_plus);
    return std::string(p ? p->libelle : profils_du_monde(Monde::Administrateur).front().libelle);
}

// Returns the first zone in vector order that contains the point, so overlapping zones resolve to
// the earlier one; null when none does.
template <class V>
const Zone<V>* zone_sous(const std::vector<Zone<V>>& zones, int32_t x, int32_t y) {
    for (const auto& z : zones)
        if (z.rect.contient(x, y)) return &z;
    return nullptr;
}

void survoler(EtatFenetre& e, const msg::Souris& m) {
    std::optional<size_t> onglet;
    if (auto z = zone_sous(e.zones_onglets, m.x, m.y)) onglet = z->valeur;
    std::optional<std::string> texte;
    const auto* croix = zone_sous(e.zones_arret, m.x, m.y);
    // Tooltip priority: panel button, then +, then the profile arrow, then a stop cross.
    if (e.bouton_volet.contient(m.x, m.y)) {
        texte = std::string(e.reglages.volet ? "Replier" : "Afficher") + " le volet des terminaux (Ctrl+Maj+B)";
    } else if (e.bouton_plus.contient(m.x, m.y)) {
        texte = "Nouvel onglet — profil " + libelle_profil(e) + " (▾ : autre profil, division)";
    } else if (e.bouton_profils.contient(m.x, m.y)) {
        texte = "Profils : nouvel onglet ou division (profil du + : " + libelle_profil(e) + ")";
    } else if (croix) {
        texte = "Arrêter le terminal";
    }
    std::optional<EntreeVolet> croix_entree;
    if (croix) croix_entree = croix->valeur;
    // Repaints only when the hovered tab, the tooltip or the hovered cross changed, so motion
    // inside one zone costs no redraw.
    if (onglet == e.onglet_survole && texte == e.texte_survol && croix_entree == e.croix_survolee) return;
    e.onglet_survole = onglet;
    e.texte_survol = std::move(texte);
    e.croix_survolee = croix_entree;
    e.p().redessiner();
}

ReponseMessage appuyer(EtatFenetre& e, const msg::Souris& m) {
    // A press anywhere but on a stop cross clears the panel focus.
    if (!zone_sous(e.zones_arret, m.x, m.y) && e.focus_volet) {
        e.focus_volet = false;
        e.p().redessiner();
    }
    if (auto z = zone_sous(e.zones_profils, m.x, m.y)) {
        e.requete_gestionnaire(false, z->valeur, 0, 0);
        return zero();
    }
    if (e.bouton_plus.contient(m.x, m.y)) {
        ouvrir_nouveau_terminal(e, e.profil_plus, false);
        return zero();
    }
    if (e.bouton_profils.contient(m.x, m.y))
        return reponse::Differee{menu_profils(e, e.bouton_profils.gauche, e.bouton_profils.bas)};
    if (e.bouton_volet.contient(m.x, m.y)) {
        basculer_volet(e);
        return zero();
    }
    if (auto z = zone_sous(e.zones_croix_onglets, m.x, m.y)) {
        if (auto a = fermer_onglet(e, z->valeur)) return reponse::Differee{std::move(*a)};
        return zero();
    }
    if (auto z = zone_sous(e.zones_onglets, m.x, m.y)) {
        // An index past the tab list still starts a drag but activates nothing.
        if (z->valeur < e.onglets.size()) {
            e.onglet_actif = z->valeur;
            reagencer(e);
        }
        e.glisser_onglet = GlisserOnglet{false, z->valeur, m.x, false, 0, {}};
        // Capture keeps the moves and the release coming here even when the pointer leaves the
        // bar.
        e.p().capturer_pointeur();
        return zero();
    }
    return traiter_souris(e, m);
}

ReponseMessage glisser(EtatFenetre& e, const msg::Souris& m) {
    GlisserOnglet& g = *e.glisser_onglet;
    // The drag becomes a move once the pointer is 6 scaled px from the press horizontally, and it
    // stays one. With s(6) = 6 and a press at x = 100, x = 106 or x = 94 counts.
    if (std::llabs(static_cast<int64_t>(m.x) - g.x_appui) >= e.s(6)) g.bouge = true;
    const Rectangle barre = rectangles_fenetre(e).barre_onglets;
    // The drop band reaches 16 scaled px above the bar and 24 below it, so a slightly loose drag
    // still targets the bar.
    const int32_t haut = barre.haut - e.s(16), bas = barre.bas + e.s(24);
    g.cible = false;
    if (m.y >= haut && m.y < bas && g.bouge) {
        std::optional<size_t> insertion;
        int32_t x_barre = 0;
        const Zone<size_t>* dedans = nullptr;
        for (const auto& z : e.zones_onglets)
            if (z.rect.gauche <= m.x && m.x < z.rect.droite) {
                dedans = &z;
                break;
            }
        if (dedans) {
            const int32_t milieu = (dedans->rect.gauche + dedans->rect.droite) / 2;
            // The right half of a tab inserts after it, the left half before it. A tab of index 2
            // spanning 200–300 with x = 260 gives insertion 3 and the bar at 300.
            insertion = milieu <= m.x ? dedans->valeur + 1 : dedans->valeur;
            x_barre = milieu <= m.x ? dedans->rect.droite : dedans->rect.gauche;
        } else if (!e.zones_onglets.empty() && m.x >= e.zones_onglets.back().rect.droite) {
            insertion = e.zones_onglets.back().valeur + 1;
            x_barre = e.zones_onglets.back().rect.droite;
        }
        // Insertion at the tab's own index or at the next one leaves the order unchanged, so
        // neither is a target.
        if (insertion && *insertion != g.index && *insertion != g.index + 1) {
            g.cible = true;
            g.insertion = *insertion;
            g.barre = {x_barre - e.s(2), barre.haut + e.s(4), x_barre + e.s(1), barre.bas};
        }
    }
    if (g.cible) {
        e.p().changer_curseur(CurseurSouris::Deplacer);
    } else if (g.bouge) {
        e.p().changer_curseur(CurseurSouris::Interdit);
    }
    e.p().redessiner();
    return zero();
}

ReponseMessage relacher(EtatFenetre& e) {
    const GlisserOnglet g = *e.glisser_onglet;
    e.glisser_onglet.reset();
    e.p().liberer_pointeur();
    if (g.cible && g.bouge && g.index < e.onglets.size()) {
        OngletAdmin o = std::move(e.onglets[g.index]);
        e.onglets.erase(e.onglets.begin() + static_cast<std::ptrdiff_t>(g.index));
        // Erasing shifts the later tabs down by one. With tabs A B C D, dragging A (index 0) to
        // insertion 3 gives ins = 2 and the order B C A D.
        size_t ins = g.insertion > g.index ? g.insertion - 1 : g.insertion;
        ins = std::min(ins, e.onglets.size());
        e.onglets.insert(e.onglets.begin() + static_cast<std::ptrdiff_t>(ins), std::move(o));
        e.onglet_actif = ins;
        e.bandeau = "Onglet déplacé en position " + std::to_string(ins + 1);
        reagencer(e);
    }
    e.p().redessiner();
    return zero();
}

}  // namespace

ReponseMessage traiter_pointeur(EtatFenetre& e, const msg::Souris& m) {
    using G = msg::GenreSouris;
    // During a tab drag only motion, left release and left press are handled; any other pointer
    // message is dropped.
    if (e.glisser_onglet) {
        if (m.genre == G::Mouvement) return glisser(e, m);
        if (m.genre == G::GaucheRelache) return relacher(e);
        if (m.genre == G::GaucheAppui) return appuyer(e, m);
        return zero();
    }
    if (m.genre == G::Mouvement) {
        survoler(e, m);
        // The hover state is updated first, then the motion still goes to the general handler.
        return traiter_souris(e, m);
    }
    if (m.genre == G::GaucheAppui) return appuyer(e, m);
    return traiter_souris(e, m);
}

bool pointeur_capture(const EtatFenetre& e) {
    return e.glisser_onglet || e.glisser_panneau || e.glisser_separateur != GlisserSeparateur::Aucun ||
           e.glisser_selection;
}

void perdre_capture(EtatFenetre& e) {
    const bool actif = e.glisser_onglet || e.glisser_panneau;
    e.glisser_onglet.reset();
    e.glisser_panneau.reset();
    if (actif) e.p().redessiner();
    const auto s = std::exchange(e.glisser_separateur, GlisserSeparateur::Aucun);
    // Among the drags cleared here, only the end of a panel-border drag saves the settings.
    if (s == GlisserSeparateur::BordVolet) sauver_reglages(e);
}

}  // namespace qv
