// Pointer gestures as message sequences: tab drags, pane drags,
// splitters, the side pane's edge and rows, and the terminal areas.
#include <functional>

#include "admin/fenetre/espace.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/panneaux.h"
#include "admin/fenetre/saisie_terminal.h"
#include "admin/fenetre/tests/outils_fenetre.h"
#include "admin/terminal/tests/acces_etat_connexion.h"

using namespace qv;
using namespace qv::essais;
using G = qv::msg::GenreSouris;

namespace {

Reglages sans_volet() {
    Reglages r;
    r.volet = false;
    return r;
}

// The painter's tab zones: tab i at x = 200 + 100 i, 90 wide.
void zones_onglets(EtatFenetre& e) {
    e.zones_onglets.clear();
    for (size_t i = 0; i < e.onglets.size(); ++i)
        e.zones_onglets.push_back(
            {Rectangle{200 + 100 * static_cast<int32_t>(i), 4, 290 + 100 * static_cast<int32_t>(i), 32}, i});
}

}  // namespace

TEST(Pointeur, GlisserUnOnglet) {
    FenetreEssai f(sans_volet());
    auto& e = f.e();
    for (const char* s : {"t0", "t1", "t2", "t3", "t4"}) f.ouvrir(s);
    zones_onglets(e);
    // The third of five dragged just after the fifth.
    f.envoyer(souris(G::GaucheAppui, 250 + 200, 20));
    EXPECT_EQ(e.onglet_actif, 2u);
    EXPECT_EQ(f.p->captures, 1);
    f.envoyer(souris(G::Mouvement, 695, 20));
    ASSERT_TRUE(e.glisser_onglet);
    EXPECT_TRUE(e.glisser_onglet->cible);
    EXPECT_EQ(e.glisser_onglet->insertion, 5u);
    EXPECT_EQ(e.glisser_onglet->barre, (Rectangle{688, 4, 691, 32}));
    EXPECT_EQ(f.p->curseurs.back(), CurseurSouris::Deplacer);
    f.envoyer(souris(G::GaucheRelache, 695, 20));
    EXPECT_EQ(e.bandeau, "Onglet déplacé en position 5");
    EXPECT_EQ(e.onglets[4].terminaux[0]->session, "t2");
    EXPECT_EQ(e.onglet_actif, 4u);
    EXPECT_EQ(f.p->liberations, 1);

    // 5 px only activates; onto its own half: no target.
    e.bandeau.reset();
    f.envoyer(souris(G::GaucheAppui, 210, 20));
    f.envoyer(souris(G::Mouvement, 215, 20));
    EXPECT_FALSE(e.glisser_onglet->bouge);
    f.envoyer(souris(G::Mouvement, 216, 20));
    EXPECT_TRUE(e.glisser_onglet->bouge);
    EXPECT_FALSE(e.glisser_onglet->cible);  // its own left half
    EXPECT_EQ(f.p->curseurs.back(), CurseurSouris::Interdit);
    f.envoyer(souris(G::Mouvement, 320, 90));  // below the band
    EXPECT_FALSE(e.glisser_onglet->cible);
    f.envoyer(souris(G::GaucheRelache, 320, 90));
    EXPECT_FALSE(e.bandeau);
    EXPECT_EQ(e.onglets[0].terminaux[0]->session, "t0");

    // A stale zone arms a drag, activates nothing, moves nothing.
    e.zones_onglets.push_back({Rectangle{800, 4, 890, 32}, 9});
    f.envoyer(souris(G::GaucheAppui, 850, 20));
    EXPECT_EQ(e.onglet_actif, 0u);
    f.envoyer(souris(G::Mouvement, 250, 20));
    f.envoyer(souris(G::GaucheRelache, 250, 20));
    EXPECT_FALSE(e.bandeau);
    // Losing the capture ends a drag.
    f.envoyer(souris(G::GaucheAppui, 210, 20));
    f.envoyer(msg::CapturePerdue{});
    EXPECT_FALSE(e.glisser_onglet);
}

