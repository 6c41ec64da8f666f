// The corpora the model benchmarks share: 4 MiB each of plain text, dense
// SGR, a scrolling region, wide and combining characters, and a recorded
// full-screen session. Output is fed in 4096-byte chunks, as the host reads
// it from the pty.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

namespace corpus_bench {

// Each corpus reaches at least this size. It overshoots by less than one motif.
constexpr size_t TAILLE_CORPUS = 4 << 20;
constexpr size_t BLOC = 4096;

// The motif must not be empty, or the loop never ends. session_enregistree returns early on an
// empty file for this reason.
inline std::string repeter_jusqua(const std::string& motif) {
    std::string s;
    s.reserve(TAILLE_CORPUS + motif.size());
    while (s.size() < TAILLE_CORPUS) s += motif;
    return s;
}

inline std::string texte_ascii() {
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

inline std::string texte_sgr() {
    std::string motif;
    // Each of the 512 groups uses a basic bold colour, a 256-colour foreground, a 24-bit
    // background and a reset. A line break follows every sixth group.
    for (int i = 0; i < 512; ++i) {
        motif += "\033[" + std::to_string(30 + i % 8) + ";1m" + "mot";
        motif += "\033[38;5;" + std::to_string(i % 256) + "m" + "couleur";
        motif += "\033[48;2;" + std::to_string(i % 256) + ";" + std::to_string((i * 3) % 256) + ";40m" + "fond";
        motif += "\033[0m ";
        if (i % 6 == 5) motif += "\r\n";
    }
    return repeter_jusqua(motif);
}

inline std::string defilement_region() {
    // This sets the scrolling region to rows 5–25 and puts the cursor on row 25, so every line
    // feed scrolls the region. The trailing \033[r resets the region before the motif repeats.
    std::string motif = "\033[5;25r\033[25;1H";
    for (int i = 0; i < 200; ++i) motif += "ligne " + std::to_string(i) + " dans la region qui defile\n\r";
    motif += "\033[r";
    return repeter_jusqua(motif);
}

inline std::string larges_et_combinants() {
    std::string motif;
    for (int i = 0; i < 200; ++i) {
        motif += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE5\xAD\x97 ";  // 日本語の文字
        motif +=
            "e\xCC\x81"
            "a\xCC\x80"
            "o\xCC\x82\xCC\xA3 ";                      // combining
        motif += "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D ";  // emoji
        if (i % 4 == 3) motif += "\r\n";
    }
    return repeter_jusqua(motif);
}

inline std::string session_enregistree() {
    // A missing fixture file gives an empty corpus.
    std::ifstream f(std::string(QV_DOSSIER_FIXTURES) + "/less.bin", std::ios::binary);
    std::string motif((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (motif.empty()) return {};
    return repeter_jusqua(motif);
}

// All five corpora are built together on the first call and kept for the program's life. n must be
// 0–4, in the same order as noms.
inline const std::string& corpus(int n) {
    static const std::string corpus[] = {texte_ascii(), texte_sgr(), defilement_region(), larges_et_combinants(),
                                         session_enregistree()};
    return corpus[n];
}

inline const char* const noms[] = {"ascii", "sgr", "region", "larges_combinants", "session_plein_ecran"};

// This registers arguments 0–4, which index corpus() and noms under the name "corpus".
inline void corpora(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < 5; ++i) b->Arg(i);
    b->ArgName("corpus");
}

}  // namespace corpus_bench
