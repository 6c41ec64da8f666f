/*
 * Manages the window's workspace: tabs of terminals, the active tab and pane indices, and the list
 * of terminals that run without display. Each operation edits these vectors, keeps the indices in
 * range and drops tabs left empty. It then calls reagencer, or only redraws when no tab remains.
 * Hiding detaches a connection and passes it to boite->retirer before removing it from the grids.
 * Stopping an attached terminal sends a close request and records it in arrets_en_cours, which
 * suivre_arrets_en_cours must be called repeatedly to settle.
 */
#include "admin/fenetre/espace.h"

#include <algorithm>

#include "admin/fenetre/arret_terminal.h"
#include "admin/fenetre/commandes.h"
#include "admin/fenetre/panneaux.h"
#include "session/canal/trame.h"

namespace qv {

namespace {

StatutConnexion::Genre statut(ConnexionHote& t) { return t.apercu().statut.genre; }

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx); "é" is two bytes but counts
// once.
size_t nombre_caracteres(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// With no tab left there is nothing to lay out, so only a redraw is asked.
void repeindre_ou_reagencer(EtatFenetre& e) {
    if (e.onglets.empty()) {
        e.p().redessiner();
    } else {
        reagencer(e);
    }
}

void retirer_vers_retraite(EtatFenetre& e, const TerminalAdmin& t) {
    detacher_connexion(*t);
    e.boite->retirer(t);
}

// Out of every grid: empty tabs go, indices stay within range.
void retirer_des_grilles(EtatFenetre& e, const ConnexionHote* t) {
    for (auto& o : e.onglets) {
        std::erase_if(o.terminaux, [t](const TerminalAdmin& x) { return x.get() == t; });
        if (!o.terminaux.empty()) o.panneau_actif = std::min(o.panneau_actif, o.terminaux.size() - 1);
    }
    std::erase_if(e.onglets, [](const OngletAdmin& o) { return o.terminaux.empty(); });
    // The active index is clamped, not shifted. With tabs [A,B,C] and B active, removing A leaves
    // index 1, which is now C.
    e.onglet_actif = e.onglets.empty() ? 0 : std::min(e.onglet_actif, e.onglets.size() - 1);
}

// Ids come from an increasing counter, so they stay distinct as tabs move; lookups such as
// fermer_onglet_confirme and the grid target match on id, not position.
OngletAdmin nouvel_onglet(EtatFenetre& e, TerminalAdmin t) {
    OngletAdmin o;
    o.terminaux.push_back(std::move(t));
    o.id = ++e.compteur_onglets;
    return o;
}

void annoncer(EtatFenetre& e, std::string texte) { e.bandeau = std::move(texte); }

}  // namespace

// Null when there is no tab or either index is out of range.
TerminalAdmin terminal_actif(const EtatFenetre& e) {
    if (e.onglet_actif >= e.onglets.size()) return nullptr;
    const OngletAdmin& o = e.onglets[e.onglet_actif];
    if (o.panneau_actif >= o.terminaux.size()) return nullptr;
    return o.terminaux[o.panneau_actif];
}

// The modes are only set inside the callback given to avec_terminal.
std::optional<EtatModes> modes_terminal_actif(const EtatFenetre& e) {
    auto t = terminal_actif(e);
    if (!t) return std::nullopt;
    std::optional<EtatModes> modes;
    t->avec_terminal([&](Terminal& m) { modes = m.modes(); });
    return modes;
}

// Displayed entries come first, tab by tab and pane by pane, then the hidden ones. Two tabs of 2
// and 1 panes plus one hidden terminal give 4 entries, the last with index 0. selection_volet and
// demander_arret index this list.
std::vector<EntreeVolet> entrees_volet(const EtatFenetre& e) {
    std::vector<EntreeVolet> r;
    for (size_t i = 0; i < e.onglets.size(); ++i)
        for (size_t p = 0; p < e.onglets[i].terminaux.size(); ++p) r.push_back({EntreeVolet::Affiche, i, p, 0});
    for (size_t k = 0; k < e.terminaux_sans_affichage.size(); ++k) r.push_back({EntreeVolet::SansAffichage, 0, 0, k});
    return r;
}

SessionListee fiche_terminal(ConnexionHote& t) { return {t.session, nom_affiche(t), t.jeton, t.profil, true}; }

bool terminal_dans_grilles(const EtatFenetre& e, const ConnexionHote* t) {
    for (const auto& o : e.onglets)
        for (const auto& x : o.terminaux)
            if (x.get() == t) return true;
    return false;
}

// With a full active tab the banner is shown and the request goes out with grid 0, meaning a new
// tab. Otherwise the active tab's id is sent as the target.
void ouvrir_nouveau_terminal(EtatFenetre& e, const std::string& profil, bool dans_grille) {
    int32_t grille = 0, cible = 0;
    if (dans_grille && e.onglet_actif < e.onglets.size()) {
        const OngletAdmin& o = e.onglets[e.onglet_actif];
        if (o.terminaux.size() >= TERMINAUX_PAR_ONGLET) {
            annoncer(e, "Grille complète (4 terminaux) : ouvert dans un nouvel onglet");
            e.p().redessiner();
        } else {
            grille = 1;
            cible = static_cast<int32_t>(o.id);
        }
    }
    e.requete_gestionnaire(false, profil, grille, cible);
}

void ouvrir_terminal_dans_grille(EtatFenetre& e, const SessionListee& fiche, bool dans_grille, uint32_t onglet_cible) {
    // The session leaves the hidden list first. If it is already displayed nothing more happens,
    // so a session is never shown twice.
    std::erase_if(e.terminaux_sans_affichage, [&](const SessionListee& s) { return s.session == fiche.session; });
    for (const auto& o : e.onglets)
        for (const auto& t : o.terminaux)
            if (t->session == fiche.session) return;
    TerminalAdmin t = e.demarrer_connexion(fiche);
    // The target tab is found by id; if it is gone or full, the terminal gets a new tab.
    if (dans_grille) {
        for (size_t i = 0; i < e.onglets.size(); ++i) {
            OngletAdmin& o = e.onglets[i];
            if (o.id != onglet_cible || o.terminaux.size() >= TERMINAUX_PAR_ONGLET) continue;
            o.terminaux.push_back(std::move(t));
            o.panneau_actif = o.terminaux.size() - 1;
            e.onglet_actif = i;
            reagencer(e);
            return;
        }
    }
    e.onglets.push_back(nouvel_onglet(e, std::move(t)));
    e.onglet_actif = e.onglets.size() - 1;
    reagencer(e);
}

void masquer_terminal(EtatFenetre& e, const TerminalAdmin& t) {
    // The status is taken before the terminal leaves the grids. It decides below whether the
    // session stays listed without display or simply vanishes from the window.
    const StatutConnexion s = t->apercu().statut;
    const auto genre = s.genre;
    retirer_vers_retraite(e, t);
    retirer_des_grilles(e, t.get());
    repeindre_ou_reagencer(e);
    // A lost connection may hide a session that runs on, unless no host
    // answered any more.
    if (genre == StatutConnexion::Connexion || genre == StatutConnexion::Attache ||
        (genre == StatutConnexion::Perdue && s.texte.empty())) {
        SessionListee fiche = fiche_terminal(*t);
        annoncer(e, formater("Affichage de « {} » fermé : le terminal continue (volet Terminaux)", {fiche.titre}));
        e.terminaux_sans_affichage.push_back(std::move(fiche));
    }
}

// A one-terminal tab is hidden at once. A larger tab returns a confirmation naming its active
// terminal, the count and the tab's id, which fermer_onglet_confirme receives later.
std::optional<ActionDifferee> fermer_onglet(EtatFenetre& e, size_t index) {
    if (index >= e.onglets.size()) return std::nullopt;
    OngletAdmin& o = e.onglets[index];
    if (o.terminaux.size() == 1) {
        masquer_terminal(e, o.terminaux[0]);
        return std::nullopt;
    }
    const size_t actif = std::min(o.panneau_actif, o.terminaux.size() - 1);
    return action::ConfirmerMasquageOnglet{nom_affiche(*o.terminaux[actif]), o.terminaux.size(), o.id};
}

void fermer_onglet_confirme(EtatFenetre& e, uint32_t id) {
    auto o = std::find_if(e.onglets.begin(), e.onglets.end(), [id](const OngletAdmin& x) { return x.id == id; });
    if (o == e.onglets.end()) return;
    // A copy, because masquer_terminal erases from this tab and erases the tab itself once it is
    // empty, leaving o dangling.
    const std::vector<TerminalAdmin> terminaux = o->terminaux;
    for (const auto& t : terminaux) masquer_terminal(e, t);
    annoncer(e, formater("Onglet fermé : {} affichages retirés, les terminaux continuent (volet Terminaux)",
                         {std::to_string(terminaux.size())}));
    e.p().redessiner();
}

// The entry comes from entrees_volet; its indices are checked again because the list may have
// changed since.
std::optional<ActionDifferee> demander_arret(EtatFenetre& e, const EntreeVolet& entree) {
    if (entree.genre == EntreeVolet::SansAffichage) {
        if (entree.index >= e.terminaux_sans_affichage.size()) return std::nullopt;
        return action::ConfirmerArretListe{e.terminaux_sans_affichage[entree.index]};
    }
    if (entree.onglet >= e.onglets.size() || entree.position >= e.onglets[entree.onglet].terminaux.size())
        return std::nullopt;
    TerminalAdmin t = e.onglets[entree.onglet].terminaux[entree.position];
    const auto genre = statut(*t);
    if (genre == StatutConnexion::Attache) return preparer_arret(e, t);
    // Not attached: the session may still run behind a lost or opening
    // connection, which the list path checks with the manager.
    if (genre == StatutConnexion::Connexion || genre == StatutConnexion::Perdue) return confirmer_arret(e, t);
    annoncer(e, formater("« {} » est déjà arrêté", {nom_affiche(*t)}));
    e.p().redessiner();
    return std::nullopt;
}

// Only an attached terminal holding the keyboard asks for confirmation. Any other goes straight to
// confirmer_arret, which turns read-only attached terminals away with a notice.
std::optional<ActionDifferee> preparer_arret(EtatFenetre& e, const TerminalAdmin& t) {
    const ApercuConnexion a = t->apercu();
    if (a.clavier && a.statut.genre == StatutConnexion::Attache) return action::ConfirmerArret{t};
    return confirmer_arret(e, t);
}

std::optional<ActionDifferee> confirmer_arret(EtatFenetre& e, const TerminalAdmin& t) {
    if (!terminal_dans_grilles(e, t.get())) {
        // Hidden while its confirmation was open: its connection is let go,
        // so the stop worker opens one of its own.
        const SessionListee fiche = fiche_terminal(*t);
        lancer_arret_terminal(fiche.session, fiche.titre, fiche.jeton, fiche.profil, e.boite);
        return std::nullopt;
    }
    const ApercuConnexion a = t->apercu_avant_arret();
    const bool clavier = a.clavier;
    const StatutConnexion::Genre genre = a.statut.genre;
    if (genre == StatutConnexion::Attache && !clavier) {
        t->changer_avis("Lecture seule : demandez le contrôle du clavier pour arrêter ce terminal");
        e.p().redessiner();
        return std::nullopt;
    }
    if (genre == StatutConnexion::Connexion || genre == StatutConnexion::Perdue) {
        // Hidden with its record kept; the stop goes through the manager's list.
        SessionListee fiche = fiche_terminal(*t);
        if (terminal_dans_grilles(e, t.get())) masquer_terminal(e, t);
        return action::ConfirmerArretListe{std::move(fiche)};
    }
    if (genre == StatutConnexion::Attache) {
        // The connection stays open until the host answers: a detach sent
        // now would end it before the end frame arrives.
        const std::string nom = nom_affiche(*t);
        mettre_en_file(*t, static_cast<uint8_t>(EtiquetteTrame::CONTROL), "{\"action\":\"close_session\"}");
        annoncer(e, formater("Arrêt de « {} » demandé…", {nom}));
        // Kept with its start time; suivre_arrets_en_cours settles it on the session's end, a
        // refusal code or DELAI_ARRET_AFFICHE.
        e.arrets_en_cours.push_back({t, nom, e.p().maintenant()});
    } else {
        // Any other status is detached at once.
        retirer_vers_retraite(e, t);
    }
    retirer_des_grilles(e, t.get());
    repeindre_ou_reagencer(e);
    return std::nullopt;
}

// A stop counts as done only when the reader finished with status Arrete. Otherwise the reason is
// the refusal code if there is one, then "fin de session non reçue" if the reader finished, else
// TEXTE_FIN_NON_CONFIRMEE. The session is then added to the hidden list unless it is already
// there. A redraw happens only if some stop settled.
void suivre_arrets_en_cours(EtatFenetre& e) {
    bool change = false;
    const auto maintenant = e.p().maintenant();
    std::erase_if(e.arrets_en_cours, [&](const ArretEnCours& a) {
        const ApercuConnexion ap = a.terminal->apercu();
        const StatutConnexion& s = ap.statut;
        const std::optional<std::string>& code = ap.code_refus;
        const bool termine = ap.lecteur_termine;
        const bool expire = maintenant - a.debut >= DELAI_ARRET_AFFICHE;
        if (!termine && !code && !expire) return false;
        retirer_vers_retraite(e, a.terminal);
        change = true;
        if (termine && s.genre == StatutConnexion::Arrete) {
            annoncer(e, formater("« {} » arrêté", {a.nom}));
            return true;
        }
        const std::string raison = code ? *code : termine ? "fin de session non reçue" : TEXTE_FIN_NON_CONFIRMEE;
        annoncer(e, formater("Arrêt de « {} » impossible : {}", {a.nom, raison}));
        // The session may run on: it stays known, without display.
        SessionListee fiche = fiche_terminal(*a.terminal);
        fiche.titre = a.nom;
        const bool connu = std::any_of(e.terminaux_sans_affichage.begin(), e.terminaux_sans_affichage.end(),
                                       [&](const SessionListee& x) { return x.session == fiche.session; });
        if (!connu) e.terminaux_sans_affichage.push_back(std::move(fiche));
        return true;
    });
    if (change) e.p().redessiner();
}

// Only a terminal of the active tab can be moved.
void deplacer_terminal(EtatFenetre& e, const TerminalAdmin& t, CibleDepot::Genre genre, size_t valeur) {
    if (e.onglet_actif >= e.onglets.size()) return;
    const size_t c = e.onglet_actif;
    auto& termes = e.onglets[c].terminaux;
    auto it = std::find(termes.begin(), termes.end(), t);
    if (it == termes.end()) return;
    const size_t i = static_cast<size_t>(it - termes.begin());
    switch (genre) {
        // The terminal swaps places with the pane at valeur, which becomes active.
        case CibleDepot::Echange:
            if (valeur >= termes.size()) return;
            std::swap(termes[i], termes[valeur]);
            e.onglets[c].panneau_actif = valeur;
            break;
        // Here valeur is a tab index; the same tab, an index out of range or a full tab is
        // refused.
        case CibleDepot::DansOnglet: {
            const size_t j = valeur;
            if (j == c || j >= e.onglets.size() || e.onglets[j].terminaux.size() >= TERMINAUX_PAR_ONGLET) return;
            termes.erase(it);
            e.onglets[j].terminaux.push_back(t);
            e.onglets[j].panneau_actif = e.onglets[j].terminaux.size() - 1;
            e.onglet_actif = j;
            break;
        }
        case CibleDepot::NouvelOnglet:
            // A lone terminal is not moved, since that would only replace its own tab.
            if (termes.size() < 2) return;
            termes.erase(it);
            e.onglets.push_back(nouvel_onglet(e, t));
            e.onglet_actif = e.onglets.size() - 1;
            break;
        default: return;
    }
    // Index c is still valid because new tabs are appended after it. If the source emptied, it is
    // erased and a later active index moves down: source 0 moved into tab 2 makes the active index
    // 1.
    OngletAdmin& source = e.onglets[c];
    if (!source.terminaux.empty()) {
        source.panneau_actif = std::min(source.panneau_actif, source.terminaux.size() - 1);
    } else {
        e.onglets.erase(e.onglets.begin() + static_cast<std::ptrdiff_t>(c));
        if (c < e.onglet_actif) --e.onglet_actif;
    }
    annoncer(e, formater("« {} » déplacé", {nom_affiche(*t)}));
    reagencer(e);
}

void onglet_voisin(EtatFenetre& e, int d) {
    const auto n = static_cast<int64_t>(e.onglets.size());
    if (n == 0) return;
    // Wraps both ways; the second modulo fixes C++'s negative remainders. With 3 tabs, active 0
    // and d = -1: ((0 - 1) % 3 + 3) % 3 = 2.
    e.onglet_actif = static_cast<size_t>(((static_cast<int64_t>(e.onglet_actif) + d) % n + n) % n);
    reagencer(e);
}

void panneau_voisin(EtatFenetre& e, int d) {
    if (e.onglet_actif >= e.onglets.size()) return;
    OngletAdmin& o = e.onglets[e.onglet_actif];
    // n is at least 1, so an empty tab cannot cause a modulo by zero.
    const auto n = static_cast<int64_t>(std::max<size_t>(o.terminaux.size(), 1));
    o.panneau_actif = static_cast<size_t>(((static_cast<int64_t>(o.panneau_actif) + d) % n + n) % n);
    e.p().redessiner();
}

void egaliser_proportions(EtatFenetre& e) {
    if (e.onglet_actif >= e.onglets.size()) return;
    e.onglets[e.onglet_actif].proportion_x = 0.5f;
    e.onglets[e.onglet_actif].proportion_y = 0.5f;
    reagencer(e);
}

// An empty name means the session no longer exists. Otherwise the name is applied to every
// displayed terminal and every hidden entry of that session.
void appliquer_nommage(EtatFenetre& e, const std::string& session, const std::optional<std::string>& nom) {
    if (!nom) {
        annoncer(e, "Ce terminal n'existe plus : nom non appliqué");
        e.p().redessiner();
        return;
    }
    for (auto& o : e.onglets)
        for (auto& t : o.terminaux)
            if (t->session == session) changer_nom_affiche(*t, *nom);
    for (auto& s : e.terminaux_sans_affichage)
        if (s.session == session) s.titre = *nom;
    annoncer(e, formater("Terminal renommé « {} »", {*nom}));
    e.p().redessiner();
}

void rouvrir_sans_affichage(EtatFenetre& e, size_t k) {
    if (k >= e.terminaux_sans_affichage.size()) return;
    // Copied before erasing, since ouvrir_terminal_dans_grille needs it after the entry is gone;
    // false opens it in a new tab.
    SessionListee fiche = e.terminaux_sans_affichage[k];
    e.terminaux_sans_affichage.erase(e.terminaux_sans_affichage.begin() + static_cast<std::ptrdiff_t>(k));
    ouvrir_terminal_dans_grille(e, fiche, false, 0);
}

// The panel selection is clamped to the last entry, and focus leaves the panel once it is empty.
void retirer_sans_affichage(EtatFenetre& e, const std::string& session, std::string bandeau) {
    std::erase_if(e.terminaux_sans_affichage, [&](const SessionListee& s) { return s.session == session; });
    annoncer(e, std::move(bandeau));
    const size_t n = entrees_volet(e).size();
    if (n == 0) {
        e.focus_volet = false;
    } else if (e.selection_volet > n - 1) {
        e.selection_volet = n - 1;
    }
    e.p().redessiner();
}

// The toggle is applied to the menu tick and saved before the relayout; with no tabs an explicit
// redraw follows.
void basculer_volet(EtatFenetre& e) {
    e.reglages.volet = !e.reglages.volet;
    e.p().cocher_menu(cmd::VOLET, e.reglages.volet);
    sauver_reglages(e);
    reagencer(e);
    if (e.onglets.empty()) e.p().redessiner();
}

// Without a configuration the setting is silently kept in memory; a failed save is reported in the
// banner.
void sauver_reglages(EtatFenetre& e) {
    if (!e.config) return;
    auto s = enregistrer_reglages(e.reglages, e.config->fichier_reglages);
    if (!s.ok()) annoncer(e, formater("Réglage gardé pour cette ouverture seulement : {}", {s.erreur()}));
}

MenuSurgissant menu_contextuel_terminal(EtatFenetre& e, int32_t x, int32_t y) {
    auto t = terminal_actif(e);
    bool connecte = false, clavier = false;
    if (t) {
        const ApercuConnexion a = t->apercu();
        connecte = a.statut.genre == StatutConnexion::Attache;
        clavier = a.clavier;
    }
    // n is the active tab's pane count, 0 without tabs; it decides which grid entries appear.
    const size_t n = e.onglet_actif < e.onglets.size() ? e.onglets[e.onglet_actif].terminaux.size() : 0;
    MenuSurgissant m;
    m.x = x;
    m.y = y;
    auto ajouter = [&](uint16_t id, std::string_view libelle = {}) {
        m.elements.push_back(element_commande(id, libelle));
    };
    ajouter(cmd::COPIER);
    ajouter(cmd::COLLER);
    ajouter(cmd::TOUT_SELECTIONNER);
    ajouter(cmd::HISTORIQUE);
    m.elements.push_back(separateur_menu());
    // Split entries are offered while the tab has at most three panes. COMMANDES_PROFILS is
    // indexed like profils_du_monde's list.
    if (n <= 3) {
        // Here the split is said from the pane's side.
        const auto profils = profils_du_monde(Monde::Administrateur);
        for (size_t k = 0; k < COMMANDES_PROFILS.size(); ++k)
            ajouter(COMMANDES_PROFILS[k].diviser,
                    "Nouveau terminal " + std::string(profils[k].libelle) + " dans cette grille");
    }
    // Moving to a new tab and equal proportions only make sense with at least two panes.
    if (n >= 2) {
        ajouter(cmd::NOUVEL_ONGLET_POUR);
        ajouter(cmd::PROPORTIONS_EGALES);
    }
    m.elements.push_back(separateur_menu());
    if (connecte && clavier) ajouter(cmd::RENDRE_CONTROLE);
    if (connecte && !clavier) ajouter(cmd::DEMANDER_CONTROLE);
    ajouter(cmd::RENOMMER);
    ajouter(cmd::MASQUER);
    if (connecte) ajouter(cmd::ARRETER);
    return m;
}

// Each label shows the active pane's name, "(+N)" for the other panes, and " — arrêté" for a
// stopped, lost or failed connection. Its width is 7 scaled units per code point plus 48, clamped
// to [110, 270]. Unscaled, 10 code points give 118, and 3 give 69, raised to 110.
std::vector<EtiquetteOnglet> etiquettes_onglets(const EtatFenetre& e) {
    std::vector<EtiquetteOnglet> r;
    for (const auto& o : e.onglets) {
        EtiquetteOnglet et;
        if (!o.terminaux.empty()) {
            ConnexionHote& t = *o.terminaux[std::min(o.panneau_actif, o.terminaux.size() - 1)];
            et.texte = nom_affiche(t);
            if (o.terminaux.size() > 1) et.texte += " (+" + std::to_string(o.terminaux.size() - 1) + ")";
            const auto genre = statut(t);
            if (genre == StatutConnexion::Arrete || genre == StatutConnexion::Perdue || genre == StatutConnexion::Echec)
                et.texte += " — arrêté";
        }
        const auto c = static_cast<int64_t>(nombre_caracteres(et.texte));
        const int64_t w = c * e.s(7) + e.s(48);
        et.largeur = static_cast<int32_t>(std::clamp<int64_t>(w, e.s(110), e.s(270)));
        r.push_back(std::move(et));
    }
    return r;
}

// One code per terminal, in the same order. An attached terminal whose command started less than
// DUREE_COMMANDE_MIN ago still reports its previous activity.
std::vector<uint8_t> codes_activite(const std::vector<TerminalAdmin>& terminaux,
                                    std::chrono::steady_clock::time_point maintenant) {
    std::vector<uint8_t> r;
    for (const auto& t : terminaux) {
        const ApercuConnexion ap = t->apercu();
        if (ap.statut.genre != StatutConnexion::Attache) {
            r.push_back(CODE_NON_RATTACHE);
            continue;
        }
        const SuiviShell& s = ap.shell;
        Activite a = s.activite;
        if (a == Activite::EnCours && s.debut_commande && maintenant - *s.debut_commande < DUREE_COMMANDE_MIN)
            a = s.activite_precedente;
        r.push_back(static_cast<uint8_t>(a));
    }
    return r;
}

}  // namespace qv
