// Keys, mouse reports, pastes and the clipboard of a terminal.
#include "admin/fenetre/saisie_terminal.h"
#include "admin/fenetre/espace.h"
#include "admin/fenetre/tests/outils_fenetre.h"
#include "admin/terminal/tests/acces_etat_connexion.h"

using namespace qv;
using namespace qv::essais;

// Each case gives a key code, its modifiers and whether application cursor mode is on; the
// expected value is the byte string sent, or nullopt when the key is left to other handling. For
// example, plain Up gives CSI A, but with application mode on it gives SS3 A, and with Ctrl it
// gives a CSI sequence carrying modifier 5.
TEST(SaisieTerminal, TraduireTouche) {
    struct Cas {
        uint16_t touche;
        Modificateurs mods;
        bool application;
        std::optional<std::string> attendu;
    };
    const Cas cas[] = {
        {vk::HAUT, CTRL, false, "\x1b[1;5A"},
        {vk::HAUT, AUCUN, true, "\x1bOA"},
        {vk::HAUT, AUCUN, false, "\x1b[A"},
        {vk::GAUCHE, MAJ, true, "\x1b[1;2D"},
        {vk::DEBUT, AUCUN, true, "\x1bOH"},
        {vk::FIN, AUCUN, false, "\x1b[F"},
        {vk::F1, AUCUN, false, "\x1bOP"},
        {vk::F1, AUCUN, true, "\x1bOP"},
        {vk::F1 + 3, CTRL_ALT, false, "\x1b[1;7S"},
        {vk::SUPPRIMER, MAJ, false, "\x1b[3;2~"},
        {vk::PAGE_PREC, AUCUN, false, "\x1b[5~"},
        {vk::F5, AUCUN, false, "\x1b[15~"},
        {vk::F5 + 5, AUCUN, false, "\x1b[21~"},
        {vk::F12, AUCUN, false, "\x1b[24~"},
        {vk::F12, CTRL_MAJ, false, "\x1b[24;6~"},
        {vk::ESPACE, CTRL, false, std::string(1, '\0')},
        {vk::ESPACE, CTRL_MAJ, false, std::string(1, '\0')},
        {vk::ESPACE, CTRL_ALT, false, std::nullopt},
        {vk::ESPACE, AUCUN, false, std::nullopt},
        {vk::RETOUR_ARRIERE, AUCUN, false, "\x7f"},
        {vk::RETOUR_ARRIERE, CTRL, false, "\x08"},
        {vk::RETOUR_ARRIERE, CTRL_ALT, false, "\x7f"},
        {vk::RETOUR_ARRIERE, ALT, false, "\x1b\x7f"},
        {vk::RETOUR_ARRIERE, MAJ, false, "\x7f"},
        {vk::TAB, MAJ, false, "\x1b[Z"},
        {vk::TAB, AUCUN, false, std::nullopt},
        {vk::TAB, CTRL_MAJ, false, std::nullopt},
        {'A', CTRL, false, std::nullopt},
        {vk::ENTREE, AUCUN, false, std::nullopt},
    };
    // The key code is streamed into the failure message, so a failing row can be found without an
    // index.
    for (const auto& c : cas) EXPECT_EQ(traduire_touche(c.touche, c.mods, c.application), c.attendu) << c.touche;
}

