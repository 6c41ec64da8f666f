// The workspace without threads: geometry, tabs and grids, hiding,
// closing, stopping, moving, labels and the context menu.
#include "admin/fenetre/espace.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/tests/outils_fenetre.h"
#include "admin/terminal/tests/acces_etat_connexion.h"

using namespace qv;
using namespace qv::essais;

namespace {

Reglages sans_volet() {
    Reglages r;
    r.volet = false;
    return r;
}

std::vector<uint16_t> ids(const MenuSurgissant& m) {
    std::vector<uint16_t> r;
    for (auto& x : m.elements)
        if (!x.separateur) r.push_back(x.id);
    return r;
}

}  // namespace

TEST(Espace, Geometrie) {
    FenetreEssai f(sans_volet());
    auto& e = f.e();
    e.hauteur_client = 656;  // a grid area of (0, 32, 1000, 632)
    f.ouvrir("a");
    f.ouvrir("b", true);
    f.ouvrir("c", true);
    EXPECT_EQ(rectangles_fenetre(e).grille, (Rectangle{0, 32, 1000, 632}));
    auto p = rectangles_panneaux(e);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].exterieur, (Rectangle{0, 32, 499, 632}));
    EXPECT_EQ(p[1].exterieur, (Rectangle{501, 32, 1000, 331}));
    EXPECT_EQ(p[2].exterieur, (Rectangle{501, 333, 1000, 632}));
    EXPECT_EQ(p[1].entete, (Rectangle{505, 36, 996, 56}));
    EXPECT_EQ(p[1].zone, (Rectangle{505, 58, 996, 327}));
    EXPECT_EQ(separateur_sous(e, 504, 100), Separateur::Vertical);
    EXPECT_EQ(separateur_sous(e, 505, 100), std::nullopt);
    EXPECT_EQ(separateur_sous(e, 700, 336), Separateur::Horizontal);
    EXPECT_EQ(separateur_sous(e, 200, 332), std::nullopt);  // n = 3: only right of the vertical one
    EXPECT_EQ(entete_sous(e, 600, 40), 1u);
    EXPECT_EQ(entete_sous(e, 980, 40), std::nullopt);
    EXPECT_TRUE(menu_entete_sous(e, 980, 40));

    // Clamped proportions: a 300-pixel grid is too narrow (minimum 170).
    e.largeur_client = 300;
    EXPECT_FLOAT_EQ(proportions_bornees(e, 0.05f, 0.5f).first, 0.5f);
    e.largeur_client = 1000;
    EXPECT_FLOAT_EQ(proportions_bornees(e, 0.05f, 0.5f).first, 0.17f);

    // Status bar, side pane and the edge, with the border inset.
    e.reglages.volet = true;
    e.bordure_refusee = true;
    EXPECT_EQ(rectangle_volet(e), (Rectangle{2, 34, 232, 630}));
    EXPECT_EQ(rectangles_fenetre(e).barre_etat, (Rectangle{2, 630, 998, 654}));
    EXPECT_EQ(rectangles_fenetre(e).grille.gauche, 234);
    EXPECT_TRUE(bord_volet_sous(e, 236, 100));
    EXPECT_FALSE(bord_volet_sous(e, 237, 100));
    EXPECT_FALSE(bord_volet_sous(e, 233, 20));
    EXPECT_EQ(forme_curseur(e, 233, 100), CurseurSouris::RedimEO);
    EXPECT_EQ(forme_curseur(e, 100, 100), CurseurSouris::Fleche);
}

TEST(Espace, VoisinDansUneDirection) {
    std::vector<RectanglesPanneau> p(4);
    p[0].exterieur = {0, 0, 499, 299};
    p[1].exterieur = {501, 0, 1000, 299};
    p[2].exterieur = {0, 301, 499, 600};
    p[3].exterieur = {501, 301, 1000, 600};
    // Right of the upper left: 501 for the upper right, 1103 for the lower right.
    EXPECT_EQ(voisin_dans_direction(p, 0, 1, 0), 1u);
    EXPECT_EQ(voisin_dans_direction(p, 1, 1, 0), std::nullopt);
    EXPECT_EQ(voisin_dans_direction(p, 1, 0, 1), 3u);
    EXPECT_EQ(voisin_dans_direction(p, 3, -1, 0), 2u);
    EXPECT_EQ(voisin_dans_direction(p, 9, -1, 0), std::nullopt);
}

