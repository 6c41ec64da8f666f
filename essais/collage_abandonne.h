// What a program that read nothing during a paste finally reads once the
// paste was given up (its terminal hidden or its window closed) and a line
// was typed in the terminal shown again: a beginning of the paste, then
// that line; never the rest of the paste nor what was typed after it.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "essais/attendre.h"

namespace qv::essais {

// `fichier`: where the program writes what it reads; `tape_apres`: what was
// typed while the paste waited.
inline void verifier_collage_abandonne(const std::filesystem::path& fichier, const std::string& collage,
                                       const std::string& ligne, const std::string& tape_apres) {
    using namespace std::chrono_literals;
    const std::string fin = ligne + "\n";
    std::string lu;
    EXPECT_TRUE(attendre_que(
        [&] {
            std::ifstream f(fichier, std::ios::binary);
            lu.assign(std::istreambuf_iterator<char>(f), {});
            return lu.size() >= fin.size() && lu.compare(lu.size() - fin.size(), fin.size(), fin) == 0;
        },
        120s, 100ms))
        << lu.size() << " octets";
    const std::string pris = lu.substr(0, lu.size() - std::min(lu.size(), fin.size()));
    EXPECT_LT(pris.size(), collage.size());
    EXPECT_TRUE(collage.compare(0, pris.size(), pris) == 0) << "le début reçu n'est pas celui du collage";
    EXPECT_EQ(lu.find(tape_apres), std::string::npos);
}

}  // namespace qv::essais
