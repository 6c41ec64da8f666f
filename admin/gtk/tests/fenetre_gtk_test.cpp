// The real quor-admin on an X server of the test's own, as root in the
// engine's namespaces (its folders are the namespace's tmpfs), with the real
// copy, manager and shells; driven by xdotool through XTEST, with the window
// focused. Screenshots of the main states go beside the build for a person
// to look at.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "admin/fenetre/gestionnaire_admin.h"
#include "admin/tests/processus_essai.h"
#include "admin/tests/serveur_x.h"
#include "essais/attendre.h"
#include "essais/boucles_occupees.h"
#include "essais/collage_abandonne.h"
#include "essais/environnement_essai.h"
#include "essais/lignes_base64.h"
#include "session/client_gestionnaire/requete_gestionnaire.h"
#include "session/client_gestionnaire/requetes_gestionnaire.h"

// Last: Xlib's macros (None, Status, True...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::essais::ProcessusEssai;

const fs::path DOSSIER = "/var/lib/QuorvaneAdmin-S-1-22-1-0";

using qv::essais::attendre_que;

std::string executer(std::vector<std::string> args) {
    ProcessusEssai p(std::move(args));
    p.attendre_au_plus(20s);
    return p.sortie();
}

std::string outil(const char* nom) {
    for (const char* d : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (fs::exists(std::string(d) + nom)) return std::string(d) + nom;
    return {};
}

std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

size_t nombre_sessions() {
    auto l = qv::demander_liste_sessions();
    return l ? l->size() : 0;
}

class FenetreReelle : public ::testing::Test {
protected:
    std::unique_ptr<qv::essais::ServeurX> x;
    std::unique_ptr<ProcessusEssai> admin;
    std::string fenetre;
    // The files the shells write for the test: in the test program's own
    // folder, which the window's shells (root, same mounts) reach too.
    fs::path dossier;

    void SetUp() override {
        for (const char* o : {"Xvfb", "xdotool", "xwininfo", "import"}) {
            if (outil(o).empty()) {
                if (std::getenv("CI")) FAIL() << o << " absent";
                GTEST_SKIP() << o << " absent";
            }
        }
        dossier = qv::essais::dossier_temporaire_essai("fenetre");
        ASSERT_FALSE(dossier.empty());
        x = std::make_unique<qv::essais::ServeurX>();
        ASSERT_FALSE(x->affichage().empty());
        ::setenv("DISPLAY", x->affichage().c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
    }
    void TearDown() override {
        admin.reset();
        x.reset();
        // The sessions' shells outlive the window and may still sit in it:
        // a folder removed under them is no matter.
        std::error_code e;
        if (!dossier.empty()) fs::remove_all(dossier, e);
    }
    fs::path fichier(const std::string& nom) const { return dossier / nom; }

    void demarrer(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
        args.insert(args.begin(), QV_ADMIN);
        admin = std::make_unique<ProcessusEssai>(args, std::nullopt, env);
        ASSERT_TRUE(attendre_que(
            [&] {
                fenetre = executer({outil("xdotool"), "search", "--onlyvisible", "--class", "QuorvaneAdministrateur"});
                return !fenetre.empty();
            },
            20s))
            << admin->erreurs();
        fenetre = fenetre.substr(0, fenetre.find('\n'));
        // No window manager: the focus is given as a click would give it.
        executer({outil("xdotool"), "windowfocus", "--sync", fenetre});
        executer({outil("xdotool"), "mousemove", "--window", fenetre, "600", "400"});
    }
    void touches(std::vector<std::string> t) {
        t.insert(t.begin(), {outil("xdotool"), "key", "--delay", "30"});
        executer(t);
    }
    void taper(const std::string& texte) { executer({outil("xdotool"), "type", "--delay", "20", texte}); }
    void capture(const std::string& nom) {
        fs::create_directories(QV_DOSSIER_IMAGES_ESSAI);
        executer({outil("import"), "-window", "root", std::string(QV_DOSSIER_IMAGES_ESSAI) + "/" + nom + ".png"});
    }
    // The window has painted what its manager answered: give it time.
    // Only before a screenshot or a check that something did not happen.
    void laisser_peindre() { std::this_thread::sleep_for(800ms); }
    // The window's X windows on screen: the main one, and any open menu or
    // box (they carry the program's class).
    size_t fenetres_visibles() {
        const std::string l =
            executer({outil("xdotool"), "search", "--onlyvisible", "--class", "QuorvaneAdministrateur"});
        return static_cast<size_t>(std::count(l.begin(), l.end(), '\n'));
    }
    // A key that opens a menu or a box: the keys after it are for that
    // window, so they wait until it is on screen.
    void ouvrir_par(const std::vector<std::string>& t) {
        const size_t avant = fenetres_visibles();
        touches(t);
        ASSERT_TRUE(attendre_que([&] { return fenetres_visibles() > avant; }, 60s)) << t.back();
    }
    void attendre_fermeture(size_t restantes = 1) {
        ASSERT_TRUE(attendre_que([&] { return fenetres_visibles() == restantes; }, 60s));
    }
    // The status bar as the window last painted it (test builds print it):
    // "<terminal> — <activity> — contrôle du clavier|lecture seule — ...".
    std::string barre() {
        const std::string s = admin->sortie();
        const size_t p = s.rfind("barre : ");
        if (p == std::string::npos) return {};
        const size_t fin = s.find('\n', p);
        return s.substr(p + 8, fin == std::string::npos ? std::string::npos : fin - p - 8);
    }
    std::string terminal_actif() {
        const std::string b = barre();
        return b.substr(0, b.find(" — "));
    }
    // The active terminal (another than `autre_que`, when given) shows its
    // screen and holds the keyboard: the window refuses keys before that.
    // Calm, it takes well under a second; the deadline is for a machine
    // loaded many times over.
    bool attendre_clavier(const std::string& autre_que = {}) {
        return attendre_que(
            [&] {
                const std::string b = barre();
                return b.find(" — contrôle du clavier — connecté") != std::string::npos &&
                       (autre_que.empty() || terminal_actif() != autre_que);
            },
            120s);
    }
    // Types the line once the terminal holds the keyboard, then waits for
    // the shell to have run it (the shell keeps what comes before it reads).
    bool executer_dans_shell(const std::string& ligne, const fs::path& fichier, const std::string& autre_que = {}) {
        std::error_code e;
        fs::remove(fichier, e);
        if (!attendre_clavier(autre_que)) return false;
        taper(ligne);
        touches({"Return"});
        return attendre_que([&] { return !lire(fichier).empty(); }, 120s);
    }
    // The rows and columns the shell's terminal has, as `stty size` says.
    std::pair<int, int> taille_shell(const std::string& nom) {
        const fs::path f = fichier("taille-" + nom);
        if (!executer_dans_shell("stty size > " + f.string(), f)) return {0, 0};
        std::this_thread::sleep_for(100ms);
        std::istringstream l(lire(f));
        int lignes = 0, colonnes = 0;
        l >> lignes >> colonnes;
        return {lignes, colonnes};
    }
    std::string geometrie() {
        const std::string g = executer({outil("xdotool"), "getwindowgeometry", fenetre});
        const size_t p = g.find("Geometry: ");
        return p == std::string::npos ? g : g.substr(p + 10, g.find('\n', p) - p - 10);
    }

    // A shell command line's output (the tools' pipes and redirections).
    static std::string shell(const std::string& ligne) { return executer({"/bin/sh", "-c", ligne}); }
    static std::string empreinte(const std::string& commande) {
        const std::string e = shell(commande + " | sha256sum");
        return e.substr(0, e.find(' '));
    }
    static std::uintmax_t taille(const fs::path& f) {
        std::error_code e;
        const auto t = fs::file_size(f, e);
        return e ? 0 : t;
    }

    // 5 MB of base64 lines pasted with Ctrl+Maj+V, confirmed, into a program
    // that reads nothing until the test lets it, then `cat` with echo off.
    // While the paste waits a new pane opens and its shell runs what is
    // typed; the Enter and Ctrl+D typed after the paste reach the shell
    // after it; the file ends up holding the text exactly. With `charge`,
    // four busy loops run beside the paste.
    void coller_cinq_mo(const std::string& nom, bool charge) {
        const fs::path& d = dossier;
        const std::string texte = qv::essais::lignes_base64(5000000, 9);
        std::ofstream(d / "texte.txt", std::ios::binary) << texte;
        const std::string attendue = empreinte("cat '" + (d / "texte.txt").string() + "'");

        // Deadlines for a machine busy beside the test (the loops' run).
        demarrer({"--profil", "powershell"});
        ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
        const std::string session = qv::demander_liste_sessions()->front().session;
        ASSERT_TRUE(executer_dans_shell("echo pret > " + (d / "pret").string(), d / "pret"));
        // Typed once: what a second try typed would go to cat.
        taper("stty -echo; touch " + (d / "attente").string() + "; until [ -e " + (d / "lire").string() +
              " ]; do sleep 0.1; done; cat > " + (d / "colle").string());
        touches({"Return"});
        ASSERT_TRUE(attendre_que([&] { return fs::exists(d / "attente"); }, 60s));
        // Under load: four busy loops from here to the end.
        std::optional<qv::essais::BouclesOccupees> boucles;
        if (charge) boucles.emplace();
        shell("xclip -selection clipboard -i '" + (d / "texte.txt").string() + "' >/dev/null 2>&1");
        ASSERT_TRUE(attendre_que([&] { return empreinte("xclip -o -selection clipboard") == attendue; }, 30s, 200ms));
        ASSERT_NO_FATAL_FAILURE(ouvrir_par({"ctrl+shift+v"}));
        laisser_peindre();
        capture(nom + "-confirmation");
        // "Annuler" has the keyboard: Tab to "OK", then Enter.
        touches({"Tab"});
        touches({"Return"});
        ASSERT_NO_FATAL_FAILURE(attendre_fermeture());
        // Typed after the paste: the last line's end, then the end of input.
        touches({"Return", "ctrl+d"});

        // The program reads nothing yet: a new pane (the Terminal menu's
        // fourth item) opens, and its shell runs what is typed.
        const std::string premier = terminal_actif();
        ASSERT_NO_FATAL_FAILURE(ouvrir_par({"alt"}));
        touches({"Down", "Down", "Down", "Return"});
        ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 2; }, 60s));
        ASSERT_NO_FATAL_FAILURE(attendre_fermeture());
        EXPECT_TRUE(executer_dans_shell("echo pendant > " + (d / "pendant").string(), d / "pendant", premier));
        laisser_peindre();
        capture(nom + "-en-attente");
        EXPECT_FALSE(fs::exists(d / "colle"));

        std::ofstream(d / "lire").put('\n');
        EXPECT_TRUE(attendre_que([&] { return taille(d / "colle") >= texte.size(); }, 180s, 100ms))
            << taille(d / "colle") << " octets sur " << texte.size();
        EXPECT_EQ(taille(d / "colle"), texte.size());
        EXPECT_EQ(empreinte("cat '" + (d / "colle").string() + "'"), attendue);
        laisser_peindre();
        capture(nom + "-fini");
        const std::string journal = lire(DOSSIER / "donnees" / ("hote-" + session + ".jsonl"));
        EXPECT_EQ(journal.find("client_ejecte"), std::string::npos) << journal;
        touches({"alt+F4"});
        EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
    }
};

