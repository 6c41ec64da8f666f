#include "admin/rendu/grille_terminal.h"

#include <gtest/gtest.h>

#include "admin/rendu/tests/outils_rendu.h"

namespace qv {
namespace {

using essai::Ecran;
using essai::Image;

constexpr Rgb GRIS{204, 204, 204};
constexpr Rgb NOIR{12, 12, 12};
constexpr Rgb MAGENTA{255, 0, 255};

class GrilleTerminal : public ::testing::Test {
protected:
    static void SetUpTestSuite() { polices_ = new PolicesTerminal(creer_polices_terminal(96)); }
    static void TearDownTestSuite() { delete polices_; }

    static PolicesTerminal& p() { return *polices_; }
    static int cw() { return p().largeur_cellule; }
    static int ch() { return p().hauteur_cellule; }

    // The screen drawn on an image of its size, cell (0, 0) at the origin.
    static std::unique_ptr<Image> dessiner(Ecran& e, bool focus = false, int* segments = nullptr) {
        auto img = std::make_unique<Image>(e.t().colonnes() * cw(), e.t().lignes() * ch());
        const Rectangle r{0, 0, img->largeur(), img->hauteur()};
        const int n = dessiner_grille_terminal(img->cr, r, p(), *e.modele, focus);
        if (segments) *segments = n;
        return img;
    }
    static Rgb centre(const Image& img, int rangee, int colonne) {
        return img.pixel(colonne * cw() + cw() / 2, rangee * ch() + ch() / 2);
    }
    // Whether two images agree on every pixel of a cell.
    static bool cellules_egales(const Image& a, const Image& b, int rangee, int colonne) {
        for (int y = rangee * ch(); y < (rangee + 1) * ch(); ++y)
            for (int x = colonne * cw(); x < (colonne + 1) * cw(); ++x)
                if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
        return true;
    }
    static bool cellule_unie(const Image& img, int rangee, int colonne, Rgb c) {
        for (int y = rangee * ch(); y < (rangee + 1) * ch(); ++y)
            for (int x = colonne * cw(); x < (colonne + 1) * cw(); ++x)
                if (!(img.pixel(x, y) == c)) return false;
        return true;
    }

private:
    static inline PolicesTerminal* polices_ = nullptr;
};

TEST_F(GrilleTerminal, EcranVideUnSegmentParRangeeEnCouleursParDefaut) {
    Ecran e(6, 30);
    int segments = 0;
    auto img = dessiner(e, false, &segments);
    EXPECT_EQ(segments, 6);
    // Everything but the cursor's frame in cell (0, 0).
    for (int y = 0; y < img->hauteur(); y += 3)
        for (int x = 0; x < img->largeur(); x += 3)
            if (x >= cw() || y >= ch()) {
                ASSERT_EQ(img->pixel(x, y), NOIR) << x << "," << y;
            }

    // Each change of colour on a row starts a run; a run resumes after it.
    e << "a\x1b[31mb\x1b[0mc";
    dessiner(e, false, &segments);
    EXPECT_EQ(segments, 6 + 2);
}

TEST_F(GrilleTerminal, TexteGrisClairSurPresqueNoir) {
    Ecran e(3, 10);
    e << "█A";
    auto img = dessiner(e);
    EXPECT_EQ(centre(*img, 0, 0), GRIS);
    EXPECT_EQ(centre(*img, 1, 4), NOIR);
    // The letter's stems are text colour, nothing brighter or foreign.
    bool encre = false;
    for (int y = 0; y < ch(); ++y)
        for (int x = cw(); x < 2 * cw(); ++x) {
            const Rgb c = img->pixel(x, y);
            EXPECT_TRUE(c.r == c.g && c.g == c.b && c.r >= 12 && c.r <= 204) << x << "," << y;
            encre |= c == GRIS;
        }
    EXPECT_TRUE(encre);
}

TEST_F(GrilleTerminal, CouleursDesAttributs) {
    struct Cas {
        const char* sequence;
        Rgb attendu;  // at the centre of the first cell
    };
    const Cas cas[] = {
        {"\x1b[1;31m█", {231, 72, 86}},            // bold red: slot 9
        {"\x1b[1;38;5;1m█", {231, 72, 86}},        // indexed red, the same
        {"\x1b[1;91m█", {231, 72, 86}},            // slot 9 stays
        {"\x1b[1;38;2;10;20;30m█", {10, 20, 30}},  // RGB unchanged
        {"\x1b[2m█", {136, 136, 136}},             // dim default
        {"\x1b[1;2;31m█", {154, 48, 57}},          // two thirds of bright red
        {"\x1b[41m ", {197, 15, 31}},              // background
        {"\x1b[7m ", GRIS},                        // inverse
        {"\x1b[8m█", NOIR},                        // hidden
        {"\x1b[38;5;196m█", {255, 0, 0}},          // cube
        {"\x1b[38;5;244m█", {128, 128, 128}},      // grey ramp
        {"\x1b]4;1;rgb:11/22/33\x07\x1b[31m█", {17, 34, 51}},
        {"\x1b]11;rgb:00/00/80\x07 ", {0, 0, 128}},   // the shell's background
        {"\x1b]10;rgb:20/40/60\x07█", {32, 64, 96}},  // and foreground
    };
    for (const Cas& c : cas) {
        Ecran e(2, 4);
        e << c.sequence;
        auto img = dessiner(e);
        EXPECT_EQ(centre(*img, 0, 0), c.attendu) << c.sequence + 1;
    }
}

TEST_F(GrilleTerminal, LeFondDuShellCouvreToutLeRectangle) {
    Ecran e(2, 4);
    e << "\x1b]11;rgb:00/00/80\x07";
    Image img(100, 100);
    dessiner_grille_terminal(img.cr, {10, 10, 90, 90}, p(), *e.modele, false);
    EXPECT_EQ(img.pixel(85, 85), (Rgb{0, 0, 128}));
    // Nothing outside the rectangle, even where the grid would reach past it.
    EXPECT_EQ(img.pixel(9, 9), MAGENTA);
    EXPECT_EQ(img.pixel(90, 50), MAGENTA);
    Ecran large(10, 40);
    large << "\x1b[41m" << std::string(400, 'x');
    dessiner_grille_terminal(img.cr, {10, 10, 90, 90}, p(), *large.modele, true);
    EXPECT_EQ(img.pixel(90, 50), MAGENTA);
    EXPECT_EQ(img.pixel(50, 90), MAGENTA);
}

TEST_F(GrilleTerminal, SelectionInverseEtCachee) {
    Ecran e(2, 8);
    e << " \x1b[7m \x1b[0m \x1b[8m█\x1b[0m";
    e.t().commencer_selection(GenreSelection::Simple, {0, 0, Cote::Gauche});
    e.t().etendre_selection({0, 3, Cote::Droite});
    auto img = dessiner(e);
    EXPECT_EQ(centre(*img, 0, 0), GRIS);  // selected blank
    EXPECT_EQ(centre(*img, 0, 1), NOIR);  // selected inverse: ordinary colours
    EXPECT_EQ(centre(*img, 0, 2), GRIS);
    // Selected hidden: a plain block in its exchanged background, no text.
    EXPECT_TRUE(cellule_unie(*img, 0, 3, GRIS));
    EXPECT_EQ(centre(*img, 0, 4), NOIR);
}

TEST_F(GrilleTerminal, SelectionBlocOuSimpleSurPlusieursLignes) {
    Ecran e(5, 12);
    e.t().commencer_selection(GenreSelection::Bloc, {1, 2, Cote::Gauche});
    e.t().etendre_selection({3, 5, Cote::Droite});
    auto bloc = dessiner(e);
    e.t().commencer_selection(GenreSelection::Simple, {1, 2, Cote::Gauche});
    e.t().etendre_selection({3, 5, Cote::Droite});
    auto simple = dessiner(e);
    struct Cas {
        int rangee, colonne;
        bool dans_bloc, dans_simple;
    };
    const Cas cas[] = {
        {0, 3, false, false}, {1, 1, false, false}, {1, 2, true, true}, {1, 9, false, true},  {2, 0, false, true},
        {2, 3, true, true},   {2, 11, false, true}, {3, 5, true, true}, {3, 6, false, false}, {4, 3, false, false},
    };
    for (const Cas& c : cas) {
        EXPECT_EQ(centre(*bloc, c.rangee, c.colonne), c.dans_bloc ? GRIS : NOIR) << c.rangee << "," << c.colonne;
        EXPECT_EQ(centre(*simple, c.rangee, c.colonne), c.dans_simple ? GRIS : NOIR) << c.rangee << "," << c.colonne;
    }
}

TEST_F(GrilleTerminal, CaractereLargeSurDeuxCellulesLeSuivantADeuxColonnes) {
    Ecran large(1, 6), etroit(1, 6);
    large << "中a";
    etroit << "  a";
    auto a = dessiner(large), b = dessiner(etroit);
    EXPECT_TRUE(cellules_egales(*a, *b, 0, 2));
    EXPECT_TRUE(cellules_egales(*a, *b, 0, 3));
    // The character's ink reaches into its second cell (Pango's fallback
    // font: the terminal face has no such glyph).
    auto encre = [&](int colonne) {
        for (int y = 0; y < ch(); ++y)
            for (int x = colonne * cw(); x < (colonne + 1) * cw(); ++x)
                if (!(a->pixel(x, y) == NOIR)) return true;
        return false;
    };
    EXPECT_TRUE(encre(0));
    EXPECT_TRUE(encre(1));
}

TEST_F(GrilleTerminal, MarqueCombinanteDansSaCellule) {
    Ecran avec(1, 6), sans(1, 6), seul(1, 6);
    avec << "e\xcc\x81x";  // e + COMBINING ACUTE ACCENT, then x
    sans << "ex";
    seul << " x";
    auto a = dessiner(avec), b = dessiner(sans), c = dessiner(seul);
    EXPECT_FALSE(cellules_egales(*a, *b, 0, 0));
    for (int colonne = 1; colonne < 6; ++colonne) EXPECT_TRUE(cellules_egales(*a, *c, 0, colonne)) << colonne;
    // The accent sits above the letter: ink in the upper part of the cell
    // where the bare e has none.
    int en_plus = 0;
    for (int y = 0; y < ch() / 2; ++y)
        for (int x = 0; x < cw(); ++x) en_plus += !(a->pixel(x, y) == NOIR) && b->pixel(x, y) == NOIR;
    EXPECT_GT(en_plus, 0);
}

TEST_F(GrilleTerminal, Curseurs) {
    Ecran e(3, 6);
    e << "\x1b[2;3H";  // row 1, column 2
    const int g = 2 * cw(), h = ch(), d = g + cw(), b = h + ch();

    auto creux = dessiner(e, false);
    for (int x = g; x < d; ++x) {
        EXPECT_EQ(creux->pixel(x, h), GRIS) << x;
        EXPECT_EQ(creux->pixel(x, b - 1), GRIS) << x;
    }
    for (int y = h; y < b; ++y) {
        EXPECT_EQ(creux->pixel(g, y), GRIS) << y;
        EXPECT_EQ(creux->pixel(d - 1, y), GRIS) << y;
    }
    EXPECT_EQ(creux->pixel(g + 1, h + 1), NOIR);
    EXPECT_EQ(creux->pixel(g - 1, h), NOIR);

    // Focused block: the cell inverted, text included.
    auto bloc = dessiner(e, true);
    EXPECT_TRUE(cellule_unie(*bloc, 1, 2, (Rgb{243, 243, 243})));
    e << "█\x1b[D";
    bloc = dessiner(e, true);
    EXPECT_EQ(centre(*bloc, 1, 2), (Rgb{51, 51, 51}));
    e << " \x1b[D";

    e << "\x1b[4 q";  // underline: cw / 6 at least 2
    auto souligne = dessiner(e, true);
    EXPECT_EQ(souligne->pixel(g + 3, b - 1), GRIS);
    EXPECT_EQ(souligne->pixel(g + 3, b - 2), GRIS);
    EXPECT_EQ(souligne->pixel(g + 3, b - 3), NOIR);

    // The beam follows the cell width: 2 px at 8, 3 at 18.
    e << "\x1b[6 q";
    for (auto [largeur, epaisseur] : {std::pair{8, 2}, std::pair{18, 3}}) {
        PolicesTerminal q = creer_polices_terminal(96);
        q.largeur_cellule = largeur;
        Image img(6 * largeur, 3 * ch());
        dessiner_grille_terminal(img.cr, {0, 0, img.largeur(), img.hauteur()}, q, *e.modele, true);
        const int x = 2 * largeur;
        for (int i = 0; i < epaisseur; ++i) EXPECT_EQ(img.pixel(x + i, h + 5), GRIS) << largeur << " " << i;
        EXPECT_EQ(img.pixel(x + epaisseur, h + 5), NOIR) << largeur;
        EXPECT_EQ(img.pixel(x - 1, h + 5), NOIR) << largeur;
    }

    // The shell's cursor colour, and a cursor the shell turned off.
    e << "\x1b[2 q\x1b]12;rgb:ff/00/00\x07";
    EXPECT_EQ(dessiner(e, false)->pixel(g, h), (Rgb{255, 0, 0}));
    e << "\x1b[?25l";
    EXPECT_TRUE(cellule_unie(*dessiner(e, true), 1, 2, NOIR));
}

TEST_F(GrilleTerminal, EpaisseurDuSoulignementSelonLaHauteurDeCellule) {
    Ecran e(2, 4);
    e << "\x1b[4m \x1b[24;9m ";
    for (auto [hauteur, epaisseur] : {std::pair{18, 1}, std::pair{31, 1}, std::pair{32, 2}}) {
        PolicesTerminal q = creer_polices_terminal(96);
        q.hauteur_cellule = hauteur;
        Image img(4 * cw(), 2 * hauteur);
        dessiner_grille_terminal(img.cr, {0, 0, img.largeur(), img.hauteur()}, q, *e.modele, false);
        for (int i = 1; i <= epaisseur; ++i) EXPECT_EQ(img.pixel(3, hauteur - i), GRIS) << hauteur;
        EXPECT_EQ(img.pixel(3, hauteur - epaisseur - 1), NOIR) << hauteur;
        // Strikeout: from the middle down, the same thickness.
        const int milieu = hauteur / 2;
        for (int i = 0; i < epaisseur; ++i) EXPECT_EQ(img.pixel(cw() + 3, milieu + i), GRIS) << hauteur;
        EXPECT_EQ(img.pixel(cw() + 3, milieu + epaisseur), NOIR) << hauteur;
        EXPECT_EQ(img.pixel(cw() + 3, milieu - 1), NOIR) << hauteur;
    }
}

TEST_F(GrilleTerminal, UneVueLoinDansLHistoriqueCacheLeCurseur) {
    Ecran e(5, 10);
    for (int i = 0; i < 30; ++i) e << "ligne " + std::to_string(i) + "\r\n";
    e << "\x1b[3;1H";  // cursor on screen row 2
    auto comparer = [&](int decalage) {
        e.t().defiler_affichage(-1000);
        e.t().defiler_affichage(decalage);
        auto avec = dessiner(e, true);
        e << "\x1b[?25l";
        auto sans = dessiner(e, true);
        e << "\x1b[?25h";
        return cellules_egales(*avec, *sans, 2 + decalage < 5 ? 2 + decalage : 4, 0);
    };
    EXPECT_FALSE(comparer(0));
    EXPECT_FALSE(comparer(2));  // still on view, two rows lower
    EXPECT_TRUE(comparer(3));   // below the view
    EXPECT_TRUE(comparer(20));
}

// Full-screen programs build frames and bars from these: a seam between two
// rows or two columns would stripe them.
TEST_F(GrilleTerminal, CadresEtBlocsRemplissentLeursCellulesSansJoint) {
    for (uint32_t dpi : {96u, 120u, 144u, 192u}) {
        PolicesTerminal q = creer_polices_terminal(dpi);
        Ecran e(3, 4);
        e << "\x1b[?25l██│\r\n██│\r\n──┼";
        Image img(4 * q.largeur_cellule, 3 * q.hauteur_cellule);
        dessiner_grille_terminal(img.cr, {0, 0, img.largeur(), img.hauteur()}, q, *e.modele, false);
        for (int y = 0; y < 2 * q.hauteur_cellule; ++y)
            for (int x = 0; x < 2 * q.largeur_cellule; ++x)
                ASSERT_EQ(img.pixel(x, y), GRIS) << dpi << " " << x << "," << y;
        // The vertical line's brightest column is lit on every row, through
        // the cross below it; the horizontal line's brightest row likewise.
        auto lumiere_colonne = [&](int x) {
            int minimum = 255;
            for (int y = 0; y < 3 * q.hauteur_cellule; ++y) minimum = std::min<int>(minimum, img.pixel(x, y).r);
            return minimum;
        };
        int meilleure = 0;
        for (int x = 2 * q.largeur_cellule; x < 3 * q.largeur_cellule; ++x)
            meilleure = std::max(meilleure, lumiere_colonne(x));
        EXPECT_GE(meilleure, 150) << dpi;
        int ligne = 0;
        for (int y = 2 * q.hauteur_cellule; y < 3 * q.hauteur_cellule; ++y) {
            int minimum = 255;
            for (int x = 0; x < 3 * q.largeur_cellule; ++x) minimum = std::min<int>(minimum, img.pixel(x, y).r);
            ligne = std::max(ligne, minimum);
        }
        EXPECT_GE(ligne, 150) << dpi;
    }
}

// The painter takes the view under the terminal's lock and draws it after
// letting go: what it draws is the state at the taking, whatever the
// reader feeds meanwhile.
TEST_F(GrilleTerminal, UneVuePriseSeDessineCommeLeModeleDAlors) {
    Ecran e(4, 12);
    e << "\x1b[31mrouge\x1b[0m e\xcc\x81 中\r\n\x1b[4msous\x1b[0m";
    e.t().commencer_selection(GenreSelection::Simple, {0, 1, Cote::Gauche});
    e.t().etendre_selection({0, 3, Cote::Droite});
    auto direct = dessiner(e, true);
    VueTerminal vue;
    capturer_vue_terminal(*e.modele, vue);
    e << "\x1b[2J\x1b[Hautre chose\x1b]11;rgb:00/00/80\x07";
    e.t().effacer_selection();
    Image img(12 * cw(), 4 * ch());
    dessiner_grille_terminal(img.cr, {0, 0, img.largeur(), img.hauteur()}, p(), vue, true);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 12; ++c) EXPECT_TRUE(cellules_egales(*direct, img, r, c)) << r << "," << c;
}

// Rectangles go straight into an image surface's pixels when the context
// draws on it 1:1, through cairo otherwise: the pixels must not differ.
TEST_F(GrilleTerminal, MemesPixelsSurTouteSurface) {
    Ecran e(6, 24);
    e << "\x1b[41;1mrouge\x1b[0m \x1b[4;32msouligné\x1b[0m \x1b[9;7mbarré\x1b[0m\r\n"
         "┌──┬──┐ ▀▄░▒ \x1b[48;5;21m  \x1b[0m e\xcc\x81 中\r\n"
         "\x1b[38;2;250;100;0;48;2;0;40;80mdirect\x1b[0m \x1b[6 q";
    e.t().commencer_selection(GenreSelection::Bloc, {0, 3, Cote::Gauche});
    e.t().etendre_selection({2, 8, Cote::Droite});
    const int l = 24 * cw() + 20, h = 6 * ch() + 20;
    const Rectangle r{7, 5, 7 + 24 * cw(), 5 + 6 * ch()};
    Image direct(l, h);
    dessiner_grille_terminal(direct.cr, r, p(), *e.modele, true);

    // The same through a recording surface: every rectangle a cairo fill.
    cairo_surface_t* enregistrement = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(enregistrement);
    dessiner_grille_terminal(cr, r, p(), *e.modele, true);
    cairo_destroy(cr);
    Image rejoue(l, h);
    cairo_set_source_surface(rejoue.cr, enregistrement, 0, 0);
    cairo_paint(rejoue.cr);
    cairo_surface_destroy(enregistrement);

    // And with the origin moved by whole pixels, still straight into pixels.
    Image decale(l, h);
    cairo_translate(decale.cr, 3, 2);
    dessiner_grille_terminal(decale.cr, {r.gauche - 3, r.haut - 2, r.droite - 3, r.bas - 2}, p(), *e.modele, true);

    int differents = 0, differents_decale = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < l; ++x) {
            differents += !(direct.pixel(x, y) == rejoue.pixel(x, y));
            differents_decale += !(direct.pixel(x, y) == decale.pixel(x, y));
        }
    EXPECT_EQ(differents, 0);
    EXPECT_EQ(differents_decale, 0);
    EXPECT_EQ(direct.pixel(6, 4), MAGENTA);
    EXPECT_EQ(direct.pixel(r.droite, r.bas), MAGENTA);
}

TEST_F(GrilleTerminal, GrasItaliqueUtilisentLeursFaces) {
    Ecran e(1, 8);
    e << "M\x1b[1mM\x1b[0;3mM\x1b[1mM";
    auto img = dessiner(e);
    Ecran normal(1, 8);
    normal << "MMMM";
    auto ref = dessiner(normal);
    EXPECT_TRUE(cellules_egales(*img, *ref, 0, 0));
    for (int c = 1; c < 4; ++c) EXPECT_FALSE(cellules_egales(*img, *ref, 0, c)) << c;
}

}  // namespace
}  // namespace qv
