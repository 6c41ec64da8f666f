// The painter on an image surface: colours where they belong, the zones it
// records, the tab bar's scrolling, the status line's colour, the side
// pane's overflow line and illustration levels, timer 1.
#include "admin/fenetre/peintre.h"

#include <gtest/gtest.h>

#include "admin/fenetre/espace.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/panneaux.h"
#include "admin/fenetre/tests/outils_fenetre.h"
#include "admin/rendu/tests/outils_rendu.h"
#include "admin/terminal/tests/acces_etat_connexion.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using essai::Image;
using essais::FenetreEssai;

struct Peintre {
    std::unique_ptr<MoyensPeinture> m;
    explicit Peintre(FenetreEssai& f) : m(creer_moyens_peinture(f.e().dpi)) {
        f.e().largeur_cellule = m->polices.largeur_cellule;
        f.e().hauteur_cellule = m->polices.hauteur_cellule;
    }
    std::unique_ptr<Image> peindre(FenetreEssai& f) {
        auto img = std::make_unique<Image>(f.e().largeur_client, f.e().hauteur_client);
        peindre_fenetre(f.e(), *m, img->cr);
        return img;
    }
};

// Pixels of the rectangle whose colour satisfies the test.
template <class F>
int compter(const Image& img, const Rectangle& r, F f) {
    int n = 0;
    for (int y = r.haut; y < r.bas; ++y)
        for (int x = r.gauche; x < r.droite; ++x)
            if (f(img.pixel(x, y))) ++n;
    return n;
}

bool egal(Rgb a, Rgb b) { return a == b; }

Reglages sans_volet() {
    Reglages r;
    r.volet = false;
    return r;
}

TEST(Peintre, BadgeEtBarreAuxDeuxEchelles) {
    for (uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        FenetreEssai f({}, dpi);
        f.e().largeur_client = 1000 * static_cast<int32_t>(dpi) / 96;
        f.e().hauteur_client = 700 * static_cast<int32_t>(dpi) / 96;
        Peintre p(f);
        auto img = p.peindre(f);
        img->enregistrer("fenetre-vide-" + std::to_string(dpi));
        const int32_t barre = dpi == 144 ? 48 : 32;
        // Badge: right of the side-pane button, 5·s inside the bar, 112·s wide.
        const int32_t g = f.e().bouton_volet.droite + f.e().s(6);
        EXPECT_EQ(f.e().bouton_volet, (Rectangle{f.e().s(4), f.e().s(5), f.e().s(32), barre - f.e().s(5)}));
        EXPECT_EQ(img->pixel(g + 1, f.e().s(5) + 1), (Rgb{128, 0, 32}));
        EXPECT_EQ(img->pixel(g + f.e().s(112) - 1, barre - f.e().s(5) - 1), (Rgb{128, 0, 32}));
        EXPECT_EQ(img->pixel(g + f.e().s(112), barre / 2), (Rgb{31, 31, 31}));
        EXPECT_EQ(img->pixel(g + 1, barre - f.e().s(5)), (Rgb{31, 31, 31}));
        // The side pane starts right under the bar.
        EXPECT_EQ(img->pixel(f.e().s(2), barre - 1), (Rgb{31, 31, 31}));
        EXPECT_EQ(img->pixel(f.e().s(2), barre), (Rgb{23, 23, 23}));
        // The button shows the side pane as shown: filled.
        EXPECT_EQ(img->pixel(f.e().bouton_volet.gauche, f.e().bouton_volet.haut), (Rgb{52, 52, 52}));
    }
}