TEST_F(FenetreReelle, OuvertureSaisieOngletEtFermetureSansArret) {
    demarrer();
    const std::string geometrie = executer({outil("xdotool"), "getwindowgeometry", fenetre});
    EXPECT_NE(geometrie.find("Geometry: 1040x680"), std::string::npos) << geometrie;
    laisser_peindre();
    capture("fenetre-etat-vide");
    admin.reset();
    std::error_code e;
    fs::remove(DOSSIER / "disposition-fenetre.txt", e);

    // A start with a profile opens a tab of that shell.
    demarrer({"--profil", "cmd"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    // The shell gets what is typed, Enter included.
    ASSERT_TRUE(executer_dans_shell("echo bonjour > " + fichier("bonjour").string(), fichier("bonjour")));
    ASSERT_EQ(lire(fichier("bonjour")), "bonjour\n");

    // Alt alone opens the first menu ("Terminal"); its fourth item splits
    // the grid with a new sh. Three times: four panes.
    for (size_t n = 2; n <= 4; ++n) {
        ASSERT_NO_FATAL_FAILURE(ouvrir_par({"alt"}));
        touches({"Down", "Down", "Down", "Return"});
        ASSERT_TRUE(attendre_que([n] { return nombre_sessions() == n; }, 60s)) << n;
        ASSERT_NO_FATAL_FAILURE(attendre_fermeture());
    }
    // A full-screen program in the active pane, colours in the first one
    // (a click makes it active).
    taper("top -d 1");
    touches({"Return"});
    executer({outil("xdotool"), "mousemove", "--window", fenetre, "400", "200", "click", "1"});
    std::this_thread::sleep_for(300ms);
    taper("printf '\\033[1;31mrouge \\033[32mvert \\033[34mbleu \\033[7minverse\\033[0m\\n'");
    touches({"Return"});
    std::this_thread::sleep_for(1500ms);
    capture("fenetre-quatre-panneaux");

    // The side pane's keyboard mode, then Enter: the stop box; Enter again
    // keeps the session (the safe answer has the keyboard from the start).
    touches({"F6"});
    ASSERT_NO_FATAL_FAILURE(ouvrir_par({"Return"}));
    laisser_peindre();
    capture("fenetre-boite-arret");
    touches({"Return"});
    ASSERT_NO_FATAL_FAILURE(attendre_fermeture());
    laisser_peindre();
    EXPECT_EQ(nombre_sessions(), 4u);
    touches({"Escape"});

    // Ctrl+Maj+T: a new tab with a new session.
    touches({"ctrl+shift+t"});
    EXPECT_TRUE(attendre_que([] { return nombre_sessions() == 5; }, 60s));
    laisser_peindre();

    // Closing (Alt+F4 reaching the window) leaves every session running
    // and writes the layout.
    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
    EXPECT_EQ(nombre_sessions(), 5u);
    const std::string disposition = lire(DOSSIER / "disposition-fenetre.txt");
    EXPECT_NE(disposition.find("onglet="), std::string::npos) << disposition;
}

TEST_F(FenetreReelle, TouchesDeuxiemeInstanceEtArret) {
    demarrer({"--profil", "cmd"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    ASSERT_TRUE(executer_dans_shell("echo pret > " + fichier("pret").string(), fichier("pret")));
    ASSERT_EQ(lire(fichier("pret")), "pret\n");

    // F10 reaches the shell (no menu-bar key), Alt+T too as ESC t (no
    // mnemonic).
    taper("cat -v > " + fichier("touches").string());
    touches({"Return"});
    std::this_thread::sleep_for(500ms);
    touches({"F10"});
    touches({"alt+t"});
    touches({"Return"});
    touches({"ctrl+d"});
    EXPECT_TRUE(attendre_que([&] { return lire(fichier("touches")) == "^[[21~^[t\n"; }, 60s))
        << lire(fichier("touches"));

    // A second start hands its profile over and ends; the first opens it.
    ProcessusEssai second({QV_ADMIN, "--profil", "cmd"});
    EXPECT_EQ(second.attendre_au_plus(15s), std::optional<int>(0)) << second.erreurs();
    EXPECT_TRUE(attendre_que([] { return nombre_sessions() == 2; }, 60s));
    laisser_peindre();

    // The stop box: Tab moves to "Oui", Enter stops the session.
    touches({"F6"});
    ASSERT_NO_FATAL_FAILURE(ouvrir_par({"Return"}));
    touches({"Tab"});
    laisser_peindre();
    capture("fenetre-boite-tab");
    touches({"Return"});
    EXPECT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    touches({"Escape"});

    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
    EXPECT_EQ(nombre_sessions(), 1u);
}

TEST_F(FenetreReelle, SelectionCollageEtRenommage) {
    if (outil("xclip").empty()) {
        if (std::getenv("CI")) FAIL() << "xclip absent";
        GTEST_SKIP() << "xclip absent";
    }
    demarrer({"--profil", "cmd"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    ASSERT_TRUE(executer_dans_shell("clear; echo pret > " + fichier("pret").string(), fichier("pret")));
    ASSERT_EQ(lire(fichier("pret")), "pret\n");
    taper("clear; echo selection-ici");
    touches({"Return"});

    // A mouse selection over the first row (the command's output), then
    // Ctrl+Maj+C: the clipboard holds it. The terminal area starts under
    // the menu bar, the tab bar and the pane header. Again until the row
    // has been painted.
    const auto rangee = [&](int r) { return std::to_string(24 + 32 + 22 + 9 + r * 18); };
    std::string copie;
    EXPECT_TRUE(attendre_que(
        [&] {
            executer({outil("xdotool"), "mousemove", "--window", fenetre, "240", rangee(0), "mousedown", "1",
                      "mousemove", "--window", fenetre, "420", rangee(0), "mouseup", "1"});
            touches({"ctrl+shift+c"});
            return attendre_que(
                [&] {
                    copie = executer({outil("xclip"), "-o", "-selection", "clipboard"});
                    return copie.find("selection-ici") != std::string::npos;
                },
                3s);
        },
        20s))
        << copie;
    capture("fenetre-selection");

    // A right click pastes it without Enter: what follows completes the line.
    executer({outil("xdotool"), "mousemove", "--window", fenetre, "600", "400", "click", "3"});
    std::this_thread::sleep_for(500ms);
    taper("; echo colle > " + fichier("colle").string());
    touches({"Return"});
    EXPECT_TRUE(attendre_que([&] { return lire(fichier("colle")) == "colle\n"; }, 60s));

    // F2: the rename dialog, its text all selected; Enter saves.
    ASSERT_NO_FATAL_FAILURE(ouvrir_par({"F2"}));
    laisser_peindre();
    capture("fenetre-renommer");
    taper("racine-essai");
    touches({"Return"});
    EXPECT_TRUE(attendre_que(
        [] {
            auto l = qv::demander_liste_sessions();
            return l && l->size() == 1 && (*l)[0].titre == "racine-essai";
        },
        10s));

    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

// A paste far past the host's input queue arrives whole.
TEST_F(FenetreReelle, CollageDeCinqMo) {
    if (outil("xclip").empty()) {
        if (std::getenv("CI")) FAIL() << "xclip absent";
        GTEST_SKIP() << "xclip absent";
    }
    coller_cinq_mo("fenetre-collage", false);
}

// A terminal hidden (Ctrl+Maj+W) while a paste waits on a program that
// reads nothing, then shown again from the side pane: it holds the keyboard
// by itself and what is typed there reaches the program; neither the rest
// of the paste nor what was typed after it ever does.
TEST_F(FenetreReelle, CollageAbandonneEnMasquant) {
    if (outil("xclip").empty()) {
        if (std::getenv("CI")) FAIL() << "xclip absent";
        GTEST_SKIP() << "xclip absent";
    }
    const fs::path& d = dossier;
    const std::string texte = qv::essais::lignes_base64(5000000, 23);
    std::ofstream(d / "texte.txt", std::ios::binary) << texte;
    demarrer({"--profil", "powershell"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    ASSERT_TRUE(executer_dans_shell("echo pret > " + (d / "pret").string(), d / "pret")) << barre();
    taper("stty -echo; touch " + (d / "attente").string() + "; until [ -e " + (d / "lire").string() +
          " ]; do sleep 0.1; done; cat > " + (d / "recu").string());
    touches({"Return"});
    ASSERT_TRUE(attendre_que([&] { return fs::exists(d / "attente"); }, 60s));
    shell("xclip -selection clipboard -i '" + (d / "texte.txt").string() + "' >/dev/null 2>&1");
    ASSERT_TRUE(attendre_que(
        [&] { return std::atoll(shell("xclip -o -selection clipboard | wc -c").c_str()) == (long long)texte.size(); },
        60s, 200ms));
    ASSERT_NO_FATAL_FAILURE(ouvrir_par({"ctrl+shift+v"}));
    // "Annuler" has the keyboard: Tab to "OK", then Enter.
    touches({"Tab"});
    touches({"Return"});
    ASSERT_NO_FATAL_FAILURE(attendre_fermeture());
    taper("APRES-COLLAGE");
    touches({"Return"});

    // Hidden: the status bar no longer speaks of a terminal with the
    // keyboard. Then its row of the side pane (the only one) shows it again.
    touches({"ctrl+shift+w"});
    ASSERT_TRUE(attendre_que([&] { return barre().find("contrôle du clavier") == std::string::npos; }, 60s)) << barre();
    executer({outil("xdotool"), "mousemove", "--window", fenetre, "100", "131", "click", "1"});
    ASSERT_TRUE(attendre_clavier()) << barre();
    laisser_peindre();
    capture("fenetre-collage-abandonne");
    taper("NOUVELLE-VUE");
    touches({"Return", "ctrl+d"});
    std::ofstream(d / "lire").put('\n');
    qv::essais::verifier_collage_abandonne(d / "recu", texte, "NOUVELLE-VUE", "APRES-COLLAGE");
    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

TEST_F(FenetreReelle, CollageDeCinqMoAvecQuatreBoucles) {
    if (outil("xclip").empty()) {
        if (std::getenv("CI")) FAIL() << "xclip absent";
        GTEST_SKIP() << "xclip absent";
    }
    coller_cinq_mo("fenetre-collage-charge", true);
}

// Keys as another client of the display can forge them: XSendEvent to the
// window (xdotool itself falls back to XTEST when the window has the focus).
// Only characters typed without Shift.
void envoyer_touches_synthetiques(const std::string& fenetre, const std::string& texte) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window w = std::stoul(fenetre);
    auto envoyer = [&](KeySym ks) {
        XKeyEvent e{};
        e.display = d;
        e.window = w;
        e.root = DefaultRootWindow(d);
        e.same_screen = True;
        e.keycode = XKeysymToKeycode(d, ks);
        e.time = CurrentTime;
        for (int genre : {KeyPress, KeyRelease}) {
            e.type = genre;
            XSendEvent(d, w, False, 0, reinterpret_cast<XEvent*>(&e));
        }
        XSync(d, False);
    };
    for (char c : texte) {
        if (c == ' ')
            envoyer(XK_space);
        else if (c == '/')
            envoyer(XK_slash);
        else if (c == '.')
            envoyer(XK_period);
        else
            envoyer(static_cast<KeySym>(c));
    }
    envoyer(XK_Return);
    XCloseDisplay(d);
}

// The pixels of the terminal area's upper rows, far from the cursor.
std::string pixels_haut(const std::string& fenetre, const std::string& nom) {
    const std::string chemin = std::string(QV_DOSSIER_IMAGES_ESSAI) + "/" + nom + ".png";
    fs::create_directories(QV_DOSSIER_IMAGES_ESSAI);
    executer({outil("import"), "-window", fenetre, "-crop", "700x250+0+90", "+repage", chemin});
    return lire(chemin);
}

TEST_F(FenetreReelle, CleSynthetiqueIgnoreeEtDefilementArriere) {
    demarrer({"--profil", "cmd"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    ASSERT_TRUE(executer_dans_shell("echo pret > " + fichier("pret").string(), fichier("pret")));
    ASSERT_EQ(lire(fichier("pret")), "pret\n");

    // The window has the focus: keys sent by another client through
    // XSendEvent would reach it, and must change nothing. A real key right
    // after is the control: it arrives, on a line the synthetic keys did
    // not touch.
    // The forged keys name a file in the shell's folder, the test's own:
    // they carry no Shift, which the folder's full name may need.
    ASSERT_TRUE(executer_dans_shell("cd " + dossier.string() + " && echo cd > cd", fichier("cd")));
    envoyer_touches_synthetiques(fenetre, "touch faux");
    std::this_thread::sleep_for(800ms);
    taper("echo vrai > " + fichier("vrai").string());
    touches({"Return"});
    EXPECT_TRUE(attendre_que([&] { return lire(fichier("vrai")) == "vrai\n"; }, 60s)) << lire(fichier("vrai"));
    EXPECT_FALSE(fs::exists(fichier("faux"))) << admin->erreurs();

    // Shift+PgUp shows earlier lines, Shift+PgDn the live screen again;
    // the shell gets neither.
    ASSERT_TRUE(executer_dans_shell("clear; seq 1 300; echo > " + fichier("seq").string(), fichier("seq")));
    // The live screen once it has stopped changing.
    std::string vivant, avant;
    ASSERT_TRUE(attendre_que(
        [&] {
            avant = std::exchange(vivant, pixels_haut(fenetre, "defilement-vivant"));
            return vivant == avant;
        },
        15s, 300ms));
    touches({"shift+Prior"});
    EXPECT_TRUE(attendre_que([&] { return pixels_haut(fenetre, "defilement-arriere") != vivant; }, 60s));
    capture("fenetre-defilement-arriere");
    touches({"shift+Next"});
    EXPECT_TRUE(attendre_que([&] { return pixels_haut(fenetre, "defilement-retour") == vivant; }, 60s));
    taper("echo fin > " + fichier("fin").string());
    touches({"Return"});
    EXPECT_TRUE(attendre_que([&] { return lire(fichier("fin")) == "fin\n"; }, 60s)) << lire(fichier("fin"));

    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

// A pty answers no query: the window that holds the keyboard answers the
// shell's in a terminal's place. And Ctrl+Enter types a line feed.
TEST_F(FenetreReelle, RequetesDuShellEtCtrlEntree) {
    demarrer({"--profil", "powershell"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    ASSERT_TRUE(executer_dans_shell("echo pret > " + fichier("pret").string(), fichier("pret")));
    struct Cas {
        const char* nom;
        const char* requete;
        const char* fin;
        const char* motif;  // the answer after its "ESC ["
    };
    const Cas cas[] = {
        {"position", "\\e[6n", "R", "^[0-9]+;1\n$"},
        {"attributs", "\\e[c", "c", "^\\?6\n$"},
        {"etat", "\\e[5n", "n", "^0\n$"},
    };
    for (const auto& c : cas) {
        const fs::path f = fichier(std::string("requete-") + c.nom);
        taper(std::string("IFS= read -rs -t 15 -d ") + c.fin + " -p $'" + c.requete +
              "' r; printf '%s\\n' \"${r#*[}\" > " + f.string());
        touches({"Return"});
        EXPECT_TRUE(attendre_que([&] { return !lire(f).empty(); }, 60s)) << c.nom;
        EXPECT_TRUE(std::regex_search(lire(f), std::regex(c.motif, std::regex::extended))) << c.nom << " : " << lire(f);
    }

    // Carriage returns kept apart from line feeds: Enter would read 0d.
    taper("stty -icrnl; IFS= read -rsN1 -t 15 k; stty icrnl; printf %s \"$k\" | od -An -tx1 > " +
          fichier("ctrl-entree").string());
    touches({"Return"});
    touches({"ctrl+Return"});
    EXPECT_TRUE(attendre_que([&] { return !lire(fichier("ctrl-entree")).empty(); }, 60s));
    EXPECT_EQ(lire(fichier("ctrl-entree")), " 0a\n");

    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

// vim asks the terminal for its foreground and background at start-up
// (OSC 10 and 11) and reads the answers among the keys: an answer it does
// not recognise as one is typed into it, and the text that follows goes
// astray. The window that holds the keyboard answers as a terminal does.
TEST_F(FenetreReelle, VimRecoitLesCouleursEtLeTexteTape) {
    if (outil("vim").empty()) {
        if (std::getenv("CI")) FAIL() << "vim absent";
        GTEST_SKIP() << "vim absent";
    }
    const fs::path& d = dossier;
    demarrer({"--profil", "powershell"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    ASSERT_TRUE(executer_dans_shell("echo pret > " + (d / "pret").string(), d / "pret"));
    // vim writes the background it was told into a file of its own once it
    // has both answers: the keys typed then cannot meet them.
    const fs::path fond = d / "fond";
    taper(
        "vim -u NONE -N -c \"call timer_start(20, {t -> v:termrbgresp != '' && v:termrfgresp != '' ? "
        "[writefile([v:termrbgresp], '" +
        fond.string() + "'), timer_stop(t)] : 0}, {'repeat': -1})\" " + (d / "f").string());
    touches({"Return"});
    EXPECT_TRUE(attendre_que([&] { return lire(fond).ends_with("\n"); }, 30s)) << "vim never recognised the answers";
    EXPECT_NE(lire(fond).find("\x1b]11;rgb:0c0c/0c0c/0c0c"), std::string::npos) << lire(fond);
    taper("ihello");
    touches({"Escape"});
    laisser_peindre();
    capture("fenetre-vim");
    taper(":wq");
    touches({"Return"});
    EXPECT_TRUE(attendre_que([&] { return lire(d / "f") == "hello\n"; }, 60s)) << lire(d / "f");
    ASSERT_TRUE(executer_dans_shell("echo apres > " + (d / "apres").string(), d / "apres"));
    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

// A shell floods 100 MB while the window and the test client follow it: the
// host cuts none of them off, and the window's keyboard still works after.
TEST_F(FenetreReelle, InondationDe100MoSansEjection) {
    demarrer({"--profil", "powershell"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    ASSERT_TRUE(executer_dans_shell("echo pret > " + fichier("pret").string(), fichier("pret")));
    const std::string session = qv::demander_liste_sessions()->front().session;
    const fs::path journal = DOSSIER / "donnees" / ("hote-" + session + ".jsonl");
    auto compter = [&](const std::string& motif) {
        const std::string j = lire(journal);
        std::size_t n = 0;
        for (auto p = j.find(motif); p != std::string::npos; p = j.find(motif, p + 1)) ++n;
        return n;
    };
    // The marker is split in the typed line: only the output carries it whole.
    ProcessusEssai observateur({QV_SESSION_POC, "client", "--session", session, "--observateur", "--attendre",
                                "FIN-DU-FLOT", "--delai-ms", "300000"});
    ASSERT_TRUE(attendre_que([&] { return compter("\"attache\"") >= 2; }, 60s)) << lire(journal);

    taper("yes abcdefghijklmnopqrstuvwxyz | head -c 100000000; echo FIN-DU\"\"-FLOT");
    touches({"Return"});
    ASSERT_TRUE(observateur.attendre_au_plus(300s)) << observateur.sortie().substr(0, 2000);
    const std::string sortie = observateur.sortie();
    const auto p = sortie.find("{\"evenement\":\"resultat\"");
    ASSERT_NE(p, std::string::npos) << sortie.substr(0, 2000);
    const std::string resultat = sortie.substr(p, sortie.find('\n', p) - p);
    EXPECT_NE(resultat.find("\"motif_trouve\":true"), std::string::npos) << resultat;
    EXPECT_NE(resultat.find("\"trous\":0"), std::string::npos) << resultat;

    EXPECT_TRUE(executer_dans_shell("echo apres > " + fichier("apres").string(), fichier("apres")));
    EXPECT_EQ(compter("client_ejecte"), 0u) << lire(journal);
    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

// A host killed under the window: once the window's own attempt to attach
// again finds no host, the terminal says the session is gone (« session
// introuvable (hôte absent) ») under its last screen, never that it may
// continue. Its tab then reads « arrêté », which is what is waited for:
// the keyboard goes at once with the connection, the rest only then.
TEST_F(FenetreReelle, HoteTueSessionIntrouvable) {
    demarrer({"--profil", "powershell"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    ASSERT_TRUE(executer_dans_shell("echo 'dernier écran' > " + fichier("dernier").string(), fichier("dernier")));
    auto liste = qv::requete_gestionnaire(qv::REQUETE_LISTER_SESSIONS, std::nullopt);
    ASSERT_TRUE(liste.ok()) << liste.erreur();
    const auto j = nlohmann::json::parse(*liste, nullptr, false);
    ASSERT_TRUE(j.contains("result") && j["result"].is_array() && j["result"].size() == 1) << *liste;
    const int pid = j["result"][0].value("pid", 0);
    ASSERT_GT(pid, 0) << *liste;

    // The menu bar and the tab bar, at the window's top, cut out of a
    // screenshot.
    int x = 0, y = 0, l = 0;
    const std::string g = executer({outil("xdotool"), "getwindowgeometry", fenetre});
    ASSERT_EQ(std::sscanf(g.c_str() + g.find("Position: "), "Position: %d,%d", &x, &y), 2) << g;
    ASSERT_EQ(std::sscanf(g.c_str() + g.find("Geometry: "), "Geometry: %dx", &l), 1) << g;
    const std::string image = fichier("onglets.png").string();
    auto onglets = [&] {
        executer({outil("import"), "-window", "root", "-crop",
                  std::to_string(l) + "x64+" + std::to_string(x) + "+" + std::to_string(y), "+repage", image});
        return lire(image);
    };
    // Steady before the kill: two reads a second apart agree.
    std::string avant;
    ASSERT_TRUE(attendre_que(
        [&] {
            const std::string a = onglets();
            std::this_thread::sleep_for(1s);
            avant = onglets();
            return !avant.empty() && a == avant;
        },
        30s));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // The window tries for a while to attach again, then says what it found.
    EXPECT_TRUE(attendre_que([&] { return onglets() != avant; }, 60s));
    laisser_peindre();
    capture("fenetre-hote-absent");
    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

// The accessibility bridge would offer the root window's menus to any
// program of the session over the accessibility bus, which it looks up on
// the session bus: a session bus of the test's own sees whether it does.
TEST_F(FenetreReelle, SansPontDAccessibilite) {
    const fs::path chemin = fichier("bus");
    const int serveur = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(serveur, 0);
    sockaddr_un adresse{};
    adresse.sun_family = AF_UNIX;
    std::snprintf(adresse.sun_path, sizeof adresse.sun_path, "%s", chemin.c_str());
    ASSERT_EQ(::bind(serveur, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
    ASSERT_EQ(::listen(serveur, 8), 0);
    std::atomic<int> connexions{0};
    // Each caller is hung up on at once, so nobody waits on the bus.
    std::thread accueil([&] {
        for (;;) {
            const int c = ::accept4(serveur, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            ++connexions;
            ::close(c);
        }
    });
    struct Fin {
        int serveur;
        std::thread& accueil;
        ~Fin() {
            ::shutdown(serveur, SHUT_RDWR);
            if (accueil.joinable()) accueil.join();
            ::close(serveur);
        }
    } fin{serveur, accueil};
    ::unsetenv("NO_AT_BRIDGE");
    demarrer({"--profil", "cmd"}, {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + chemin.string()});
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s)) << connexions.load() << admin->erreurs();
    ASSERT_TRUE(executer_dans_shell("echo pret > " + fichier("pret").string(), fichier("pret")));
    // The menus were built and opened once: the bridge would have asked by now.
    ASSERT_NO_FATAL_FAILURE(ouvrir_par({"alt"}));
    touches({"Escape"});
    ASSERT_TRUE(executer_dans_shell("echo encore > " + fichier("encore").string(), fichier("encore")));
    EXPECT_EQ(connexions.load(), 0);
    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

// The help is a long text: its box scrolls within the work area, its
// button always on the screen. Under a window manager, which sets the work
// area and places the box.
TEST_F(FenetreReelle, AideDansLaZoneDeTravail) {
    if (outil("openbox").empty()) {
        if (std::getenv("CI")) FAIL() << "openbox absent";
        GTEST_SKIP() << "openbox absent";
    }
    ProcessusEssai gestionnaire_fenetres({outil("openbox"), "--sm-disable"});
    demarrer({"--profil", "cmd"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    ASSERT_TRUE(executer_dans_shell("echo pret > " + fichier("pret").string(), fichier("pret")));
    capture("fenetre-volet");
    // Alt opens the first menu; two menus to the right is « Aide », whose
    // first item is the help.
    ASSERT_NO_FATAL_FAILURE(ouvrir_par({"alt"}));
    touches({"Right", "Right", "Return"});
    std::string boite;
    ASSERT_TRUE(attendre_que(
        [&] {
            const std::string l =
                executer({outil("xdotool"), "search", "--onlyvisible", "--name", "^Quorvane — Administrateur$"});
            std::istringstream flux(l);
            for (std::string w; std::getline(flux, w);)
                if (!w.empty() && w != fenetre) boite = w;
            return !boite.empty();
        },
        15s));
    std::string g;
    int x = 0, y = 0, l = 0, h = 0;
    ASSERT_TRUE(attendre_que(
        [&] {
            g = executer({outil("xdotool"), "getwindowgeometry", boite});
            const size_t p = g.find("Position: "), q = g.find("Geometry: ");
            return p != std::string::npos && q != std::string::npos &&
                   std::sscanf(g.c_str() + p, "Position: %d,%d", &x, &y) == 2 &&
                   std::sscanf(g.c_str() + q, "Geometry: %dx%d", &l, &h) == 2 && h > 100;
        },
        10s))
        << g;
    std::this_thread::sleep_for(500ms);
    capture("fenetre-aide");
    // The screen is 1280 x 800; nothing of the box outside it.
    EXPECT_GE(y, 0) << g;
    EXPECT_LE(y + h, 800) << g;
    EXPECT_GE(x, 0) << g;
    EXPECT_LE(x + l, 1280) << g;
    touches({"Return"});
    EXPECT_TRUE(attendre_que(
        [&] {
            return executer({outil("xdotool"), "search", "--onlyvisible", "--name", "^Quorvane — Administrateur$"})
                       .find(boite) == std::string::npos;
        },
        10s));
    executer({outil("xdotool"), "windowfocus", "--sync", fenetre});
    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

TEST_F(FenetreReelle, DispositionRestaureeAuDemarrageSuivant) {
    std::error_code e;
    fs::remove(DOSSIER / "disposition-fenetre.txt", e);
    demarrer({"--profil", "cmd"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    touches({"ctrl+shift+t"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 2; }, 60s));
    laisser_peindre();
    touches({"alt+F4"});
    ASSERT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
    const std::string disposition = lire(DOSSIER / "disposition-fenetre.txt");
    ASSERT_NE(disposition.find("onglet="), std::string::npos) << disposition;

    // Started again without a profile: both tabs come back on the running
    // sessions (none added), and the keyboard reaches the active one's shell.
    demarrer();
    laisser_peindre();
    ASSERT_TRUE(executer_dans_shell("echo restaure > " + fichier("restaure").string(), fichier("restaure"))) << barre();
    EXPECT_EQ(lire(fichier("restaure")), "restaure\n");
    capture("fenetre-disposition-restauree");
    EXPECT_EQ(nombre_sessions(), 2u);
    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

TEST_F(FenetreReelle, ErreurFataleDansUneBoite) {
    // A protected folder anybody may write into: the start is refused, and
    // the display being there, the person sees why.
    fs::create_directories(DOSSIER);
    fs::permissions(DOSSIER, fs::perms::all);
    ProcessusEssai p({QV_ADMIN});
    std::string boite;
    ASSERT_TRUE(attendre_que(
        [&] {
            boite = executer({outil("xdotool"), "search", "--onlyvisible", "--name", "^Quorvane$"});
            return !boite.empty();
        },
        20s))
        << p.erreurs();
    boite = boite.substr(0, boite.find('\n'));
    const std::string info = executer({outil("xwininfo"), "-id", boite});
    EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;
    capture("fenetre-erreur-fatale");
    executer({outil("xdotool"), "windowfocus", "--sync", boite});
    touches({"Return"});
    EXPECT_EQ(p.attendre_au_plus(60s), std::optional<int>(1)) << p.erreurs();
    EXPECT_NE(p.erreurs().find("existe sans protection administrateur"), std::string::npos) << p.erreurs();
    fs::remove_all(DOSSIER);
}

TEST_F(FenetreReelle, SansAffichageErreurFatale) {
    ::setenv("DISPLAY", ":999", 1);
    ProcessusEssai p({QV_ADMIN});
    EXPECT_EQ(p.attendre_au_plus(20s), std::optional<int>(1));
    EXPECT_NE(p.erreurs().find("gtk_init_check"), std::string::npos) << p.erreurs();
}

TEST_F(FenetreReelle, RedimensionnementsGardentUnSeulTampon) {
    demarrer({"--profil", "cmd"}, {"QV_ESSAI_TAMPONS=1"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    // Each size is drawn many times (typed lines, their output): one
    // buffer per size, the previous one freed.
    const std::vector<std::pair<int, int>> tailles = {{800, 600}, {1200, 700}, {900, 500}};
    ASSERT_TRUE(executer_dans_shell("echo 0 > " + fichier("taille-0").string(), fichier("taille-0")));
    for (size_t i = 0; i < tailles.size(); ++i) {
        const std::string l = std::to_string(tailles[i].first), h = std::to_string(tailles[i].second);
        executer({outil("xdotool"), "windowsize", fenetre, l, h});
        ASSERT_TRUE(attendre_que([&] { return geometrie() == l + "x" + h; }, 60s)) << geometrie();
        for (int n = 0; n < 3; ++n) {
            const fs::path f = fichier("taille-" + std::to_string(i) + "-" + std::to_string(n));
            ASSERT_TRUE(executer_dans_shell("echo " + std::to_string(n) + " > " + f.string(), f));
        }
        laisser_peindre();
    }
    capture("fenetre-redimensionnee");
    touches({"alt+F4"});
    ASSERT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
    const std::string err = admin->erreurs();
    int vivants = -1, crees = -1, peintures = -1;
    const size_t p = err.find("tampons arriere : ");
    ASSERT_NE(p, std::string::npos) << err;
    ASSERT_EQ(std::sscanf(err.c_str() + p, "tampons arriere : %d vivant(s), %d cree(s), %d peinture(s)", &vivants,
                          &crees, &peintures),
              3)
        << err;
    EXPECT_EQ(vivants, 1) << err;
    // The first size and the three others.
    EXPECT_EQ(crees, 4) << err;
    EXPECT_GT(peintures, 3 * crees) << err;
}

// 10,000 lines, the window made larger, closed and started again: it
// opens at its own size, smaller than the one the host last had, and the
// shell redraws its prompt when the window resizes it. The history comes
// back whole, in order, and Shift+PgUp reaches its first line.
TEST_F(FenetreReelle, HistoriqueEntierApresAgrandissementEtRedemarrage) {
    if (outil("xclip").empty()) {
        if (std::getenv("CI")) FAIL() << "xclip absent";
        GTEST_SKIP() << "xclip absent";
    }
    const fs::path& d = dossier;
    std::error_code e;
    fs::remove(DOSSIER / "disposition-fenetre.txt", e);
    demarrer({"--profil", "powershell"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    auto colonnes_shell = [&](const std::string& nom) {
        const fs::path f = d / ("taille-" + nom);
        if (!executer_dans_shell("stty size > " + f.string(), f)) return 0;
        int lignes = 0, colonnes = 0;
        attendre_que([&] { return std::sscanf(lire(f).c_str(), "%d %d", &lignes, &colonnes) == 2; }, 60s);
        return colonnes;
    };
    const int colonnes_petites = colonnes_shell("petite");
    ASSERT_GT(colonnes_petites, 0);
    taper("clear; seq 1 10000; echo fin > " + (d / "seq").string());
    touches({"Return"});
    ASSERT_TRUE(attendre_que([&] { return lire(d / "seq") == "fin\n"; }, 60s));

    executer({outil("xdotool"), "windowsize", fenetre, "1300", "850"});
    ASSERT_TRUE(attendre_que([&] { return geometrie() == "1300x850"; }, 60s)) << geometrie();
    int n = 0;
    ASSERT_TRUE(attendre_que([&] { return colonnes_shell("grande-" + std::to_string(n++)) > colonnes_petites; }, 30s));
    touches({"alt+F4"});
    ASSERT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();

    demarrer();
    EXPECT_EQ(geometrie(), "1040x680");
    // Everything the terminal keeps, once its history is in: Ctrl+Maj+S
    // selects it all and copies it.
    std::string attendu;
    for (int i = 1; i <= 10000; ++i) attendu += std::to_string(i) + "\n";
    std::string copie;
    const bool entier = attendre_que(
        [&] {
            touches({"ctrl+shift+s"});
            return attendre_que(
                [&] {
                    copie = executer({outil("xclip"), "-o", "-selection", "clipboard"});
                    std::erase(copie, '\r');
                    return copie.find(attendu) != std::string::npos;
                },
                3s);
        },
        60s);
    capture("fenetre-historique-rouvert");
    EXPECT_TRUE(entier) << copie.size() << " octets copiés, début : " << copie.substr(0, 200);
    EXPECT_EQ(copie.find(attendu), 0u) << copie.substr(0, 200);

    // Shift+PgUp all the way up: the first row shows the first line.
    touches({"Escape"});
    executer({outil("xdotool"), "key", "--repeat", "400", "--delay", "5", "shift+Prior"});
    laisser_peindre();
    capture("fenetre-historique-haut");
    const std::string rangee = std::to_string(24 + 32 + 22 + 9);
    std::string haut;
    EXPECT_TRUE(attendre_que(
        [&] {
            executer({outil("xdotool"), "mousemove", "--window", fenetre, "240", rangee, "mousedown", "1", "mousemove",
                      "--window", fenetre, "400", rangee, "mouseup", "1"});
            touches({"ctrl+shift+c"});
            return attendre_que(
                [&] {
                    haut = executer({outil("xclip"), "-o", "-selection", "clipboard"});
                    return haut.rfind("1", 0) == 0 && haut.find('\n') == std::string::npos;
                },
                3s);
        },
        20s))
        << haut;
    EXPECT_EQ(haut.substr(0, haut.find_last_not_of(" \r\n") + 1), "1");
    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

// A later dpi: the screen's resolution as an XSETTINGS owner sets it
// (Xft/DPI in 1/1024 dpi). New faces and a new layout in the same window
// size: the shell's terminal gets fewer, larger cells.
TEST_F(FenetreReelle, ChangementDeDpiSansRedimensionner) {
    if (outil("xsettingsd").empty()) {
        if (std::getenv("CI")) FAIL() << "xsettingsd absent";
        GTEST_SKIP() << "xsettingsd absent";
    }
    const fs::path conf = fichier("xsettings");
    std::ofstream(conf) << "Xft/DPI 98304\n";
    ProcessusEssai xsettings({outil("xsettingsd"), "-c", conf.string()});
    std::this_thread::sleep_for(300ms);
    demarrer({"--profil", "cmd"});
    ASSERT_TRUE(attendre_que([] { return nombre_sessions() == 1; }, 60s));
    const auto [lignes96, colonnes96] = taille_shell("96");
    ASSERT_GT(colonnes96, 0);

    std::ofstream(conf) << "Xft/DPI 147456\n";
    ::kill(xsettings.pid(), SIGHUP);
    std::pair<int, int> t144{0, 0};
    EXPECT_TRUE(attendre_que(
        [&] {
            t144 = taille_shell("144");
            return t144.second > 0 && t144.second < colonnes96;
        },
        15s))
        << colonnes96;
    // Cells half as large again, the side pane wider: at most 3/4 as many.
    EXPECT_LE(t144.second * 4, colonnes96 * 3) << colonnes96 << " -> " << t144.second;
    EXPECT_LT(t144.first, lignes96);
    EXPECT_EQ(geometrie(), "1040x680");
    laisser_peindre();
    capture("fenetre-dpi-144");

    touches({"alt+F4"});
    EXPECT_EQ(admin->attendre_au_plus(60s), std::optional<int>(0)) << admin->erreurs();
}

}  // namespace
