/*
 * Paints the whole administrator window in one cairo pass. peindre_fenetre clears the hit zones
 * kept in EtatFenetre, and the painters refill them as they draw: the tab bar, then either the
 * active tab's panes or the empty state with its profile buttons, then the side pane and the
 * status bar. Each pane's terminal state is copied under that connection's lock through
 * copier_panneau. When a displayed activity is held back by the minimum command duration, the
 * shortest remaining delay gathers in PeintureEnCours::reste and arms a timer for the next
 * repaint.
 */
#include "admin/fenetre/peintre.h"

#include <glib.h>

#include <algorithm>

#include "admin/fenetre/action_differee.h"
#include "admin/fenetre/espace.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/images/images_admin.h"
#include "admin/rendu/grille_terminal.h"

namespace qv {

namespace {

using namespace std::chrono;
namespace c = couleurs;

// Counts UTF-8 characters rather than bytes, so the pill below widens by what is seen.
int32_t nombre_caracteres(std::string_view s) {
    return static_cast<int32_t>(g_utf8_strlen(s.data(), static_cast<gssize>(s.size())));
}

// Ready, unknown and other activities get no colour, so their panes get no thick frame and no dot.
std::optional<Rgb> couleur_activite(Activite a) {
    switch (a) {
        case Activite::EnCours: return c::EN_COURS;
        case Activite::Termine: return c::TERMINE;
        case Activite::ReponseAttendue: return c::REPONSE;
        default: return std::nullopt;
    }
}

// The activity shown: a command younger than a quarter of a second shows
// the activity before it.
Activite activite_affichee(const SuiviShell& s, steady_clock::time_point maintenant,
                           std::optional<nanoseconds>* reste) {
    // With DUREE_COMMANDE_MIN at a quarter second, a command started 100 ms ago shows the previous
    // activity and offers 150 ms as the remaining delay.
    if (s.activite != Activite::EnCours || !s.debut_commande) return s.activite;
    const auto ecoule = maintenant - *s.debut_commande;
    if (ecoule >= DUREE_COMMANDE_MIN) return s.activite;
    if (reste) {
        const nanoseconds r = duration_cast<nanoseconds>(DUREE_COMMANDE_MIN - ecoule);
        // Keeps the smallest remaining delay over all panes, so the single timer fires for the
        // earliest change.
        if (!*reste || r < **reste) *reste = r;
    }
    return s.activite_precedente;
}

// Four bands of thickness ep drawn inside r; the corners are painted twice.
void cadre_interieur(cairo_t* cr, const Rectangle& r, int32_t ep, Rgb couleur) {
    remplir_rect(cr, {r.gauche, r.haut, r.droite, r.haut + ep}, couleur);
    remplir_rect(cr, {r.gauche, r.bas - ep, r.droite, r.bas}, couleur);
    remplir_rect(cr, {r.gauche, r.haut, r.gauche + ep, r.bas}, couleur);
    remplir_rect(cr, {r.droite - ep, r.haut, r.droite, r.bas}, couleur);
}

// The status bar's text and colour, as chosen by whichever painter last set it.
struct LigneEtat {
    std::string texte;
    Rgb couleur = c::TEXTE;
};

// What a pane draws of its terminal, copied under its lock.
void peindre_barre_onglets(PeintureEnCours& p) {
    EtatFenetre& e = p.e;
    cairo_t* cr = p.cr;
    const Rectangle barre = rectangles_fenetre(e).barre_onglets;
    const int32_t L = barre.gauche, T = barre.haut, R = barre.droite, B = barre.bas;

    // Side-pane button.
    e.bouton_volet = {L + e.s(4), T + e.s(5), L + e.s(32), B - e.s(5)};
    // The button's rectangle is stored in the state for hit tests, and filled with the active
    // colour while the side pane is open.
    if (e.reglages.volet) remplir_rect(cr, e.bouton_volet, c::ACTIF);
    // The icon is s(20) but never taller than the button, and it is centred in it.
    const int32_t n = std::min(e.s(20), e.bouton_volet.hauteur());
    if (auto img = bouton_volet(e.reglages.volet, taille_bouton_volet(n))) {
        const int32_t x = (e.bouton_volet.gauche + e.bouton_volet.droite) / 2 - n / 2;
        const int32_t y = (e.bouton_volet.haut + e.bouton_volet.bas) / 2 - n / 2;
        dessiner_image(cr, p.m.images, *img, {x, y, x + n, y + n});
    }

    // Badge.
    const Rectangle badge{e.bouton_volet.droite + e.s(6), T + e.s(5), e.bouton_volet.droite + e.s(6) + e.s(112),
                          B - e.s(5)};
    remplir_rect(cr, badge, c::BADGE);
    dessiner_texte(cr, p.m, "Administrateur", badge, c::BLANC, true, Alignement::Centre);

    // Tabs.
    const int32_t x0 = badge.droite + e.s(8);
    int32_t x = x0;
    const auto etiquettes = etiquettes_onglets(e);
    if (!e.onglets.empty()) {
        const size_t a = std::min(e.onglet_actif, e.onglets.size() - 1);
        // Room for the tabs: from x0 to the right edge, less s(40) for the buttons and s(26) for
        // the overflow marker.
        const int64_t place = static_cast<int64_t>(R) - x0 - e.s(40) - e.s(26);
        size_t premier = a;
        // Finds the earliest tab from which every tab up to the active one fits. With tabs 100 px
        // wide, 2 px gaps, 250 px of room and the active tab at index 3, the sums are 408, 306 and
        // then 204, so drawing starts at tab 2.
        for (size_t j = 0; j <= a; ++j) {
            int64_t somme = 0;
            for (size_t k = j; k <= a; ++k) somme += etiquettes[k].largeur + e.s(2);
            if (somme <= place) {
                premier = j;
                break;
            }
        }
        // The hidden tabs are counted in a "«n" marker, and the tabs start after it.
        if (premier > 0) {
            dessiner_texte(cr, p.m, "«" + std::to_string(premier), {x0, T + e.s(4), x0 + e.s(26), B}, c::SECONDAIRE,
                           false, Alignement::Centre);
            x = x0 + e.s(26);
        }
        for (size_t i = premier; i < e.onglets.size(); ++i) {
            const int32_t w = etiquettes[i].largeur;
            // Tabs after the first one drawn continue only while each fits before R - s(40).
            if (x + w > R - e.s(40)) break;
            const bool actif = i == e.onglet_actif;
            const Rectangle r{x, T + e.s(4), x + w, B};
            remplir_rect(cr, r, actif ? c::BOUTON : c::FOND);
            if (actif) remplir_rect(cr, {x, B - e.s(2), x + w, B}, c::ACCENT);
            // The mark slot is s(14) wide, left of the label.
            const ResumeOnglet resume = resumer_onglet(e.onglets[i], p.maintenant);
            if (resume.marque)
                dessiner_texte(cr, p.m, resume.marque->texte, {x + e.s(4), T + e.s(4), x + e.s(18), B},
                               resume.marque->couleur, false, Alignement::Centre);
            // The label sits between the mark slot and the close cross.
            dessiner_texte(cr, p.m, etiquettes[i].texte, {x + e.s(18), T + e.s(4), x + w - e.s(22) - e.s(2), B},
                           actif ? c::TEXTE : c::SECONDAIRE, false, Alignement::Centre);
            const Rectangle croix{x + w - e.s(22), T + e.s(4) + e.s(4), x + w - e.s(4), B - e.s(4)};
            dessiner_texte(cr, p.m, "×", croix, c::SECONDAIRE, false, Alignement::Centre);
            // Each drawn tab registers its cross and its rectangle, so clicks match what was last
            // painted.
            e.zones_croix_onglets.push_back({croix, i});
            e.zones_onglets.push_back({r, i});
            x += w + e.s(2);
        }
    }
    // The "+" and "▾" buttons follow the last tab drawn, so they move as tabs are added or cut
    // off.
    e.bouton_plus = {x + e.s(2), T + e.s(4), x + e.s(28), B};
    dessiner_texte(cr, p.m, "+", e.bouton_plus, c::TEXTE, false, Alignement::Centre);
    e.bouton_profils = {x + e.s(28), T + e.s(4), x + e.s(28) + e.s(18), B};
    dessiner_texte(cr, p.m, "▾", e.bouton_profils, c::SECONDAIRE, false, Alignement::Centre);
}

// Only while the window has focus. Arriving on a tab other than the one last seen marks every
// terminal in it as seen; staying on the same tab marks only the active pane.
void marques_vues(EtatFenetre& e) {
    if (!e.a_le_focus) return;
    if (e.onglet_actif >= e.onglets.size()) {
        e.onglet_vu.reset();
        return;
    }
    const OngletAdmin& o = e.onglets[e.onglet_actif];
    const bool nouveau = !e.onglet_vu || *e.onglet_vu != o.id;
    e.onglet_vu = o.id;
    // The active index is clamped to the last terminal, and 0 when there are none, in which case
    // the loop does nothing.
    const size_t actif = std::min(o.panneau_actif, o.terminaux.size() ? o.terminaux.size() - 1 : 0);
    for (size_t i = 0; i < o.terminaux.size(); ++i) {
        if (!nouveau && i != actif) continue;
        o.terminaux[i]->marquer_vu();
    }
}

// Called only when tabs exist, after peindre_fenetre has clamped onglet_actif, so the tab index is
// valid.
LigneEtat peindre_panneaux(PeintureEnCours& p) {
    EtatFenetre& e = p.e;
    cairo_t* cr = p.cr;
    // This default stays only when no drawn pane is the active one.
    LigneEtat statut{e.bandeau.value_or("Aucun terminal : menu Terminal › Nouvel onglet"), c::TEXTE};
    const OngletAdmin& o = e.onglets[e.onglet_actif];
    const auto rects = rectangles_panneaux(e);
    const size_t actif = std::min(o.panneau_actif, o.terminaux.size() - 1);
    for (size_t i = 0; i < o.terminaux.size() && i < rects.size(); ++i) {
        const RectanglesPanneau& rp = rects[i];
        ConnexionHote& t = *o.terminaux[i];
        remplir_rect(cr, rp.exterieur, c::PANNEAU);

        // This also fills p.m.vue with this terminal's screen, which dessiner_grille_terminal
        // reads below, so each copy must stay paired with its own pane's drawing.
        const CopiePanneau copie = copier_panneau(t, p.maintenant, p.reste, p.m.vue);

        // A thick frame shows a coloured activity; without one, a thin frame separates panes only
        // when there are several.
        if (copie.etat.couleur)
            cadre_interieur(cr, rp.exterieur, e.s(3), *copie.etat.couleur);
        else if (o.terminaux.size() > 1)
            cadre_interieur(cr, rp.exterieur, 1, c::CADRE);

        const Rectangle& H = rp.entete;
        const bool est_actif = i == actif;
        remplir_rect(cr, H, est_actif ? c::ACTIF : c::FOND);
        if (est_actif) remplir_rect(cr, {H.gauche, H.bas - e.s(2), H.droite, H.bas}, c::ACCENT);
        // The title stops s(150) short of the right edge, leaving room for the state text and the
        // "⋮" button.
        const Rectangle titre{H.gauche + e.s(6), H.haut, H.droite - e.s(150), H.bas};
        if (est_actif)
            dessiner_texte(cr, p.m, "▸ " + copie.nom, titre, c::BLANC, true, Alignement::Gauche);
        else
            dessiner_texte(cr, p.m, copie.nom, titre, c::SECONDAIRE, false, Alignement::Gauche);
        dessiner_texte(cr, p.m, "⋮", {H.droite - e.s(22), H.haut, H.droite, H.bas}, c::TEXTE, false,
                       Alignement::Centre);
        dessiner_texte(cr, p.m, copie.etat.texte, {H.droite - e.s(150), H.haut, H.droite - e.s(22) - e.s(2), H.bas},
                       c::TEXTE, false, Alignement::Droite);
        if (copie.etat.couleur) {
            // Left of the state text with a gap, measured: the chrome face is
            // wider than an average of 6 px a character.
            const int32_t lt = largeur_texte(cr, p.m, copie.etat.texte, false);
            // The dot sits left of the measured state text with an s(6) gap, but never left of
            // H.droite - s(150). At scale 1, with the right edge at 800 and a 40 px text, it
            // starts at 722.
            const int32_t g = std::max(H.droite - e.s(22) - e.s(2) - lt - e.s(6) - 2 * e.s(4), H.droite - e.s(150));
            const int32_t mid = (H.haut + H.bas) / 2;
            remplir_rect(cr, {g, mid - e.s(4), g + 2 * e.s(4), mid + e.s(4)}, *copie.etat.couleur);
        }

        // No model yet: the body text is shown centred in place of the grid.
        if (!copie.modele) {
            dessiner_texte(cr, p.m, copie.etat.corps, rp.zone, c::SECONDAIRE, false, Alignement::Centre);
        } else {
            // The grid shows focus only for the active pane of a focused window.
            dessiner_grille_terminal(cr, rp.zone, p.m.polices, p.m.vue, est_actif && e.a_le_focus);
        }

        if (est_actif) {
            statut.texte =
                formater("{} — {} — {} — {} — historique : {} lignes",
                         {copie.nom, copie.etat.texte, copie.clavier ? "contrôle du clavier" : "lecture seule",
                          copie.etat.corps, std::to_string(copie.historique)});
            if (copie.avis)
                statut.texte += " — " + *copie.avis;
            else if (e.bandeau)
                statut.texte += " — " + *e.bandeau;
            // The read-only colour applies only to an attached terminal without keyboard control.
            statut.couleur = !copie.clavier && copie.etat.attache ? c::LECTURE_SEULE : c::TEXTE;
        }
    }
    return statut;
}

// Two s(170) buttons with an s(10) gap make the strip 2 × s(170) + s(10) wide, so it starts s(5) +
// s(170) left of the centre.
LigneEtat peindre_etat_vide(PeintureEnCours& p) {
    EtatFenetre& e = p.e;
    cairo_t* cr = p.cr;
    const Rectangle C = rectangles_fenetre(e).grille;
    const int32_t mid = (C.haut + C.bas) / 2;
    dessiner_texte(cr, p.m, "Aucun terminal administrateur affiché.",
                   {C.gauche, mid - e.s(48), C.droite, mid - e.s(20)}, c::SECONDAIRE, false, Alignement::Centre);
    const int32_t g = (C.gauche + C.droite) / 2 - e.s(5) - e.s(170);
    const int32_t haut = mid - e.s(10);
    peindre_boutons_profils(p, {g, haut, g + 2 * e.s(170) + e.s(10), haut + e.s(28)}, e.s(10));
    // Terminals without a display take precedence over the banner in the status bar.
    if (!e.terminaux_sans_affichage.empty())
        return {formater("{} terminal(aux) sans affichage : volet Terminaux pour y revenir",
                         {std::to_string(e.terminaux_sans_affichage.size())}),
                c::TEXTE};
    return {e.bandeau.value_or("Aucun terminal administrateur : " + noms_boutons_profils()), c::TEXTE};
}

std::string nom_actif_onglet(const OngletAdmin& o) {
    if (o.terminaux.empty()) return {};
    // The active pane's index is clamped to the last terminal.
    return nom_affiche(*o.terminaux[std::min(o.panneau_actif, o.terminaux.size() - 1)]);
}

}  // namespace

void peindre_boutons_profils(PeintureEnCours& p, const Rectangle& zone, int32_t ecart) {
    const auto profils = profils_du_monde(Monde::Administrateur);
    const auto n = static_cast<int32_t>(profils.size());
    // Splits the zone into n equal buttons: 350 px with n = 2 and a 10 px gap gives 170 px buttons
    // at 0 and 180.
    const int32_t largeur = (zone.largeur() - (n - 1) * ecart) / n;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t g = zone.gauche + k * (largeur + ecart);
        const Rectangle r{g, zone.haut, g + largeur, zone.bas};
        remplir_rect(p.cr, r, c::BOUTON);
        dessiner_texte(p.cr, p.m, "+ " + std::string(profils[k].libelle), r, c::TEXTE, false, Alignement::Centre);
        // Each button registers its rectangle with the profile's id for hit tests.
        p.e.zones_profils.push_back({r, std::string(profils[k].id)});
    }
}