TEST(Espace, EtiquettesEtMenusContextuels) {
    FenetreEssai f;
    auto& alpha = f.ouvrir("alpha");
    auto& e = f.e();
    changer_nom_affiche(*alpha.t, "Alpha");
    f.ouvrir("beta", true);
    e.onglets[0].panneau_actif = 0;
    alpha.statut(StatutConnexion::Arrete);
    EXPECT_EQ(etiquettes_onglets(e)[0].texte, "Alpha (+1) — arrêté");
    changer_nom_affiche(*alpha.t, std::string(40, 'x'));
    alpha.statut(StatutConnexion::Attache);
    e.onglets[0].terminaux.pop_back();
    EXPECT_EQ(etiquettes_onglets(e)[0].largeur, 270);
    changer_nom_affiche(*alpha.t, "ééééé");
    EXPECT_EQ(etiquettes_onglets(e)[0].largeur, 110);
    e.dpi = 144;
    EXPECT_EQ(etiquettes_onglets(e)[0].largeur, 165);

    // Context menus by pane count and state.
    e.dpi = 96;
    {
        auto v = etat_verrouille(*alpha.t);
        changer_clavier(*v, true);
    }
    EXPECT_EQ(ids(menu_contextuel_terminal(e, 5, 6)),
              (std::vector<uint16_t>{111, 112, 118, 113, 103, 104, 110, 119, 105, 114}));
    {
        // The split, said from the pane's side, names each shell.
        const auto m = menu_contextuel_terminal(e, 5, 6);
        EXPECT_EQ(m.elements[5].libelle, "Nouveau terminal Bash dans cette grille");
        EXPECT_EQ(m.elements[6].libelle, "Nouveau terminal sh dans cette grille");
        EXPECT_EQ(m.elements[5].indication, "Ctrl+Maj+D");
    }
    for (const char* s : {"b", "c", "d"}) f.ouvrir(s, true);
    {
        auto v = etat_verrouille(*alpha.t);
        changer_clavier(*v, false);
    }
    e.onglets[0].panneau_actif = 0;
    EXPECT_EQ(ids(menu_contextuel_terminal(e, 5, 6)),
              (std::vector<uint16_t>{111, 112, 118, 113, 115, 116, 109, 119, 105, 114}));
    alpha.statut(StatutConnexion::Arrete);
    EXPECT_EQ(ids(menu_contextuel_terminal(e, 5, 6)), (std::vector<uint16_t>{111, 112, 118, 113, 115, 116, 119, 105}));
    const auto m = menu_contextuel_terminal(e, 5, 6);
    EXPECT_EQ(m.x, 5);
    EXPECT_EQ(m.elements[0].indication, "Ctrl+Maj+C");
}

