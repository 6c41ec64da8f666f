// Our model against xterm.js (headless), an emulator written by other
// people: the same pty transcripts, cut at the same places, must leave the
// same screen text, cursor position and cell colours.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulateur/tests/outils_essai.h"
#include "essais/outil_absent.h"

namespace qv {
namespace {

using essai::Banc;

struct EtatEcran {
    size_t octets = 0;
    int x = 0;
    int y = 0;
    std::vector<std::string> lignes;
    std::set<std::string> couleurs;
};

std::string texte_couleur(const Couleur& c) {
    char t[16];
    switch (c.genre) {
        case Couleur::Genre::Defaut: return "d";
        case Couleur::Genre::Indexee: return "p" + std::to_string(c.index);
        case Couleur::Genre::Directe: std::snprintf(t, sizeof t, "#%02x%02x%02x", c.rgb.r, c.rgb.g, c.rgb.b); return t;
    }
    return "?";
}

EtatEcran decrire(const Banc& b, size_t octets) {
    EtatEcran e;
    e.octets = octets;
    const Curseur& k = b.t.curseur();
    e.x = k.colonne + (k.retour_en_attente ? 1 : 0);
    e.y = k.ligne;
    for (int l = 0; l < b.t.lignes(); ++l) {
        e.lignes.push_back(b.ligne(l));
        const Ligne& li = b.t.grille()[l];
        for (int c = 0; c < li.taille(); ++c) {
            const std::string f = texte_couleur(li[c].avant);
            const std::string g = texte_couleur(li[c].fond);
            if (f != "d" || g != "d")
                e.couleurs.insert(std::to_string(l) + " " + std::to_string(c) + " " + f + " " + g);
        }
    }
    return e;
}

// Runs the node script; nothing when node or the package is missing (named
// in `absent`) or when the script failed (said in `absent` too, prefixed).
struct Coupe {
    size_t octets;
    int colonnes = 0;  // resize there when not 0
    int lignes = 0;
};

std::optional<std::vector<EtatEcran>> reference(const std::string& fichier, int colonnes, int lignes,
                                                const std::vector<Coupe>& coupes, std::string& absent) {
    std::string cmd = "node '" + essai::dossier_essais() + "/xterm/ecran.js' " + std::to_string(colonnes) + " " +
                      std::to_string(lignes) + " '" + fichier + "'";
    for (const Coupe& c : coupes) {
        cmd += " " + std::to_string(c.octets);
        if (c.colonnes) cmd += ":" + std::to_string(c.colonnes) + "x" + std::to_string(c.lignes);
    }
    cmd += " 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return std::nullopt;
    std::string sortie;
    char tampon[65536];
    size_t n;
    while ((n = fread(tampon, 1, sizeof tampon, f)) > 0) sortie.append(tampon, n);
    const int rc = pclose(f);
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 127)
        absent = "node";
    else if (sortie.rfind("ABSENT ", 0) == 0)
        absent = sortie.substr(7, sortie.find('\n') - 7);
    if (rc != 0 || sortie.rfind("coupe ", 0) != 0) return std::nullopt;

    std::vector<EtatEcran> etats;
    std::istringstream in(sortie);
    std::string ligne;
    while (std::getline(in, ligne)) {
        EtatEcran e;
        std::istringstream en_tete(ligne.substr(6));
        int n = 0;
        en_tete >> e.octets >> e.x >> e.y >> n;
        for (int i = 0; i < n && std::getline(in, ligne); ++i) {
            // xterm.js trims only cells never written; written blanks count
            // as blanks here.
            std::string t = ligne.substr(1);
            while (!t.empty() && t.back() == ' ') t.pop_back();
            e.lignes.push_back(std::move(t));
        }
        std::getline(in, ligne);
        const int k = std::stoi(ligne.substr(9));
        for (int i = 0; i < k && std::getline(in, ligne); ++i) e.couleurs.insert(ligne);
        etats.push_back(std::move(e));
    }
    return etats;
}

// Cuts: a regular spread, plus every place inside a UTF-8 character or an
// OSC string that the spread would miss (up to a bound per kind).
std::vector<Coupe> coupes_pour(const std::string& octets) {
    std::set<size_t> s;
    const size_t pas = std::max<size_t>(1, octets.size() / 60);
    for (size_t i = pas; i < octets.size(); i += pas) s.insert(i);
    int utf8 = 0;
    int osc = 0;
    for (size_t i = 1; i < octets.size(); ++i) {
        const auto b = static_cast<unsigned char>(octets[i]);
        if ((b & 0xc0) == 0x80 && utf8 < 25) {
            s.insert(i);
            ++utf8;
        }
        if (octets[i - 1] == '\033' && octets[i] == ']' && osc < 15) {
            s.insert(i + 1);
            s.insert(i + 3);
            ++osc;
        }
    }
    std::vector<Coupe> v;
    for (size_t c : s) v.push_back({c});
    return v;
}

std::string comparer(const EtatEcran& attendu, const EtatEcran& obtenu) {
    std::ostringstream d;
    if (attendu.x != obtenu.x || attendu.y != obtenu.y)
        d << "curseur xterm (" << attendu.x << "," << attendu.y << ") modele (" << obtenu.x << "," << obtenu.y << ")\n";
    for (size_t l = 0; l < attendu.lignes.size() && l < obtenu.lignes.size(); ++l) {
        if (attendu.lignes[l] != obtenu.lignes[l])
            d << "ligne " << l << "\n  xterm  [" << attendu.lignes[l] << "]\n  modele [" << obtenu.lignes[l] << "]\n";
    }
    if (attendu.couleurs != obtenu.couleurs) {
        int n = 0;
        for (const auto& c : attendu.couleurs)
            if (!obtenu.couleurs.count(c) && n++ < 5) d << "couleur absente du modele: " << c << "\n";
        for (const auto& c : obtenu.couleurs)
            if (!attendu.couleurs.count(c) && n++ < 10) d << "couleur en trop dans le modele: " << c << "\n";
    }
    return d.str();
}

// Feeds our model cut by cut and compares at each cut; the count of cuts
// that differ.
int rejouer(const std::string& octets, int colonnes, int lignes, const std::vector<Coupe>& coupes,
            const std::vector<EtatEcran>& ref, const char* nom) {
    Banc b(static_cast<uint16_t>(lignes), static_cast<uint16_t>(colonnes));
    size_t debut = 0;
    int ecarts = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const EtatEcran& attendu = ref[i];
        b << std::string_view(octets).substr(debut, attendu.octets - debut);
        debut = attendu.octets;
        if (i < coupes.size() && coupes[i].colonnes)
            b.t.redimensionner(static_cast<uint16_t>(coupes[i].lignes), static_cast<uint16_t>(coupes[i].colonnes));
        const std::string d = comparer(attendu, decrire(b, attendu.octets));
        if (!d.empty() && ecarts++ < 3)
            ADD_FAILURE() << nom << " apres " << attendu.octets << " octets (" << b.t.colonnes() << "x" << b.t.lignes()
                          << "):\n"
                          << d;
    }
    return ecarts;
}