std::string noms_boutons_profils() {
    std::string t;
    for (const ProfilMonde& profil : profils_du_monde(Monde::Administrateur))
        t += (t.empty() ? "+ " : " ou + ") + std::string(profil.libelle);
    return t;
}

// Maps the connection status to the header's short text and the body shown when there is no grid.
// Only an attached terminal gets an activity and a colour, and a lost connection with a reason
// reads as stopped.
EtatAffiche etat_affiche(const ApercuConnexion& cx, steady_clock::time_point maintenant,
                         std::optional<nanoseconds>& reste) {
    EtatAffiche r;
    switch (cx.statut.genre) {
        case StatutConnexion::Connexion:
            r.texte = "Connexion…";
            r.corps = "connexion…";
            break;
        case StatutConnexion::Arrete:
            r.texte = "Arrêté";
            r.corps = formater("terminal arrêté (code {})",
                               {cx.statut.code_sortie ? std::to_string(*cx.statut.code_sortie) : "inconnu"});
            break;
        case StatutConnexion::Perdue:
            // With no host left to answer, the terminal cannot be continuing:
            // it is stopped, and the reason says how the window knows.
            if (cx.statut.texte.empty()) {
                r.texte = "Connexion perdue";
                r.corps = "connexion perdue (le terminal peut continuer : rouvrez la fenêtre)";
            } else {
                r.texte = "Arrêté";
                r.corps = cx.statut.texte;
            }
            break;
        case StatutConnexion::Echec:
            r.texte = "Erreur";
            r.corps = formater("ouverture impossible : {}", {cx.statut.texte});
            break;
        case StatutConnexion::Attache: {
            r.attache = true;
            r.corps = cx.modele ? "connecté" : "restauration de l'écran…";
            // The held-back activity is what gets the text and the colour.
            const Activite a = activite_affichee(cx.shell, maintenant, &reste);
            switch (a) {
                case Activite::Inconnu: r.texte = "État inconnu"; break;
                case Activite::Pret: r.texte = "Prêt"; break;
                case Activite::EnCours: r.texte = "En cours"; break;
                case Activite::Termine: r.texte = "Terminé"; break;
                case Activite::ReponseAttendue: r.texte = "Réponse attendue"; break;
            }
            r.couleur = couleur_activite(a);
            break;
        }
    }
    return r;
}