TEST(SaisieTerminal, RapportsSouris) {
    // With SGR encoding, one call yields both a press and a release report, with 1-based cells:
    // cell (0,0) is reported as 1;1, ending in M for the press and m for the release.
    EXPECT_EQ(rapporter_souris(0, 0, AUCUN, true), "\x1b[<0;1;1M\x1b[<0;1;1m");
    // The legacy encoding adds 32 to the button and 33 to each coordinate, so cell 0 becomes 0x21;
    // the release is reported as button 3, which gives 0x23.
    EXPECT_EQ(rapporter_souris(0, 0, AUCUN, false), std::string("\x1b[M\x20\x21\x21\x1b[M\x23\x21\x21"));
    // Column 222 is encoded as 222 + 33 = 255, the last value that fits in a byte.
    EXPECT_EQ(encoder_souris(0, true, 222, 0, AUCUN, false), std::string("\x1b[M\x20\xff\x21"));
    // Column or row 223 would need byte 256, so the legacy encoding gives nullopt instead of a
    // report.
    EXPECT_EQ(encoder_souris(0, true, 223, 0, AUCUN, false), std::nullopt);
    EXPECT_EQ(encoder_souris(0, true, 0, 223, AUCUN, false), std::nullopt);
    EXPECT_EQ(rapporter_souris(223, 0, AUCUN, false), std::nullopt);
    // SGR writes the numbers in decimal and has no byte limit, so column 223 is reported as 224.
    EXPECT_EQ(encoder_souris(0, true, 223, 0, AUCUN, true), "\x1b[<0;224;1M");
    EXPECT_EQ(encoder_souris(64, false, 1, 1, AUCUN, false),
              std::string("\x1b[M\x60\x22\x22"));  // wheel keeps its code
    // The three modifiers add 4 + 8 + 16 to button 1, which gives 29; cell (4,2) becomes 5;3.
    EXPECT_EQ(encoder_souris(1, true, 4, 2, Modificateurs{true, true, true}, true), "\x1b[<29;5;3M");
}

TEST(SaisieTerminal, NormaliserCollage) {
    struct Cas {
        const char* texte;
        bool encadre;
        std::string octets;
        std::optional<size_t> lignes;
    };
    // Each line end (CRLF, LF or CR) becomes CR, and trailing line ends are dropped. lignes is set
    // only for more than one line outside bracketed mode; a single line or a bracketed paste gives
    // nullopt.
    const Cas cas[] = {
        {"ls -l\r\n", false, "ls -l", std::nullopt},
        {"un\r\ndeux\n", false, "un\rdeux", 2},
        {"un\r\ndeux\n", true, "\x1b[200~un\rdeux\x1b[201~", std::nullopt},
        {"a\nb\rc\r\n\n\r", false, "a\rb\rc", 3},
        {"\r\n\n", false, "", std::nullopt},
        {"", true, "", std::nullopt},
        {"x\x1b[201~y", true, "\x1b[200~xy\x1b[201~", std::nullopt},
        // One pass would rebuild the end mark from its pieces and end the
        // bracketed paste early: the rest would be typed into a root shell.
        {"echo \x1b[20\x1b[201~1~rm -rf /tmp/x\n", true, "\x1b[200~echo rm -rf /tmp/x\x1b[201~", std::nullopt},
        {"\x1b[2\x1b[20\x1b[201~1~01~\r", true, "", std::nullopt},  // nothing left
    };
    for (const auto& c : cas) {
        const Collage r = normaliser_collage(c.texte, c.encadre);
        EXPECT_EQ(r.octets, c.octets) << c.texte;
        EXPECT_EQ(r.lignes, c.lignes) << c.texte;
    }
}

