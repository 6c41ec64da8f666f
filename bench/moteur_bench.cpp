// Throughput of a session's two engines as the host feeds them (the model
// with what the session keeps beside it: probes, the pending sequence, the
// tracking handler), over the same corpora as the models alone. Reported as
// bytes per second per corpus.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/corpus_bench.h"
#include "session/moteur/moteur.h"

namespace {

using corpus_bench::BLOC;
using corpus_bench::corpora;
using corpus_bench::corpus;
using corpus_bench::noms;

void mesurer(benchmark::State& etat, qv::GenreMoteur genre) {
    const std::string& octets = corpus(static_cast<int>(etat.range(0)));
    if (octets.empty()) {
        etat.SkipWithError("corpus absent");
        return;
    }
    qv::Moteur moteur = qv::creer_moteur(genre, qv::Taille{120, 30});
    // One pass first: the full engine's history is then full, as in a
    // session that has run for a while.
    for (int passe = 0; passe < 2; ++passe) qv::alimenter_moteur(moteur, octets);
    for (auto _ : etat) {
        for (size_t i = 0; i < octets.size(); i += BLOC)
            qv::alimenter_moteur(moteur, std::string_view(octets).substr(i, BLOC));
    }
    etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations() * octets.size()));
}

void moteur_simple(benchmark::State& etat) { mesurer(etat, qv::GenreMoteur::Simple); }
void moteur_complet(benchmark::State& etat) { mesurer(etat, qv::GenreMoteur::Complet); }

BENCHMARK(moteur_simple)->Apply(corpora)->Unit(benchmark::kMillisecond);
BENCHMARK(moteur_complet)->Apply(corpora)->Unit(benchmark::kMillisecond);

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