// Counts the terminals by activity code. The mark follows priority: answer awaited, then running,
// then finished. The text lists every non-zero count in the same order, for example "1 en cours, 2
// prêt".
ResumeOnglet resumer_onglet(const OngletAdmin& onglet, steady_clock::time_point maintenant) {
    // answer awaited, running, finished, ready, unknown, not attached
    size_t comptes[6] = {};
    for (uint8_t code : codes_activite(onglet.terminaux, maintenant)) {
        switch (code) {
            case static_cast<uint8_t>(Activite::ReponseAttendue): ++comptes[0]; break;
            case static_cast<uint8_t>(Activite::EnCours): ++comptes[1]; break;
            case static_cast<uint8_t>(Activite::Termine): ++comptes[2]; break;
            case static_cast<uint8_t>(Activite::Pret): ++comptes[3]; break;
            case static_cast<uint8_t>(Activite::Inconnu): ++comptes[4]; break;
            // Any code that matches no listed activity is counted as not attached.
            default: ++comptes[5]; break;
        }
    }
    ResumeOnglet r;
    if (comptes[0])
        r.marque = MarqueOnglet{"?", c::REPONSE};
    else if (comptes[1])
        r.marque = MarqueOnglet{"●", c::EN_COURS};
    else if (comptes[2])
        r.marque = MarqueOnglet{"✓", c::TERMINE};
    static const char* libelles[6] = {
        "réponse attendue", "en cours", "terminé", "prêt", "état inconnu (le shell n'a encore rien signalé)",
        "non rattaché"};
    for (int i = 0; i < 6; ++i) {
        if (!comptes[i]) continue;
        if (!r.texte.empty()) r.texte += ", ";
        r.texte += std::to_string(comptes[i]) + " " + libelles[i];
    }
    return r;
}