TEST(Espace, OuvrirMasquerFermer) {
    FenetreEssai f;
    auto& e = f.e();
    for (const char* s : {"a", "b", "c", "d"}) f.ouvrir(s, true);
    ASSERT_EQ(e.onglets.size(), 1u);
    // A fifth "in this grid": banner, request for a new tab.
    f.envoyer(msg::Commande{103});
    EXPECT_EQ(e.bandeau, "Grille complète (4 terminaux) : ouvert dans un nouvel onglet");
    ASSERT_EQ(f.requetes.size(), 1u);
    EXPECT_EQ(f.requetes[0].dans_grille, 0);
    f.e().onglets[0].terminaux.pop_back();
    f.envoyer(msg::Commande{104});
    EXPECT_EQ(f.requetes[1].profil, "cmd");
    EXPECT_EQ(f.requetes[1].dans_grille, 1);
    EXPECT_EQ(f.requetes[1].onglet, static_cast<int32_t>(e.onglets[0].id));

    // A session already shown: nothing, but its record goes.
    e.terminaux_sans_affichage.push_back({"a", "a", "j", "powershell", true});
    f.ouvrir("b2");
    e.onglet_actif = 0;
    f.ouvrir("a");
    EXPECT_EQ(e.onglet_actif, 0u);
    EXPECT_TRUE(e.terminaux_sans_affichage.empty());

    // Closing a tab of three, one ended: confirmation, then two records.
    f.terminaux.at("b").statut(StatutConnexion::Arrete);
    auto a = fermer_onglet(e, 0);
    ASSERT_TRUE(a);
    auto* c = std::get_if<action::ConfirmerMasquageOnglet>(&*a);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->panneaux, 3u);
    f.p->reponses_boites.push_back(BoutonBoite::Ok);
    executer_action_differee(*f.p, *a);
    EXPECT_EQ(
        f.p->boites.back(),
        "Masquer l'onglet « c » et ses 3 panneaux ?\n\nLes 3 affichages sont retirés ; les 3 terminaux continuent "
        "en arrière-plan (volet Terminaux). Aucun terminal n'est arrêté.");
    EXPECT_EQ(e.bandeau, "Onglet fermé : 3 affichages retirés, les terminaux continuent (volet Terminaux)");
    ASSERT_EQ(e.terminaux_sans_affichage.size(), 2u);
    EXPECT_EQ(e.terminaux_sans_affichage[0].session, "a");
    EXPECT_EQ(e.terminaux_sans_affichage[1].session, "c");
    ASSERT_EQ(e.onglets.size(), 1u);
    // A confirmation for a tab closed meanwhile does nothing.
    f.p->reponses_boites.push_back(BoutonBoite::Ok);
    executer_action_differee(*f.p, *a);
    EXPECT_EQ(e.terminaux_sans_affichage.size(), 2u);

    // Hiding the last terminal: no tab, a repaint, a record and its banner.
    const int avant = f.p->redessins;
    f.envoyer(msg::Commande{105});
    EXPECT_TRUE(e.onglets.empty());
    EXPECT_EQ(e.onglet_actif, 0u);
    EXPECT_GT(f.p->redessins, avant);
    EXPECT_EQ(e.bandeau, "Affichage de « b2 » fermé : le terminal continue (volet Terminaux)");
    // Reopening from the list: a new tab with a fresh connection.
    f.envoyer(msg::Commande{2009});  // stale: nothing
    f.envoyer(msg::Commande{2000});
    ASSERT_EQ(e.onglets.size(), 1u);
    EXPECT_EQ(e.onglets[0].terminaux[0]->session, "a");
    EXPECT_EQ(e.terminaux_sans_affichage.size(), 2u);
    // Every connection that left a grid was detached.
    auto retirees = e.boite->prendre_retirees();
    EXPECT_EQ(retirees.size(), 4u);
}

// A terminal whose host is gone is hidden like a stopped one: it is not
// listed among the terminals that run on, and nothing says it continues.
TEST(Espace, TerminalSansHoteMasqueSansDireQuIlContinue) {
    FenetreEssai f;
    auto& t = f.ouvrir("a");
    {
        auto v = etat_verrouille(*t.t);
        v->statut = StatutConnexion{StatutConnexion::Perdue, std::nullopt, "session introuvable (hôte absent)"};
        changer_clavier(*v, false);
    }
    f.envoyer(msg::Commande{105});
    EXPECT_TRUE(f.e().onglets.empty());
    EXPECT_TRUE(f.e().terminaux_sans_affichage.empty());
    EXPECT_EQ(f.e().bandeau.value_or("").find("continue"), std::string::npos) << f.e().bandeau.value_or("");
}

TEST(Espace, DeplacerEtVoisins) {
    FenetreEssai f;
    auto& e = f.e();
    f.ouvrir("t0");
    f.ouvrir("t1");
    f.ouvrir("t2");
    f.ouvrir("u", true);
    for (const char* s : {"v", "w"}) f.ouvrir(s, true);
    // Tab 2 holds t2, u, v, w. The only terminal of a tab: 115 does nothing.
    e.onglet_actif = 0;
    const auto bandeau = e.bandeau;
    f.envoyer(msg::Commande{115});
    EXPECT_EQ(e.onglets.size(), 3u);
    EXPECT_EQ(e.bandeau, bandeau);
    // Into a full tab: nothing.
    deplacer_terminal(e, f.terminaux.at("t0").t, CibleDepot::DansOnglet, 2);
    EXPECT_EQ(e.onglets[0].terminaux.size(), 1u);
    // The last terminal of tab 1 into tab 2 after it made room: tab 1 goes.
    e.onglets[2].terminaux.pop_back();
    e.onglet_actif = 1;
    deplacer_terminal(e, f.terminaux.at("t1").t, CibleDepot::DansOnglet, 2);
    ASSERT_EQ(e.onglets.size(), 2u);
    EXPECT_EQ(e.onglet_actif, 1u);
    EXPECT_EQ(e.onglets[1].terminaux.back()->session, "t1");
    EXPECT_EQ(e.onglets[1].panneau_actif, 3u);
    EXPECT_EQ(e.bandeau, "« t1 » déplacé");
    // Neighbours wrap.
    e.onglets[1].panneau_actif = 0;
    e.onglets[1].terminaux.pop_back();
    panneau_voisin(e, -1);
    EXPECT_EQ(e.onglets[1].panneau_actif, 2u);
    f.envoyer(msg::Commande{106});
    EXPECT_EQ(e.onglet_actif, 0u);
    f.envoyer(msg::Commande{107});
    EXPECT_EQ(e.onglet_actif, 1u);
    // Equal proportions.
    e.onglets[1].proportion_x = 0.3f;
    f.envoyer(msg::Commande{116});
    EXPECT_FLOAT_EQ(e.onglets[1].proportion_x, 0.5f);
    // Into a new tab from a grid of three.
    f.envoyer(msg::Commande{115});
    ASSERT_EQ(e.onglets.size(), 3u);
    EXPECT_EQ(e.onglet_actif, 2u);
    EXPECT_EQ(e.onglets[2].terminaux[0]->session, "v");  // the active pane
}

