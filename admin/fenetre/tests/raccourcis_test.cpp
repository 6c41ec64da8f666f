// Keyboard shortcuts as key messages.
#include "admin/fenetre/espace.h"
#include "admin/fenetre/saisie_terminal.h"
#include "admin/fenetre/tests/outils_fenetre.h"
#include "admin/terminal/tests/acces_etat_connexion.h"

using namespace qv;
using namespace qv::essais;

TEST(Raccourcis, EchapAnnuleUnGlisserSinonPasse) {
    FenetreEssai f;
    auto& t = f.ouvrir("a");
    t.saisie();
    f.e().glisser_panneau = GlisserPanneau{t.t, 10, 10, true, std::nullopt};
    EXPECT_FALSE(f.envoyer(msg::Touche{vk::ECHAP, AUCUN}).defaut);
    EXPECT_FALSE(f.e().glisser_panneau);
    EXPECT_EQ(f.p->liberations, 1);
    // Without a drag it goes on to translation, whose ESC reaches the shell.
    EXPECT_TRUE(f.envoyer(msg::Touche{vk::ECHAP, AUCUN}).defaut);
    f.envoyer(msg::Caractere{0x1b});
    EXPECT_EQ(t.saisie(), "\x1b");
}

TEST(Raccourcis, ModeVoletF6) {
    FenetreEssai f;
    auto& e = f.e();
    e.reglages.volet = false;
    f.envoyer(msg::Touche{vk::F6, AUCUN});
    EXPECT_EQ(e.bandeau, "Volet replié ou vide : Ctrl+Maj+B pour l'afficher");
    EXPECT_FALSE(e.focus_volet);
    e.reglages.volet = true;
    for (const char* s : {"a", "b", "c"}) f.ouvrir(s);
    e.terminaux_sans_affichage = {
        {"h1", "H1", "j", "cmd", true}, {"h2", "H2", "j", "cmd", true}, {"h3", "H3", "j", "cmd", true}};
    e.onglet_actif = 1;
    f.envoyer(msg::Touche{vk::F6, AUCUN});
    EXPECT_TRUE(e.focus_volet);
    EXPECT_EQ(e.selection_volet, 1u);
    // Five rows shown from row 0: Down from row 4 makes row 1 the first.
    e.lignes_visibles_volet = 5;
    e.selection_volet = 4;
    f.envoyer(msg::Touche{vk::BAS, AUCUN});
    EXPECT_EQ(e.selection_volet, 5u);
    EXPECT_EQ(e.premiere_ligne_volet, 1u);
    f.envoyer(msg::Touche{vk::BAS, AUCUN});
    f.envoyer(msg::Touche{vk::BAS, AUCUN});
    EXPECT_EQ(e.selection_volet, 5u);  // the last row stays
    // Every key stays with the side pane, Alt+F4 and Ctrl+Maj+T included.
    EXPECT_FALSE(f.envoyer(msg::Touche{vk::F4, ALT}).defaut);
    EXPECT_FALSE(f.envoyer(msg::Touche{'T', CTRL_MAJ}).defaut);
    EXPECT_TRUE(f.requetes.empty());
    EXPECT_FALSE(f.envoyer(msg::Touche{'X', AUCUN}).defaut);
    // Enter on a terminal without display: its stop goes through the list.
    e.selection_volet = 3;
    f.envoyer(msg::Touche{vk::ENTREE, AUCUN});
    ASSERT_TRUE(e.bandeau);
    EXPECT_EQ(e.bandeau->rfind("Arrêt impossible : ", 0), 0u);  // no manager in this test
    // Enter on a shown terminal that ended.
    f.terminaux.at("a").statut(StatutConnexion::Arrete);
    e.selection_volet = 0;
    f.envoyer(msg::Touche{vk::ENTREE, AUCUN});
    EXPECT_EQ(e.bandeau, "« a » est déjà arrêté");
    for (int i = 0; i < 3; ++i) f.envoyer(msg::Touche{vk::HAUT, AUCUN});
    EXPECT_EQ(e.selection_volet, 0u);
    EXPECT_EQ(e.premiere_ligne_volet, 0u);
    f.envoyer(msg::Touche{vk::ECHAP, AUCUN});
    EXPECT_FALSE(e.focus_volet);
    EXPECT_TRUE(f.envoyer(msg::Touche{vk::F4, ALT}).defaut);
}

