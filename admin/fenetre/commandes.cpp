/*
 * Keeps one table of the admin window's commands, each with an id, a label, a keyboard hint, a
 * shortcut, a handler and an optional tick reader. Menus, shortcut lookup and dispatch are all
 * built from it. Menus are made from id lists through element_commande, with ticks read from the
 * current Reglages each time a menu is built. executer_commande_menu tries the table first, then
 * turns the fixed id ranges of per-use popups into indexes. Handlers act on EtatFenetre directly
 * and return an optional deferred action for the caller, which most of them leave empty.
 */
#include "admin/fenetre/commandes.h"

#include "admin/fenetre/espace.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/panneaux.h"
#include "admin/fenetre/saisie_terminal.h"

namespace qv {

namespace {

using Issue = std::optional<ActionDifferee>;

// Maps the five boolean option commands to their Reglages member; returns null for any other id.
bool Reglages::*option(uint16_t id) {
    switch (id) {
        case cmd::COLLER_CLIC_DROIT: return &Reglages::coller_clic_droit;
        case cmd::COPIER_SELECTION: return &Reglages::copier_selection;
        case cmd::ENTREE_CLIC_CENTRAL: return &Reglages::entree_clic_central;
        case cmd::ILLUSTRATIONS: return &Reglages::illustrations;
        case cmd::CTRLV_APPLICATION: return &Reglages::ctrlv_application;
        default: return nullptr;
    }
}

Issue basculer_option(EtatFenetre& e, uint16_t id) {
    // In TABLE, basculer_option is wired only to the five ids that option maps, so champ is never
    // null here.
    bool Reglages::*champ = option(id);
    e.reglages.*champ = !(e.reglages.*champ);
    // The menu tick follows the new value before the settings are saved and the window repainted.
    e.p().cocher_menu(id, e.reglages.*champ);
    sauver_reglages(e);
    e.p().redessiner();
    return std::nullopt;
}

Issue choisir_illustration(EtatFenetre& e, uint16_t id) {
    // The three illustration items act as radio choices. LOGO sets the logo flag, MASQUEE turns
    // illustrations off, and ADAPTATIVE leaves them on without the logo.
    e.reglages.illustration_logo = id == cmd::ILLUSTRATION_LOGO;
    e.reglages.illustrations = id != cmd::ILLUSTRATION_MASQUEE;
    // Ticks the chosen item and clears the other two.
    for (uint16_t k : {cmd::ILLUSTRATION_ADAPTATIVE, cmd::ILLUSTRATION_LOGO, cmd::ILLUSTRATION_MASQUEE})
        e.p().cocher_menu(k, k == id);
    sauver_reglages(e);
    e.p().redessiner();
    return std::nullopt;
}

// TABLE names profiles 0 and 1 and has two ids per profile command, so it relies on exactly two
// command sets.
static_assert(COMMANDES_PROFILS.size() == 2, "one set of commands per profile of the administrator world");

// The profile whose command this is (the first one for any other id).
std::string profil_de(uint16_t id) {
    const auto profils = profils_du_monde(Monde::Administrateur);
    // The k-th command set belongs to the k-th profile. The loop stops at the shorter of the two
    // lists.
    for (size_t k = 0; k < COMMANDES_PROFILS.size() && k < profils.size(); ++k) {
        const CommandesProfil& c = COMMANDES_PROFILS[k];
        if (id == c.nouvel_onglet || id == c.diviser || id == c.profil_plus) return std::string(profils[k].id);
    }
    return std::string(profils.front().id);
}

// The label of the administrator world's k-th profile, in a command's text.
std::string libelle_profil(size_t k) { return std::string(profils_du_monde(Monde::Administrateur)[k].libelle); }

Issue nouvel_onglet(EtatFenetre& e, uint16_t id) {
    // A new tab goes through a manager request for the profile, while a split opens its terminal
    // at once.
    e.requete_gestionnaire(false, profil_de(id), 0, 0);
    return std::nullopt;
}

Issue diviser(EtatFenetre& e, uint16_t id) {
    ouvrir_nouveau_terminal(e, profil_de(id), true);
    return std::nullopt;
}

Issue choisir_profil_plus(EtatFenetre& e, uint16_t id) {
    // Choosing the + profile also opens a tab with that profile straight away.
    e.profil_plus = profil_de(id);
    e.requete_gestionnaire(false, e.profil_plus, 0, 0);
    return std::nullopt;
}

// Commands on the active pane's terminal do nothing without one.
template <Issue (*F)(EtatFenetre&, TerminalAdmin)>
Issue sur_terminal_actif(EtatFenetre& e, uint16_t) {
    // The terminal handle is moved into the handler, which takes it by value.
    if (auto t = terminal_actif(e)) return F(e, std::move(t));
    return std::nullopt;
}

Issue masquer(EtatFenetre& e, TerminalAdmin t) {
    masquer_terminal(e, t);
    return std::nullopt;
}
Issue demander(EtatFenetre&, TerminalAdmin t) {
    // true asks for keyboard control; false, in rendre below, gives it back.
    demander_controle(*t, true);
    return std::nullopt;
}
Issue rendre(EtatFenetre&, TerminalAdmin t) {
    demander_controle(*t, false);
    return std::nullopt;
}
Issue copier(EtatFenetre& e, TerminalAdmin t) {
    copier_selection_terminal(e, *t);
    return std::nullopt;
}
Issue coller(EtatFenetre& e, TerminalAdmin t) { return coller_dans_terminal(e, t); }
// coller and arreter pass on whatever deferred action their helper returns.
Issue arreter(EtatFenetre& e, TerminalAdmin t) { return preparer_arret(e, t); }
Issue vers_nouvel_onglet(EtatFenetre& e, TerminalAdmin t) {
    deplacer_terminal(e, t, CibleDepot::NouvelOnglet, 0);
    return std::nullopt;
}
Issue tout(EtatFenetre& e, TerminalAdmin t) {
    // Passes the auto-copy setting, so selecting everything also copies it when that option is on.
    tout_selectionner(e, e.reglages.copier_selection, *t);
    return std::nullopt;
}
// Changes nothing itself: it returns a rename action with the session and its current display
// name.
Issue renommer(EtatFenetre&, TerminalAdmin t) { return action::Renommer{t->session, nom_affiche(*t)}; }

Issue onglet_suivant(EtatFenetre& e, uint16_t) {
    // The direction is the sign passed: +1 here, -1 for the previous tab.
    onglet_voisin(e, 1);
    return std::nullopt;
}
Issue onglet_precedent(EtatFenetre& e, uint16_t) {
    onglet_voisin(e, -1);
    return std::nullopt;
}
Issue panneau_suivant(EtatFenetre& e, uint16_t) {
    panneau_voisin(e, 1);
    return std::nullopt;
}
Issue historique(EtatFenetre& e, uint16_t) {
    const Rectangle g = rectangles_fenetre(e).grille;
    // The history popup opens 40 scaled px right of and below the grid's top-left corner.
    return menu_historique(e, g.gauche + e.s(40), g.haut + e.s(40));
}
Issue proportions(EtatFenetre& e, uint16_t) {
    egaliser_proportions(e);
    return std::nullopt;
}
Issue volet(EtatFenetre& e, uint16_t) {
    basculer_volet(e);
    return std::nullopt;
}
// Help and About only return an information action holding their static text.
Issue aide(EtatFenetre&, uint16_t) { return action::Information{texte_aide()}; }
Issue a_propos(EtatFenetre&, uint16_t) { return action::Information{texte_a_propos()}; }

// CTRL differs from CTRL_MAJ only in the first field, so that field is the Shift flag.
constexpr Modificateurs CTRL_MAJ{true, true, false};
constexpr Modificateurs CTRL{false, true, false};
constexpr Modificateurs SANS{};

bool coche_volet(const Reglages& r) { return r.volet; }
// One tick reader per boolean member, chosen at compile time by the member pointer.
template <bool Reglages::*C>
bool coche_option(const Reglages& r) {
    return r.*C;
}
// For any settings, exactly one of the three illustration items is ticked: masquée when
// illustrations are off, otherwise logo or adaptive according to the logo flag.
bool coche_adaptative(const Reglages& r) { return r.illustrations && !r.illustration_logo; }
bool coche_logo(const Reglages& r) { return r.illustrations && r.illustration_logo; }
bool coche_masquee(const Reglages& r) { return !r.illustrations; }

// Every command of the window, once: the menus list ids, the keyboard
// finds its keys here, the dispatcher its handler.
const std::vector<CommandeAdmin> TABLE = {
    {cmd::NOUVEL_ONGLET_BASH, "Nouvel onglet " + libelle_profil(0), "Ctrl+Maj+T", {'T', CTRL_MAJ}, nouvel_onglet},
    {cmd::NOUVEL_ONGLET_SH, "Nouvel onglet " + libelle_profil(1), "", {}, nouvel_onglet},
    {cmd::DIVISER_BASH, "Diviser — " + libelle_profil(0), "Ctrl+Maj+D", {'D', CTRL_MAJ}, diviser},
    {cmd::DIVISER_SH, "Diviser — " + libelle_profil(1), "", {}, diviser},
    {cmd::MASQUER, "Masquer — le terminal continue", "Ctrl+Maj+W", {'W', CTRL_MAJ}, sur_terminal_actif<masquer>},
    {cmd::ONGLET_SUIVANT, "Onglet suivant", "Ctrl+Tab", {vk::TAB, CTRL}, onglet_suivant},
    {cmd::ONGLET_PRECEDENT, "Onglet précédent", "Ctrl+Maj+Tab", {vk::TAB, CTRL_MAJ}, onglet_precedent},
    {cmd::PANNEAU_SUIVANT,
     "Terminal suivant de la grille",
     "Ctrl+Maj+Pg suiv.",
     {vk::PAGE_SUIV, CTRL_MAJ},
     panneau_suivant},
    {cmd::DEMANDER_CONTROLE, "Demander le contrôle du clavier", "", {}, sur_terminal_actif<demander>},
    {cmd::RENDRE_CONTROLE, "Rendre le contrôle du clavier", "", {}, sur_terminal_actif<rendre>},
    {cmd::COPIER, "Copier", "Ctrl+Maj+C", {'C', CTRL_MAJ}, sur_terminal_actif<copier>},
    {cmd::COLLER, "Coller (sans Entrée)", "Ctrl+Maj+V", {'V', CTRL_MAJ}, sur_terminal_actif<coller>},
    {cmd::HISTORIQUE, "Historique des commandes…", "Ctrl+Maj+H", {'H', CTRL_MAJ}, historique},
    {cmd::ARRETER, "Arrêter le terminal…", "", {}, sur_terminal_actif<arreter>},
    {cmd::NOUVEL_ONGLET_POUR, "Déplacer vers un nouvel onglet", "", {}, sur_terminal_actif<vers_nouvel_onglet>},
    {cmd::PROPORTIONS_EGALES, "Proportions égales", "", {}, proportions},
    {cmd::VOLET, "Volet des terminaux", "Ctrl+Maj+B", {'B', CTRL_MAJ}, volet, coche_volet},
    {cmd::TOUT_SELECTIONNER, "Tout sélectionner", "Ctrl+Maj+S", {'S', CTRL_MAJ}, sur_terminal_actif<tout>},
    {cmd::RENOMMER, "Renommer le terminal…", "F2", {vk::F2, SANS}, sur_terminal_actif<renommer>},
    {cmd::AIDE, "Aide de la fenêtre administrateur", "", {}, aide},
    {cmd::A_PROPOS, "À propos de Quorvane", "", {}, a_propos},
    {cmd::COLLER_CLIC_DROIT,
     "Clic droit : coller (sans Entrée) ; Maj + clic droit : menu",
     "",
     {},
     basculer_option,
     coche_option<&Reglages::coller_clic_droit>},
    {cmd::COPIER_SELECTION,
     "Copier la sélection automatiquement",
     "",
     {},
     basculer_option,
     coche_option<&Reglages::copier_selection>},
    {cmd::ENTREE_CLIC_CENTRAL,
     "Clic central : envoyer Entrée",
     "",
     {},
     basculer_option,
     coche_option<&Reglages::entree_clic_central>},
    {cmd::ILLUSTRATIONS, "Illustrations", "", {}, basculer_option, coche_option<&Reglages::illustrations>},
    {cmd::CTRLV_APPLICATION,
     "Ctrl+V transmis au programme (Vim…) au lieu de coller",
     "",
     {},
     basculer_option,
     coche_option<&Reglages::ctrlv_application>},
    {cmd::ILLUSTRATION_ADAPTATIVE,
     "Illustration : personnage adaptatif",
     "",
     {},
     choisir_illustration,
     coche_adaptative},
    {cmd::ILLUSTRATION_LOGO, "Illustration : logo uniquement", "", {}, choisir_illustration, coche_logo},
    {cmd::ILLUSTRATION_MASQUEE, "Illustration : masquée", "", {}, choisir_illustration, coche_masquee},
    {cmd::PROFIL_PLUS_BASH, "Nouvel onglet " + libelle_profil(0) + " (profil du +)", "", {}, choisir_profil_plus},
    {cmd::PROFIL_PLUS_SH, "Nouvel onglet " + libelle_profil(1) + " (profil du +)", "", {}, choisir_profil_plus},
};

// A menu's items by id; 0 is a separator.
std::vector<ElementMenu> elements(std::initializer_list<uint16_t> ids, const Reglages& r) {
    std::vector<ElementMenu> v;
    for (uint16_t id : ids) {
        if (id == 0) {
            v.push_back(separateur_menu());
            continue;
        }
        ElementMenu el = element_commande(id);
        // Only commands with a tick reader get a tick, read from r at build time, so a menu built
        // earlier keeps its old ticks.
        if (const CommandeAdmin* c = commande_admin(id); c && c->coche) el.coche = c->coche(r);
        v.push_back(std::move(el));
    }
    return v;
}

}  // namespace

const std::vector<CommandeAdmin>& commandes_admin() { return TABLE; }

const CommandeAdmin* commande_admin(uint16_t id) {
    // A linear search that returns the first entry with the id, or null when none has it.
    for (const auto& c : TABLE)
        if (c.id == id) return &c;
    return nullptr;
}

const CommandeAdmin* commande_du_raccourci(uint16_t touche, Modificateurs mods) {
    // Key 0 is rejected up front, so it never matches any entry; otherwise the key and the
    // modifiers must both be equal.
    if (touche == 0) return nullptr;
    for (const auto& c : TABLE)
        if (c.raccourci.touche == touche && c.raccourci.mods == mods) return &c;
    return nullptr;
}

bool commande_a_cocher(uint16_t id) {
    // True when the id is in the table and has a tick reader.
    const CommandeAdmin* c = commande_admin(id);
    return c && c->coche;
}

ElementMenu element_commande(uint16_t id, std::string_view libelle) {
    const CommandeAdmin* c = commande_admin(id);
    // An id outside the table keeps the given label and gets no hint; a known id uses its table
    // label when libelle is empty.
    if (!c) return ElementMenu{id, std::string(libelle), {}, false, false, false};
    return ElementMenu{id, libelle.empty() ? c->libelle : std::string(libelle), c->indication, false, false, false};
}

std::vector<MenuBarre> menu_barre(const Reglages& r) {
    using namespace cmd;
    std::vector<MenuBarre> barre;
    barre.push_back({"&Terminal", elements({NOUVEL_ONGLET_BASH,
                                            NOUVEL_ONGLET_SH,
                                            DIVISER_BASH,
                                            DIVISER_SH,
                                            0,
                                            COPIER,
                                            COLLER,
                                            TOUT_SELECTIONNER,
                                            HISTORIQUE,
                                            0,
                                            DEMANDER_CONTROLE,
                                            RENDRE_CONTROLE,
                                            RENOMMER,
                                            MASQUER,
                                            ARRETER,
                                            0,
                                            NOUVEL_ONGLET_POUR,
                                            PROPORTIONS_EGALES,
                                            VOLET,
                                            0,
                                            ONGLET_SUIVANT,
                                            ONGLET_PRECEDENT,
                                            PANNEAU_SUIVANT},
                                           r)});
    barre.push_back({"&Options", elements({COLLER_CLIC_DROIT, COPIER_SELECTION, ENTREE_CLIC_CENTRAL, CTRLV_APPLICATION,
                                           0, ILLUSTRATION_ADAPTATIVE, ILLUSTRATION_LOGO, ILLUSTRATION_MASQUEE},
                                          r)});
    barre.push_back({"&Aide", elements({AIDE, A_PROPOS}, r)});
    return barre;
}

MenuSurgissant menu_profils(const EtatFenetre& e, int32_t x, int32_t y) {
    // x and y place the popup, for instance at the profile arrow's bottom-left corner when called
    // from appuyer.
    MenuSurgissant m;
    m.x = x;
    m.y = y;
    const auto profils = profils_du_monde(Monde::Administrateur);
    // The first block ticks the entry whose profile id equals profil_plus.
    for (size_t k = 0; k < COMMANDES_PROFILS.size(); ++k) {
        m.elements.push_back(element_commande(COMMANDES_PROFILS[k].profil_plus));
        m.elements.back().coche = e.profil_plus == profils[k].id;
    }
    m.elements.push_back(separateur_menu());
    // The second block lists the split commands, one per profile.
    for (const CommandesProfil& c : COMMANDES_PROFILS) {
        m.elements.push_back(element_commande(c.diviser));
        // The popup names the split without its keyboard hint.
        m.elements.back().indication.clear();
    }
    return m;
}

std::optional<ActionDifferee> executer_commande_menu(EtatFenetre& e, uint32_t id) {
    // Ids above 16 bits cannot be table commands. A table hit returns its handler's result and
    // skips the ranges below.
    if (id <= UINT16_MAX) {
        if (const CommandeAdmin* c = commande_admin(static_cast<uint16_t>(id))) return c->executer(e, c->id);
    }
    // Ranges of the popups made per use: history entries, terminals
    // without display (return, rename, stop).
    if (id >= 1000 && id <= 1029) {
        // The index is the offset in the range: id 1000 is history entry 0 and id 1029 is entry
        // 29.
        envoyer_entree_historique(e, id - 1000);
    } else if (id >= 2000 && id <= 2999) {
        // For example, id 2003 reopens hidden terminal 3.
        rouvrir_sans_affichage(e, id - 2000);
    } else if (id >= 3000 && id <= 3999) {
        const size_t k = id - 3000;
        // Out-of-range indexes do nothing: with two hidden terminals, id 3002 yields no rename.
        if (k < e.terminaux_sans_affichage.size())
            return action::Renommer{e.terminaux_sans_affichage[k].session, e.terminaux_sans_affichage[k].titre};
    } else if (id >= 4000 && id <= 4999) {
        // Builds a stop request for entry id − 4000 of the hidden list; for example, 4001 targets
        // index 1.
        return demander_arret(e, EntreeVolet{EntreeVolet::SansAffichage, 0, 0, id - 4000});
    }
    // Ids that are in no range and not in the table are ignored.
    return std::nullopt;
}

const std::string& texte_aide() {
    // Built once, on the first call, by joining the lines with newlines; the empty entries give
    // blank lines.
    static const std::string texte = [] {
        const char* lignes[] = {
            "Fenêtre Quorvane Administrateur",
            "",
            "Tous les terminaux de cette fenêtre ont les droits d'administrateur. Leurs sessions et leurs fichiers "
            "sont séparés de ceux de la fenêtre ordinaire. Sur ce bureau (X11), un programme affiché sur le même "
            "écran peut toutefois lire cette fenêtre ou y injecter des frappes : n'y laissez tourner que des "
            "programmes de confiance.",
            "",
            "Raccourcis :",
            "Ctrl+Maj+T  nouvel onglet Bash",
            "Ctrl+Maj+D  diviser (grille de 4 terminaux au plus)",
            "Ctrl+Maj+W  fermer le panneau (le terminal continue)",
            "Ctrl+Maj+B  volet des terminaux",
            "Ctrl+Maj+H  historique des commandes (Bash)",
            "Ctrl+C  avec une sélection : la copier (rien n'est envoyé au shell) puis la retirer ; sans sélection : "
            "interrompre la commande",
            "Ctrl+Maj+C / Ctrl+Maj+V  copier / coller (sans Entrée)",
            "Ctrl+V  coller (sans Entrée) ; transmis au programme si « Ctrl+V transmis » est coché (Options)",
            "Ctrl+Maj+S  tout sélectionner : tout le texte conservé du terminal, historique compris (rien n'est "
            "envoyé au shell ; copié si la copie automatique est cochée, sinon Ctrl+Maj+C)",
            "Ctrl+Tab / Ctrl+Maj+Tab  onglet suivant / précédent",
            "Ctrl+Maj+Pg suiv. / Pg préc.  terminal suivant / précédent de la grille",
            "Maj+Pg préc. / Pg suiv.  historique de l'écran",
            "Alt+Maj+flèche  échanger le terminal actif avec son voisin",
            "F10 et Alt+lettre vont au terminal ; la touche Alt seule ouvre le menu.",
            "",
            "Réorganiser : faites glisser un terminal par son en-tête vers un autre terminal (échange), un onglet ou "
            "la barre des onglets (nouvel onglet) ; faites glisser un onglet dans la barre pour changer sa place "
            "(barre bleue) ; Échap annule. Bouton + : nouvel onglet avec le profil choisi par sa flèche ▾. Le "
            "terminal garde sa session et son contenu. Faites glisser les séparateurs entre les terminaux pour "
            "changer leurs proportions (menu ⋮ › Proportions égales).",
            "",
            "Volet « Terminaux » (bouton du volet, en haut à gauche) : tous les terminaux administrateur de cette "
            "fenêtre ; cliquer une ligne y revient, ⋮ ouvre son menu ; sa bordure droite règle sa largeur. L'espace "
            "libre sous la liste montre une illustration, cadrée selon la place (personnage entier, buste, logo ou "
            "rien) ; Options › Illustration : personnage adaptatif, logo uniquement ou masquée.",
            "",
            "Masquer : la croix d'un onglet et « Masquer — le terminal continue » (Ctrl+Maj+W) retirent "
            "l'affichage, le terminal continue (volet, « Sans affichage ») ; plusieurs panneaux : la portée est "
            "annoncée. « Arrêter le terminal… » (menu ⋮, ou croix bordeaux ✕ d'une ligne du volet, terminaux sans "
            "affichage compris ; au clavier : F6, ↑ ↓, Entrée, Échap pour revenir) arrête son shell, après une "
            "seule confirmation : Non est choisi au départ (Entrée annule) ; Tab ou les flèches choisissent Oui, "
            "puis Entrée confirme.",
            "",
            "Renommer le terminal… (F2, menu ⋮, volet) : nom affiché seulement, conservé après réouverture ; le "
            "terminal n'est ni arrêté ni recréé.",
            "",
            "Activité (en-tête et halo du terminal) : rouge « En cours », doré « Terminé » (pas encore consulté), "
            "violet « Réponse attendue » ; « Prêt » ou « État inconnu » sans halo. Afficher l'onglet acquitte les "
            "fins de ses terminaux (doré retiré) ; ensuite, seul le terminal actif est acquitté, une fin ailleurs "
            "dans la grille reste dorée jusqu'à ce qu'on le choisisse. Jamais pour « En cours » ni « Réponse "
            "attendue ». Elle vient des marques du shell (Bash, sh), jamais de l'absence de sortie. Le terminal "
            "actif a un en-tête clair, « ▸ » et un filet bordeaux.",
            "",
            "Onglets : « ● » en cours, « ? » réponse attendue, « ✓ » terminé (le plus pressant de ses terminaux ; "
            "le survol d'un onglet donne le décompte dans la barre d'état).",
            "",
            "Fermer la fenêtre laisse ses terminaux tourner : la rouvrir (Bash ou sh — Administrateur dans "
            "Quorvane) redemande l'élévation et restaure onglets, grilles, proportions, terminal actif et terminaux "
            "masqués ; un terminal arrêté entre-temps n'y figure plus.",
        };
        std::string t;
        for (const char* l : lignes) {
            // A newline goes before each line but the first, so the text has no trailing newline.
            if (!t.empty()) t += '\n';
            t += l;
        }
        return t;
    }();
    return texte;
}

const std::string& texte_a_propos() {
    // Also a static, so both texts are returned by reference for the whole run of the program.
    static const std::string texte =
        "Quorvane Administrateur\nVersion 1.2.0+24\n\nCette fenêtre ouvre des terminaux administrateur, chacun "
        "dans une session tenue par son propre gestionnaire, à part des sessions ordinaires.";
    return texte;
}

}  // namespace qv