TEST(SaisieTerminal, CollerParLeClavierEtLaConfirmation) {
    FenetreEssai f;
    auto& t = f.ouvrir("s1");
    t.saisie();
    auto& p = *f.p;

    // Ctrl+Maj+V: the clipboard is read outside the borrow, sent as it is.
    p.presse_papiers = "ls\n";
    // One line is sent at once: the trailing LF is dropped, and no confirmation box opens.
    f.envoyer(msg::Commande{112});
    EXPECT_EQ(t.saisie(), "ls");
    EXPECT_TRUE(p.boites.empty());

    // Several lines ask first; Annuler (the default) sends nothing.
    p.presse_papiers = "un\ndeux\n";
    f.envoyer(msg::Commande{112});
    ASSERT_EQ(p.boites.size(), 1u);
    EXPECT_EQ(p.boites[0].substr(0, p.boites[0].find('\n')), "Coller 2 lignes dans « s1 » ?");
    EXPECT_EQ(t.saisie(), "");
    // The queued Ok answers the next box, so the same paste now goes through with its LF turned
    // into CR.
    p.reponses_boites.push_back(BoutonBoite::Ok);
    f.envoyer(msg::Commande{112});
    EXPECT_EQ(t.saisie(), "un\rdeux");

    // Bracketed mode: at once, never confirmed.
    t.nourrir("\x1b[?2004h");
    f.envoyer(msg::Commande{112});
    EXPECT_EQ(t.saisie(), "\x1b[200~un\rdeux\x1b[201~");
    // The box count stays at 2, so a bracketed paste opened no new box.
    EXPECT_EQ(p.boites.size(), 2u);

    // An empty clipboard pastes nothing.
    p.presse_papiers.reset();
    f.envoyer(msg::Commande{112});
    EXPECT_EQ(t.saisie(), "");

    // Without the keyboard the clipboard is not even read.
    {
        auto v = etat_verrouille(*t.t);
        // The keyboard is turned off under the lock, and the lock is released when the block ends,
        // before the command is sent.
        changer_clavier(*v, false);
    }
    p.presse_papiers = "ls\n";
    // If the hook runs during this command, the test fails; the refusal must come before that
    // point.
    p.pendant_modal = [] { ADD_FAILURE() << "presse-papiers lu"; };
    f.envoyer(msg::Commande{112});
    EXPECT_EQ(etat_verrouille(*t.t)->avis, AVIS_COLLAGE_REFUSE);
    p.pendant_modal = nullptr;
    // Typing without it: nothing sent, the notice says why.
    f.envoyer(msg::Caractere{U'é'});
    EXPECT_EQ(t.saisie(), "");
    EXPECT_EQ(etat_verrouille(*t.t)->avis, AVIS_SAISIE_REFUSEE);
}

TEST(SaisieTerminal, CaracteresEtAlt) {
    FenetreEssai f;
    auto& t = f.ouvrir("s1");
    t.saisie();
    f.envoyer(msg::Caractere{U'é'});
    f.envoyer(msg::Caractere{U'😀'});
    // 0xD800 is a lone surrogate, so it produces no bytes.
    f.envoyer(msg::Caractere{0xD800});  // not a character: dropped
    // The Alt form sends ESC followed by the character.
    f.envoyer(msg::AltCaractere{U't'});
    EXPECT_EQ(t.saisie(), "é😀\x1bt");
    // Alt+Space is not consumed: defaut comes back true.
    EXPECT_TRUE(f.envoyer(msg::AltCaractere{U' '}).defaut);  // the system menu's
    // A view scrolled back comes down with the typing.
    for (int i = 0; i < 40; ++i) t.nourrir("ligne\r\n");
    // The view is scrolled back 5 lines; sending a character must bring the offset back to 0.
    etat_verrouille(*t.t)->modele->emulateur.defiler_affichage(5);
    f.envoyer(msg::Caractere{U'x'});
    EXPECT_EQ(etat_verrouille(*t.t)->modele->emulateur.decalage_affichage(), 0);
}

TEST(SaisieTerminal, ToutSelectionnerEtCopier) {
    FenetreEssai f;
    auto& t = f.ouvrir("s1");
    auto& p = *f.p;
    // With nothing in the buffer, only a notice is set.
    f.envoyer(msg::Commande{118});
    EXPECT_EQ(etat_verrouille(*t.t)->avis, AVIS_TAMPON_VIDE);
    // The 30 numbered lines plus "fin" make 31; the trailing empty line is not copied, so the text
    // ends in "\nfin".
    for (int i = 0; i < 30; ++i) t.nourrir("ligne " + std::to_string(i) + "\r\n");
    t.nourrir("fin\r\n\r\n");
    f.envoyer(msg::Commande{118});
    ASSERT_TRUE(p.presse_papiers);
    EXPECT_EQ(p.presse_papiers->substr(0, 8), "ligne 0\n");
    EXPECT_EQ(p.presse_papiers->substr(p.presse_papiers->size() - 4), "\nfin");
    EXPECT_EQ(etat_verrouille(*t.t)->avis, "Tout sélectionné et copié (31 lignes)");

    f.e().reglages.copier_selection = false;
    // When copier_selection is off, everything is still selected but nothing is copied, and the
    // notice points to the copy shortcut.
    f.envoyer(msg::Commande{118});
    EXPECT_EQ(etat_verrouille(*t.t)->avis, "Tout sélectionné (31 lignes) : Ctrl+Maj+C pour copier");

    // Copy of the selection keeps LF line ends; a refused clipboard says so.
    p.presse_papiers.reset();
    f.envoyer(msg::Commande{111});
    // This uses the selection left by the earlier command; the copied text has no CR.
    EXPECT_EQ(p.presse_papiers->find('\r'), std::string::npos);
    p.presse_papiers_refuse = true;
    f.envoyer(msg::Commande{111});
    EXPECT_EQ(etat_verrouille(*t.t)->avis, AVIS_COPIE_IMPOSSIBLE);
    // Only CRLF pairs are changed to LF; a lone CR is kept.
    EXPECT_EQ(texte_pour_presse_papiers("a\r\nb\rc\n"), "a\nb\rc\n");
}

