// The administrator window's text exchange on the window thread: select-all
// with its text over a full model (10,000 history lines, a 200 × 50 screen;
// the terminal's lock is held throughout), the copy of a 200 × 50
// selection, and the normalising of a 1 MiB paste.
#include <benchmark/benchmark.h>

#include <string>

#include "admin/fenetre/panneaux.h"
#include "admin/fenetre/saisie_terminal.h"
#include "admin/terminal/tests/acces_etat_connexion.h"
#include "bench/plateforme_banc.h"
#include "session/modele/modele_terminal.h"

namespace {

using namespace qv;

// Rows and columns of the screen model every Banc builds.
constexpr uint16_t LIGNES = 50, COLONNES = 200;

// Everything the text exchange needs of a display: a clipboard.
class PlateformeBanc : public PlateformeMuette {
public:
    // The size of the last text written to the clipboard, which the benchmarks report as a
    // counter; the write always reports success.
    size_t octets_copies = 0;
    bool ecrire_presse_papiers(std::string_view t) override {
        octets_copies = t.size();
        return true;
    }
};

// Each benchmark builds its own: a platform, a window state at 96 dpi and one connection to no
// host, whose model is filled directly under its lock.
struct Banc {
    std::shared_ptr<PlateformeBanc> p = std::make_shared<PlateformeBanc>();
    std::unique_ptr<EtatFenetre> e = creer_etat_fenetre(p, nullptr, 96, false, Reglages{});
    TerminalAdmin t = std::make_shared<ConnexionHote>("banc", "Banc", "powershell", "");

    Banc() {
        etat_verrouille(*t)->modele = creer_modele_terminal(LIGNES, COLONNES);
        std::string ligne;
        for (int c = 0; c < COLONNES - 2; ++c) ligne += static_cast<char>('a' + c % 26);
        std::string flot;
        // 10,050 lines of 198 letters plus " x" (or " é" on every 7th line) fill the 200 columns,
        // then CR LF; the last 50 lines stay on the screen.
        for (int i = 0; i < 10000 + LIGNES; ++i) flot += ligne + (i % 7 == 0 ? " é\r\n" : " x\r\n");
        alimenter_modele(*etat_verrouille(*t)->modele, flot);
    }
};

void tout_selectionner_texte(benchmark::State& state) {
    Banc b;
    const bool copier = state.range(0) != 0;
    // Arg 0 only selects; Arg 1 also copies to the clipboard.
    for (auto _ : state) tout_selectionner(*b.e, copier, *b.t);
    state.counters["lignes_historique"] = etat_verrouille(*b.t)->modele->emulateur.lignes_historique();
    state.counters["octets"] = static_cast<double>(b.p->octets_copies);
}
BENCHMARK(tout_selectionner_texte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void copier_selection_ecran(benchmark::State& state) {
    Banc b;
    for (auto _ : state) {
        {
            auto v = etat_verrouille(*b.t);
            Terminal& m = v->modele->emulateur;
            // The selection spans the whole screen, from the left of (0, 0) to the right of the
            // last cell. It is remade on each iteration, and the guard's scope ends before the
            // copy runs.
            m.commencer_selection(GenreSelection::Simple, {0, 0, Cote::Gauche});
            m.etendre_selection({LIGNES - 1, COLONNES - 1, Cote::Droite});
        }
        copier_selection_terminal(*b.e, *b.t);
    }
    state.counters["octets"] = static_cast<double>(b.p->octets_copies);
}
BENCHMARK(copier_selection_ecran)->Unit(benchmark::kMicrosecond);

void normaliser_collage_1mio(benchmark::State& state) {
    std::string texte;
    while (texte.size() < (1u << 20)) texte += "echo 'une ligne de texte collée, assez ordinaire' | tr a-z A-Z\r\n";
    // The repeated line is cut to exactly 1 MiB.
    texte.resize(1u << 20);
    const bool encadre = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(normaliser_collage(texte, encadre));
    // The bytes processed give a throughput per iteration of the 1 MiB text.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texte.size()));
}
BENCHMARK(normaliser_collage_1mio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
