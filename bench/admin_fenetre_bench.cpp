// The administrator window painted whole on an image surface at 96 dpi:
// tab bar, a side pane of 20 rows, four panes of 100 × 25 cells of mostly
// default-coloured text with a change every ~20 cells.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>

#include "admin/fenetre/fenetre.h"
#include "admin/fenetre/geometrie_fenetre.h"
#include "admin/fenetre/moyens_peinture.h"
#include "admin/fenetre/peintre.h"
#include "admin/terminal/tests/acces_etat_connexion.h"
#include "bench/plateforme_banc.h"
#include "session/modele/modele_terminal.h"

namespace {

using namespace qv;

using PlateformeBanc = PlateformeMuette;

void fenetre_entiere(benchmark::State& state) {
    auto p = std::make_shared<PlateformeBanc>();
    auto e = creer_etat_fenetre(p, nullptr, 96, false, Reglages{});
    auto m = creer_moyens_peinture(96);
    e->largeur_cellule = m->polices.largeur_cellule;
    e->hauteur_cellule = m->polices.hauteur_cellule;
    // Four panes of 100 × 25 cells: the grid is twice that plus the headers
    // and splitter; the side pane 230 px.
    e->largeur_client = 230 + 2 + 2 * (100 * e->largeur_cellule + 4);
    e->hauteur_client = 32 + 24 + 2 * (25 * e->hauteur_cellule + 22 + 4);
    OngletAdmin o;
    o.id = 1;
    std::string ligne;
    for (int c = 0; c < 98; ++c) {
        if (c % 20 == 0) ligne += c % 40 == 0 ? "\x1b[1;32m" : "\x1b[34m";
        if (c % 20 == 6) ligne += "\x1b[0m";
        ligne += static_cast<char>('a' + c % 26);
    }
    ligne += "\x1b[0m\r\n";
    for (int i = 0; i < 4; ++i) {
        auto t = std::make_shared<ConnexionHote>("s" + std::to_string(i), "terminal " + std::to_string(i), "cmd", "");
        etat_verrouille(*t)->statut.genre = StatutConnexion::Attache;
        etat_verrouille(*t)->modele = creer_modele_terminal(25, 100);
        std::string flot;
        for (int r = 0; r < 30; ++r) flot += ligne;
        alimenter_modele(*etat_verrouille(*t)->modele, flot);
        o.terminaux.push_back(t);
    }
    e->onglets.push_back(o);
    for (int i = 0; i < 16; ++i)
        e->terminaux_sans_affichage.push_back({"c" + std::to_string(i), "caché", "", "cmd", true});
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, e->largeur_client, e->hauteur_client);
    cairo_t* cr = cairo_create(s);
    for (auto _ : state) {
        peindre_fenetre(*e, *m, cr);
        cairo_surface_flush(s);
    }
    state.counters["lignes_volet"] = static_cast<double>(e->lignes_visibles_volet);
    state.counters["panneaux"] = static_cast<double>(rectangles_panneaux(*e).size());
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(fenetre_entiere)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
