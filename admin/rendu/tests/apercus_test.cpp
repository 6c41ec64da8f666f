// Screens drawn as a person sees them, saved as PNG beside the build for
// looking at: colours, attributes and text shapes, and real programs' output
// (ls, top) fed to a real model through a pty.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "admin/rendu/tests/outils_rendu.h"

namespace qv {
namespace {

using essai::Ecran;
using essai::Image;

// What a program writes to a terminal of that size (a pty from script(1)).
std::string sortie_programme(const std::string& commande, int lignes, int colonnes) {
    // Runs the command under script(1) so it writes to a pty. stty first sets the rows and columns
    // the program will see, TERM and LANG ask for a 256-colour UTF-8 terminal, and stdin from
    // /dev/null keeps anything from waiting on input; script's own typescript goes to /dev/null,
    // so only its stdout is read.
    const std::string complete = "TERM=xterm-256color LANG=C.UTF-8 script -qec \"stty rows " + std::to_string(lignes) +
                                 " cols " + std::to_string(colonnes) + "; " + commande + "\" /dev/null </dev/null";
    std::string sortie;
    // If popen fails the result stays empty, and the callers' checks on the output then fail.
    if (FILE* f = popen(complete.c_str(), "r")) {
        std::array<char, 4096> tampon;
        size_t n;
        while ((n = fread(tampon.data(), 1, tampon.size(), f)) > 0) sortie.append(tampon.data(), n);
        pclose(f);
    }
    return sortie;
}

std::unique_ptr<Image> dessiner(Ecran& e, const PolicesTerminal& p, bool focus = true) {
    // The image is the grid's size plus 16 px, and the grid rectangle is inset by 8 px on each
    // side, so a dark grey (40, 40, 40) border surrounds the pane.
    auto img = std::make_unique<Image>(e.t().colonnes() * p.largeur_cellule + 16,
                                       e.t().lignes() * p.hauteur_cellule + 16, Rgb{40, 40, 40});
    dessiner_grille_terminal(img->cr, {8, 8, img->largeur() - 8, img->hauteur() - 8}, p, *e.modele, focus);
    return img;
}

int couleurs_distinctes(const Image& img) {
    std::vector<uint32_t> vues;
    // Samples every second pixel both ways and packs each colour as 0xRRGGBB for a linear search;
    // it stops at 64 because the tests only check lower bounds, which also keeps the quadratic
    // search short.
    for (int y = 0; y < img.hauteur(); y += 2)
        for (int x = 0; x < img.largeur(); x += 2) {
            const Rgb c = img.pixel(x, y);
            const uint32_t v = (c.r << 16) | (c.g << 8) | c.b;
            if (std::find(vues.begin(), vues.end(), v) == vues.end()) vues.push_back(v);
            if (vues.size() > 64) return 64;
        }
    return static_cast<int>(vues.size());
}

TEST(Apercus, CouleursEtAttributs) {
    PolicesTerminal p = creer_polices_terminal(96);
    Ecran e(24, 80);
    e << "\x1b[1mCouleurs de base\x1b[0m\r\n";
    // SGR 30–37 and 90–97 set the basic and bright foregrounds, and 1;30–37 the bold ones, so the
    // bold row shows how bold brightens.
    for (int i = 0; i < 8; ++i) e << "\x1b[" + std::to_string(30 + i) + "m fg" + std::to_string(i) + " ";
    e << "\x1b[0m\r\n";
    for (int i = 0; i < 8; ++i) e << "\x1b[" + std::to_string(90 + i) + "m fg" + std::to_string(i + 8) + " ";
    e << "\x1b[0m\r\n";
    for (int i = 0; i < 8; ++i) e << "\x1b[1;" + std::to_string(30 + i) + "m gras" + std::to_string(i) + "";
    e << "\x1b[0m\r\n";
    // 256-colour backgrounds: the 16 basic slots, every third entry of the cube, the 24 greys,
    // then a 78-column direct-colour ramp where red rises as blue falls (i = 0 gives 0;80;255, i =
    // 77 gives 255;80;0).
    for (int i = 0; i < 16; ++i) e << "\x1b[48;5;" + std::to_string(i) + "m    ";
    e << "\x1b[0m\r\n";
    for (int i = 16; i < 232; i += 3) e << "\x1b[48;5;" + std::to_string(i) + "m ";
    e << "\x1b[0m\r\n";
    for (int i = 232; i < 256; ++i) e << "\x1b[48;5;" + std::to_string(i) + "m   ";
    e << "\x1b[0m\r\n";
    for (int i = 0; i < 78; ++i)
        e << "\x1b[48;2;" + std::to_string(i * 255 / 77) + ";" + std::to_string(80) + ";" +
                 std::to_string(255 - i * 255 / 77) + "m ";
    e << "\x1b[0m\r\n\r\n";
    e << "normal \x1b[1mgras\x1b[0m \x1b[3mitalique\x1b[0m \x1b[1;3mgras italique\x1b[0m "
         "\x1b[2matténué\x1b[0m \x1b[1;2;31matténué gras rouge\x1b[0m\r\n";
    // 4:3 is the curly underline, 21 double underline, 9 strikeout, 7 inverse and 8 hidden; the
    // brackets around the hidden word mark where it should leave blank cells.
    e << "\x1b[4msouligné\x1b[0m \x1b[4:3mondulé\x1b[0m \x1b[21mdouble\x1b[0m \x1b[9mbarré\x1b[0m "
         "\x1b[7minverse\x1b[0m [\x1b[8mcaché\x1b[0m] \x1b[4;9;33mles deux\x1b[0m\r\n";
    e << "Accents : àéèêëîïôùûç ÀÉÈ œ æ — « guillemets » … ½ ¼ € £ ±×÷\r\n";
    // Combining marks after base letters, wide CJK characters and an emoji: cells the terminal
    // face cannot draw alone.
    e << "Combinants : e\xcc\x81 a\xcc\x8a n\xcc\x83 o\xcc\x88\xcc\x84 | Larges : 中文字 日本語 한국어 | "
         "🙂\r\n";
    e << "Boîtes : ┌──┬──┐ │ab│cd│ ├──┼──┤ └──┴──┘ ░▒▓█ ▁▂▃▄▅▆▇█ ⠿ ✓ ✕ ▸ ⋮\r\n";
    e << "ASCII : !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`{|}~\r\n";
    e << "\x1b[44;97m barre d'état en blanc vif sur bleu \x1b[K\x1b[0m\r\n";
    e << "sélection : du texte choisi à la souris, sur deux lignes\r\n";
    e << "et la suite de la sélection ici.\r\n";
    // CSI 6 SP q selects a steady bar cursor, left after the prompt.
    e << "$ \x1b[6 q";
    // Rows 16 and 17 are the two lines written for the selection, so the highlight spans a line
    // break.
    e.t().commencer_selection(GenreSelection::Simple, {16, 12, Cote::Gauche});
    e.t().etendre_selection({17, 10, Cote::Droite});
    auto img = dessiner(e, p);
    img->enregistrer("couleurs_attributs_96dpi");
    EXPECT_GE(couleurs_distinctes(*img), 32);

    // The same screen at 144 dpi and without focus, saved only, with no pixel check.
    PolicesTerminal q = creer_polices_terminal(144);
    dessiner(e, q, false)->enregistrer("couleurs_attributs_144dpi");
}

TEST(Apercus, ListeLsEnCouleurs) {
    const std::string sortie = sortie_programme(
        "ls --color=always -l --time-style=+%Y / /usr/share/X11 /usr/bin | head -n 30; printf '$ '", 32, 100);
    // Without any CSI in the output the picture would show no colours, so the test stops here.
    ASSERT_NE(sortie.find("\x1b["), std::string::npos) << "ls n'a rien écrit en couleurs";
    Ecran e(32, 100);
    e << sortie;
    PolicesTerminal p = creer_polices_terminal(96);
    auto img = dessiner(e, p);
    img->enregistrer("ls_couleurs");
    EXPECT_GE(couleurs_distinctes(*img), 8);
}

TEST(Apercus, ProgrammePleinEcranTop) {
    std::string sortie = sortie_programme("top -n 1", 30, 110);
    // The screen as top last showed it: up to its leaving the keypad mode
    // on the way out, after which it moves below its last line.
    const size_t fin = sortie.rfind("\x1b[?1l");
    ASSERT_NE(fin, std::string::npos) << "top n'a pas dessiné son écran";
    sortie.resize(fin);
    Ecran e(30, 110);
    e << sortie;
    // Top's first header line begins at the top-left cell, which shows the cut output left its
    // screen in place.
    ASSERT_EQ(e.t().grille()[0][0].c, U't');
    PolicesTerminal p = creer_polices_terminal(96);
    auto img = dessiner(e, p);
    img->enregistrer("top_plein_ecran");
    EXPECT_GE(couleurs_distinctes(*img), 4);
}

// Frames and shades as full-screen programs draw them: lines must meet from
// one row to the next.
TEST(Apercus, CadresEtBlocs) {
    PolicesTerminal p = creer_polices_terminal(96);
    Ecran e(12, 36);
    // Light, heavy, double, rounded and mixed box-drawing sets, shades, halves, quadrants and
    // eighth blocks, written so lines cross rows and columns.
    e << "┌──────┬─────┐ █▀▄ ╔═══╦═══╗ ┏━━┳━━┓\r\n"
         "│ nom  │ état│ ▌▐█ ║ a ║ b ║ ┃  ┃  ┃\r\n"
         "├──────┼─────┤ ░▒▓ ╠═══╬═══╣ ┣━━╋━━┫\r\n"
         "│ a    │  ✓  │ ░▒▓ ║ c ║ d ║ ┗━━┻━━┛\r\n"
         "╞══════╪═════╡ ███ ╚═══╩═══╝ ╓─╥─╖\r\n"
         "│ b    │  ✕  │ ███ ╒═╤═╕ ╭─╮ ╙─╨─╜\r\n"
         "└──────┴─────┘ ▁▄█ ╘═╧═╛ ╰─╯ ▖▗▘▙▚▛▜▝▞▟\r\n"
         "╴╵╶╷ ╸╹╺╻ ╼╽╾╿ ┍┑┕┙┝┥┯┷┿╂ ▔▕▏▎▍▌▋▊▉";
    auto img = dessiner(e, p, false);
    // Three times larger, pixel for pixel, to look at the joins.
    Image grand(img->largeur() * 3, img->hauteur() * 3);
    cairo_scale(grand.cr, 3, 3);
    cairo_set_source_surface(grand.cr, img->surface, 0, 0);
    // The nearest filter turns each pixel into a plain 3×3 block with no smoothing, so a one-pixel
    // seam stays visible in the enlarged picture.
    cairo_pattern_set_filter(cairo_get_source(grand.cr), CAIRO_FILTER_NEAREST);
    cairo_paint(grand.cr);
    grand.enregistrer("cadres_blocs_x3");
}

}  // namespace
}  // namespace qv
