// Throughput of the escape-sequence processor alone, the simple model and
// the full model, over corpora that stress different paths. Reported as
// bytes per second per corpus; output is fed in 4096-byte chunks as the
// host reads it from the pty.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "emulateur/modele_simple.h"
#include "emulateur/processeur.h"
#include "emulateur/terminal.h"

namespace {

constexpr size_t TAILLE_CORPUS = 4 << 20;
constexpr size_t BLOC = 4096;

std::string repeter_jusqua(const std::string& motif) {
    std::string s;
    s.reserve(TAILLE_CORPUS + motif.size());
    while (s.size() < TAILLE_CORPUS) s += motif;
    return s;
}

std::string texte_ascii() {
    std::string motif;
    const char* mots[] = {"lorem", "ipsum", "dolor", "sit", "amet,", "consectetur", "adipiscing", "elit"};
    for (int ligne = 0; ligne < 64; ++ligne) {
        size_t n = 0;
        for (int i = 0; n < static_cast<size_t>(70 + ligne % 40); ++i) {
            std::string m = mots[(ligne * 7 + i) % 8];
            motif += m + " ";
            n += m.size() + 1;
        }
        motif += "\r\n";
    }
    return repeter_jusqua(motif);
}

std::string texte_sgr() {
    std::string motif;
    for (int i = 0; i < 512; ++i) {
        motif += "\033[" + std::to_string(30 + i % 8) + ";1m" + "mot";
        motif += "\033[38;5;" + std::to_string(i % 256) + "m" + "couleur";
        motif += "\033[48;2;" + std::to_string(i % 256) + ";" + std::to_string((i * 3) % 256) + ";40m" + "fond";
        motif += "\033[0m ";
        if (i % 6 == 5) motif += "\r\n";
    }
    return repeter_jusqua(motif);
}

std::string defilement_region() {
    std::string motif = "\033[5;25r\033[25;1H";
    for (int i = 0; i < 200; ++i) motif += "ligne " + std::to_string(i) + " dans la region qui defile\n\r";
    motif += "\033[r";
    return repeter_jusqua(motif);
}

std::string larges_et_combinants() {
    std::string motif;
    for (int i = 0; i < 200; ++i) {
        motif += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE5\xAD\x97 ";  // 日本語の文字
        motif += "e\xCC\x81" "a\xCC\x80" "o\xCC\x82\xCC\xA3 ";                                   // combining
        motif += "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D ";                                            // emoji
        if (i % 4 == 3) motif += "\r\n";
    }
    return repeter_jusqua(motif);
}

std::string session_enregistree() {
    std::ifstream f(std::string(QV_DOSSIER_FIXTURES) + "/less.bin", std::ios::binary);
    std::string motif((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (motif.empty()) return {};
    return repeter_jusqua(motif);
}

const std::string& corpus(int n) {
    static const std::string corpus[] = {texte_ascii(), texte_sgr(), defilement_region(), larges_et_combinants(),
                                         session_enregistree()};
    return corpus[n];
}

const char* const noms[] = {"ascii", "sgr", "region", "larges_combinants", "session_plein_ecran"};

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
    mesurer(etat, corpus(static_cast<int>(etat.range(0))),
            [&](const uint8_t* o, size_t n) { p.avancer(v, o, n); });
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

void corpora(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < 5; ++i) b->Arg(i);
    b->ArgName("corpus");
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