// The window sends every move as the pointer message followed by the
// cursor message; while a drag holds the pointer, the cursor the drag chose
// must survive the second one.
TEST(Pointeur, CurseurDuGlissementGardeApresLeMessageCurseur) {
    using Point = std::pair<int32_t, int32_t>;
    const auto entete = [](EtatFenetre& e) {
        const auto p = rectangles_panneaux(e);
        return Point{p[0].entete.gauche + 20, p[0].entete.haut + 5};
    };
    struct Cas {
        const char* nom;
        std::function<Point(EtatFenetre&)> appui, mouvement;
        CurseurSouris attendu;
    };
    const auto fixe = [](int32_t x, int32_t y) { return [x, y](EtatFenetre&) { return Point{x, y}; }; };
    const Cas cas[] = {
        {"onglet sans cible", fixe(210, 20), fixe(216, 20), CurseurSouris::Interdit},
        {"onglet avec cible", fixe(210, 20), fixe(360, 20), CurseurSouris::Deplacer},
        {"panneau vers l'autre", entete, fixe(800, 300), CurseurSouris::Deplacer},
        {"panneau sur lui-meme", entete,
         [&](EtatFenetre& e) {
             auto [x, y] = entete(e);
             return Point{x + 10, y};
         },
         CurseurSouris::Interdit},
        {"separateur borne", fixe(500, 300), fixe(0, 300), CurseurSouris::RedimEO},
    };
    for (const auto& c : cas) {
        FenetreEssai f(sans_volet());
        auto& e = f.e();
        f.ouvrir("a");
        f.ouvrir("b", true);
        f.ouvrir("c");
        e.onglet_actif = 0;
        reagencer(e);
        zones_onglets(e);
        const auto [ax, ay] = c.appui(e);
        f.envoyer(souris(G::GaucheAppui, ax, ay));
        const auto [x, y] = c.mouvement(e);
        f.envoyer(souris(G::Mouvement, x, y));
        f.envoyer(msg::PointCurseur{x, y});
        ASSERT_FALSE(f.p->curseurs.empty()) << c.nom;
        EXPECT_EQ(f.p->curseurs.back(), c.attendu) << c.nom;
        // Released, the cursor follows the pointer again.
        f.envoyer(souris(G::GaucheRelache, x, y));
        f.envoyer(msg::PointCurseur{x, y});
        EXPECT_EQ(f.p->curseurs.back(), forme_curseur(e, x, y)) << c.nom;
    }
}

TEST(Pointeur, SurvolEtBoutons) {
    FenetreEssai f;
    auto& e = f.e();
    e.bouton_plus = {100, 4, 126, 32};
    e.bouton_profils = {126, 4, 144, 32};
    e.bouton_volet = {4, 5, 32, 27};
    e.profil_plus = "cmd";
    f.envoyer(souris(G::Mouvement, 110, 10));
    EXPECT_EQ(e.texte_survol, "Nouvel onglet — profil sh (▾ : autre profil, division)");
    const int redessins = f.p->redessins;
    f.envoyer(souris(G::Mouvement, 111, 10));
    EXPECT_EQ(f.p->redessins, redessins);
    f.envoyer(souris(G::Mouvement, 10, 10));
    EXPECT_EQ(e.texte_survol, "Replier le volet des terminaux (Ctrl+Maj+B)");
    f.envoyer(souris(G::Mouvement, 130, 10));
    EXPECT_EQ(e.texte_survol, "Profils : nouvel onglet ou division (profil du + : sh)");
    f.envoyer(souris(G::GaucheAppui, 110, 10));
    ASSERT_EQ(f.requetes.size(), 1u);
    EXPECT_EQ(f.requetes[0].profil, "cmd");
    f.p->reponses_menus.push_back(140);
    f.envoyer(souris(G::GaucheAppui, 130, 10));
    ASSERT_EQ(f.p->menus.size(), 1u);
    EXPECT_EQ(f.p->menus[0].x, 126);
    EXPECT_EQ(f.p->menus[0].y, 32);
    EXPECT_EQ(e.profil_plus, "powershell");
    e.zones_profils = {{Rectangle{300, 300, 470, 328}, "cmd"}};
    f.envoyer(souris(G::GaucheAppui, 310, 310));
    EXPECT_EQ(f.requetes.back().profil, "cmd");
    f.envoyer(souris(G::GaucheAppui, 10, 10));
    EXPECT_FALSE(e.reglages.volet);
}