TEST(Espace, ArretsSansFil) {
    FenetreEssai f;
    auto& e = f.e();
    auto& a = f.ouvrir("a");
    a.trames();
    // Attached with the keyboard: one confirmation, No by default.
    f.envoyer(msg::Commande{114});
    ASSERT_EQ(f.p->boites.size(), 1u);
    EXPECT_EQ(f.p->boites[0].substr(0, f.p->boites[0].find('\n')), "Arrêter le terminal « a » ?");
    EXPECT_EQ(e.onglets.size(), 1u);
    // Yes: close_session; the connection stays open for the host's answer,
    // announced only when the reader saw the end of the session.
    f.p->reponses_boites.push_back(BoutonBoite::Oui);
    f.envoyer(msg::Commande{114});
    auto trames = a.trames();
    ASSERT_EQ(trames.size(), 1u);
    EXPECT_EQ(trames[0].charge, "{\"action\":\"close_session\"}");
    EXPECT_EQ(e.bandeau, "Arrêt de « a » demandé…");
    EXPECT_TRUE(e.onglets.empty());
    f.envoyer(msg::ReveilTerminaux{});
    EXPECT_EQ(e.bandeau, "Arrêt de « a » demandé…");
    {
        auto v = etat_verrouille(*a.t);
        v->statut = {StatutConnexion::Arrete, 0, {}};
        v->lecteur_termine = true;
    }
    f.envoyer(msg::ReveilTerminaux{});
    EXPECT_EQ(e.bandeau, "« a » arrêté");
    EXPECT_TRUE(e.terminaux_sans_affichage.empty());
    EXPECT_EQ(a.trames().back().charge, "{\"action\":\"detach\"}");

    // Refused by the host: the failure with its code, and the session kept.
    auto& b = f.ouvrir("b");
    f.p->reponses_boites.push_back(BoutonBoite::Oui);
    f.envoyer(msg::Commande{114});
    {
        auto v = etat_verrouille(*b.t);
        v->code_refus = "not_writer";
    }
    f.envoyer(msg::ReveilTerminaux{});
    EXPECT_EQ(e.bandeau, "Arrêt de « b » impossible : not_writer");
    ASSERT_EQ(e.terminaux_sans_affichage.size(), 1u);
    EXPECT_EQ(e.terminaux_sans_affichage[0].session, "b");
    EXPECT_EQ(b.trames().back().charge, "{\"action\":\"detach\"}");

    // A host that stays silent: given up after 5 s of the window's clock.
    auto& s = f.ouvrir("s");
    f.p->reponses_boites.push_back(BoutonBoite::Oui);
    f.envoyer(msg::Commande{114});
    f.p->horloge += std::chrono::milliseconds(4999);
    f.envoyer(msg::ReveilTerminaux{});
    EXPECT_EQ(e.bandeau, "Arrêt de « s » demandé…");
    f.p->horloge += std::chrono::milliseconds(1);
    f.envoyer(msg::ReveilTerminaux{});
    EXPECT_EQ(e.bandeau, "Arrêt de « s » impossible : fin du shell non confirmée");
    EXPECT_EQ(e.terminaux_sans_affichage.size(), 2u);
    s.trames();
    e.terminaux_sans_affichage.pop_back();

    // Without the keyboard: the notice, the pane stays.
    auto& c = f.ouvrir("c");
    {
        auto v = etat_verrouille(*c.t);
        changer_clavier(*v, false);
    }
    f.envoyer(msg::Commande{114});
    EXPECT_EQ(etat_verrouille(*c.t)->avis, "Lecture seule : demandez le contrôle du clavier pour arrêter ce terminal");
    EXPECT_EQ(e.onglets.size(), 1u);

    // Ended: dropped without a record; from the side pane "déjà arrêté".
    c.statut(StatutConnexion::Arrete);
    auto r = demander_arret(e, EntreeVolet{EntreeVolet::Affiche, 0, 0, 0});
    EXPECT_FALSE(r);
    EXPECT_EQ(e.bandeau, "« c » est déjà arrêté");
    f.envoyer(msg::Commande{114});
    EXPECT_TRUE(e.onglets.empty());
    EXPECT_EQ(e.terminaux_sans_affichage.size(), 1u);

    // Lost: hidden with its record, then the list path (no manager here).
    auto& d = f.ouvrir("d");
    d.statut(StatutConnexion::Perdue);
    f.envoyer(msg::Commande{114});
    EXPECT_TRUE(e.onglets.empty());
    ASSERT_EQ(e.terminaux_sans_affichage.size(), 2u);
    EXPECT_EQ(e.terminaux_sans_affichage[1].session, "d");
    ASSERT_TRUE(e.bandeau);
    EXPECT_EQ(e.bandeau->rfind("Arrêt impossible : ", 0), 0u) << *e.bandeau;

    // Stale list indices do nothing.
    EXPECT_FALSE(demander_arret(e, EntreeVolet{EntreeVolet::SansAffichage, 0, 0, 7}));
    f.envoyer(msg::Commande{4007});
    f.envoyer(msg::Commande{3007});
    EXPECT_EQ(f.p->dialogues.size(), 0u);
}

