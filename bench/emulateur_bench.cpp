// Throughput of the escape-sequence processor alone, the simple model and
// the full model, over corpora that stress different paths. Reported as
// bytes per second per corpus; output is fed in 4096-byte chunks as the
// host reads it from the pty.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/corpus_bench.h"
#include "emulateur/modele_simple.h"
#include "emulateur/processeur.h"
#include "emulateur/terminal.h"

namespace {

using corpus_bench::BLOC;
using corpus_bench::corpora;
using corpus_bench::corpus;
using corpus_bench::noms;

struct Vide : qv::GestionnaireNeutre<Vide> {
    size_t n = 0;
    void imprimer_caractere(char32_t) { ++n; }
    void imprimer_ascii(std::string_view t) { n += t.size(); }
};

template <class Alimenter>
void mesurer(benchmark::State& etat, const std::string& octets, Alimenter&& alimenter) {
    if (octets.empty()) {
        etat.SkipWithError("corpus absent");
        return;
    }
    for (auto _ : etat) {
        for (size_t i = 0; i < octets.size(); i += BLOC) {
            alimenter(reinterpret_cast<const uint8_t*>(octets.data()) + i, std::min(BLOC, octets.size() - i));
        }
    }
    etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations() * octets.size()));
}

void processeur_seul(benchmark::State& etat) {
    qv::Processeur p;
    Vide v;
    mesurer(etat, corpus(static_cast<int>(etat.range(0))), [&](const uint8_t* o, size_t n) { p.avancer(v, o, n); });
    benchmark::DoNotOptimize(v.n);
}

void modele_simple(benchmark::State& etat) {
    qv::ModeleSimple m(30, 120);
    mesurer(etat, corpus(static_cast<int>(etat.range(0))), [&](const uint8_t* o, size_t n) { m.alimenter(o, n); });
}

// A session host runs for hours: its history is full and every line feed at
// the bottom recycles the oldest line. The model is brought to that state
// (history filled, one pass over the corpus) before anything is timed.
void modele_complet(benchmark::State& etat) {
    const std::string& octets = corpus(static_cast<int>(etat.range(0)));
    qv::Processeur p;
    qv::Terminal t(30, 120);
    const std::string remplissage(100, 'h');
    while (static_cast<size_t>(t.lignes_historique()) < t.reglages().capacite_historique)
        p.avancer(t, remplissage + "\r\n");
    p.avancer(t, octets);
    mesurer(etat, octets, [&](const uint8_t* o, size_t n) { p.avancer(t, o, n); });
}

// The first minutes of a session: a fresh model per pass, so growing the
// history (fresh memory, page faults) is counted too.
void modele_complet_froid(benchmark::State& etat) {
    const std::string& octets = corpus(static_cast<int>(etat.range(0)));
    if (octets.empty()) {
        etat.SkipWithError("corpus absent");
        return;
    }
    for (auto _ : etat) {
        qv::Processeur p;
        qv::Terminal t(30, 120);
        for (size_t i = 0; i < octets.size(); i += BLOC)
            p.avancer(t, reinterpret_cast<const uint8_t*>(octets.data()) + i, std::min(BLOC, octets.size() - i));
        benchmark::DoNotOptimize(t.lignes_historique());
    }
    etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations() * octets.size()));
}

BENCHMARK(processeur_seul)->Apply(corpora)->Unit(benchmark::kMillisecond);
BENCHMARK(modele_simple)->Apply(corpora)->Unit(benchmark::kMillisecond);
BENCHMARK(modele_complet)->Apply(corpora)->Unit(benchmark::kMillisecond);
BENCHMARK(modele_complet_froid)->Apply(corpora)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::fprintf(stderr, "corpus:");
    for (int i = 0; i < 5; ++i) std::fprintf(stderr, " %d=%s", i, noms[i]);
    std::fprintf(stderr, "\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