TEST(Peintre, OngletsCachesAGaucheGardentLActifVisible) {
    FenetreEssai f(sans_volet());
    Peintre p(f);
    for (int i = 0; i < 12; ++i) f.ouvrir("terminal-long-" + std::to_string(i));
    f.e().onglet_actif = 11;
    auto img = p.peindre(f);
    img->enregistrer("onglets-defiles");
    const auto& zones = f.e().zones_onglets;
    ASSERT_FALSE(zones.empty());
    const size_t premier = zones.front().valeur;
    EXPECT_GT(premier, 0u);
    EXPECT_EQ(zones.back().valeur, 11u);
    EXPECT_LE(zones.back().rect.droite, 1000 - 40);
    // "«j" sits in the 26 pixels before the first tab shown.
    const int32_t x0 = zones.front().rect.gauche - 26;
    EXPECT_GT(compter(*img, {x0, 4, x0 + 26, 32}, [](Rgb c) { return c.r > 80 && c.r == c.g; }), 5);
    // The active tab is filled and carries its accent bar; the × zone is recorded.
    const Rectangle& actif = zones.back().rect;
    EXPECT_EQ(img->pixel(actif.gauche + 1, actif.haut + 1), (Rgb{45, 45, 45}));
    EXPECT_EQ(img->pixel(actif.gauche + 1, actif.bas - 1), (Rgb{176, 48, 80}));
    EXPECT_EQ(f.e().zones_croix_onglets.back().valeur, 11u);

    // Going back to the first tab shows it first again.
    f.e().onglet_actif = 0;
    p.peindre(f);
    EXPECT_EQ(f.e().zones_onglets.front().valeur, 0u);
    EXPECT_EQ(f.e().bouton_plus.gauche, f.e().zones_onglets.back().rect.droite + 2 + 2);
}

TEST(Peintre, EtatVideBoutonsEnregistres) {
    FenetreEssai f(sans_volet());
    Peintre p(f);
    auto img = p.peindre(f);
    const Rectangle C = rectangles_fenetre(f.e()).grille;
    const int32_t m = (C.haut + C.bas) / 2;
    ASSERT_EQ(f.e().zones_profils.size(), 2u);
    const Rectangle b0{500 - 5 - 170, m - 10, 500 - 5, m + 18};
    const Rectangle b1{500 + 5, m - 10, 500 + 5 + 170, m + 18};
    EXPECT_EQ(f.e().zones_profils[0].rect, b0);
    EXPECT_EQ(f.e().zones_profils[0].valeur, "powershell");
    EXPECT_EQ(f.e().zones_profils[1].rect, b1);
    EXPECT_EQ(f.e().zones_profils[1].valeur, "cmd");
    EXPECT_EQ(img->pixel(b0.gauche, b0.haut), (Rgb{45, 45, 45}));
    EXPECT_EQ(img->pixel(b1.droite - 1, b1.bas - 1), (Rgb{45, 45, 45}));
    EXPECT_EQ(img->pixel(b1.gauche - 1, b1.haut), (Rgb{31, 31, 31}));

    // A click there asks the manager for that profile.
    f.envoyer(essais::souris(msg::GenreSouris::GaucheAppui, b1.gauche + 5, b1.haut + 5));
    f.envoyer(essais::souris(msg::GenreSouris::GaucheRelache, b1.gauche + 5, b1.haut + 5));
    ASSERT_FALSE(f.requetes.empty());
    EXPECT_EQ(f.requetes.back().profil, std::optional<std::string>("cmd"));

    // With the side pane, its two buttons follow the empty state's.
    f.e().reglages.volet = true;
    p.peindre(f);
    ASSERT_EQ(f.e().zones_profils.size(), 4u);
    EXPECT_EQ(f.e().zones_profils[2].valeur, "powershell");
    EXPECT_EQ(f.e().zones_profils[3].valeur, "cmd");
    // The status line names them as they read.
    EXPECT_EQ(noms_boutons_profils(), "+ Bash ou + sh");
}

bool ambre(Rgb c) { return c.r > 150 && c.g > 110 && c.b < 90 && c.r > c.b + 80; }