TEST(Pointeur, SeparateursEtBordDuVolet) {
    {
        FenetreEssai f(sans_volet());
        auto& e = f.e();
        f.ouvrir("a");
        f.ouvrir("b", true);
        // The splitter of a 1000-pixel grid dragged to the far left: 0.17.
        f.envoyer(souris(G::GaucheAppui, 500, 300));
        EXPECT_EQ(e.glisser_separateur, GlisserSeparateur::Vertical);
        f.envoyer(souris(G::Mouvement, 0, 300));
        EXPECT_FLOAT_EQ(e.onglets[0].proportion_x, 0.17f);
        f.envoyer(souris(G::Mouvement, 700, 300));
        EXPECT_FLOAT_EQ(e.onglets[0].proportion_x, 0.7f);
        f.envoyer(souris(G::GaucheRelache, 700, 300));
        EXPECT_EQ(e.glisser_separateur, GlisserSeparateur::Aucun);
        // Each terminal was told its size in cells.
        auto& t = f.terminaux.at("a");
        auto v = etat_verrouille(*t.t);
        EXPECT_EQ(v->colonnes, (699 - 8) / 8);
    }
    for (auto [dpi, x, largeur] : {std::tuple{96u, 100, 150}, std::tuple{96u, 700, 480}, std::tuple{192u, 600, 300}}) {
        FenetreEssai f({}, dpi);
        auto& e = f.e();
        e.largeur_client = 2000;
        const int32_t bord = rectangle_volet(e)->droite + e.s(1);
        f.envoyer(souris(G::GaucheAppui, bord, 200));
        ASSERT_EQ(e.glisser_separateur, GlisserSeparateur::BordVolet) << dpi;
        f.envoyer(souris(G::Mouvement, x, 200));
        EXPECT_EQ(e.reglages.largeur_volet, largeur) << dpi << " " << x;
        f.envoyer(souris(G::GaucheRelache, x, 200));
        EXPECT_EQ(charger_reglages(f.dossier / "reglages-fenetre.txt").largeur_volet, largeur);
    }
}

TEST(Pointeur, GlisserUnPanneau) {
    FenetreEssai f(sans_volet());
    auto& e = f.e();
    f.ouvrir("a");
    f.ouvrir("b", true);
    const auto p = rectangles_panneaux(e);
    const int32_t hx = p[0].entete.gauche + 20, hy = p[0].entete.haut + 5;
    // 5 pixels: only the activation.
    f.envoyer(souris(G::GaucheAppui, hx, hy));
    EXPECT_EQ(e.onglets[0].panneau_actif, 0u);
    f.envoyer(souris(G::Mouvement, hx + 5, hy));
    EXPECT_FALSE(e.glisser_panneau->bouge);
    f.envoyer(souris(G::GaucheRelache, hx + 5, hy));
    EXPECT_EQ(e.onglets[0].terminaux[0]->session, "a");
    // 6 pixels: a drag, over its own pane no target.
    f.envoyer(souris(G::GaucheAppui, hx, hy));
    f.envoyer(souris(G::Mouvement, hx + 6, hy));
    EXPECT_TRUE(e.glisser_panneau->bouge);
    EXPECT_FALSE(e.glisser_panneau->cible);
    EXPECT_EQ(f.p->curseurs.back(), CurseurSouris::Interdit);
    // Onto the other pane: a swap, announced.
    f.envoyer(souris(G::Mouvement, 800, 300));
    ASSERT_TRUE(e.glisser_panneau->cible);
    EXPECT_EQ(e.glisser_panneau->cible->libelle, "Échanger avec « b »");
    f.envoyer(souris(G::GaucheRelache, 800, 300));
    EXPECT_EQ(e.onglets[0].terminaux[1]->session, "a");
    EXPECT_EQ(e.onglets[0].panneau_actif, 1u);
    EXPECT_EQ(e.bandeau, "« a » déplacé");
    // Over a full tab: the kind tab full, nothing on release.
    for (const char* s : {"c1", "c2", "c3", "c4"}) f.ouvrir(s, s != std::string("c1"));
    e.onglet_actif = 0;
    zones_onglets(e);
    const auto q = rectangles_panneaux(e);
    f.envoyer(souris(G::GaucheAppui, q[0].entete.gauche + 20, q[0].entete.haut + 5));
    f.envoyer(souris(G::Mouvement, 350, 20));
    ASSERT_TRUE(e.glisser_panneau->cible);
    EXPECT_EQ(e.glisser_panneau->cible->genre, CibleDepot::OngletComplet);
    EXPECT_EQ(f.p->curseurs.back(), CurseurSouris::Interdit);
    f.envoyer(souris(G::GaucheRelache, 350, 20));
    EXPECT_EQ(e.onglets[1].terminaux.size(), 4u);
    EXPECT_EQ(e.onglets[0].terminaux.size(), 2u);
    // The tab bar beside the tabs: a new tab.
    e.bouton_plus = {500, 4, 526, 32};
    f.envoyer(souris(G::GaucheAppui, q[0].entete.gauche + 20, q[0].entete.haut + 5));
    f.envoyer(souris(G::Mouvement, 700, 20));
    ASSERT_TRUE(e.glisser_panneau->cible);
    EXPECT_EQ(e.glisser_panneau->cible->genre, CibleDepot::NouvelOnglet);
    EXPECT_EQ(e.glisser_panneau->cible->rect, (Rectangle{500, 4, 1000, 32}));
    f.envoyer(msg::Touche{vk::ECHAP, {}});
    EXPECT_FALSE(e.glisser_panneau);
    EXPECT_EQ(e.onglets.size(), 2u);
}

