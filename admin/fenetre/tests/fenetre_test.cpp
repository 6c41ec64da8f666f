// Messages and their handler: the borrow rule, wake-ups, the second
// instance, the timer, the cursor, the option commands and their saving.
#include <fstream>

#include "admin/fenetre/commandes.h"
#include "admin/fenetre/espace.h"
#include "admin/fenetre/saisie_terminal.h"
#include "admin/fenetre/tests/outils_fenetre.h"
#include "admin/souris/lignes_texte.h"

using namespace qv;
using namespace qv::essais;

TEST(Fenetre, EmpruntEtReentree) {
    FenetreEssai f;
    auto& p = *f.p;
    // A message sent from inside a handler gets the default handling and
    // leaves the state alone; a wake-up is posted again instead.
    IssueMessage dedans{}, reveil{};
    p.pendant_redessin = [&] {
        dedans = f.envoyer(msg::Focus{false});
        reveil = f.envoyer(msg::ReveilTerminaux{});
    };
    EXPECT_FALSE(f.envoyer(msg::Taille{800, 600}).defaut);
    EXPECT_TRUE(dedans.defaut);
    EXPECT_TRUE(reveil.defaut);
    EXPECT_TRUE(f.e().a_le_focus);
    EXPECT_EQ(f.e().largeur_client, 800);
    EXPECT_EQ(p.prendre_reveils(), std::vector<GenreReveil>{GenreReveil::Terminaux});
    // Handled later, once free.
    f.e().boite->rendre_arret({"x", "X", std::nullopt}, nullptr);
    p.prendre_reveils();  // the result's own wake-up: handled by hand below
    f.envoyer(msg::ReveilTerminaux{});
    EXPECT_EQ(f.e().bandeau, "« X » arrêté");

    // A key while the state is borrowed passes untouched.
    p.pendant_redessin = [&] { dedans = f.envoyer(msg::Touche{vk::F6, {}}); };
    f.envoyer(msg::Focus{true});
    EXPECT_TRUE(dedans.defaut);
    EXPECT_FALSE(f.e().focus_volet);

    // Without a state everything gets the default.
    auto etat = retirer_etat_fenetre();
    EXPECT_TRUE(f.envoyer(msg::Commande{117}).defaut);
    EXPECT_TRUE(f.envoyer(msg::ReveilGestionnaire{}).defaut);
    EXPECT_TRUE(p.prendre_reveils().empty());
    installer_etat_fenetre(std::move(etat));
}

TEST(Fenetre, LesLecteursReveillentUneFoisJusquAuTraitement) {
    FenetreEssai f;
    auto& p = *f.p;
    p.prendre_reveils();
    const ReveilFenetre reveil = f.e().boite->reveil_lecteurs();
    // A flood of frames posts one wake-up until the window handles it.
    for (int i = 0; i < 3; ++i) reveil();
    EXPECT_EQ(p.prendre_reveils(), std::vector<GenreReveil>{GenreReveil::Terminaux});
    f.envoyer(msg::ReveilTerminaux{});
    reveil();
    EXPECT_EQ(p.prendre_reveils(), std::vector<GenreReveil>{GenreReveil::Terminaux});
    // A reader that outlives the window's state posts nothing.
    auto etat = retirer_etat_fenetre();
    etat.reset();
    reveil();
    EXPECT_TRUE(p.prendre_reveils().empty());
}

