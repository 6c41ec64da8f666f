#include "admin/fenetre/commandes.h"

#include "admin/fenetre/espace.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/panneaux.h"
#include "admin/fenetre/saisie_terminal.h"

namespace qv {

namespace {

ElementMenu element(uint16_t id, const char* libelle, const char* indication = "", bool coche = false) {
    return ElementMenu{id, libelle, indication, coche, false, false};
}

bool Reglages::*option(uint32_t id) {
    switch (id) {
        case 130: return &Reglages::coller_clic_droit;
        case 131: return &Reglages::copier_selection;
        case 132: return &Reglages::entree_clic_central;
        case 133: return &Reglages::illustrations;
        case 134: return &Reglages::ctrlv_application;
        default: return nullptr;
    }
}

void basculer_option(EtatFenetre& e, uint32_t id) {
    bool Reglages::*champ = option(id);
    e.reglages.*champ = !(e.reglages.*champ);
    e.p().cocher_menu(static_cast<uint16_t>(id), e.reglages.*champ);
    sauver_reglages(e);
    e.p().redessiner();
}

void choisir_illustration(EtatFenetre& e, uint32_t id) {
    e.reglages.illustration_logo = id == 136;
    e.reglages.illustrations = id != 137;
    for (uint16_t k = 135; k <= 137; ++k) e.p().cocher_menu(k, k == id);
    sauver_reglages(e);
    e.p().redessiner();
}

}  // namespace

std::vector<MenuBarre> menu_barre(const Reglages& r) {
    std::vector<MenuBarre> barre;
    barre.push_back({"&Terminal",
                     {element(101, "Nouvel onglet Bash", "Ctrl+Maj+T"),
                      element(102, "Nouvel onglet sh"),
                      element(103, "Diviser — Bash", "Ctrl+Maj+D"),
                      element(104, "Diviser — sh"),
                      separateur_menu(),
                      element(111, "Copier", "Ctrl+Maj+C"),
                      element(112, "Coller (sans Entrée)", "Ctrl+Maj+V"),
                      element(118, "Tout sélectionner", "Ctrl+Maj+S"),
                      element(113, "Historique des commandes…", "Ctrl+Maj+H"),
                      separateur_menu(),
                      element(109, "Demander le contrôle du clavier"),
                      element(110, "Rendre le contrôle du clavier"),
                      element(119, "Renommer le terminal…", "F2"),
                      element(105, "Masquer — le terminal continue", "Ctrl+Maj+W"),
                      element(114, "Arrêter le terminal…"),
                      separateur_menu(),
                      element(115, "Déplacer vers un nouvel onglet"),
                      element(116, "Proportions égales"),
                      element(117, "Volet des terminaux", "Ctrl+Maj+B", r.volet),
                      separateur_menu(),
                      element(106, "Onglet suivant", "Ctrl+Tab"),
                      element(107, "Onglet précédent", "Ctrl+Maj+Tab"),
                      element(108, "Terminal suivant de la grille", "Ctrl+Maj+Pg suiv.")}});
    barre.push_back(
        {"&Options",
         {element(130, "Clic droit : coller (sans Entrée) ; Maj + clic droit : menu", "", r.coller_clic_droit),
          element(131, "Copier la sélection automatiquement", "", r.copier_selection),
          element(132, "Clic central : envoyer Entrée", "", r.entree_clic_central),
          element(134, "Ctrl+V transmis au programme (Vim…) au lieu de coller", "", r.ctrlv_application),
          separateur_menu(),
          element(135, "Illustration : personnage adaptatif", "", r.illustrations && !r.illustration_logo),
          element(136, "Illustration : logo uniquement", "", r.illustrations && r.illustration_logo),
          element(137, "Illustration : masquée", "", !r.illustrations)}});
    barre.push_back(
        {"&Aide", {element(120, "Aide de la fenêtre administrateur"), element(121, "À propos de Quorvane")}});
    return barre;
}

MenuSurgissant menu_profils(const EtatFenetre& e, int32_t x, int32_t y) {
    MenuSurgissant m;
    m.x = x;
    m.y = y;
    m.elements = {element(140, "Nouvel onglet Bash (profil du +)", "", e.profil_plus == "powershell"),
                  element(141, "Nouvel onglet sh (profil du +)", "", e.profil_plus == "cmd"), separateur_menu(),
                  element(103, "Diviser — Bash"), element(104, "Diviser — sh")};
    return m;
}

std::optional<ActionDifferee> executer_commande_menu(EtatFenetre& e, uint32_t id) {
    auto t = terminal_actif(e);
    switch (id) {
        case 101:
        case 102: e.requete_gestionnaire(false, id == 101 ? "powershell" : "cmd", 0, 0); return std::nullopt;
        case 103:
        case 104: ouvrir_nouveau_terminal(e, id == 103 ? "powershell" : "cmd", true); return std::nullopt;
        case 105:
            if (t) masquer_terminal(e, t);
            return std::nullopt;
        case 106:
        case 107: onglet_voisin(e, id == 106 ? 1 : -1); return std::nullopt;
        case 108: panneau_voisin(e, 1); return std::nullopt;
        case 109:
        case 110:
            if (t) demander_controle(*t, id == 109);
            return std::nullopt;
        case 111:
            if (t) copier_selection_terminal(e, *t);
            return std::nullopt;
        case 112:
            if (t) return coller_dans_terminal(e, t);
            return std::nullopt;
        case 113: {
            const Rect g = rectangles_fenetre(e).grille;
            return menu_historique(e, g.gauche + e.s(40), g.haut + e.s(40));
        }
        case 114:
            if (t) return preparer_arret(e, t);
            return std::nullopt;
        case 115:
            if (t) deplacer_terminal(e, t, CibleDepot::NouvelOnglet, 0);
            return std::nullopt;
        case 116: egaliser_proportions(e); return std::nullopt;
        case 117: basculer_volet(e); return std::nullopt;
        case 118:
            if (t) tout_selectionner(e, e.reglages.copier_selection, *t);
            return std::nullopt;
        case 119:
            if (t) return action::Renommer{t->session, nom_affiche(*t)};
            return std::nullopt;
        case 120: return action::Information{texte_aide()};
        case 121: return action::Information{texte_a_propos()};
        case 130:
        case 131:
        case 132:
        case 133:
        case 134: basculer_option(e, id); return std::nullopt;
        case 135:
        case 136:
        case 137: choisir_illustration(e, id); return std::nullopt;
        case 140:
        case 141:
            e.profil_plus = id == 140 ? "powershell" : "cmd";
            e.requete_gestionnaire(false, e.profil_plus, 0, 0);
            return std::nullopt;
        default: break;
    }
    if (id >= 1000 && id <= 1029) {
        envoyer_entree_historique(e, id - 1000);
    } else if (id >= 2000 && id <= 2999) {
        rouvrir_sans_affichage(e, id - 2000);
    } else if (id >= 3000 && id <= 3999) {
        const size_t k = id - 3000;
        if (k < e.terminaux_sans_affichage.size())
            return action::Renommer{e.terminaux_sans_affichage[k].session, e.terminaux_sans_affichage[k].titre};
    } else if (id >= 4000 && id <= 4999) {
        return demander_arret(e, EntreeVolet{EntreeVolet::SansAffichage, 0, 0, id - 4000});
    }
    return std::nullopt;
}

const std::string& texte_aide() {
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
            if (!t.empty()) t += '\n';
            t += l;
        }
        return t;
    }();
    return texte;
}

const std::string& texte_a_propos() {
    static const std::string texte =
        "Quorvane Administrateur\nVersion 1.2.0+24\n\nCette fenêtre ouvre des terminaux administrateur, chacun "
        "dans une session tenue par son propre gestionnaire, à part des sessions ordinaires.";
    return texte;
}

}  // namespace qv