TEST(Peintre, LigneEtatAmbreEnLectureSeule) {
    FenetreEssai f(sans_volet());
    Peintre p(f);
    auto& t = f.ouvrir("lecteur");
    t.nourrir("bonjour\r\n");
    const Rectangle S = rectangles_fenetre(f.e()).barre_etat;
    auto img = p.peindre(f);
    EXPECT_EQ(compter(*img, S, ambre), 0);
    EXPECT_GT(compter(*img, S, [](Rgb c) { return c.r > 150 && c.r == c.g && c.g == c.b; }), 20);
    {
        auto v = etat_verrouille(*t.t);
        changer_clavier(*v, false);
    }
    img = p.peindre(f);
    img->enregistrer("lecture-seule");
    EXPECT_GT(compter(*img, S, ambre), 20);
    // Not attached: grey again even without the keyboard.
    t.statut(StatutConnexion::Perdue);
    img = p.peindre(f);
    EXPECT_EQ(compter(*img, S, ambre), 0);
}

// A lost connection may hide a shell that runs on; once no host answered
// the window's own attempt to attach again, the session is gone: the
// terminal reads stopped, with the reason, never that it may continue.
TEST(Peintre, ConnexionPerdueHoteAbsentSansPeutContinuer) {
    std::optional<std::chrono::nanoseconds> reste;
    ApercuConnexion a;
    a.statut = StatutConnexion{StatutConnexion::Perdue, std::nullopt, {}};
    EtatAffiche e = etat_affiche(a, std::chrono::steady_clock::now(), reste);
    EXPECT_EQ(e.texte, "Connexion perdue");
    EXPECT_EQ(e.corps, "connexion perdue (le terminal peut continuer : rouvrez la fenêtre)");

    a.statut.texte = "session introuvable (hôte absent)";
    e = etat_affiche(a, std::chrono::steady_clock::now(), reste);
    EXPECT_EQ(e.texte, "Arrêté");
    EXPECT_EQ(e.corps, "session introuvable (hôte absent)");
}

TEST(Peintre, VoletTropPleinSansIllustration) {
    FenetreEssai f;
    Peintre p(f);
    for (int i = 0; i < 30; ++i)
        f.e().terminaux_sans_affichage.push_back(
            {"s" + std::to_string(i), "cache " + std::to_string(i), "j", "cmd", true});
    auto img = p.peindre(f);
    img->enregistrer("volet-plein");
    const Rectangle V = *rectangle_volet(f.e());
    const size_t lignes = f.e().lignes_visibles_volet;
    EXPECT_GT(lignes, 5u);
    EXPECT_LT(lignes, 30u);
    EXPECT_EQ(f.e().zones_lignes_volet.size(), lignes);
    EXPECT_EQ(f.e().zones_arret.size(), lignes);
    EXPECT_EQ(f.e().niveau_illustration, 0);
    // Rows are 26 px from 60 px below the pane's top; the last drawn keeps
    // 18 px for the "▼ n de plus" line, which is drawn in secondary grey.
    EXPECT_EQ(f.e().zones_lignes_volet.back().ligne.bas, V.haut + 60 + static_cast<int32_t>(lignes) * 26);
    EXPECT_LE(f.e().zones_lignes_volet.back().ligne.bas, V.bas - 18);
    EXPECT_GT(compter(*img, {V.gauche + 10, V.bas - 18, V.droite - 6, V.bas},
                      [](Rgb c) { return c.r > 90 && c.r == c.g && c.g == c.b; }),
              10);
    // Scrolled so that exactly one entry is left: it is drawn, no overflow line.
    f.e().premiere_ligne_volet = 29;
    p.peindre(f);
    EXPECT_EQ(f.e().lignes_visibles_volet, 1u);
    EXPECT_GT(f.e().niveau_illustration, 0);
}