TEST(Fenetre, ResultatsDerriereUneBoite) {
    FenetreEssai f;
    auto& p = *f.p;
    // While the about box is open, a manager result arrives and is placed.
    p.pendant_modal = [&] {
        f.e().boite->rendre_gestionnaire(ResultatGestionnaire{{{"s1", "S1", "j", "cmd", true}}, {}, 0, 0, false});
        EXPECT_FALSE(f.envoyer(msg::ReveilGestionnaire{}).defaut);
        EXPECT_EQ(f.e().onglets.size(), 1u);
    };
    f.envoyer(msg::Commande{121});
    ASSERT_EQ(p.boites.size(), 1u);
    EXPECT_EQ(p.boites[0],
              "Quorvane Administrateur\nVersion 1.2.0+24\n\nCette fenêtre ouvre des terminaux administrateur, chacun "
              "dans une session tenue par son propre gestionnaire, à part des sessions ordinaires.");
    EXPECT_EQ(f.e().onglets.size(), 1u);
    f.envoyer(msg::Commande{120});
    EXPECT_EQ(p.boites[1].substr(0, p.boites[1].find('\n')), "Fenêtre Quorvane Administrateur");
    EXPECT_NE(p.boites[1].find("Ctrl+Maj+T  nouvel onglet Bash\n"), std::string::npos);
    EXPECT_EQ(p.boites[1].find("PowerShell"), std::string::npos);
    EXPECT_NE(p.boites[1].find("X11"), std::string::npos);
    // A menu item that answers a dialog opens it right after the menu.
    p.reponses_menus.push_back(119);
    p.reponses_dialogues.push_back(std::nullopt);
    f.envoyer(msg::Souris{msg::GenreSouris::DroitRelache, 500, 300, {true, false, false}, false, 0});
    ASSERT_EQ(p.menus.size(), 1u);
    EXPECT_EQ(p.dialogues, std::vector<std::string>{"S1"});
}

TEST(Fenetre, DeuxiemeInstance) {
    FenetreEssai f;
    struct Cas {
        uint32_t etiquette;
        std::string charge;
        intptr_t retour;
        bool ouvre;
    };
    const Cas cas[] = {
        {0x5156, "", 1, false},           {0x5156, "powershell", 1, true}, {0x5156, "cmd", 1, true},
        {0x5156, "PowerShell", 1, false}, {0x5157, "cmd", 0, false},       {0x5156, std::string(33, 'c'), 0, false},
    };
    for (const auto& c : cas) {
        f.requetes.clear();
        const int avant = f.p->presentations;
        auto r = f.envoyer(msg::DeuxiemeInstance{c.etiquette, c.charge});
        EXPECT_EQ(r.valeur, c.retour) << c.charge;
        EXPECT_EQ(f.requetes.size(), c.ouvre ? 1u : 0u) << c.charge;
        if (c.ouvre) {
            EXPECT_EQ(f.requetes[0].profil, c.charge);
        }
        EXPECT_EQ(f.p->presentations - avant, c.retour) << c.charge;
    }
}

TEST(Fenetre, MinuterieCurseurEtDpi) {
    FenetreEssai f;
    f.p->minuterie = 250;
    EXPECT_FALSE(f.envoyer(msg::Minuterie{1}).defaut);
    EXPECT_FALSE(f.p->minuterie);
    EXPECT_TRUE(f.envoyer(msg::Minuterie{2}).defaut);
    f.envoyer(msg::PointCurseur{600, 690});
    EXPECT_EQ(f.p->curseurs.back(), CurseurSouris::Fleche);  // the status bar
    f.ouvrir("a");
    f.envoyer(msg::PointCurseur{600, 300});
    EXPECT_EQ(f.p->curseurs.back(), CurseurSouris::Texte);
    f.envoyer(msg::PointCurseur{600, 40});
    EXPECT_EQ(f.p->curseurs.back(), CurseurSouris::Deplacer);
    // A later dpi is taken as it is, never below 1.
    f.envoyer(msg::ChangementDpi{72, 6, 12});
    EXPECT_EQ(f.e().dpi, 72u);
    f.envoyer(msg::ChangementDpi{0, 6, 12});
    EXPECT_EQ(f.e().dpi, 1u);
}