TEST(Raccourcis, CtrlCCtrlVEtCommandes) {
    Reglages r;
    r.ctrlv_application = true;
    FenetreEssai f(r);
    auto& t = f.ouvrir("a");
    t.saisie();
    t.nourrir("bonjour le monde");
    // Without a selection Ctrl+C passes: the adapter's 0x03 reaches the shell.
    EXPECT_TRUE(f.envoyer(msg::Touche{'C', CTRL}).defaut);
    f.envoyer(msg::Caractere{0x03});
    EXPECT_EQ(t.saisie(), "\x03");
    // With one it is copied, cleared, and nothing is sent.
    {
        auto v = etat_verrouille(*t.t);
        auto& m = v->modele->emulateur;
        m.commencer_selection(GenreSelection::Simple, {0, 0, Cote::Gauche});
        m.etendre_selection({0, 6, Cote::Droite});
    }
    EXPECT_FALSE(f.envoyer(msg::Touche{'C', CTRL}).defaut);
    EXPECT_EQ(f.p->presse_papiers, "bonjour");
    EXPECT_FALSE(etat_verrouille(*t.t)->modele->emulateur.selection());
    EXPECT_EQ(t.saisie(), "");
    // Ctrl+V goes to the program with the option; Ctrl+Maj+V still pastes.
    EXPECT_TRUE(f.envoyer(msg::Touche{'V', CTRL}).defaut);
    f.p->presse_papiers = "ls";
    EXPECT_FALSE(f.envoyer(msg::Touche{'V', CTRL_MAJ}).defaut);
    EXPECT_EQ(t.saisie(), "ls");
    f.e().reglages.ctrlv_application = false;
    EXPECT_FALSE(f.envoyer(msg::Touche{'V', CTRL}).defaut);
    EXPECT_EQ(t.saisie(), "ls");
    // Shortcut table.
    f.envoyer(msg::Touche{'T', CTRL_MAJ});
    ASSERT_EQ(f.requetes.size(), 1u);
    EXPECT_EQ(f.requetes[0].profil, "powershell");
    f.envoyer(msg::Touche{'D', CTRL_MAJ});
    EXPECT_EQ(f.requetes[1].dans_grille, 1);
    f.envoyer(msg::Touche{'B', CTRL_MAJ});
    EXPECT_FALSE(f.e().reglages.volet);
    // Keys for the terminal: cursor keys follow DECCKM.
    f.envoyer(msg::Touche{vk::HAUT, AUCUN});
    t.nourrir("\x1b[?1h");
    f.envoyer(msg::Touche{vk::HAUT, AUCUN});
    f.envoyer(msg::Touche{vk::HAUT, CTRL});
    EXPECT_EQ(t.saisie(), "\x1b[A\x1bOA\x1b[1;5A");
    // F2 renames; Alt+F2 goes to the terminal.
    f.envoyer(msg::Touche{vk::F2, AUCUN});
    EXPECT_EQ(f.p->dialogues, std::vector<std::string>{"a"});
    f.envoyer(msg::Touche{vk::F2, ALT});
    EXPECT_EQ(t.saisie(), "\x1b[1;3Q");
    // Ctrl+Alt+F4 passes, like Alt+F4.
    EXPECT_TRUE(f.envoyer(msg::Touche{vk::F4, Modificateurs{false, true, true}}).defaut);
}

TEST(Raccourcis, HistoriqueDeLEcranEtGrille) {
    FenetreEssai f;
    auto& t = f.ouvrir("a");
    t.saisie();
    for (int i = 0; i < 100; ++i) t.nourrir("ligne\r\n");
    EXPECT_FALSE(f.envoyer(msg::Touche{vk::PAGE_PREC, MAJ}).defaut);
    EXPECT_EQ(etat_verrouille(*t.t)->modele->emulateur.decalage_affichage(), 24);
    f.envoyer(msg::Touche{vk::PAGE_SUIV, MAJ});
    f.envoyer(msg::Touche{vk::PAGE_SUIV, MAJ});
    EXPECT_EQ(etat_verrouille(*t.t)->modele->emulateur.decalage_affichage(), 0);
    EXPECT_EQ(t.saisie(), "");
    // A full-screen program receives it.
    t.nourrir("\x1b[?1049h");
    f.envoyer(msg::Touche{vk::PAGE_PREC, MAJ});
    EXPECT_EQ(t.saisie(), "\x1b[5;2~");

    // Ctrl+Maj+PgUp from the first of three panes activates the third.
    f.ouvrir("b", true);
    f.ouvrir("c", true);
    auto& e = f.e();
    e.onglets[0].panneau_actif = 0;
    f.envoyer(msg::Touche{vk::PAGE_PREC, CTRL_MAJ});
    EXPECT_EQ(e.onglets[0].panneau_actif, 2u);
    f.envoyer(msg::Touche{vk::PAGE_SUIV, CTRL_MAJ});
    EXPECT_EQ(e.onglets[0].panneau_actif, 0u);
    // Alt+Shift+Right swaps with the neighbour, the moved one stays active
    // (the lower right pane's centre lies one pixel nearer the left one's).
    f.envoyer(msg::Touche{vk::DROITE, ALT_MAJ});
    EXPECT_EQ(e.onglets[0].terminaux[2]->session, "a");
    EXPECT_EQ(e.onglets[0].panneau_actif, 2u);
    EXPECT_EQ(e.bandeau, "« a » déplacé");
    // In a single-pane tab: consumed, nothing changes.
    f.ouvrir("d");
    e.bandeau.reset();
    EXPECT_FALSE(f.envoyer(msg::Touche{vk::DROITE, ALT_MAJ}).defaut);
    EXPECT_FALSE(e.bandeau);
    EXPECT_EQ(f.terminaux.at("d").saisie(), "");
}
