// The host's screen model as a command for the page's browser tests:
//   cellules_modele <columns> < bytes
// feeds the bytes to a model of 6 rows and prints one JSON object: the
// cursor and, per row, every cell as [text, width] (a wide character's
// second half is ["", 0]), so that a test lays the same line side by side
// with the page's widget.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "emulateur/tests/outils_essai.h"

int main(int argc, char** argv) {
    const int colonnes = argc > 1 ? std::atoi(argv[1]) : 0;
    if (colonnes < 2 || colonnes > 1000) {
        std::fprintf(stderr, "usage : cellules_modele <colonnes> < octets\n");
        return 2;
    }
    const std::string octets{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    qv::essai::Banc b(6, static_cast<uint16_t>(colonnes));
    b << octets;
    nlohmann::json lignes = nlohmann::json::array();
    for (int l = 0; l < 6; ++l) {
        nlohmann::json cellules = nlohmann::json::array();
        const qv::Ligne& li = b.t.grille()[l];
        for (int c = 0; c < li.taille(); ++c) {
            const qv::Cellule& cel = li[c];
            if (cel.a(qv::ESPACEUR)) {
                cellules.push_back({"", 0});
                continue;
            }
            std::string texte;
            qv::essai::utf8(texte, cel.a(qv::ESPACEUR_TETE) || cel.c == U'\t' ? U' ' : cel.c);
            for (char32_t z : cel.zero_largeur()) qv::essai::utf8(texte, z);
            cellules.push_back({texte, cel.a(qv::LARGE) ? 2 : 1});
        }
        lignes.push_back(cellules);
    }
    const auto& k = b.t.curseur();
    std::cout << nlohmann::json{{"curseur", {k.colonne, k.ligne}}, {"lignes", lignes}}.dump() << "\n";
    return 0;
}