TEST(Fenetre, OptionsEtLeurEnregistrement) {
    FenetreEssai f;
    auto& e = f.e();
    f.envoyer(msg::Commande{131});
    EXPECT_FALSE(e.reglages.copier_selection);
    EXPECT_EQ(f.p->coches[131], false);
    const auto fichier = f.dossier / "reglages-fenetre.txt";
    EXPECT_EQ(charger_reglages(fichier).copier_selection, false);
    // 133 flips illustrations without touching the marks of 135-137.
    f.envoyer(msg::Commande{133});
    EXPECT_FALSE(e.reglages.illustrations);
    EXPECT_FALSE(f.p->coches.count(135));
    f.envoyer(msg::Commande{136});
    EXPECT_TRUE(e.reglages.illustrations);
    EXPECT_TRUE(e.reglages.illustration_logo);
    EXPECT_EQ(f.p->coches[135], false);
    EXPECT_EQ(f.p->coches[136], true);
    EXPECT_EQ(f.p->coches[137], false);
    f.envoyer(msg::Commande{117});
    EXPECT_FALSE(e.reglages.volet);
    EXPECT_EQ(f.p->coches[117], false);
    EXPECT_EQ(lire_fichier_utf8(fichier), texte_reglages(e.reglages));
    // A save that fails keeps the value for this run, with the banner.
    std::filesystem::remove(fichier);
    std::filesystem::create_directory(fichier);
    f.envoyer(msg::Commande{132});
    EXPECT_FALSE(e.reglages.entree_clic_central);
    ASSERT_TRUE(e.bandeau);
    EXPECT_EQ(e.bandeau->rfind("Réglage gardé pour cette ouverture seulement : ", 0), 0u) << *e.bandeau;
    // The menu bar as data follows the settings.
    const auto barre = menu_barre(e.reglages);
    ASSERT_EQ(barre.size(), 3u);
    EXPECT_EQ(barre[0].titre, "&Terminal");
    EXPECT_EQ(barre[0].elements[0].libelle, "Nouvel onglet Bash");
    EXPECT_EQ(barre[0].elements[0].indication, "Ctrl+Maj+T");
    EXPECT_EQ(barre[0].elements.size(), 23u);
    EXPECT_FALSE(barre[0].elements[18].coche);  // 117, side pane hidden
    EXPECT_EQ(barre[1].elements[6].id, 136);
    EXPECT_TRUE(barre[1].elements[6].coche);
    // "de" before a name that starts with a consonant, never elided.
    EXPECT_EQ(barre[2].elements[1].libelle, "À propos de Quorvane");
    // Unknown identifiers and missing targets do nothing.
    for (uint16_t id : {105, 109, 110, 111, 112, 114, 115, 116, 118, 119, 122, 999, 1500, 5000})
        EXPECT_FALSE(executer_commande_menu(e, id)) << id;
    // 141 then the "+" profile.
    f.envoyer(msg::Commande{141});
    EXPECT_EQ(e.profil_plus, "cmd");
    EXPECT_EQ(f.requetes.back().profil, "cmd");
    EXPECT_EQ(menu_profils(e, 0, 0).elements[1].coche, true);
}

// Each profile's commands: their labels name its shell, and each starts it.
TEST(Fenetre, CommandesDesProfils) {
    FenetreEssai f;
    auto& e = f.e();
    EXPECT_EQ(e.profil_plus, "powershell");
    struct Cas {
        uint16_t id;
        const char* libelle;
        const char* profil;
    };
    const Cas cas[] = {
        {101, "Nouvel onglet Bash", "powershell"},
        {102, "Nouvel onglet sh", "cmd"},
        {103, "Diviser — Bash", "powershell"},
        {104, "Diviser — sh", "cmd"},
        {140, "Nouvel onglet Bash (profil du +)", "powershell"},
        {141, "Nouvel onglet sh (profil du +)", "cmd"},
    };
    for (const Cas& c : cas) {
        EXPECT_EQ(element_commande(c.id).libelle, c.libelle) << c.id;
        f.requetes.clear();
        f.envoyer(msg::Commande{c.id});
        ASSERT_FALSE(f.requetes.empty()) << c.id;
        EXPECT_EQ(f.requetes.back().profil, std::optional<std::string>(c.profil)) << c.id;
    }
    // The "▾" popup: the "+" profile ticked, then the splits without their key.
    f.envoyer(msg::Commande{140});
    const auto m = menu_profils(e, 3, 4);
    ASSERT_EQ(m.elements.size(), 5u);
    EXPECT_EQ(m.elements[0].id, 140);
    EXPECT_TRUE(m.elements[0].coche);
    EXPECT_EQ(m.elements[1].id, 141);
    EXPECT_FALSE(m.elements[1].coche);
    EXPECT_TRUE(m.elements[2].separateur);
    EXPECT_EQ(m.elements[3].libelle, "Diviser — Bash");
    EXPECT_EQ(m.elements[3].indication, "");
    EXPECT_EQ(m.elements[4].libelle, "Diviser — sh");
}