TEST(Pointeur, ZoneDuTerminal) {
    FenetreEssai f(sans_volet());
    auto& e = f.e();
    auto& t = f.ouvrir("a");
    t.saisie();
    const Rectangle z = rectangles_panneaux(e)[0].zone;
    const int32_t x = z.gauche + 3 * 8 + 1, y = z.haut + 2 * 16 + 1;  // cell (3, 2)
    // A click in a terminal that asked for reports: press and release at
    // the pressed cell, sent when the button comes up.
    t.nourrir("\x1b[?1000h\x1b[?1006h");
    f.envoyer(souris(G::GaucheAppui, x, y));
    EXPECT_EQ(t.saisie(), "");
    f.envoyer(souris(G::GaucheRelache, x + 30, y));
    EXPECT_EQ(t.saisie(), "\x1b[<0;4;3M\x1b[<0;4;3m");
    // With Shift it selects instead.
    f.envoyer(souris(G::GaucheAppui, x, y, {true, false, false}));
    f.envoyer(souris(G::Mouvement, x + 16, y, {true, false, false}));
    f.envoyer(souris(G::GaucheRelache, x + 16, y, {true, false, false}));
    EXPECT_EQ(t.saisie(), "");
    EXPECT_TRUE(etat_verrouille(*t.t)->modele->emulateur.selection());
    // Pressing and moving to another cell selects from the pressed cell.
    t.nourrir("\x1b[3;1Hdeux mots ici");
    f.envoyer(souris(G::GaucheAppui, z.gauche + 1, y));
    auto m = souris(G::Mouvement, z.gauche + 4 * 8 + 5, y);
    f.envoyer(m);
    f.envoyer(souris(G::GaucheRelache, z.gauche + 4 * 8 + 5, y));
    EXPECT_EQ(t.saisie(), "");
    EXPECT_EQ(f.p->presse_papiers, "deux");
    // A double click selects a word, reports or not.
    f.envoyer(souris(G::GaucheDouble, z.gauche + 6 * 8 + 1, y));
    f.envoyer(souris(G::GaucheRelache, z.gauche + 6 * 8 + 1, y));
    EXPECT_EQ(f.p->presse_papiers, "mots");

    // Right click: pastes; with Shift the menu.
    f.p->presse_papiers = "pwd";
    f.envoyer(souris(G::DroitRelache, x, y));
    EXPECT_EQ(t.saisie(), "pwd");
    f.envoyer(souris(G::DroitRelache, x, y, {true, false, false}));
    ASSERT_EQ(f.p->menus.size(), 1u);
    EXPECT_EQ(f.p->menus[0].elements[0].id, 111);

    // Middle button: reported while reports are asked, else Enter.
    f.envoyer(souris(G::MilieuAppui, x, y));
    f.envoyer(souris(G::MilieuRelache, x, y));
    EXPECT_EQ(t.saisie(), "\x1b[<1;4;3M\x1b[<1;4;3m");
    t.nourrir("\x1b[?1000l");
    f.envoyer(souris(G::MilieuRelache, x, y));
    EXPECT_EQ(t.saisie(), "\r");

    // Wheel: three history lines per notch; nothing for half a notch.
    for (int i = 0; i < 50; ++i) t.nourrir("ligne\r\n");
    f.envoyer(souris(G::Molette, x, y, {}, 120));
    EXPECT_EQ(etat_verrouille(*t.t)->modele->emulateur.decalage_affichage(), 3);
    f.envoyer(souris(G::Molette, x, y, {}, 60));
    EXPECT_EQ(etat_verrouille(*t.t)->modele->emulateur.decalage_affichage(), 3);
    f.envoyer(souris(G::Molette, x, y, {}, -120));
    EXPECT_EQ(etat_verrouille(*t.t)->modele->emulateur.decalage_affichage(), 0);
    // Alternate screen with alternate scroll: three cursor-ups.
    t.nourrir("\x1b[?1049h");
    f.envoyer(souris(G::Molette, x, y, {}, 120));
    EXPECT_EQ(t.saisie(), "\x1b[A\x1b[A\x1b[A");
    f.envoyer(souris(G::Molette, x, y, {}, 60));
    EXPECT_EQ(t.saisie(), "");
    t.nourrir("\x1b[?1h");
    f.envoyer(souris(G::Molette, x, y, {}, -120));
    EXPECT_EQ(t.saisie(), "\x1bOB\x1bOB\x1bOB");
    // Reports asked: wheel buttons 64/65.
    t.nourrir("\x1b[?1000h");
    f.envoyer(souris(G::Molette, x, y, {}, 240));
    EXPECT_EQ(t.saisie(), "\x1b[<64;4;3M\x1b[<64;4;3M");
}