TEST(SaisieTerminal, HistoriqueVaAuTerminalDuMenu) {
    {
        FenetreEssai f;
        auto& a = f.ouvrir("a");
        {
            auto v = etat_verrouille(*a.t);
            // History gets cmd 0 to cmd 44 and then one last entry, 46 in all.
            for (int i = 0; i < 45; ++i) v->shell.historique.push_back("cmd " + std::to_string(i));
            v->shell.historique.push_back("echo a && echo b");
        }
        auto& p = *f.p;
        // The popup is open when a manager result makes another terminal
        // active; the chosen entry still goes to the terminal it was made for.
        p.pendant_modal = [&] {
            f.e().boite->rendre_gestionnaire(
                ResultatGestionnaire{{{"b", "b", "j", "powershell", true}}, {}, 0, 0, false});
            f.envoyer(msg::ReveilGestionnaire{});
        };
        // The menu answers 1000, the id of its first item.
        p.reponses_menus.push_back(1000);
        f.envoyer(msg::Commande{113});
        ASSERT_EQ(p.menus.size(), 1u);
        const auto& m = p.menus[0];
        // Only 30 of the 46 entries are listed, newest first. Item k shows entry 45 − k with id
        // 1000 + k, so item 29 is cmd 16 with id 1029.
        ASSERT_EQ(m.elements.size(), 30u);
        EXPECT_EQ(m.elements[0].libelle, "echo a && echo b");  // plain text: no doubled "&"
        EXPECT_EQ(m.elements[29].libelle, "cmd 16");
        EXPECT_EQ(m.elements[29].id, 1029);
        EXPECT_EQ(terminal_actif(f.e())->session, "b");
        EXPECT_EQ(a.saisie(), "echo a && echo b");
        EXPECT_EQ(f.terminaux.at("b").saisie(), "");
        // 1029 sends the last entry, 1030 nothing.
        f.envoyer(msg::Commande{1029});
        EXPECT_EQ(a.saisie(), "cmd 16");
        // 1030 and 1999 fall outside the 30 listed ids, so they send nothing.
        f.envoyer(msg::Commande{1030});
        f.envoyer(msg::Commande{1999});
        EXPECT_EQ(a.saisie(), "");
        // Once the terminal left the grids, nowhere.
        masquer_terminal(f.e(), a.t);
        f.envoyer(msg::Commande{1000});
        EXPECT_EQ(a.saisie(), "");
        EXPECT_EQ(f.terminaux.at("b").saisie(), "");
    }

    // An empty history: one greyed item.
    FenetreEssai g;
    g.ouvrir("c");
    g.envoyer(msg::Commande{113});
    ASSERT_EQ(g.p->menus.size(), 1u);
    ASSERT_EQ(g.p->menus[0].elements.size(), 1u);
    EXPECT_TRUE(g.p->menus[0].elements[0].grise);
    EXPECT_EQ(g.p->menus[0].elements[0].libelle, "(aucune commande validée — Bash seulement)");
    EXPECT_EQ(g.p->menus[0].x, 272);  // the grid's corner, 40 px in
    EXPECT_EQ(g.p->menus[0].y, 72);
}