// A row's name runs up to its state text, however short that is: in the
// default pane a long name beside "Prêt" shows far more than the few
// letters a fixed half of the row would leave it.
TEST(Peintre, VoletNomsALaLargeurDisponible) {
    FenetreEssai f;
    Peintre p(f);
    f.e().terminaux_sans_affichage.push_back({"s0", "serveur-de-production-principal", "j", "cmd", true});
    f.ouvrir("a");
    f.ouvrir("racine-de-la-machine-de-recette", true);
    for (auto& [nom, te] : f.terminaux) {
        auto v = etat_verrouille(*te.t);
        v->shell.activite = Activite::Pret;
    }
    f.e().onglets[0].panneau_actif = 0;
    auto img = p.peindre(f);
    img->enregistrer("volet-noms");
    ASSERT_EQ(f.e().zones_arret.size(), 3u);
    const auto encre = [](Rgb c) { return !(c == Rgb{23, 23, 23}); };
    // The second row: the long name, not active, beside "Prêt".
    const Rectangle croix = f.e().zones_arret[1].rect;
    const Rectangle rangee = f.e().zones_lignes_volet[1].ligne;
    const int32_t b = croix.gauche, rw = std::min(rangee.largeur() / 2, 96);
    // Name ink where a fixed state column of rw would have begun...
    EXPECT_GT(compter(*img, {b - rw, rangee.haut, b - rw + 24, rangee.bas}, encre), 10);
    // ...and the state still right-aligned before the cross.
    EXPECT_GT(compter(*img, {b - 30, rangee.haut, b - 2, rangee.bas}, encre), 10);
}

TEST(Peintre, NiveauxDIllustrationAvecHysteresis) {
    FenetreEssai f;
    Peintre p(f);
    // No entries: the area starts 8 px under the rows' start (60 px below
    // the pane's top) and ends 8 px above its bottom; the client height
    // sets its height h = hauteur - 132, its width is 230 - 16 = 214.
    auto niveau = [&](int32_t h) {
        f.e().hauteur_client = h + 132;
        p.peindre(f);
        return f.e().niveau_illustration;
    };
    EXPECT_EQ(niveau(40), 0);
    EXPECT_EQ(niveau(60), 0);  // the logo from 48, but rising needs 16 more
    EXPECT_EQ(niveau(64), 1);
    EXPECT_EQ(niveau(140), 2);
    EXPECT_EQ(niveau(155), 2);  // full figure from 151, but rising needs 16 more
    EXPECT_EQ(niveau(166), 2);
    EXPECT_EQ(niveau(167), 3);
    EXPECT_EQ(niveau(151), 3);  // kept while above its own threshold
    EXPECT_EQ(niveau(150), 2);  // falls at once
    EXPECT_EQ(niveau(100), 2);
    EXPECT_EQ(niveau(95), 1);
    // The figure is drawn centred in the area: pixels other than the pane's.
    f.e().hauteur_client = 700;
    auto img = p.peindre(f);
    img->enregistrer("volet-illustration");
    EXPECT_EQ(f.e().niveau_illustration, 3);
    const Rectangle V = *rectangle_volet(f.e());
    const Rectangle A{V.gauche + 8, V.haut + 68, V.droite - 8, V.bas - 8};
    EXPECT_GT(compter(*img, A, [](Rgb c) { return !(c == Rgb{23, 23, 23}); }), A.largeur() * A.hauteur() / 8);
    // Logo only: a square of at most 96 px.
    f.e().reglages.illustration_logo = true;
    img = p.peindre(f);
    EXPECT_EQ(f.e().niveau_illustration, 1);
    const int32_t cx = (A.gauche + A.droite) / 2, cy = (A.haut + A.bas) / 2;
    EXPECT_EQ(img->pixel(cx, cy - 60), (Rgb{23, 23, 23}));
    EXPECT_FALSE(egal(img->pixel(cx, cy), Rgb{23, 23, 23}));
    // Illustrations off: nothing.
    f.e().reglages.illustrations = false;
    img = p.peindre(f);
    EXPECT_EQ(f.e().niveau_illustration, 0);
    EXPECT_EQ(compter(*img, A, [](Rgb c) { return !(c == Rgb{23, 23, 23}); }), 0);
}