TEST(Pointeur, VoletLignesEtCroix) {
    FenetreEssai f;
    auto& e = f.e();
    f.ouvrir("a");
    e.terminaux_sans_affichage = {
        {"h0", "H0", "j", "cmd", true}, {"h1", "H1", "j", "cmd", true}, {"h2", "H2", "j", "cmd", true}};
    // The wheel over the side pane scrolls its rows (4 rows).
    f.envoyer(souris(G::Molette, 50, 100, {}, 120));
    EXPECT_EQ(e.premiere_ligne_volet, 0u);
    for (int i = 0; i < 6; ++i) f.envoyer(souris(G::Molette, 50, 100, {}, -120));
    EXPECT_EQ(e.premiere_ligne_volet, 3u);
    // A right click on the row of the terminal without display at index 2.
    e.zones_lignes_volet = {
        {Rectangle{0, 200, 230, 220}, Rectangle{200, 200, 220, 220}, {EntreeVolet::SansAffichage, 0, 0, 2}},
        {Rectangle{0, 100, 230, 120}, Rectangle{200, 100, 220, 120}, {EntreeVolet::Affiche, 0, 0, 0}}};
    f.envoyer(souris(G::DroitRelache, 50, 210));
    ASSERT_EQ(f.p->menus.size(), 1u);
    std::vector<uint16_t> ids;
    for (auto& x : f.p->menus[0].elements) ids.push_back(x.id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{2002, 3002, 0, 4002}));
    // A left click on it reopens it in a new tab.
    f.envoyer(souris(G::GaucheAppui, 50, 210));
    EXPECT_EQ(e.onglets.size(), 2u);
    EXPECT_EQ(e.terminaux_sans_affichage.size(), 2u);
    // The menu button of a shown row: its terminal menu.
    f.envoyer(souris(G::GaucheAppui, 210, 110));
    EXPECT_EQ(e.onglet_actif, 0u);
    ASSERT_EQ(f.p->menus.size(), 2u);
    EXPECT_EQ(f.p->menus[1].elements[0].id, 111);
    // A stop cross; a press elsewhere leaves the keyboard mode.
    e.zones_arret = {{Rectangle{215, 100, 230, 120}, {EntreeVolet::Affiche, 0, 0, 0}}};
    f.envoyer(souris(G::GaucheAppui, 220, 110));
    EXPECT_EQ(f.p->boites.size(), 1u);  // the stop confirmation, No
    e.focus_volet = true;
    f.envoyer(souris(G::GaucheAppui, 600, 300));
    EXPECT_FALSE(e.focus_volet);
}