struct CasReference {
    const char* fixture;
    int colonnes;
    int lignes;
};

class ReferenceXterm : public ::testing::TestWithParam<CasReference> {};

TEST_P(ReferenceXterm, MemeEcranQueXtermAChaqueCoupe) {
    const char* nom = GetParam().fixture;
    const std::string fichier = essai::dossier_essais() + "/fixtures/" + nom + ".bin";
    const std::string octets = essai::lire_fichier(fichier);
    ASSERT_FALSE(octets.empty()) << fichier;
    const int colonnes = GetParam().colonnes;
    const int lignes = GetParam().lignes;
    const auto coupes = coupes_pour(octets);
    std::string absent;
    const auto ref = reference(fichier, colonnes, lignes, coupes, absent);
    if (!absent.empty()) QV_OUTIL_ABSENT(absent);
    ASSERT_TRUE(ref) << "le script de reference a echoue";
    ASSERT_EQ(ref->size(), coupes.size() + 1);

    // Our model gets the bytes in exactly those chunks, so every cut is
    // also a sequence or character continued in the next feed.
    EXPECT_EQ(rejouer(octets, colonnes, lignes, coupes, *ref, nom), 0);
}

// The transcripts were recorded at 80x24; played on a smaller screen they
// also wrap and scroll where the program did not expect it.
INSTANTIATE_TEST_SUITE_P(Transcriptions, ReferenceXterm,
                         ::testing::Values(CasReference{"bash_printf", 80, 24}, CasReference{"ls_color", 80, 24},
                                           CasReference{"less", 80, 24}, CasReference{"vim", 80, 24},
                                           CasReference{"bash_printf", 37, 9}, CasReference{"ls_color", 50, 13},
                                           CasReference{"vim", 61, 17}));

// Resizes between the cuts, the primary screen rewrapping its lines. The
// full-screen programs are left out: they redraw on SIGWINCH, which a
// transcript cannot replay. Resizes happen right after a line feed: xterm.js
// cuts the line the cursor is on instead of rewrapping it (a shell redraws
// its prompt line anyway), where we keep and rewrap every line.
TEST(ReferenceXtermRedimensionnement, MemeEcranApresChaqueRedimensionnement) {
    const int tailles[][2] = {{60, 20}, {100, 30}, {33, 11}, {80, 24}, {45, 40}, {120, 8}};
    for (const char* nom : {"bash_printf", "ls_color"}) {
        const std::string fichier = essai::dossier_essais() + "/fixtures/" + nom + ".bin";
        const std::string octets = essai::lire_fichier(fichier);
        std::vector<Coupe> coupes;
        const size_t pas = octets.size() / 13;
        for (size_t i = 1; i <= 12; ++i) {
            const size_t lf = octets.find('\n', i * pas);
            if (lf == std::string::npos || (!coupes.empty() && lf + 1 <= coupes.back().octets)) continue;
            const auto& t = tailles[i % 6];
            coupes.push_back({lf + 1, t[0], t[1]});
            if (lf + 1 + pas / 2 < octets.size()) coupes.push_back({lf + 1 + pas / 2});
        }
        std::string absent;
        const auto ref = reference(fichier, 80, 24, coupes, absent);
        if (!absent.empty()) QV_OUTIL_ABSENT(absent);
        ASSERT_TRUE(ref) << "le script de reference a echoue";
        ASSERT_EQ(ref->size(), coupes.size() + 1);
        EXPECT_EQ(rejouer(octets, 80, 24, coupes, *ref, nom), 0);
    }
}

}  // namespace
}  // namespace qv