TEST(Peintre, MinuterieUnPuisEnCours) {
    FenetreEssai f(sans_volet());
    Peintre p(f);
    auto& t = f.ouvrir("travail");
    {
        auto v = etat_verrouille(*t.t);
        v->shell.activite_precedente = Activite::Pret;
        v->shell.activite = Activite::EnCours;
        v->shell.debut_commande = f.p->horloge;
    }
    const Rectangle P = rectangles_panneaux(f.e())[0].exterieur;
    auto img = p.peindre(f);
    EXPECT_EQ(f.p->minuterie, std::optional<uint32_t>(265));
    EXPECT_EQ(img->pixel(P.gauche + 1, P.bas - 1), (Rgb{12, 12, 12}));
    // The tab shows no mark yet: "Prêt" counts as no activity to mark.
    const Rectangle& onglet = f.e().zones_onglets[0].rect;
    EXPECT_EQ(compter(*img, {onglet.gauche + 4, onglet.haut, onglet.gauche + 18, onglet.bas - 2},
                      [](Rgb c) { return c.r > 150 && c.g < 120; }),
              0);

    f.p->horloge += 260ms;
    f.envoyer(msg::Minuterie{1});
    EXPECT_FALSE(f.p->minuterie);
    img = p.peindre(f);
    img->enregistrer("en-cours");
    EXPECT_FALSE(f.p->minuterie);
    EXPECT_EQ(img->pixel(P.gauche + 1, P.bas - 1), (Rgb{240, 80, 80}));
    EXPECT_EQ(img->pixel(P.droite - 3, P.haut + 40), (Rgb{240, 80, 80}));
    EXPECT_EQ(img->pixel(P.droite - 4, P.haut + 40), (Rgb{12, 12, 12}));
    EXPECT_GT(compter(*img, {onglet.gauche + 4, onglet.haut, onglet.gauche + 18, onglet.bas - 2},
                      [](Rgb c) { return c.r > 150 && c.g < 120; }),
              4);
    EXPECT_EQ(resumer_onglet(f.e().onglets[0], f.p->horloge).texte, "1 en cours");
}

TEST(Peintre, TermineEffaceQuandOnRegarde) {
    FenetreEssai f(sans_volet());
    Peintre p(f);
    auto& a = f.ouvrir("a");
    auto& b = f.ouvrir("b");  // a second tab, active
    for (auto* t : {&a, &b}) {
        auto v = etat_verrouille(*t->t);
        v->shell.activite = Activite::Termine;
    }
    EXPECT_EQ(resumer_onglet(f.e().onglets[0], f.p->horloge).marque->texte, "✓");
    f.e().a_le_focus = false;
    p.peindre(f);
    EXPECT_EQ(resumer_onglet(f.e().onglets[1], f.p->horloge).texte, "1 terminé");
    f.e().a_le_focus = true;
    p.peindre(f);
    EXPECT_EQ(resumer_onglet(f.e().onglets[1], f.p->horloge).texte, "1 prêt");
    EXPECT_EQ(resumer_onglet(f.e().onglets[0], f.p->horloge).texte, "1 terminé");
    f.e().onglet_actif = 0;
    p.peindre(f);
    EXPECT_FALSE(resumer_onglet(f.e().onglets[0], f.p->horloge).marque);
}

