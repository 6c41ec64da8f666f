// The administrator window's cell renderer: a full repaint of a 200 × 50
// terminal on an image surface at 96 dpi (DejaVu Sans Mono, cell 9 × 18),
// for a blank screen, a typical one (mostly default colours, a change about
// every 20 cells, some bold) and the worst (every cell its own colours,
// weight, slant and underline). Also the copy of the view a painter takes
// under the terminal's lock.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <string>

#include "admin/rendu/grille_terminal.h"
#include "admin/rendu/polices_terminal.h"
#include "admin/rendu/vue_terminal.h"
#include "session/modele/modele_terminal.h"

namespace {

using namespace qv;

constexpr int LIGNES = 50, COLONNES = 200;

// Builds a 50-line screen of words cycled from the list below, ending each line with a reset so
// colours never carry over to the next line.
std::string ecran_typique() {
    static const char* mots[] = {"drwxr-xr-x", "root",  "4096", "déc.",     "14",      "12:45", "bin",   "lib",
                                 "include",    "share", "src",  "quorvane", "session", "hote",  "modele"};
    static const char* couleurs[] = {"\x1b[0m", "\x1b[1;34m", "\x1b[0m", "\x1b[32m",
                                     "\x1b[0m", "\x1b[1;36m", "\x1b[0m", "\x1b[33m"};
    std::string s;
    int n = 0;
    for (int l = 0; l < LIGNES; ++l) {
        int col = 0, depuis = 0;
        // Stopping once 188 columns are used leaves room for the longest word, ten characters plus
        // its space, within the 200 columns.
        while (col < COLONNES - 12) {
            // Colour is only checked between words, so a change comes after at least 20 columns,
            // and the colour index uses n before the next word advances it.
            if (depuis >= 20) {
                s += couleurs[n % 8];
                depuis = 0;
            }
            const std::string mot = mots[n++ % 15];
            s += mot + " ";
            col += static_cast<int>(mot.size()) + 1;
            depuis += static_cast<int>(mot.size()) + 1;
        }
        s += "\x1b[0m";
        // No line break after the last line, so the 50 lines fill the screen without scrolling it.
        if (l + 1 < LIGNES) s += "\r\n";
    }
    return s;
}

std::string ecran_pire() {
    std::string s;
    for (int l = 0; l < LIGNES; ++l) {
        for (int c = 0; c < COLONNES; ++c) {
            const int i = l * COLONNES + c;
            // Every cell resets, then takes bold when i is odd, italic unless i divides by 3, and
            // underline unless i divides by 5. For i = 6 this gives
            // "\x1b[0;4;38;2;6;42;200;48;2;18;20;6m" then the character '\''.
            s += "\x1b[0;" + std::string(i % 2 ? "1;" : "") + (i % 3 ? "3;" : "") + (i % 5 ? "4;" : "") + "38;2;" +
                 std::to_string(i % 256) + ";" + std::to_string((i * 7) % 256) + ";200;48;2;" +
                 std::to_string((i * 3) % 64) + ";20;" + std::to_string(i % 50) + "m" + static_cast<char>('!' + i % 90);
        }
        if (l + 1 < LIGNES) s += "\r\n";
    }
    return s + "\x1b[0m";
}

// Owns a model fed with the given output, the fonts at 96 dpi, and an image surface with its Cairo
// context, destroyed in reverse order.
struct Banc {
    std::unique_ptr<ModeleTerminal> modele = creer_modele_terminal(LIGNES, COLONNES);
    PolicesTerminal polices = creer_polices_terminal(96);
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    explicit Banc(const std::string& sortie) {
        alimenter_modele(*modele, sortie);
        // Sized to the grid exactly; with a 9 × 18 cell that is 1800 × 900 pixels.
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, COLONNES * polices.largeur_cellule,
                                             LIGNES * polices.hauteur_cellule);
        cr = cairo_create(surface);
    }
    ~Banc() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

void repeindre(benchmark::State& etat, const std::string& sortie) {
    Banc b(sortie);
    const Rectangle r{0, 0, COLONNES * b.polices.largeur_cellule, LIGNES * b.polices.hauteur_cellule};
    int segments = 0;
    for (auto _ : etat) {
        segments = dessiner_grille_terminal(b.cr, r, b.polices, *b.modele, true);
        // Flushing makes the surface's pending drawing part of each timed repaint.
        cairo_surface_flush(b.surface);
    }
    etat.counters["segments"] = segments;
    // Packs the cell size into one counter, so 9 × 18 reads 918.
    etat.counters["cellule"] = b.polices.largeur_cellule * 100 + b.polices.hauteur_cellule;
}

void BM_RepeindreVide(benchmark::State& e) { repeindre(e, ""); }
void BM_RepeindreTypique(benchmark::State& e) { repeindre(e, ecran_typique()); }
void BM_RepeindrePire(benchmark::State& e) { repeindre(e, ecran_pire()); }

// What the painter does under the terminal's lock.
void BM_CapturerVue(benchmark::State& etat) {
    Banc b(ecran_pire());
    VueTerminal vue;
    for (auto _ : etat) {
        capturer_vue_terminal(*b.modele, vue);
        // Keeps the copied cells observable so the capture cannot be optimised away.
        benchmark::DoNotOptimize(vue.cellules.data());
    }
}

BENCHMARK(BM_RepeindreVide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeindreTypique)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeindrePire)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapturerVue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