CopiePanneau copier_panneau(ConnexionHote& t, std::chrono::steady_clock::time_point maintenant,
                            std::optional<std::chrono::nanoseconds>& reste, VueTerminal& vue) {
    CopiePanneau copie;
    copie.nom = nom_affiche(t);  // its own lock, taken before the state's
    // apercu runs the capture with the terminal's model, filling the shared view buffer for this
    // pane.
    const ApercuConnexion a = t.apercu([&vue](const ModeleTerminal& m) { capturer_vue_terminal(m, vue); });
    copie.etat = etat_affiche(a, maintenant, reste);
    copie.clavier = a.clavier;
    copie.avis = a.avis;
    copie.modele = a.modele;
    copie.historique = a.lignes_historique;
    return copie;
}

void peindre_fenetre(EtatFenetre& e, MoyensPeinture& m, cairo_t* cr) {
    PeintureEnCours p{e, m, cr, e.p().maintenant(), std::nullopt, std::nullopt};
    // The zones are emptied because every painter below pushes its own zones afresh.
    e.zones_onglets.clear();
    e.zones_croix_onglets.clear();
    e.zones_profils.clear();
    e.zones_lignes_volet.clear();
    e.zones_arret.clear();
    // Clamps a stale active index after tabs were removed.
    if (e.onglet_actif >= e.onglets.size() && !e.onglets.empty()) e.onglet_actif = e.onglets.size() - 1;

    const Rectangle client{0, 0, e.largeur_client, e.hauteur_client};
    remplir_rect(cr, client, c::FOND);
    peindre_barre_onglets(p);
    marques_vues(e);
    LigneEtat statut = e.onglets.empty() ? peindre_etat_vide(p) : peindre_panneaux(p);
    if (e.reglages.volet) peindre_volet(p);
    // Converts nanoseconds to milliseconds and adds 15 ms, so the timer fires just after the
    // delay: 150 ms arms 165.
    if (p.reste) e.p().armer_minuterie(static_cast<uint32_t>(p.reste->count() / 1000000 + 15));

    // Status overrides run in order and the later one wins: hovered tab, hover text, side-pane
    // focus, tab drag, then pane drag.
    if (e.onglet_survole && *e.onglet_survole < e.onglets.size()) {
        const OngletAdmin& o = e.onglets[*e.onglet_survole];
        statut = {formater("Onglet « {} » : {}", {nom_actif_onglet(o), resumer_onglet(o, p.maintenant).texte}),
                  c::TEXTE};
    }
    if (e.texte_survol) statut = {*e.texte_survol, c::TEXTE};
    if (e.focus_volet && p.nom_selection_volet)
        statut = {formater("Arrêter le terminal « {} » : Entrée (confirmation) · ↑ ↓ autre terminal · Échap : revenir "
                           "au terminal",
                           {*p.nom_selection_volet}),
                  c::BLANC};
    if (e.glisser_onglet && e.glisser_onglet->bouge) {
        const GlisserOnglet& g = *e.glisser_onglet;
        if (g.cible) remplir_rect(cr, g.barre, c::DEPOT);
        const std::string nom = g.index < e.onglets.size() ? nom_actif_onglet(e.onglets[g.index]) : std::string();
        statut = {formater("Déplacement de l'onglet « {} » : {} — Échap annule",
                           {nom, g.cible ? "relâchez pour le placer à la barre bleue"
                                         : "visez la barre des onglets (même place : rien ne change)"}),
                  c::TEXTE};
    }
    if (e.glisser_panneau && e.glisser_panneau->bouge) {
        const GlisserPanneau& g = *e.glisser_panneau;
        if (g.cible) {
            const Rectangle& r = g.cible->rect;
            cadre_interieur(cr, r, e.s(3), g.cible->genre == CibleDepot::OngletComplet ? c::SECONDAIRE : c::DEPOT);
            const int32_t cx = (r.gauche + r.droite) / 2, cy = (r.haut + r.bas) / 2;
            // Half the pill's width: s(7) per character plus s(24), capped at the target's width.
            // Ten characters at scale 1 give 94, so a half-width of 47.
            const int32_t h = std::min(r.largeur(), nombre_caracteres(g.cible->libelle) * e.s(7) + e.s(24)) / 2;
            const Rectangle pilule{cx - h, cy - e.s(12), cx + h, cy + e.s(12)};
            remplir_rect(cr, pilule, c::PILULE);
            dessiner_texte(cr, m, g.cible->libelle, pilule, c::BLANC, false, Alignement::Centre);
        }
        statut = {formater("Déplacement de « {} » : {} — Échap annule",
                           {nom_affiche(*g.terminal),
                            g.cible ? g.cible->libelle
                                    : "relâchez sur un autre terminal (échange), un onglet ou la barre des onglets"}),
                  c::TEXTE};
    }
    // The status text is kept in the state as well as drawn.
    e.barre_etat = statut.texte;
    const Rectangle S = rectangles_fenetre(e).barre_etat;
    dessiner_texte(cr, m, statut.texte, {S.gauche + e.s(8), S.haut, S.droite - e.s(8), S.bas}, statut.couleur, false,
                   Alignement::Gauche);

    // The s(2) bands match the inset that rectangle_client applies when the border colour was
    // refused.
    if (e.bordure_refusee) {
        const int32_t b = e.s(2);
        remplir_rect(cr, {0, 0, client.droite, b}, c::BADGE);
        remplir_rect(cr, {0, client.bas - b, client.droite, client.bas}, c::BADGE);
        remplir_rect(cr, {0, 0, b, client.bas}, c::BADGE);
        remplir_rect(cr, {client.droite - b, 0, client.droite, client.bas}, c::BADGE);
    }
}

}  // namespace qv