TEST(Peintre, QuatrePanneauxEnCouleurs) {
    FenetreEssai f;
    f.e().largeur_client = 1040;
    f.e().hauteur_client = 680;
    Peintre p(f);
    auto& a = f.ouvrir("bash-1");
    for (const char* s : {"bash-2", "sh-3", "plein-ecran"}) f.ouvrir(s, true);
    reagencer(f.e());
    a.nourrir(
        "\x1b[1;32mroot@hote\x1b[0m:\x1b[1;34m/root\x1b[0m# ls --color\r\n"
        "\x1b[1;34mdossier\x1b[0m  \x1b[1;32mscript.sh\x1b[0m  \x1b[31marchive.tar\x1b[0m  texte.txt\r\n"
        "\x1b[1;32mroot@hote\x1b[0m:\x1b[1;34m/root\x1b[0m# ");
    f.terminaux.at("bash-2").nourrir(
        "\x1b[7m inverse \x1b[0m \x1b[4msouligné\x1b[0m \x1b[3mitalique\x1b[0m "
        "\x1b[38;2;255;128;0morange\x1b[0m é à ü 漢字\r\n$ ");
    f.terminaux.at("sh-3").nourrir("$ sleep 10\r\n");
    {
        auto& t = f.terminaux.at("sh-3").t;
        auto v = etat_verrouille(*t);
        v->shell.activite = Activite::EnCours;
        changer_clavier(*v, false);
    }
    f.terminaux.at("plein-ecran")
        .nourrir(
            "\x1b[?1049h\x1b[H\x1b[44;37m┌─ htop ───────────────────┐\x1b[K\r\n│ CPU [|||||     25%]      │\x1b[K\r\n"
            "└──────────────────────────┘\x1b[K\x1b[0m");
    auto img = p.peindre(f);
    img->enregistrer("quatre-panneaux");
    const auto rects = rectangles_panneaux(f.e());
    ASSERT_EQ(rects.size(), 4u);
    // Active pane (the last opened): header (52, 52, 52) with its accent bar.
    const auto& H = rects[3].entete;
    EXPECT_EQ(img->pixel(H.gauche + 2, H.haut + 2), (Rgb{52, 52, 52}));
    EXPECT_EQ(img->pixel(H.gauche + 2, H.bas - 1), (Rgb{176, 48, 80}));
    // The running one has its red frame; the others the thin grey one.
    EXPECT_EQ(img->pixel(rects[2].exterieur.gauche, rects[2].exterieur.bas - 1), (Rgb{240, 80, 80}));
    EXPECT_EQ(img->pixel(rects[0].exterieur.gauche, rects[0].exterieur.bas - 1), (Rgb{58, 58, 58}));
    // The full-screen program's blue background.
    EXPECT_GT(compter(*img, rects[3].zone, [](Rgb c) { return c.b > 100 && c.r < 80; }), 500);
}

TEST(Peintre, ChangementDeDpiRefaitPolicesEtAgencement) {
    FenetreEssai f;
    f.e().largeur_client = 1040;
    f.e().hauteur_client = 680;
    Peintre p(f);
    auto& a = f.ouvrir("bash-1");
    reagencer(f.e());
    a.nourrir("$ echo bonjour\r\nbonjour\r\n$ ");
    p.peindre(f);
    uint16_t colonnes96, lignes96;
    {
        auto v = etat_verrouille(*a.t);
        colonnes96 = v->colonnes;
        lignes96 = v->lignes;
    }
    const Rectangle zone96 = rectangles_panneaux(f.e())[0].zone;

    // The window's size stays; the faces, the cell and every chrome length
    // follow the new dpi, and the pane's terminal is asked its new size.
    p.m = creer_moyens_peinture(144);
    EXPECT_EQ(p.m->polices.taille_pixels, 22);
    EXPECT_FALSE(f.envoyer(msg::ChangementDpi{144, p.m->polices.largeur_cellule, p.m->polices.hauteur_cellule}).defaut);
    EXPECT_EQ(f.e().largeur_cellule, p.m->polices.largeur_cellule);
    auto img = p.peindre(f);
    img->enregistrer("dpi-change-144");
    EXPECT_EQ(img->pixel(f.e().s(2), 47), (Rgb{31, 31, 31}));
    EXPECT_EQ(img->pixel(f.e().s(2), 48), (Rgb{23, 23, 23}));
    EXPECT_EQ(f.e().bouton_volet, (Rectangle{6, 7, 48, 48 - 7}));
    const Rectangle zone144 = rectangles_panneaux(f.e())[0].zone;
    EXPECT_LT(zone144.largeur(), zone96.largeur());
    auto v = etat_verrouille(*a.t);
    EXPECT_EQ(v->colonnes, zone144.largeur() / p.m->polices.largeur_cellule);
    EXPECT_EQ(v->lignes, zone144.hauteur() / p.m->polices.hauteur_cellule);
    EXPECT_LT(v->colonnes * 4, colonnes96 * 3);
    EXPECT_LT(v->lignes, lignes96);
}

}  // namespace
}  // namespace qv
