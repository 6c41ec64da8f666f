// The host's output path, end to end: a real host process on a real bash,
// its output read by 1 or 8 attached clients over real sockets.
//
//   build-*/bench/hote_bench                       all cases
//   build-*/bench/hote_bench --benchmark_filter=Sortie
//
// BM_Sortie/<MiB>/<clients>/<sgr>/<complet>: the shell prints <MiB> of text
// (plain, or dense with SGR colour changes) into a host running the simple or
// the full screen engine; timed from the command until the last byte has
// reached every client (MiB/s as bytes_per_second); octets_par_trame is
// what an OUTPUT frame carried on average.
// BM_Rattachement/<instantane>: the host holds a full 4 MiB retention and a
// full 10,000-line history; timed from a client's attach to the end of its
// replay (as far back as the retention allows, at most 511 chunks) or of
// its snapshot.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/hote_banc.h"
#include "session/canal/json_texte.h"
#include "session/canal/noms_canal.h"
#include "session/canal/trame.h"
#include "session/hote/demarrage_hote.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using namespace banc;

// A generated input, removed when its case ends, however it ends.
struct FichierTexte {
    std::string chemin;
    ~FichierTexte() { ::unlink(chemin.c_str()); }
};

FichierTexte fichier_texte(std::size_t mio, bool sgr) {
    std::string chemin = "/tmp/qv-banc-" + std::to_string(mio) + (sgr ? "-sgr" : "-brut") + ".txt";
    std::ofstream f(chemin, std::ios::trunc);
    std::size_t ecrit = 0, n = 0;
    while (ecrit < mio << 20) {
        std::string ligne;
        if (sgr) {
            for (int i = 0; i < 10; ++i)
                ligne += "\033[1;3" + std::to_string((n + i) % 8) + ";4" + std::to_string((n + i + 3) % 8) + "mmot" +
                         std::to_string(i) + "\033[0m ";
        } else {
            ligne = "ligne " + std::to_string(n) + " " + std::string(70, 'x');
        }
        ligne += "\n";
        f << ligne;
        ecrit += ligne.size();
        ++n;
    }
    return FichierTexte{chemin};
}

void BM_Sortie(benchmark::State& state) {
    std::size_t mio = static_cast<std::size_t>(state.range(0));
    int clients = static_cast<int>(state.range(1));
    bool sgr = state.range(2) != 0;
    const FichierTexte texte = fichier_texte(mio, sgr);
    const std::string& fichier = texte.chemin;
    Hote hote(state.range(3) != 0 ? "complet" : "simple");
    auto ecrivain = connecter(hote.nom_canal);
    if (!ecrivain || !attacher(*ecrivain, 0, true)) return state.SkipWithError("hote injoignable");
    // The writer is one of the clients: every attached client must read.
    std::vector<std::unique_ptr<Lecteur>> lecteurs;
    lecteurs.push_back(std::make_unique<Lecteur>(ecrivain));
    for (int i = 1; i < clients; ++i) {
        auto c = connecter(hote.nom_canal);
        if (!c || !attacher(*c, 0, false)) return state.SkipWithError("attache refusee");
        lecteurs.push_back(std::make_unique<Lecteur>(c));
    }
    taper(*ecrivain, "stty -echo\r");
    std::this_thread::sleep_for(300ms);
    std::uint64_t tours = 0;
    for (auto _ : state) {
        ++tours;
        auto t0 = std::chrono::steady_clock::now();
        // The marker is split in the command so only the output carries it.
        taper(*ecrivain, "cat " + fichier + "; echo FIN-DU''-BANC\r");
        bool ok = attendre([&] {
            for (auto& l : lecteurs)
                if (l->vues() < tours) return false;
            return true;
        });
        if (!ok) {
            std::string d = "sortie incomplete :";
            for (auto& l : lecteurs)
                d += " seq " + std::to_string(l->derniere_seq()) + " vues " + std::to_string(l->vues());
            return state.SkipWithError(d.c_str());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(tours * (mio << 20)));
    // What one OUTPUT frame carries on average: with the clients' queues
    // bounded in frames, this decides how long a reader may pause.
    if (lecteurs[0]->derniere_seq() > 0)
        state.counters["octets_par_trame"] =
            static_cast<double>(lecteurs[0]->octets()) / static_cast<double>(lecteurs[0]->derniere_seq());
}
BENCHMARK(BM_Sortie)
    ->ArgsProduct({{16}, {1, 8}, {0, 1}, {0, 1}})
    ->ArgNames({"MiB", "clients", "sgr", "complet"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Rattachement(benchmark::State& state) {
    bool instantane = state.range(0) != 0;
    Hote hote("complet");
    auto ecrivain = connecter(hote.nom_canal);
    if (!ecrivain || !attacher(*ecrivain, 0, true)) return state.SkipWithError("hote injoignable");
    Lecteur suivi(ecrivain);
    // 6 MiB of 80-column lines: more than 4 MiB retained, more than 10,000
    // lines of history.
    const FichierTexte texte = fichier_texte(6, false);
    const std::string& fichier = texte.chemin;
    taper(*ecrivain, "stty -echo\r");
    std::this_thread::sleep_for(300ms);
    taper(*ecrivain, "cat " + fichier + "; echo FIN-DU''-BANC\r");
    if (!attendre([&] { return suivi.vues() >= 1; })) return state.SkipWithError("remplissage");
    std::this_thread::sleep_for(500ms);
    std::uint64_t s = suivi.derniere_seq();
    // The host retains 4 MiB of output and replays at most 511 chunks.
    std::uint64_t last_seq = instantane ? 0 : suivi.rejouable(511, 4194304);
    for (auto _ : state) {
        auto c = connecter(hote.nom_canal);
        auto t0 = std::chrono::steady_clock::now();
        auto rep = attacher(*c, last_seq, false);
        if (!rep || (rep->charge.find("replay") != std::string::npos) == instantane)
            return state.SkipWithError("mode inattendu");
        std::uint64_t attendu = 0, recu = 0;
        for (;;) {
            auto t = lire_trame(*c);
            if (!t.ok() || !*t) return state.SkipWithError("coupe");
            const Trame& tr = **t;
            if (tr.etiquette == EtiquetteTrame::SNAPSHOT_HEADER) attendu = *extraire_nombre_json(tr.charge, "taille");
            if (tr.etiquette == EtiquetteTrame::SNAPSHOT_DATA) recu += tr.charge.size();
            if (instantane && tr.etiquette == EtiquetteTrame::SNAPSHOT_HEADER && attendu == 0) break;
            if (instantane && tr.etiquette == EtiquetteTrame::SNAPSHOT_DATA && recu >= attendu) break;
            if (!instantane && tr.etiquette == EtiquetteTrame::OUTPUT) {
                std::uint64_t n = 0;
                for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(tr.charge[i]);
                recu += tr.charge.size() - 8;
                if (n >= s) break;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["octets"] = static_cast<double>(recu);
        (void)ecrire_trame(*c, EtiquetteTrame::CONTROL, "{\"action\":\"detach\"}");
    }
}
BENCHMARK(BM_Rattachement)
    ->ArgName("instantane")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
