// Small helpers shared by the emulation-model tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "emulateur/processeur.h"
#include "emulateur/terminal.h"
#include "emulateur/utf8.h"

namespace qv::essai {

inline std::string dossier_essais() {
    std::string f = __FILE__;
    return f.substr(0, f.find_last_of('/'));
}

inline std::string lire_fichier(const std::string& chemin) {
    std::ifstream in(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void utf8(std::string& s, char32_t c) { ecrire_utf8(s, c); }

// A terminal with its processor, fed like the host feeds its model.
struct Banc {
    Terminal t;
    Processeur p;
    Banc(uint16_t lignes, uint16_t colonnes, ReglagesTerminal r = {}, std::shared_ptr<RecepteurEvenements> e = nullptr)
        : t(lignes, colonnes, r, std::move(e)) {}
    Banc& operator<<(std::string_view octets) {
        p.avancer(t, octets);
        return *this;
    }
    // Row text of the shown screen (grid line numbering), spacers left out,
    // trailing blanks kept unless `rogner`.
    std::string ligne(int l, bool rogner = true) const {
        std::string s;
        const Ligne& li = t.grille()[l];
        for (int c = 0; c < li.taille(); ++c) {
            const Cellule& cel = li[c];
            if (cel.a(ESPACEUR | ESPACEUR_TETE)) continue;
            utf8(s, cel.c == U'\t' ? U' ' : cel.c);
            for (char32_t z : cel.zero_largeur()) utf8(s, z);
        }
        if (rogner) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
        }
        return s;
    }
};

}  // namespace qv::essai