TEST(Espace, ResultatsDArretEtNommage) {
    FenetreEssai f;
    auto& e = f.e();
    e.terminaux_sans_affichage = {{"a", "A", "j", "cmd", true}, {"b", "B", "j", "cmd", true}};
    e.focus_volet = true;
    e.selection_volet = 1;
    e.boite->rendre_arret({"b", "B", std::nullopt}, nullptr);
    e.boite->rendre_arret({"a", "A", "une autre fenêtre détient le contrôle du clavier"}, nullptr);
    e.boite->reveil_lecteurs()();
    ASSERT_TRUE(e.boite->reveil_en_attente());
    f.envoyer(msg::ReveilTerminaux{});
    EXPECT_FALSE(e.boite->reveil_en_attente());
    EXPECT_EQ(e.bandeau, "Arrêt de « A » impossible : une autre fenêtre détient le contrôle du clavier");
    ASSERT_EQ(e.terminaux_sans_affichage.size(), 1u);
    EXPECT_EQ(e.selection_volet, 0u);
    EXPECT_TRUE(e.focus_volet);
    e.boite->rendre_arret({"a", "A", std::nullopt}, nullptr);
    f.envoyer(msg::ReveilTerminaux{});
    EXPECT_EQ(e.bandeau, "« A » arrêté");
    EXPECT_FALSE(e.focus_volet);

    e.terminaux_sans_affichage = {{"a", "A", "j", "cmd", true}};
    f.ouvrir("a2");
    appliquer_nommage(e, "a", "Nouveau");
    EXPECT_EQ(e.terminaux_sans_affichage[0].titre, "Nouveau");
    EXPECT_EQ(e.bandeau, "Terminal renommé « Nouveau »");
    appliquer_nommage(e, "a2", std::nullopt);
    EXPECT_EQ(e.bandeau, "Ce terminal n'existe plus : nom non appliqué");
}

TEST(Espace, CodesActivite) {
    FenetreEssai f;
    auto& a = f.ouvrir("a");
    auto& b = f.ouvrir("b", true);
    auto& c = f.ouvrir("c", true);
    const auto t0 = f.p->horloge;
    {
        auto v = etat_verrouille(*a.t);
        v->shell.activite = Activite::EnCours;
        v->shell.activite_precedente = Activite::Pret;
        v->shell.debut_commande = t0;
    }
    {
        auto v = etat_verrouille(*b.t);
        v->shell.activite = Activite::EnCours;  // no start recorded
    }
    c.statut(StatutConnexion::Perdue);
    const auto& termes = f.e().onglets[0].terminaux;
    // Under a quarter of a second a command shows its previous activity.
    EXPECT_EQ(codes_activite(termes, t0 + std::chrono::nanoseconds(249'999'999)),
              (std::vector<uint8_t>{1, 2, CODE_NON_RATTACHE}));
    EXPECT_EQ(codes_activite(termes, t0 + std::chrono::milliseconds(250)),
              (std::vector<uint8_t>{2, 2, CODE_NON_RATTACHE}));
}
